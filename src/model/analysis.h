/*
 * Holds a reference video's analysis as nested value types that mirror the JSON document block by
 * block. Each struct lists its keys and member pointers in fields(), the table the JSON layer
 * works from, and compares member by member with a defaulted operator==. The file's facts and the
 * extraction record are plain members, while the measured blocks are optionals, so a document
 * without one can still be held. The enum's text table and the hash functions follow at namespace
 * scope.
 */
#pragma once

#include "model/detected_cut.h"
#include "model/extraction.h"
#include "model/json_coding.h"
#include "model/rhythm_metrics.h"
#include "model/speech_metrics.h"
#include "model/timed_word.h"

#include <QDateTime>
#include <map>
#include <optional>
#include <vector>

namespace kavri {

// The per-video analysis document the service returns for a reference video.
// It is only ever read (to check it against this form) and stored as
// delivered; the blocks can still be written for tests and tools.
struct Analysis {
    using Extraction = kavri::Extraction;

    // Facts of the analysed video file.
    struct Meta {
        QString filename;
        QString path;
        double durationS = 0;
        double fps = 0;
        qint64 width = 0;
        qint64 height = 0;
        // nullopt and an empty string are different values here: operator== tells a video with no
        // codec given from one delivered with an empty name.
        std::optional<QString> videoCodec;
        std::optional<QString> audioCodec;
        qint64 sizeBytes = 0;
        std::optional<QString> language;
        std::optional<QDateTime> publishedAt;
        QDateTime ingestedAt;

        // Doubles are compared exactly, without tolerance: 29.97 and 29.970001 differ, and a NaN
        // makes a value unequal even to itself.
        bool operator==(const Meta&) const = default;
        static auto fields()
        {
            using namespace json;
            // Keys are written as they stand after the snake_case conversion, so duration_s in the
            // document is matched as durationS. A member left out of this tuple would still count
            // in operator== but have no key.
            return std::tuple{required("filename", &Meta::filename),
                              required("path", &Meta::path),
                              required("durationS", &Meta::durationS),
                              required("fps", &Meta::fps),
                              required("width", &Meta::width),
                              required("height", &Meta::height),
                              optional("videoCodec", &Meta::videoCodec),
                              optional("audioCodec", &Meta::audioCodec),
                              required("sizeBytes", &Meta::sizeBytes),
                              optional("language", &Meta::language),
                              optional("publishedAt", &Meta::publishedAt),
                              required("ingestedAt", &Meta::ingestedAt)};
        }
    };

    struct FillerBlock {
        // The total is delivered beside byText, not summed from it: a count of 5 with entries
        // adding up to 4 is held unchanged.
        qint64 count = 0;
        double perMin = 0;
        // Keyed by the filler's text exactly as delivered.
        std::map<QString, qint64> byText;
        // Only the value before reading. The key is required, so this is no fallback for a
        // document that omits it.
        LabelSource source = LabelSource::llm;

        bool operator==(const FillerBlock&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("count", &FillerBlock::count), required("perMin", &FillerBlock::perMin),
                              required("byText", &FillerBlock::byText), required("source", &FillerBlock::source)};
        }
    };

    struct SuspectedFillerBlock {
        qint64 count = 0;
        double perMin = 0;

        bool operator==(const SuspectedFillerBlock&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("count", &SuspectedFillerBlock::count),
                              required("perMin", &SuspectedFillerBlock::perMin)};
        }
    };

    struct TranscriptBlock {
        std::vector<TimedWord> words;
        // This figure and the two below are carried beside words, not worked out from them, so
        // editing words leaves them as they were.
        double wpm = 0;
        double activeSpeechS = 0;
        double speechDensity = 0;
        FillerBlock fillers;
        // nullopt says that the document gave no such block, which is not the same as a block with
        // a count of 0.
        std::optional<SuspectedFillerBlock> suspectedFillers;

        bool operator==(const TranscriptBlock&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("words", &TranscriptBlock::words),
                              required("wpm", &TranscriptBlock::wpm),
                              required("activeSpeechS", &TranscriptBlock::activeSpeechS),
                              required("speechDensity", &TranscriptBlock::speechDensity),
                              required("fillers", &TranscriptBlock::fillers),
                              optional("suspectedFillers", &TranscriptBlock::suspectedFillers)};
        }
    };

    // The visual cutting rhythm.
    struct CutsBlock {
        std::vector<DetectedCut> events;
        double cutsPerMin = 0;
        qint64 shotCount = 0;
        double aslS = 0;
        double mslS = 0;
        double minClipS = 0;
        double thresholdScore = 0;

        bool operator==(const CutsBlock&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("events", &CutsBlock::events),
                              required("cutsPerMin", &CutsBlock::cutsPerMin),
                              required("shotCount", &CutsBlock::shotCount),
                              required("aslS", &CutsBlock::aslS),
                              required("mslS", &CutsBlock::mslS),
                              required("minClipS", &CutsBlock::minClipS),
                              required("thresholdScore", &CutsBlock::thresholdScore)};
        }
    };

    // The parts of the video.
    struct StructureBlock {
        // The ends are not ordered or bounded here. A span read as startS 5 and endS 3 keeps both
        // numbers, so a length taken as endS - startS would be -2.
        struct Span {
            double startS = 0;
            double endS = 0;
            std::optional<QString> label;

            bool operator==(const Span&) const = default;
            static auto fields()
            {
                using namespace json;
                return std::tuple{required("startS", &Span::startS), required("endS", &Span::endS),
                                  optional("label", &Span::label)};
            }
        };

        enum class Source { llm, heuristic };

        std::optional<Span> hook;
        std::optional<Span> outro;
        // At most one hook and one outro fit, but any number of these and of sponsors. Both list
        // keys are required, so having none is an empty list, not a missing key.
        std::vector<Span> cta;
        std::vector<Span> sponsors;
        Source source = Source::llm;

        bool operator==(const StructureBlock&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{optional("hook", &StructureBlock::hook), optional("outro", &StructureBlock::outro),
                              required("cta", &StructureBlock::cta), required("sponsors", &StructureBlock::sponsors),
                              required("source", &StructureBlock::source)};
        }
    };

    struct BrollBlock {
        std::vector<QString> spans;

        bool operator==(const BrollBlock&) const = default;
        static auto fields() { return std::tuple{json::required("spans", &BrollBlock::spans)}; }
    };

    qint64 schemaVersion = 0; // accepted whatever its value
    QString videoID;          // names the stored file
    Meta meta;
    // Test each block before use: they are independent, so cuts can be present while transcript is
    // nullopt.
    std::optional<TranscriptBlock> transcript;
    std::optional<SpeechMetrics::PauseStats> pauses;
    std::optional<CutsBlock> cuts;
    std::optional<RhythmMetrics::SeamStats> seams;
    std::optional<RhythmMetrics::CutStyleStats> cutStyle;
    std::optional<StructureBlock> structure;
    std::optional<BrollBlock> broll;
    Extraction extraction;

    bool operator==(const Analysis&) const = default;
    static auto fields()
    {
        using namespace json;
        // The second key is videoId although the member is videoID: video_id converts to the
        // former, so respelling the key to match the member would stop it from matching.
        return std::tuple{required("schemaVersion", &Analysis::schemaVersion),
                          required("videoId", &Analysis::videoID),
                          required("meta", &Analysis::meta),
                          optional("transcript", &Analysis::transcript),
                          optional("pauses", &Analysis::pauses),
                          optional("cuts", &Analysis::cuts),
                          optional("seams", &Analysis::seams),
                          optional("cutStyle", &Analysis::cutStyle),
                          optional("structure", &Analysis::structure),
                          optional("broll", &Analysis::broll),
                          required("extraction", &Analysis::extraction)};
    }

    // Reads the document: keys from snake_case, ISO-8601 dates.
    static constexpr json::Decoder decoder = json::documentDecoder;
};

// Has to be declared before anything instantiates EnumTraits for this enum, or the program is
// ill-formed.
template <>
struct EnumTraits<Analysis::StructureBlock::Source> {
    static constexpr std::array table{
        std::pair{Analysis::StructureBlock::Source::llm, std::string_view("llm")},
        std::pair{Analysis::StructureBlock::Source::heuristic, std::string_view("heuristic")},
    };
};

// Hashes the text, not the number, so reordering the enumerators does not change a hash. The
// leading :: reaches Qt's overloads, which the qHash functions of this namespace hide from
// ordinary lookup.
inline size_t qHash(Analysis::StructureBlock::Source s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

inline size_t qHash(const Analysis::StructureBlock::Span& s, size_t seed = 0) noexcept
{
    // has_value() goes in beside the text because value_or() gives an empty string for a missing
    // label, and operator== holds that apart from a label that is present but empty.
    return qHashMulti(seed, s.startS, s.endS, s.label.has_value(), s.label.value_or(QString()));
}

} // namespace kavri
