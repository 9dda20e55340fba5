#pragma once

#include <QHash>
#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace kavri {

// The duration of one frame, frameNum / frameDen seconds. It is a duration,
// not a rate: the frames-per-second figure is frameDen / frameNum.
struct FCPXMLFrameRate {
    qint64 frameNum = 1000;
    qint64 frameDen = 1;

    constexpr FCPXMLFrameRate() = default;
    constexpr FCPXMLFrameRate(qint64 num, qint64 den) : frameNum(num), frameDen(den) {}

    // The exact frame duration of a frames-per-second figure: whole rates as
    // 100/(r*100), NTSC-style rates as 1001/(n*1000), anything else in
    // milliframes. Never fails: NaN, zero and negative rates give 1000/1, and
    // a rate too large for 64-bit arithmetic saturates instead of overflowing.
    explicit FCPXMLFrameRate(double fps);

    bool operator==(const FCPXMLFrameRate&) const = default;
};

inline size_t qHash(const FCPXMLFrameRate& r, size_t seed = 0) noexcept
{
    return qHashMulti(seed, r.frameNum, r.frameDen);
}

} // namespace kavri

template <>
struct std::hash<kavri::FCPXMLFrameRate> {
    size_t operator()(const kavri::FCPXMLFrameRate& r) const noexcept { return kavri::qHash(r); }
};
