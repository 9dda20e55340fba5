#pragma once

#include "model/cut_reason.h"
#include "model/cuts_document.h"
#include "model/seams_document.h"
#include "model/timed_word.h"
#include "model/transcript_document.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <span>

namespace kavri {

// One clip's words with the reasons they are cut and the bounds at which
// they are shown and played, and between them the tokens for removed
// silences, kept pauses, hidden trims, removed noises and kept audio events.
// Pure computation on values; every time is clip seconds.
namespace Cutlist {

struct Entry {
    QString text;
    double start = 0; // as shown and played
    double end = 0;
    double rawStart = 0; // as transcribed; tokens: their own times
    double rawEnd = 0;
    std::optional<qint64> wordIndex; // absent for every token
    std::optional<CutReason> reason; // absent: kept
    bool isPause = false;
    bool isKeptTic = false;
    bool isHiddenTrim = false;

    // The texts that mark a pause token: "…", "···" and "...".
    static const QSet<QString>& silenceGlyphs();

    bool operator==(const Entry&) const = default;
};

// A word's bounds after seam extension.
struct Bounds {
    double start = 0;
    double end = 0;

    bool operator==(const Bounds&) const = default;
};

using Reasons = QList<std::optional<CutReason>>;

// One reason (or none: kept) per word of the clip. Precedence: user cut
// (manual), retake, off-script, filler, then the reason of a merged island
// the word lies wholly inside (silence when it has none). Ranges are clamped
// to the clip's words; a reversed range marks nothing.
Reasons reasons(const C1Transcript::Clip& clip, std::span<const WordIndexRange> retakes,
                std::span<const WordIndexRange> userCuts, const std::optional<C3Cuts::Clip>& cleanup);

// The clip's entries in order: the tokens before the first word, then every
// word followed by the tokens placed after it.
QList<Entry> entries(const C1Transcript::Clip& clip, std::span<const WordIndexRange> retakes,
                     std::span<const WordIndexRange> userCuts, const std::optional<C3Cuts::Clip>& cleanup, double seamS,
                     const std::optional<C3Seams::Clip>& seams);

// Per word its bounds with kept words stretched into a neighbouring machine
// cut (silence, filler, retake, noise) by the seam record or by half the seam
// length plus a little of the removed run. A word without a reason counts as
// kept.
QList<Bounds> seamBounds(std::span<const TimedWord> words, std::span<const std::optional<CutReason>> reasons,
                         double seamS, const std::optional<C3Seams::Clip>& seams);

// Seconds covered by the run of removed words that starts at / ends at word
// `index` (the reason of that word itself is not tested). 0 for an index
// outside the words.
double removedSpanFrom(qint64 index, std::span<const TimedWord> words,
                       std::span<const std::optional<CutReason>> reasons);
double removedSpanEndingAt(qint64 index, std::span<const TimedWord> words,
                           std::span<const std::optional<CutReason>> reasons);

// Keeps kept words out of a removed token that starts (ends) inside them,
// leaving each at least its first (last) 0.01 s.
QList<Entry> clipToRemovals(QList<Entry> entries);

// Stretches kept words to touch the pause and removed tokens beside them.
QList<Entry> closingGaps(QList<Entry> entries);

} // namespace Cutlist

} // namespace kavri
