#pragma once

#include "model/json_coding.h"

#include <optional>
#include <vector>

namespace kavri {

// Pause statistics of one reference video, as the service measures them.
// Carried by the analysis document; nothing here computes them.
namespace SpeechMetrics {

// One bin of the pause-length histogram; an open bin has no upper bound.
struct HistogramBin {
    double fromMs = 0;
    std::optional<double> toMs;
    qint64 count = 0;

    bool operator==(const HistogramBin&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("fromMs", &HistogramBin::fromMs), optional("toMs", &HistogramBin::toMs),
                          required("count", &HistogramBin::count)};
    }
};

// One pause between two words.
struct PauseEvent {
    double t = 0;  // seconds on the video's time line
    double ms = 0; // length of the pause
    QString before;
    QString after;

    bool operator==(const PauseEvent&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("t", &PauseEvent::t), required("ms", &PauseEvent::ms),
                          required("before", &PauseEvent::before), required("after", &PauseEvent::after)};
    }
};

// Lists keep their stored order and are never checked against the counts.
struct PauseStats {
    qint64 count = 0;
    double p50Ms = 0;
    double p90Ms = 0;
    double maxMs = 0;
    double dramaticThresholdMs = 0;
    qint64 dramaticCount = 0;
    double dramaticPerMin = 0;
    std::vector<HistogramBin> histogram;
    std::vector<PauseEvent> events;
    // Absent and empty differ: the service may report no holes at all.
    std::optional<std::vector<PauseEvent>> holes;

    bool operator==(const PauseStats&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("count", &PauseStats::count),
                          required("p50Ms", &PauseStats::p50Ms),
                          required("p90Ms", &PauseStats::p90Ms),
                          required("maxMs", &PauseStats::maxMs),
                          required("dramaticThresholdMs", &PauseStats::dramaticThresholdMs),
                          required("dramaticCount", &PauseStats::dramaticCount),
                          required("dramaticPerMin", &PauseStats::dramaticPerMin),
                          required("histogram", &PauseStats::histogram),
                          required("events", &PauseStats::events),
                          optional("holes", &PauseStats::holes)};
    }
};

} // namespace SpeechMetrics
} // namespace kavri
