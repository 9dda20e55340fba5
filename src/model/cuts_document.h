/*
 * Models the cleanup stage's result: the parameters it worked with, then for each clip what was
 * cut and what was kept. Every struct gives its JSON keys in fields(), so a reading can fill the
 * tree from C3Cuts down to single ranges. A caller then picks a clip by identifier and bounds its
 * word runs with words() before indexing. Positions come in two forms, half-open runs of word
 * indexes and stretches anchored after a word.
 */
#pragma once

#include "model/cut_reason.h"
#include "model/extraction.h"
#include "model/json_coding.h"
#include "model/profile_policy.h"
#include "model/timed_word.h"
#include "model/transcript_document.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavri {

// How the band of pauses was split by the cleanup stage. Carried, not read.
struct BandSplit {
    // Delivered, not derived: with rawBandCount 40 and keptCount 10, this is not recomputed as
    // 0.25.
    double keepRatio = 0;
    // nullopt means that no value was given, which operator== tells apart from a delivered 0.
    std::optional<double> splitMs;
    double rawRatePerMin = 0;
    std::optional<double> publishedRatePerMin;
    qint64 rawBandCount = 0;
    qint64 keptCount = 0;
    double survivingSpeechS = 0;
    QString source;

    bool operator==(const BandSplit&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("keepRatio", &BandSplit::keepRatio),
                          optional("splitMs", &BandSplit::splitMs),
                          required("rawRatePerMin", &BandSplit::rawRatePerMin),
                          optional("publishedRatePerMin", &BandSplit::publishedRatePerMin),
                          required("rawBandCount", &BandSplit::rawBandCount),
                          required("keptCount", &BandSplit::keptCount),
                          required("survivingSpeechS", &BandSplit::survivingSpeechS),
                          required("source", &BandSplit::source)};
    }
};

// "c3_cuts.json": what the cleanup stage cuts and keeps in every clip. Only
// read; every value is kept as delivered.
struct C3Cuts {
    // Declared ahead of Params because std::optional needs a complete type there. Nothing here
    // makes the P10, P50 and P90 values rise in that order.
    struct CutStyleParams {
        double beforeP10Ms = 0;
        double beforeP50Ms = 0;
        double beforeP90Ms = 0;
        double afterP10Ms = 0;
        double afterP50Ms = 0;
        double afterP90Ms = 0;

        bool operator==(const CutStyleParams&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("beforeP10Ms", &CutStyleParams::beforeP10Ms),
                              required("beforeP50Ms", &CutStyleParams::beforeP50Ms),
                              required("beforeP90Ms", &CutStyleParams::beforeP90Ms),
                              required("afterP10Ms", &CutStyleParams::afterP10Ms),
                              required("afterP50Ms", &CutStyleParams::afterP50Ms),
                              required("afterP90Ms", &CutStyleParams::afterP90Ms)};
        }
    };

    struct Params {
        double pauseBandMs = 0;
        double pauseThresholdMs = 0;
        double seamTightnessMs = 0; // the one parameter the review uses
        double minClipS = 0;
        // Only the value before reading; the key is required, so a document does not fall back to
        // conditional by leaving it out.
        Profile::PolicyMode hesitationMode = Profile::PolicyMode::conditional;
        // Not tied to hesitationMode: the thresholds can be nullopt in any mode, conditional
        // included, so test before use.
        std::optional<Profile::HesitationThresholds> hesitationThresholds;
        std::optional<std::vector<QString>> keepAllTokens;
        std::optional<CutStyleParams> cutStyle;
        QString source;

        bool operator==(const Params&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("pauseBandMs", &Params::pauseBandMs),
                              required("pauseThresholdMs", &Params::pauseThresholdMs),
                              required("seamTightnessMs", &Params::seamTightnessMs),
                              required("minClipS", &Params::minClipS),
                              required("hesitationMode", &Params::hesitationMode),
                              optional("hesitationThresholds", &Params::hesitationThresholds),
                              optional("keepAllTokens", &Params::keepAllTokens),
                              optional("cutStyle", &Params::cutStyle),
                              required("source", &Params::source)};
        }
    };

    // A run of words, [wordStart, wordEnd).
    struct WordRange {
        // Raw indexes as delivered; they may be negative or lie past the clip's end, so index
        // through words(). A run of 3 to 7 covers words 3, 4, 5 and 6, and equal ends cover none.
        qint64 wordStart = 0;
        qint64 wordEnd = 0;
        double startS = 0;
        double endS = 0;
        QString text;

        bool operator==(const WordRange&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("wordStart", &WordRange::wordStart), required("wordEnd", &WordRange::wordEnd),
                              required("startS", &WordRange::startS), required("endS", &WordRange::endS),
                              required("text", &WordRange::text)};
        }

        // The run within a clip of `wordCount` words; reversed runs are empty.
        WordIndexRange words(qint64 wordCount) const { return WordIndexRange::clamped(wordStart, wordEnd, wordCount); }
    };

    // A stretch between words, after word `afterWord` (-1: before the first).
    struct Gap {
        // With 4 the stretch lies between words 4 and 5. The initial 0 means after the first word,
        // so a gap before the first needs an explicit -1.
        qint64 afterWord = 0;
        double startS = 0;
        double endS = 0;
        // In milliseconds, while startS and endS are in seconds: a stretch from 2.0 to 2.5 is 500
        // ms long. The removed amount is delivered by itself and need not equal that length.
        double removedMs = 0;
        // Can be nullopt: the same type serves cut lists and others such as bandPauses, so code
        // must not assume a reason.
        std::optional<CutReason> reason;

        bool operator==(const Gap&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("afterWord", &Gap::afterWord), required("startS", &Gap::startS),
                              required("endS", &Gap::endS), required("removedMs", &Gap::removedMs),
                              optional("reason", &Gap::reason)};
        }
    };

    // A non-speech sound between words.
    struct NoiseCut {
        qint64 afterWord = 0;
        double startS = 0;
        double endS = 0;
        // Free text, not a CutReason, so no table limits what it can hold.
        QString label;

        bool operator==(const NoiseCut&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("afterWord", &NoiseCut::afterWord), required("startS", &NoiseCut::startS),
                              required("endS", &NoiseCut::endS), required("label", &NoiseCut::label)};
        }
    };

    struct SeveredRemnant {
        // Unlike WordRange there is no words() here, so these indexes need bounding against the
        // clip's word count before they are used.
        qint64 wordStart = 0;
        qint64 wordEnd = 0;
        QString reason;
        CutReason absorbedInto = CutReason::silence;
        QString text;

        bool operator==(const SeveredRemnant&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{
                required("wordStart", &SeveredRemnant::wordStart), required("wordEnd", &SeveredRemnant::wordEnd),
                required("reason", &SeveredRemnant::reason), required("absorbedInto", &SeveredRemnant::absorbedInto),
                required("text", &SeveredRemnant::text)};
        }
    };

    // The lists are independent and may name overlapping words or stretches; nothing here merges
    // or sorts them.
    struct Clip {
        QString clipID;
        QString filename;
        // fillerCuts, silenceCuts and mergedIslands are required, so a clip with nothing to list
        // has them empty.
        std::vector<WordRange> fillerCuts;
        // In the optional lists nullopt means that the list was not given, while an empty vector
        // was given with no entries. Iterate only after testing; the two also compare unequal.
        std::optional<std::vector<WordRange>> chatterCuts;
        std::vector<Gap> silenceCuts;
        std::vector<Gap> mergedIslands;
        LabelSource fillerSource = LabelSource::llm;
        std::optional<std::vector<NoiseCut>> noiseCuts;
        std::optional<std::vector<Gap>> hiddenSilenceCuts;
        std::optional<std::vector<WordRange>> demotedCuts;
        std::optional<std::vector<WordRange>> borderHesitations;
        std::optional<std::vector<Gap>> bandPauses;
        // Bare numbers, without the times and text that a WordRange carries.
        std::optional<std::vector<qint64>> keptTics;
        std::optional<std::vector<WordRange>> microRepeats;
        std::optional<std::vector<SeveredRemnant>> severedRemnants;
        std::optional<std::vector<NoiseCut>> keptAudioEvents;
        std::optional<std::vector<WordRange>> keptMicroRepeats;
        std::optional<std::vector<WordRange>> keptIslands;

        bool operator==(const Clip&) const = default;
        static auto fields()
        {
            using namespace json;
            // The first key is clipId, not clipID: it must match what clip_id becomes when
            // converted from snake_case.
            return std::tuple{required("clipId", &Clip::clipID),
                              required("filename", &Clip::filename),
                              required("fillerCuts", &Clip::fillerCuts),
                              optional("chatterCuts", &Clip::chatterCuts),
                              required("silenceCuts", &Clip::silenceCuts),
                              required("mergedIslands", &Clip::mergedIslands),
                              required("fillerSource", &Clip::fillerSource),
                              optional("noiseCuts", &Clip::noiseCuts),
                              optional("hiddenSilenceCuts", &Clip::hiddenSilenceCuts),
                              optional("demotedCuts", &Clip::demotedCuts),
                              optional("borderHesitations", &Clip::borderHesitations),
                              optional("bandPauses", &Clip::bandPauses),
                              optional("keptTics", &Clip::keptTics),
                              optional("microRepeats", &Clip::microRepeats),
                              optional("severedRemnants", &Clip::severedRemnants),
                              optional("keptAudioEvents", &Clip::keptAudioEvents),
                              optional("keptMicroRepeats", &Clip::keptMicroRepeats),
                              optional("keptIslands", &Clip::keptIslands)};
        }
    };

    qint64 schemaVersion = 0;
    QString projectID;
    QDateTime createdAt;
    Params params;
    // Order matters: clip() takes the first match, so of two entries with the same identifier it
    // never returns the later one. Two documents with the same clips in another order are unequal.
    std::vector<Clip> clips;
    std::optional<BandSplit> bandSplit;
    Extraction extraction;

    bool operator==(const C3Cuts&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C3Cuts::schemaVersion),
                          required("projectId", &C3Cuts::projectID),
                          required("createdAt", &C3Cuts::createdAt),
                          required("params", &C3Cuts::params),
                          required("clips", &C3Cuts::clips),
                          optional("bandSplit", &C3Cuts::bandSplit),
                          required("extraction", &C3Cuts::extraction)};
    }

    // A reference to the shared decoder, so keys and dates follow the same rules as in Analysis
    // and ClipOrder.
    static constexpr const json::Decoder& decoder = json::documentDecoder;

    // A copy of the first entry with exactly this identifier.
    std::optional<Clip> clip(const QString& clipID) const;
};

} // namespace kavri
