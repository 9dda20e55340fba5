/*
 * Pins how a clip's words and segments turn into the edges of a cut. A cut span is matched to the
 * kept words touching it, and a kept segment to the words at its own ends; in both lookups a
 * hidden trim counts as part of the word before it, which is the folding that foldedEnd()
 * computes. The removed, kept and presentation lists apply the same folding to whole segments.
 * legalRange() then says how far an edge may travel before it meets a kept neighbour or the clip's
 * limits. Times are in seconds and compared with a small tolerance when edges are matched.
 */
#include "review/cut_boundary.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kavri;
using CutBoundary::Anchor;
using CutBoundary::Span;

namespace {

const QUuid camera = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000c1}"));
const QUuid otherCamera = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000c2}"));

// A word whose timeline and clip times agree (one clip starting at 0).
TranscriptWord w(double start, double end, std::optional<CutReason> reason = {}, qint64 clipIndex = 0)
{
    TranscriptWord word;
    word.id = QUuid::createUuid();
    word.start = word.localStart = word.rawStart = start;
    word.end = word.localEnd = word.rawEnd = end;
    word.sourceID = camera;
    word.clipID = QStringLiteral("clip-a");
    word.clipIndex = clipIndex;
    word.cutReason = reason;
    return word;
}

// A trim has a cut reason as well, so only the flag tells it apart from an ordinary silence
// removal.
TranscriptWord hiddenTrim(double start, double end)
{
    TranscriptWord t = w(start, end, CutReason::silence);
    t.isHiddenTrim = true;
    return t;
}

// Numbers the clip positions in order.
QList<TranscriptWord> clip(QList<TranscriptWord> words)
{
    // A negative clipIndex marks an inserted marker and has to survive the numbering. Markers
    // still use up a number, so for the other words clipIndex equals the list position.
    for (qsizetype i = 0; i < words.size(); ++i)
        if (words[i].clipIndex >= 0) words[i].clipIndex = i;
    return words;
}

Anchor anchor(const TranscriptWord& word, BoundaryEdge edge)
{
    return Anchor{word.id, word.clipID, word.clipIndex, edge};
}

TranscriptSegment seg(double start, double end, std::optional<CutReason> reason = {}, QUuid source = camera,
                      bool isHiddenTrim = false)
{
    TranscriptSegment s;
    s.start = s.localStart = start;
    s.end = s.localEnd = end;
    s.sourceID = source;
    s.cutReason = reason;
    s.isHiddenTrim = isHiddenTrim;
    return s;
}

using CutReason::filler;
using CutReason::manual;
using CutReason::silence;

} // namespace

TEST(CutBoundary, AnchorsOfACut)
{
    const Span cut{4.0, 5.0};
    {
        SCOPED_TRACE("kept words touching both sides");
        // The incoming side is the end of the kept word before the cut, hence an out edge; the
        // outgoing side is the start of the kept word after it, hence an in edge. The two fillers
        // between them are passed over.
        const auto words = clip({w(3.2, 4.0), w(4.0, 4.5, filler), w(4.5, 5.0, filler), w(5.0, 5.6)});
        const auto a = CutBoundary::anchors(cut, words);
        EXPECT_EQ(a.incoming, anchor(words[0], BoundaryEdge::out));
        EXPECT_EQ(a.outgoing, anchor(words[3], BoundaryEdge::in));
    }
    {
        SCOPED_TRACE("a word ending 0.05 s early carries no edge");
        // The sides are resolved separately: losing the incoming anchor leaves the outgoing one in
        // place.
        const auto words = clip({w(3.2, 3.95), w(5.0, 5.6)});
        const auto a = CutBoundary::anchors(cut, words);
        EXPECT_FALSE(a.incoming);
        EXPECT_EQ(a.outgoing, anchor(words[1], BoundaryEdge::in));
    }
    {
        SCOPED_TRACE("a word within 0.001 s still does");
        // The misses are 0.0005 s and 0.0008 s, one on each side of the cut.
        const auto words = clip({w(3.2, 3.9995), w(5.0008, 5.6)});
        const auto a = CutBoundary::anchors(cut, words);
        EXPECT_TRUE(a.incoming);
        EXPECT_TRUE(a.outgoing);
    }
    {
        SCOPED_TRACE("a hidden trim folds into the word before it");
        // The word itself ends at 3.9, and the trim carries it to 4.0, where the cut starts. The
        // anchor names the word, not the trim.
        const auto words = clip({w(3.2, 3.9), hiddenTrim(3.9, 4.0), w(4.0, 5.0, filler), w(5.0, 5.6)});
        EXPECT_EQ(CutBoundary::anchors(cut, words).incoming, anchor(words[0], BoundaryEdge::out));
    }
    {
        SCOPED_TRACE("inserted markers never anchor");
        // Both markers touch the cut exactly, so it is their index of -1 that rules them out and
        // not their times.
        const auto words = clip({w(3.2, 4.0, {}, -1), w(4.0, 5.0, filler), w(5.0, 5.6, {}, -1)});
        const auto a = CutBoundary::anchors(cut, words);
        EXPECT_FALSE(a.incoming);
        EXPECT_FALSE(a.outgoing);
    }
}

TEST(CutBoundary, FoldedEnd)
{
    const struct {
        const char* name;
        QList<TranscriptWord> words;
        double end;
    } cases[] = {
        {"no trims", {w(1, 2), w(2.5, 3, filler)}, 2},
        {"trims up to the end of the list", {w(1, 2), hiddenTrim(2, 2.2), hiddenTrim(2.2, 2.4)}, 2.4},
        {"stops at a removed word under the trim", {w(1, 2), hiddenTrim(2, 2.5), w(2.3, 3, filler)}, 2.3},
        {"a kept word after the trim does not stop it", {w(1, 2), hiddenTrim(2, 2.5), w(2.3, 3)}, 2.5},
        {"a removed word without trims before it is ignored", {w(1, 2), w(1.8, 3, filler)}, 2},
    };
    // The end moves forward trim by trim, 2 to 2.2 to 2.4, and is capped by a removed word that
    // starts under the trim: min(2.5, 2.3) gives 2.3. That cap applies only once a trim was
    // folded, so the filler starting at 1.8 does not pull the end back from 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(CutBoundary::foldedEnd(0, c.words), c.end);
    }
    QList<TranscriptWord> otherSource{w(1, 2), hiddenTrim(2, 2.5)};
    // A trim belongs to a word only if both come from the same source, so the end stays at 2 and
    // not 2.5.
    otherSource[1].sourceID = otherCamera;
    EXPECT_DOUBLE_EQ(CutBoundary::foldedEnd(0, otherSource), 2);
    // An index outside the list yields 0 instead of reading a word.
    EXPECT_EQ(CutBoundary::foldedEnd(5, otherSource), 0);
    EXPECT_EQ(CutBoundary::foldedEnd(-1, otherSource), 0);
}

TEST(CutBoundary, AnchorsOfAKeptSegment)
{
    // The last kept word ends at 1.9 and reaches the segment's end at 2.0 through its trim, so the
    // trailing anchor is words[2].
    const auto words = clip({w(0.0, 1.0, filler), w(1.0, 1.5), w(1.6, 1.9), hiddenTrim(1.9, 2.0), w(2.0, 3.0, filler)});
    const auto a = CutBoundary::segmentAnchors(Span{1.0, 2.0}, words);
    EXPECT_EQ(a.leading, anchor(words[1], BoundaryEdge::in));
    EXPECT_EQ(a.trailing, anchor(words[2], BoundaryEdge::out));

    // A segment whose ends meet no word edge.
    const auto b = CutBoundary::segmentAnchors(Span{0.9, 2.5}, words);
    // 0.9 is 0.1 s away from the word starting at 1.0, and 2.5 falls inside the removed filler.
    EXPECT_FALSE(b.leading);
    EXPECT_FALSE(b.trailing);
}

TEST(CutBoundary, RemovedAndKeptSpans)
{
    const struct {
        const char* name;
        QList<TranscriptSegment> segments;
        // Time that no kept segment covers counts as removed up to this value: segments ending at
        // 5 with a duration of 6 leave the removal {5, 6}.
        double duration;
        QList<Span> removed;
        QList<Span> kept;
    } cases[] = {
        {"cut in the middle and a tail",
         {seg(0, 2), seg(2, 3, filler), seg(3, 5)},
         6,
         {{2, 3}, {5, 6}},
         {{0, 2}, {3, 5}}},
        {"neighbouring removals of different reasons form one span",
         {seg(0, 1, silence), seg(1, 2, filler), seg(2, 4)},
         4,
         {{0, 2}},
         {{2, 4}}},
        {"a 0.0005 s sliver is not a cut", {seg(0, 2), seg(2.0005, 4)}, 4, {}, {{0, 4}}},
        {"a hidden trim folds into the kept stretch",
         {seg(0, 2), seg(2, 2.3, silence, camera, true), seg(2.3, 3, filler), seg(3, 4)},
         4,
         {{2.3, 3}},
         {{0, 2.3}, {3, 4}}},
        {"nothing kept", {seg(0, 4, manual)}, 4, {{0, 4}}, {}},
        // A word whose edges were moved past the kept word after it: the
        // removal ends where that word starts, not where the moved one does.
        {"a kept word moved past the next kept word",
         {seg(0, 2), seg(2, 2.5, manual), seg(3.2, 3.6), seg(2.8, 3.4)},
         4,
         {{2, 2.8}, {3.6, 4}},
         {{0, 2}, {2.8, 3.6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In these rows the two lists are complements: together they fill 0 to the duration
        // without overlap. A change to one function has to keep the other in step.
        EXPECT_EQ(CutBoundary::removedSpans(c.segments, c.duration), c.removed);
        EXPECT_EQ(CutBoundary::keptSegments(c.segments, c.duration), c.kept);
    }
}

TEST(CutBoundary, PresentationSegments)
{
    const struct {
        const char* name;
        QList<TranscriptSegment> in;
        QList<TranscriptSegment> out;
    } cases[] = {
        {"kept runs of one source merge", {seg(0, 1), seg(1, 2)}, {seg(0, 2)}},
        {"kept runs of two sources stay apart",
         {seg(0, 1), seg(1, 2, {}, otherCamera)},
         {seg(0, 1), seg(1, 2, {}, otherCamera)}},
        {"a leading trim is dropped", {seg(0, 1, silence, camera, true), seg(1, 2)}, {seg(1, 2)}},
        {"a trim after a removal is dropped",
         {seg(0, 1, filler), seg(1, 1.5, silence, camera, true), seg(1.5, 2)},
         {seg(0, 1, filler), seg(1.5, 2)}},
        {"a trim of another source is dropped", {seg(0, 1), seg(1, 1.5, silence, otherCamera, true)}, {seg(0, 1)}},
        {"a trim stops where an overlapping removal starts",
         {seg(0, 1), seg(1, 1.5, silence, camera, true), seg(1.3, 2, filler)},
         {seg(0, 1.3), seg(1.3, 2, filler)}},
        {"a kept run starting before the one ahead of it stays apart",
         {seg(3.2, 3.6), seg(2.8, 3.4), seg(3.6, 4)},
         {seg(3.2, 3.6), seg(2.8, 4)}},
        {"a trim reaches its own end before a later removal",
         {seg(0, 1), seg(1, 1.5, silence, camera, true), seg(1.5, 2, filler)},
         {seg(0, 1.5), seg(1.5, 2, filler)}},
    };
    // A trim lengthens the kept run before it and vanishes as a segment; with no such run of its
    // own source it is dropped. Kept runs also join across a gap, as 2.8-3.4 and 3.6-4 become
    // 2.8-4, but not when the next one starts earlier than the run it would join.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutBoundary::presentationSegments(c.in), c.out);
    }
}

TEST(CutBoundary, LegalRangeOfAnEdge)
{
    // Stands for no upper limit, the result when nothing kept follows and the clip's duration is
    // unknown.
    const double unbounded = std::numeric_limits<double>::max();
    // These words skip clip(), so they all have clipIndex 0; the index column below is the place
    // in the list.
    const QList<TranscriptWord> middle{w(1.0, 1.4), w(1.5, 1.8, filler), w(1.9, 2.1, filler), w(2.3, 2.6)};
    const QList<TranscriptWord> last{w(0.2, 0.6), w(1.0, 1.4)};
    const QList<TranscriptWord> trailingRemoved{w(1.0, 1.4), w(1.5, 1.8, filler)};
    const QList<TranscriptWord> first{w(0.5, 0.52), w(1.0, 1.4)};
    // The first word must keep 0.01 s, so its end cannot go below 1.01, yet the next word starts
    // at 1.008. The range would be reversed, and the result is empty.
    const QList<TranscriptWord> cramped{w(1.0, 1.005), w(1.008, 1.2)};
    // A removed word is no barrier: the in edge may go back past it to 0.
    const QList<TranscriptWord> leadingRemoved{w(0.3, 0.8, filler), w(1.0, 1.4)};

    const struct {
        const char* name;
        BoundaryEdge edge;
        qint64 index;
        QList<TranscriptWord> words;
        std::optional<double> duration;
        std::optional<ClosedRange> range;
    } cases[] = {
        {"out edge over removed words to the next kept word", BoundaryEdge::out, 0, middle, 9.0,
         ClosedRange{1.01, 2.3}},
        {"out edge of the last word without a duration", BoundaryEdge::out, 1, last, std::nullopt,
         ClosedRange{1.01, unbounded}},
        {"out edge of the last word runs to the clip's end", BoundaryEdge::out, 1, last, 7.5, ClosedRange{1.01, 7.5}},
        {"out edge over trailing removals to the clip's end", BoundaryEdge::out, 0, trailingRemoved, 3.0,
         ClosedRange{1.01, 3.0}},
        {"in edge back over removed words to the kept word", BoundaryEdge::in, 3, middle, 9.0, ClosedRange{1.4, 2.59}},
        {"in edge of the first word", BoundaryEdge::in, 0, first, std::nullopt, ClosedRange{0, 0.51}},
        {"in edge behind only removed words", BoundaryEdge::in, 1, leadingRemoved, std::nullopt, ClosedRange{0, 1.39}},
        {"no room before the next kept word", BoundaryEdge::out, 0, cramped, std::nullopt, std::nullopt},
        {"index outside the words", BoundaryEdge::out, 4, middle, 9.0, std::nullopt},
        {"negative index", BoundaryEdge::in, -1, middle, 9.0, std::nullopt},
    };
    // An edge must leave its own word at least 0.01 s long. In the row for index 3, the lower
    // bound is the end of the kept word, 1.4, and the upper is 2.6 - 0.01 = 2.59.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = CutBoundary::legalRange(c.edge, c.index, c.words, c.duration);
        ASSERT_EQ(range.has_value(), c.range.has_value());
        // Both sides are empty here, so there are no bounds to compare.
        if (!range) continue;
        EXPECT_NEAR(range->lower, c.range->lower, 1e-12);
        EXPECT_NEAR(range->upper, c.range->upper, 1e-12);
    }
}

TEST(CutBoundary, SideAndEdgeTexts)
{
    EXPECT_EQ(enumText(CutBoundary::Side::in), "in");
    EXPECT_EQ(enumText(CutBoundary::Side::out), "out");
    EXPECT_EQ(enumFromText<BoundaryEdge>(u"out"), BoundaryEdge::out);
    // A Side hashes like its text, not like its underlying number.
    EXPECT_EQ(qHash(CutBoundary::Side::in), qHash(QStringLiteral("in")));
}
