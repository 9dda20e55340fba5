#pragma once

#include "model/json_coding.h"

#include <QHashFunctions>

namespace kavri {

// One scene cut found in a video. `confidence` is `score` relative to the
// largest score of the same video, capped at 1.
struct DetectedCut {
    double t = 0;     // seconds from the start of the video
    double score = 0; // scene-change score of the frame at `t`
    double confidence = 0;

    bool operator==(const DetectedCut&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("t", &DetectedCut::t), required("score", &DetectedCut::score),
                          required("confidence", &DetectedCut::confidence)};
    }
};

inline size_t qHash(const DetectedCut& c, size_t seed = 0) noexcept
{
    return qHashMulti(seed, c.t, c.score, c.confidence);
}

} // namespace kavri
