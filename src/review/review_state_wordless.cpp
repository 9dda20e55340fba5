/*
 * Collects a clip's words and finds where the clip starts on the timeline; the wordless cut calls
 * below report no cut, no air and no change.
 */
#include "review/review_state.h"

#include <algorithm>

namespace kavri {

QList<TranscriptWord> ReviewState::clipEntries(const QString& clip) const
{
    QList<TranscriptWord> out;
    for (const auto& w : m_transcript.words())
        if (w.clipId == clip) out.append(w);
    return out;
}

QList<TranscriptWord> ReviewState::clipWords(const QString& clip) const
{
    QList<TranscriptWord> out;
    // Entries with a negative clipIndex are left out here, while clipEntries keeps them. The
    // stable sort leaves words that share an index in transcript order.
    for (const auto& w : m_transcript.words())
        if (w.clipId == clip && w.clipIndex >= 0) out.append(w);
    std::stable_sort(out.begin(), out.end(),
                     [](const TranscriptWord& a, const TranscriptWord& b) { return a.clipIndex < b.clipIndex; });
    return out;
}

double ReviewState::timelineStartOfClip(const QString& clip, const QList<TranscriptWord>& words) const
{
    // The media's own start wins; the words serve only when no media clip matches. A first word at
    // 12.5 on the timeline and 2.5 in the clip puts the start at 10, and with no words it is 0.
    for (const auto& c : m_media.clips)
        if (c.clipId == clip) return c.timelineStartS;
    if (words.isEmpty()) return 0;
    return words.first().start - words.first().localStart;
}
std::optional<std::pair<QUuid, WordlessCut>> ReviewState::wordlessCutBordering(const TranscriptWord&, Edge) const
{
    return std::nullopt;
}
bool ReviewState::cutWordlessAir(bool) { return false; }
bool ReviewState::addWordlessCut(const WordlessCut&, const QUuid&) { return false; }
bool ReviewState::removeWordlessCut(const QUuid&) { return false; }
bool ReviewState::resetWordlessCut(const QUuid&, const WordlessCut&) { return false; }
std::optional<WordlessCuts::Air> ReviewState::wordlessAir(const QUuid&) const { return std::nullopt; }
std::optional<ClosedRange> ReviewState::defaultExtent(const QUuid&) const { return std::nullopt; }
bool ReviewState::hasMovedWordlessCut(const CutBoundary::Span&) const { return false; }

} // namespace kavri
