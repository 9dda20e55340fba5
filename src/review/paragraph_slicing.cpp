/*
 * Splits the words in one forward pass: the run lengths of the cut status are computed first, then
 * each word joins the open slice and the slice's length, that word and the next one decide whether
 * it closes there.
 */
#include "review/paragraph_slicing.h"

#include "model/sentences.h"

namespace kavri::ParagraphSlicing {

namespace {

// A stretch of one cut status at least this long makes a flip of status a
// paragraph break.
constexpr qint64 longRun = 25;
constexpr qint64 minWordsAtCutChange = 8;
constexpr qint64 minWordsAtSentenceEnd = 25;
constexpr qint64 minWordsAtPause = 90;
constexpr qint64 maxWords = 130;
constexpr double longPauseS = 0.45;

bool isCut(const TranscriptWord& w) { return w.cutReason.has_value(); }

} // namespace

QList<qint64> cutRunLengths(std::span<const TranscriptWord> words)
{
    const auto n = qsizetype(words.size());
    QList<qint64> out(n, 0);
    qsizetype runStart = 0;
    // Goes one step past the last word so that the final run is stored too: kept, kept, cut gives
    // 2, 2, 1. Without words the body never runs.
    for (qsizetype i = 1; i <= n; ++i) {
        if (i < n && isCut(words[i]) == isCut(words[runStart])) continue;
        for (qsizetype j = runStart; j < i; ++j) out[j] = i - runStart;
        runStart = i;
    }
    return out;
}

QList<QList<TranscriptWord>> paragraphSlices(std::span<const TranscriptWord> words)
{
    const QList<qint64> runs = cutRunLengths(words);
    const auto count = qsizetype(words.size());
    QList<QList<TranscriptWord>> slices;
    QList<TranscriptWord> current;
    for (qsizetype i = 0; i < count; ++i) {
        const TranscriptWord& word = words[i];
        current.append(word);
        const auto n = current.size();

        bool ends = i + 1 == count;
        if (!ends) {
            const TranscriptWord& next = words[i + 1];
            // A long run on either side is enough. With 30 kept words without a sentence end, 3
            // cut and 40 kept, the slice closes after the 30; at the flip back it holds only 3
            // words, under the minimum of 8, and continues.
            const bool cutChange = isCut(word) != isCut(next) && (runs[i] >= longRun || runs[i + 1] >= longRun);
            ends = (cutChange && n >= minWordsAtCutChange)
                   || (n >= minWordsAtSentenceEnd && !word.isPauseToken && SentenceBoundary::endsSentence(word.text))
                   || (n >= minWordsAtPause && next.start - word.end >= longPauseS) || n >= maxWords;
        }
        if (ends) {
            slices.append(current);
            current.clear();
        }
    }
    if (!current.isEmpty()) slices.append(current);
    return slices;
}

} // namespace kavri::ParagraphSlicing
