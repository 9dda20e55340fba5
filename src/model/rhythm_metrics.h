#pragma once

#include "model/json_coding.h"

#include <optional>
#include <vector>

namespace kavri {

// Editing-rhythm statistics of one reference video, as the service measures
// them. Carried by the analysis document; nothing here computes them.
namespace RhythmMetrics {

// One join between a word and the next.
struct SeamEvent {
    double t = 0; // seconds on the video's time line
    double gapMs = 0;
    QString before;
    QString after;

    bool operator==(const SeamEvent&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("t", &SeamEvent::t), required("gapMs", &SeamEvent::gapMs),
                          required("before", &SeamEvent::before), required("after", &SeamEvent::after)};
    }
};

// Lists keep their stored order and are never checked against the counts.
struct SeamStats {
    qint64 count = 0;
    double medianMs = 0;
    double p90Ms = 0;
    std::vector<SeamEvent> events;

    bool operator==(const SeamStats&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("count", &SeamStats::count), required("medianMs", &SeamStats::medianMs),
                          required("p90Ms", &SeamStats::p90Ms), required("events", &SeamStats::events)};
    }
};

// Three percentiles of a handle length.
struct HandleStats {
    double p10Ms = 0;
    double p50Ms = 0;
    double p90Ms = 0;

    bool operator==(const HandleStats&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("p10Ms", &HandleStats::p10Ms), required("p50Ms", &HandleStats::p50Ms),
                          required("p90Ms", &HandleStats::p90Ms)};
    }
};

// One picture cut and the speech around it.
struct CutStyleEvent {
    double t = 0; // seconds on the video's time line
    std::optional<double> beforeMs;
    std::optional<double> afterMs;
    bool midWord = false;
    bool sentenceEnd = false;

    bool operator==(const CutStyleEvent&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("t", &CutStyleEvent::t), optional("beforeMs", &CutStyleEvent::beforeMs),
                          optional("afterMs", &CutStyleEvent::afterMs), required("midWord", &CutStyleEvent::midWord),
                          required("sentenceEnd", &CutStyleEvent::sentenceEnd)};
    }
};

// How a video's picture cuts sit against its speech.
//
// The shot-length fields are stored as "shot_length_p50_s" and
// "shot_length_p90_s", which convert back to these names when read; written
// with the snake_case coder they come out as "shot_length_p50s", which does
// not. The service's documents are only read, never written back.
struct CutStyleStats {
    qint64 cutCount = 0;
    qint64 handleN = 0;
    std::optional<HandleStats> beforeHandle;
    std::optional<HandleStats> afterHandle;
    double sentenceBoundaryRatio = 0;
    double midSpeechRatio = 0;
    double shotLengthP50S = 0;
    double shotLengthP90S = 0;
    std::vector<CutStyleEvent> events;

    bool operator==(const CutStyleStats&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("cutCount", &CutStyleStats::cutCount),
                          required("handleN", &CutStyleStats::handleN),
                          optional("beforeHandle", &CutStyleStats::beforeHandle),
                          optional("afterHandle", &CutStyleStats::afterHandle),
                          required("sentenceBoundaryRatio", &CutStyleStats::sentenceBoundaryRatio),
                          required("midSpeechRatio", &CutStyleStats::midSpeechRatio),
                          required("shotLengthP50S", &CutStyleStats::shotLengthP50S),
                          required("shotLengthP90S", &CutStyleStats::shotLengthP90S),
                          required("events", &CutStyleStats::events)};
    }
};

} // namespace RhythmMetrics
} // namespace kavri
