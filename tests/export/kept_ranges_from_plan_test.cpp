/*
 * Checks the conversion from an export plan to the kept ranges that the time lookups read. Kept
 * segments become spans shifted by their clip's start on the timeline, and removed segments leave
 * gaps between them.
 */
#include "export/kept_ranges_from_plan.h"

#include "review/kept_ranges_lookup.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

ExportPlan::Clip clip(const QString& id, QList<ExportPlan::Segment> segments)
{
    ExportPlan::Clip c;
    c.clipID = id;
    c.segments = std::move(segments);
    return c;
}

} // namespace

TEST(KeptRangesFromPlan, OneSpanPerKeptSegmentAtItsClipsStart)
{
    ExportPlan plan;
    plan.clips = {
        clip(QStringLiteral("A"), {{0, 2, 0, {}}, {2, 3, 2, CutReason::filler}, {3, 5, 2, {}}}),
        clip(QStringLiteral("B"), {{0, 1, 4, CutReason::silence}, {1, 2, 4, {}}}),
        clip(QStringLiteral("unplaced"), {{0.5, 1, 5, {}}}),
    };
    // The third clip has no entry here, so its span stays at 0.5 to 1 s, as if it started at zero.
    const QHash<QString, double> starts{{QStringLiteral("A"), 10.0}, {QStringLiteral("B"), 20.0}};

    const KeptRanges ranges = keptRangesFromPlan(plan, starts);
    const QList<KeptRanges::Span> expected{{10, 12, 0}, {13, 15, 2}, {21, 22, 4}, {0.5, 1, 5}};
    EXPECT_EQ(ranges.spans, expected); // plan order, nothing sorted or joined

    // The lookups read the plan's kept time.
    EXPECT_DOUBLE_EQ(keptTime(ranges, 14), 3);
    EXPECT_DOUBLE_EQ(keptTime(ranges, 12.5), 2); // inside the removed filler
    // Kept time 4.5 is half a second into the span that begins at kept time 4, so the result is 21
    // + 0.5.
    EXPECT_DOUBLE_EQ(timelineTime(ranges, 4.5), 21.5);

    EXPECT_TRUE(keptRangesFromPlan(ExportPlan{}, starts).spans.isEmpty());
}
