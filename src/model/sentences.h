#pragma once

#include "model/transcript.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <span>

namespace kavri {

// Which way a single word runs.
enum class TokenDirection { neutral, leftToRight, rightToLeft };

// Sentences in a run of transcript tokens, and whether one word ends a
// sentence. Pure functions; any thread.
namespace SentenceBoundary {

// A half-open range of token indexes.
struct Range {
    qint64 lowerBound = 0;
    qint64 upperBound = 0;

    bool operator==(const Range&) const = default;
};

// The sentence holding token `index` (the whole list for an index outside
// it). Runs the sentence tokenizer on every call: pass one paragraph.
Range sentenceRange(qint64 index, std::span<const TranscriptWord> words,
                    const std::optional<QString>& language = std::nullopt);

// Ascending indexes of the tokens that start a sentence; always begins with
// 0. Pause tokens and blank texts take no part but keep their indexes.
QList<qint64> sentenceStarts(std::span<const TranscriptWord> words,
                             const std::optional<QString>& language = std::nullopt);

// Whether the word closes a sentence. Closing quotes and brackets after the
// terminal are passed over; a single final full stop counts only when the
// word holds no other one (abbreviations, decimal numbers).
bool endsSentence(QStringView text);

} // namespace SentenceBoundary

// The direction of the review's text and of single words.
namespace TextDirection {

// From a language code; no answer for an empty, directionless or unknown code.
std::optional<bool> isRightToLeft(const std::optional<QString>& languageCode);

// Whether right-to-left letters outnumber the others in the first 100 texts.
bool isRightToLeftScript(std::span<const QString> texts);

// The first letter decides: a right-to-left script or another alphabet.
TokenDirection tokenDirection(QStringView text);

} // namespace TextDirection

} // namespace kavri
