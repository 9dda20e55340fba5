#pragma once

#include "model/transcript.h"

#include <QList>

#include <span>

namespace kavri {

// Cuts one clip's words into the paragraphs of the transcript pane: where
// the cut status flips beside a long kept or removed stretch, at a sentence
// end once a paragraph has some length, at a long pause once it is long, and
// before it grows past a limit. Pure functions.
namespace ParagraphSlicing {

// Consecutive non-empty slices that together hold every word once, in
// order; no slices for no words.
QList<QList<TranscriptWord>> paragraphSlices(std::span<const TranscriptWord> words);

// For every word, the length of the maximal run of neighbouring words with
// the same status (cut or kept) that holds it.
QList<qint64> cutRunLengths(std::span<const TranscriptWord> words);

} // namespace ParagraphSlicing

} // namespace kavri
