/*
 * Describes a timed word and a label source as plain values with their JSON names, and hashes both
 * by content.
 */
#pragma once

#include "model/json_coding.h"

#include <optional>

namespace kavri {

// One recognised word of a delivered transcript, timed on its clip or video.
struct TimedWord {
    QString text;
    double start = 0;
    double end = 0;
    std::optional<double> confidence;
    bool isFiller = false;
    std::optional<double> fillerConfidence;

    bool operator==(const TimedWord&) const = default;
    // Only the two confidences may be absent, matching their std::optional members; a new member
    // must be added here by hand.
    static auto fields()
    {
        using namespace json;
        return std::tuple{
            required("text", &TimedWord::text),         required("start", &TimedWord::start),
            required("end", &TimedWord::end),           optional("confidence", &TimedWord::confidence),
            required("isFiller", &TimedWord::isFiller), optional("fillerConfidence", &TimedWord::fillerConfidence)};
    }
};

inline size_t qHash(const TimedWord& w, size_t seed = 0) noexcept
{
    // has_value goes in beside value_or(0), so that an absent confidence does not feed the hash
    // the same input as a stated 0.
    return qHashMulti(seed, w.text, w.start, w.end, w.confidence.has_value(), w.confidence.value_or(0), w.isFiller,
                      w.fillerConfidence.has_value(), w.fillerConfidence.value_or(0));
}

// Where a set of filler labels came from.
enum class LabelSource { llm, mixed, lexicon };

template <>
struct EnumTraits<LabelSource> {
    static constexpr std::array table{
        std::pair{LabelSource::llm, std::string_view("llm")},
        std::pair{LabelSource::mixed, std::string_view("mixed")},
        std::pair{LabelSource::lexicon, std::string_view("lexicon")},
    };
};

// Hashes the text, so the order of the enumerators does not matter.
inline size_t qHash(LabelSource s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
