#pragma once

#include "model/frame_rate.h"

#include <QtGlobal>

#include <compare>
#include <limits>

namespace kavri {

// An exact time of value / timescale seconds, for sums of frame-snapped
// times of different frame rates: adding 1001/30000 s and 100/2500 s in
// doubles drifts, adding them here does not.
//
// Always kept reduced with a timescale of at least 1, so equal times have
// equal fields and the defaulted equality is the numeric one. Intermediate
// products are formed in 128 bits; a result that does not fit 64 bits
// saturates (far beyond any media length).
class RationalTime {
public:
    constexpr RationalTime() = default;

    // value / timescale; a timescale of 0 gives 0 (there is no such time).
    constexpr RationalTime(qint64 value, qint64 timescale) { assign(Wide(value), Wide(timescale)); }

    // A whole number of frames of the given duration: count × frameNum / frameDen.
    static constexpr RationalTime frames(qint64 count, FCPXMLFrameRate frame)
    {
        RationalTime t;
        t.assign(Wide(count) * frame.frameNum, Wide(frame.frameDen));
        return t;
    }

    constexpr qint64 value() const noexcept { return m_value; }
    constexpr qint64 timescale() const noexcept { return m_timescale; }
    constexpr bool isZero() const noexcept { return m_value == 0; }

    // The nearest double; the one place where exactness ends.
    constexpr double seconds() const noexcept { return double(m_value) / double(m_timescale); }

    // This time counted in frames of the given duration.
    constexpr qint64 framesFloor(FCPXMLFrameRate frame) const
    {
        return divFloor(frameNumerator(frame), frameDenominator(frame));
    }
    constexpr qint64 framesCeil(FCPXMLFrameRate frame) const
    {
        return -divFloor(-frameNumerator(frame), frameDenominator(frame));
    }
    // Nearest whole frame, halves away from zero.
    constexpr qint64 framesRounded(FCPXMLFrameRate frame) const
    {
        const Wide n = frameNumerator(frame), d = frameDenominator(frame);
        if (d == 0) return 0;
        const Wide twice = 2 * n;
        return n >= 0 ? saturate((twice + d) / (2 * d)) : -saturate((-twice + d) / (2 * d));
    }
    // Whether this time is a whole number of frames of the given duration.
    constexpr bool isWholeFrames(FCPXMLFrameRate frame) const
    {
        const Wide d = frameDenominator(frame);
        return d != 0 && frameNumerator(frame) % d == 0;
    }

    friend constexpr RationalTime operator+(RationalTime a, RationalTime b)
    {
        RationalTime t;
        t.assign(Wide(a.m_value) * b.m_timescale + Wide(b.m_value) * a.m_timescale,
                 Wide(a.m_timescale) * b.m_timescale);
        return t;
    }
    friend constexpr RationalTime operator-(RationalTime a) { return RationalTime(-a.m_value, a.m_timescale); }
    friend constexpr RationalTime operator-(RationalTime a, RationalTime b) { return a + (-b); }
    friend constexpr RationalTime operator*(RationalTime a, qint64 k)
    {
        RationalTime t;
        t.assign(Wide(a.m_value) * k, Wide(a.m_timescale));
        return t;
    }
    constexpr RationalTime& operator+=(RationalTime b) { return *this = *this + b; }
    constexpr RationalTime& operator-=(RationalTime b) { return *this = *this - b; }

    constexpr bool operator==(const RationalTime&) const = default;
    friend constexpr std::strong_ordering operator<=>(RationalTime a, RationalTime b)
    {
        return Wide(a.m_value) * b.m_timescale <=> Wide(b.m_value) * a.m_timescale;
    }

private:
    __extension__ typedef __int128 Wide;

    // This time over one frame, as the fraction (value × frameDen) / (timescale × frameNum).
    constexpr Wide frameNumerator(FCPXMLFrameRate f) const { return Wide(m_value) * f.frameDen; }
    constexpr Wide frameDenominator(FCPXMLFrameRate f) const { return Wide(m_timescale) * f.frameNum; }

    static constexpr Wide gcd(Wide a, Wide b)
    {
        if (a < 0) a = -a;
        if (b < 0) b = -b;
        while (b != 0) {
            const Wide r = a % b;
            a = b;
            b = r;
        }
        return a;
    }
    static constexpr qint64 saturate(Wide v)
    {
        constexpr Wide hi = std::numeric_limits<qint64>::max();
        return v > hi ? qint64(hi) : v < -hi ? qint64(-hi) : qint64(v);
    }
    static constexpr qint64 divFloor(Wide n, Wide d)
    {
        if (d == 0) return 0;
        if (d < 0) {
            n = -n;
            d = -d;
        }
        Wide q = n / d;
        if (n % d != 0 && n < 0) --q;
        return saturate(q);
    }

    constexpr void assign(Wide n, Wide d)
    {
        if (d == 0 || n == 0) {
            m_value = 0;
            m_timescale = 1;
            return;
        }
        if (d < 0) {
            n = -n;
            d = -d;
        }
        const Wide g = gcd(n, d);
        n /= g;
        d /= g;
        // Too fine to hold: keep the nearest time that fits.
        constexpr Wide hi = std::numeric_limits<qint64>::max();
        while (d > hi || n > hi || n < -hi) {
            if (d == 1) { // beyond the range: saturate the value
                n = n > 0 ? hi : -hi;
                break;
            }
            n /= 2;
            d /= 2;
        }
        m_value = qint64(n);
        m_timescale = qint64(d);
    }

    qint64 m_value = 0;
    qint64 m_timescale = 1;
};

} // namespace kavri
