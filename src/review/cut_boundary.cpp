/*
 * Relates the edges of cuts and kept stretches on the timeline to the words that carry them.
 * Segments are first folded for presentation, then swept in time order to find the removed spans,
 * whose complement gives the kept ones. Anchor lookup goes the other way, from a span back to
 * words, and legalRange bounds how far such a word's edge may move. Anchors and spans work in
 * timeline seconds, legalRange in clip seconds.
 */
#include "review/cut_boundary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavri::CutBoundary {

namespace {

bool isKept(const TranscriptWord& w) { return !w.cutReason.has_value(); }

// Words that can carry an edge: kept, and placed in their clip (inserted cut
// markers have a negative clip position).
bool canAnchor(const TranscriptWord& w) { return isKept(w) && w.clipIndex >= 0; }

Anchor anchorOf(const TranscriptWord& w, BoundaryEdge edge) { return Anchor{w.id, w.clipID, w.clipIndex, edge}; }

bool near(double a, double b) { return std::abs(a - b) <= tolerance; }

} // namespace

// Picks one candidate per side by time rather than list position, because moved edges can put
// words out of time order. A side stays empty when its candidate's edge is not within tolerance of
// the cut's edge.
CutAnchors anchors(const Span& cut, std::span<const TranscriptWord> words)
{
    qsizetype incoming = -1;
    qsizetype outgoing = -1;
    for (qsizetype i = 0; i < qsizetype(words.size()); ++i) {
        const TranscriptWord& w = words[i];
        if (!canAnchor(w)) continue;
        // Of the words starting by the cut's start, the one ending last wins; on a tie the earlier
        // in the list stays.
        if (w.start <= cut.start + tolerance && (incoming < 0 || w.end > words[incoming].end)) incoming = i;
        if (w.end >= cut.end - tolerance && (outgoing < 0 || w.start < words[outgoing].start)) outgoing = i;
    }

    CutAnchors result;
    // The end is compared with hidden trims folded in, since that is where the kept stretch
    // visibly stops.
    if (incoming >= 0 && near(foldedEnd(incoming, words), cut.start))
        result.incoming = anchorOf(words[incoming], BoundaryEdge::out);
    if (outgoing >= 0 && near(words[outgoing].start, cut.end))
        result.outgoing = anchorOf(words[outgoing], BoundaryEdge::in);
    return result;
}

SegmentAnchors segmentAnchors(const Span& segment, std::span<const TranscriptWord> words)
{
    qsizetype leading = -1;
    qsizetype trailing = -1;
    for (qsizetype i = 0; i < qsizetype(words.size()); ++i) {
        const TranscriptWord& w = words[i];
        if (!canAnchor(w)) continue;
        // The overlap must exceed the tolerance at both ends, so a word that merely touches the
        // segment is not taken for one of its edges.
        if (!(w.end > segment.start + tolerance && w.start < segment.end - tolerance)) continue;
        if (leading < 0 || w.start < words[leading].start) leading = i;
        if (trailing < 0 || w.end > words[trailing].end) trailing = i;
    }

    SegmentAnchors result;
    if (leading >= 0 && near(words[leading].start, segment.start))
        result.leading = anchorOf(words[leading], BoundaryEdge::in);
    if (trailing >= 0 && near(foldedEnd(trailing, words), segment.end))
        result.trailing = anchorOf(words[trailing], BoundaryEdge::out);
    return result;
}

// The end of a word including the hidden trims that directly follow it in the same source, but not
// past a removal after them. A word ending at 2.0 with a trim to 2.3 and a cut word starting at
// 2.2 gives 2.2. An index out of range gives 0.
double foldedEnd(qint64 index, std::span<const TranscriptWord> words)
{
    const auto n = qint64(words.size());
    if (index < 0 || index >= n) return 0;
    const TranscriptWord& word = words[index];
    double e = word.end;
    qint64 j = index + 1;
    for (; j < n && words[j].isHiddenTrim && words[j].sourceID == word.sourceID; ++j) e = std::max(e, words[j].end);
    if (j == n) return e;
    const bool walkedTrims = j > index + 1;
    // Only applies after at least one trim: a cut word right behind the word does not shorten it.
    if (walkedTrims && words[j].cutReason && words[j].sourceID == word.sourceID) return std::min(e, words[j].start);
    return e;
}

// Joins consecutive kept segments of one source and absorbs hidden trims into the kept stretch
// before them; a trim with no such stretch is dropped. Removals stay as entries of their own, and
// the order is that of the input, not of time.
QList<TranscriptSegment> presentationSegments(std::span<const TranscriptSegment> segments)
{
    QList<TranscriptSegment> out;
    out.reserve(qsizetype(segments.size()));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const TranscriptSegment& s = segments[i];
        if (!s.isHiddenTrim) {
            if (!out.isEmpty()) {
                TranscriptSegment& last = out.last();
                // Only one that goes on from it: a word whose edge was moved
                // past the next words starts after them, and a stretch
                // stretched back over them would drop them from the timeline.
                if (!last.cutReason && !s.cutReason && last.sourceID == s.sourceID
                    && s.start >= last.start - tolerance) {
                    last.end = std::max(last.end, s.end);
                    last.localEnd = std::max(last.localEnd, s.localEnd);
                    continue;
                }
            }
            out.append(s);
            continue;
        }

        // A hidden trim belongs to the kept stretch before it, if any.
        if (out.isEmpty() || out.constLast().cutReason || out.constLast().sourceID != s.sourceID) continue;
        double end = s.end;
        double localEnd = s.localEnd;
        // Each trim of a run gets its own pass, so the search skips the rest of the run to find
        // the removal that limits them all. A trim from 2.0 to 2.4 before a removal at 2.3 extends
        // the stretch only to 2.3.
        std::size_t next = i + 1;
        while (next < segments.size() && segments[next].isHiddenTrim) ++next;
        if (next < segments.size() && segments[next].cutReason && segments[next].start < s.end) {
            // Stop where the removal after it begins.
            end = segments[next].start;
            localEnd = segments[next].localStart;
        }
        TranscriptSegment& last = out.last();
        last.end = std::max(last.end, end);
        last.localEnd = std::max(last.localEnd, localEnd);
    }
    return out;
}

// The sweep in removedSpans needs ascending starts, which presentation order does not guarantee.
QList<TranscriptSegment> keptByStart(std::span<const TranscriptSegment> presentation)
{
    QList<TranscriptSegment> kept(presentation.begin(), presentation.end());
    kept.removeIf([](const TranscriptSegment& s) { return s.cutReason.has_value(); });
    std::stable_sort(kept.begin(), kept.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.start < b.start; });
    return kept;
}

// Whatever no kept stretch covers counts as removed, silence included. Kept 1 to 3 and 4 to 6 in a
// duration of 8 give 0 to 1, 3 to 4 and 6 to 8.
QList<Span> removedSpans(std::span<const TranscriptSegment> segments, double duration)
{
    QList<Span> out;
    double c = 0;
    for (const TranscriptSegment& s : keptByStart(presentationSegments(segments))) {
        if (s.start - c > tolerance) out.append(Span{c, s.start});
        // The maximum keeps a stretch lying inside an earlier one from pulling the cursor back.
        c = std::max(c, s.end);
    }
    if (duration - c > tolerance) out.append(Span{c, duration});
    return out;
}

// The complement of removedSpans, so touching kept stretches come out as one span even when their
// sources differ.
QList<Span> keptSegments(std::span<const TranscriptSegment> segments, double duration)
{
    QList<Span> out;
    double c = 0;
    for (const Span& removed : removedSpans(segments, duration)) {
        if (removed.start - c > tolerance) out.append(Span{c, removed.start});
        c = removed.end;
    }
    if (duration - c > tolerance) out.append(Span{c, duration});
    return out;
}

// Neighbours are compared by clip seconds, so the words must all belong to one clip. An edge may
// travel across adjacent cut words up to the nearest kept word, or to the clip's limit if there is
// none.
std::optional<ClosedRange> legalRange(BoundaryEdge edge, qint64 wordIndex, std::span<const TranscriptWord> words,
                                      std::optional<double> clipDurationS)
{
    const auto n = qint64(words.size());
    if (wordIndex < 0 || wordIndex >= n) return std::nullopt;
    const TranscriptWord& w = words[wordIndex];

    ClosedRange range;
    if (edge == BoundaryEdge::out) {
        range.lower = w.localStart + minimumWordLength;
        range.upper = w.localEnd;
        qint64 j = wordIndex + 1;
        // With the word ending at 2.0, a cut word up to 3.5 and the next kept word starting at
        // 3.6, the out edge may go to 3.6.
        for (; j < n && words[j].cutReason; ++j) range.upper = std::max(range.upper, words[j].localEnd);
        if (j < n)
            range.upper = std::max(range.upper, words[j].localStart);
        else
            range.upper = std::max(range.upper, clipDurationS.value_or(std::numeric_limits<double>::max()));
    } else {
        range.upper = w.localEnd - minimumWordLength;
        range.lower = w.localStart;
        qint64 j = wordIndex - 1;
        for (; j >= 0 && words[j].cutReason; --j) range.lower = std::min(range.lower, words[j].localStart);
        range.lower = j >= 0 ? std::min(range.lower, words[j].localEnd) : 0.0;
    }
    // Happens when the word is shorter than the minimum and its neighbours leave no room to grow.
    if (range.lower > range.upper) return std::nullopt;
    return range;
}

// -0.0 equals 0.0, so it must hash alike.
static double hashable(double d) noexcept { return d == 0 ? 0.0 : d; }

size_t qHash(const Span& s, size_t seed) noexcept { return qHashMulti(seed, hashable(s.start), hashable(s.end)); }

size_t qHash(const Anchor& a, size_t seed) noexcept { return qHashMulti(seed, a.wordID, a.clip, a.clipIndex, a.edge); }

} // namespace kavri::CutBoundary
