/*
 * Checks the mapping between timeline time and kept time, the time left once the cuts are taken
 * out, in both directions, and how the spans are built from transcript segments. A span holds its
 * timeline start and end and the kept time at which it begins.
 */
#include "review/kept_ranges_lookup.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Kept 10-20 (kept time 0) and 30-40 (kept time 10).
KeptRanges twoSpans()
{
    KeptRanges r;
    r.spans = {{10, 20, 0}, {30, 40, 10}};
    return r;
}

TranscriptSegment segment(double start, double end, std::optional<CutReason> reason = {})
{
    TranscriptSegment s;
    s.start = s.localStart = start;
    s.end = s.localEnd = end;
    s.cutReason = reason;
    return s;
}

} // namespace

TEST(KeptRangesLookup, TimelineToKeptTime)
{
    // Inside a span the offset is added to its kept start: 39.5 gives 10 + 9.5 = 19.5. A time in
    // the gap stays at 10.
    const struct {
        double timeline;
        double kept;
    } cases[] = {{5, 0}, {10, 0}, {15, 5}, {20, 10}, {25, 10}, {30, 10}, {39.5, 19.5}, {40, 20}, {45, 20}};
    const KeptRanges r = twoSpans();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeline);
        EXPECT_DOUBLE_EQ(keptTime(r, c.timeline), c.kept);
    }
    EXPECT_EQ(keptTime(KeptRanges{}, 12), 0);
}

TEST(KeptRangesLookup, KeptToTimelineTime)
{
    // Kept time 10 fits both 20 and 30 on the timeline; the start of the later span wins.
    const struct {
        double kept;
        double timeline;
    } cases[] = {{-3, 10}, {0, 10}, {5, 15}, {9.9, 19.9}, {10, 30}, {19.9, 39.9}, {20, 40}, {25, 40}};
    const KeptRanges r = twoSpans();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        EXPECT_NEAR(timelineTime(r, c.kept), c.timeline, 1e-9);
    }
    EXPECT_EQ(timelineTime(KeptRanges{}, 12), 0);
}

TEST(KeptRangesLookup, BuiltFromSegments)
{
    // A 0.1 s silence is joined over, but a manual cut of the same length splits the spans.
    const QList<TranscriptSegment> soft{segment(0, 5), segment(5, 5.1, CutReason::silence), segment(5.1, 8)};
    EXPECT_EQ(keptRangesFromSegments(soft, kKeptJoinToleranceS).spans, (QList<KeptRanges::Span>{{0, 8, 0}}));

    const QList<TranscriptSegment> hard{segment(0, 5), segment(5, 5.1, CutReason::manual), segment(5.1, 8)};
    const KeptRanges r = keptRangesFromSegments(hard, kKeptJoinToleranceS);
    EXPECT_EQ(r.spans, (QList<KeptRanges::Span>{{0, 5, 0}, {5.1, 8, 5}}));
    // The removed 5-5.1 maps to where the next span begins, and back.
    EXPECT_DOUBLE_EQ(keptTime(r, 5.05), 5);
    EXPECT_DOUBLE_EQ(timelineTime(r, 5), 5.1);
}
