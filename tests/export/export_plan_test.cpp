/*
 * Checks what an ExportPlan reports about itself: segment counts, kept and source lengths, the
 * kept-only copy, the dominant picture size, the output frame duration and exact times on a clip's
 * frame grid. Plans are built in memory through the clip, keptSeg and cutSeg helpers, so no
 * footage has to exist at the URLs. Timeline starts are written by hand, because no planner runs
 * here to assign them. Lengths are compared both as doubles and as RationalTime.
 */
#include "export/export_plan.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavri;

namespace {

using Segment = ExportPlan::Segment;

// The media gets no duration, so the lengths tested here come from the segments alone.
ExportPlan::Clip clip(const QString& id, std::optional<double> fps, QList<Segment> segments,
                      std::optional<qint64> width = 1920, std::optional<qint64> height = 1080)
{
    ExportPlan::Clip c;
    c.clipID = id;
    c.filename = id + QStringLiteral(".mov");
    c.url = QUrl::fromLocalFile(QStringLiteral("/footage/") + c.filename);
    c.media.clipID = id;
    c.media.fps = fps;
    c.media.width = width;
    c.media.height = height;
    c.segments = std::move(segments);
    return c;
}

// A segment without a cut reason is a kept one. For a cut segment `tl` marks the point where the
// removed material would sit, not room it takes up.
Segment keptSeg(double s, double e, double tl) { return Segment{s, e, tl, std::nullopt}; }
Segment cutSeg(double s, double e, double tl, CutReason r = CutReason::silence) { return Segment{s, e, tl, r}; }

} // namespace

TEST(ExportPlan, CountsAndDurations)
{
    ExportPlan plan;
    // Clip a keeps 2 s of its 4 s and clip b 0.48 s of its 2 s, so 2.48 s is kept out of 6 s.
    plan.clips = {clip(QStringLiteral("a"), 25, {cutSeg(0, 1, 0), keptSeg(1, 3, 0), cutSeg(3, 4, 2)}),
                  clip(QStringLiteral("b"), 25, {keptSeg(0, 0.48, 2), cutSeg(0.48, 2, 2.48, CutReason::filler)})};
    EXPECT_EQ(plan.segmentCount(), 5);
    EXPECT_EQ(plan.enabledCount(), 2);
    EXPECT_EQ(plan.disabledCount(), 3);
    EXPECT_DOUBLE_EQ(plan.keptDuration(), 2.48);
    EXPECT_DOUBLE_EQ(plan.timelineDuration(), 2.48);
    EXPECT_DOUBLE_EQ(plan.sourceDuration(), 6);
    // At 25 fps the kept spans are 50 and 12 frames, together 62 frames of 1/25 s.
    EXPECT_EQ(plan.exactKeptDuration(), RationalTime(62, 25));
    EXPECT_EQ(plan.exactSourceDuration(), RationalTime(6, 1));

    // A reversed segment counts as empty rather than subtracting.
    plan.clips[1].segments.append(keptSeg(5, 4, 2.48));
    EXPECT_DOUBLE_EQ(plan.keptDuration(), 2.48);
    EXPECT_EQ(plan.exactKeptDuration(), RationalTime(62, 25));

    const ExportPlan empty;
    EXPECT_EQ(empty.segmentCount(), 0);
    EXPECT_EQ(empty.disabledCount(), 0);
    EXPECT_EQ(empty.keptDuration(), 0);
    EXPECT_EQ(empty.sourceDuration(), 0);
    EXPECT_FALSE(empty.dominantVideoSize());
}

TEST(ExportPlan, KeptOnlyDropsRemovedSegmentsAndEmptyClips)
{
    ExportPlan plan;
    plan.projectName = QStringLiteral("Demo");
    plan.externalAudio =
        ExportPlan::ExternalAudio{QStringLiteral("mic"), QStringLiteral("mic.wav"), {}, 60, 48000, 1, {}};
    // Clip b keeps nothing, so it must vanish as a whole instead of staying with an empty segment
    // list. Cuts take no timeline, so what is left needs no shift: c still plays at 2 s and 3 s.
    plan.clips = {
        clip(QStringLiteral("a"), 25, {keptSeg(0, 2, 0), cutSeg(2, 3, 2)}),
        clip(QStringLiteral("b"), 25, {cutSeg(0, 4, 2, CutReason::retake)}),
        clip(QStringLiteral("c"), 25, {cutSeg(0, 1, 2), keptSeg(1, 2, 2), cutSeg(2, 2.5, 3), keptSeg(2.5, 3, 3)})};

    const ExportPlan only = plan.keptOnly();
    EXPECT_EQ(only.projectName, plan.projectName);
    EXPECT_EQ(only.externalAudio, plan.externalAudio);
    ASSERT_EQ(only.clips.size(), 2);
    EXPECT_EQ(only.clips[0].clipID, QStringLiteral("a"));
    EXPECT_EQ(only.clips[0].segments, (QList<Segment>{keptSeg(0, 2, 0)}));
    EXPECT_EQ(only.clips[1].clipID, QStringLiteral("c"));
    EXPECT_EQ(only.clips[1].segments, (QList<Segment>{keptSeg(1, 2, 2), keptSeg(2.5, 3, 3)}));
    EXPECT_EQ(only.timelineDuration(), plan.timelineDuration());
    EXPECT_EQ(only.disabledCount(), 0);
}

TEST(ExportPlan, DominantVideoSize)
{
    const auto sized = [](qint64 w, qint64 h, QList<Segment> segments) {
        return clip(QStringLiteral("x"), 25, std::move(segments), w, h);
    };
    // In the first case two landscape clips keep 15 s each, 30 s in all, against 40 s of portrait.
    // The 85 s cut from one of them must not count, or landscape would win with 115 s.
    const struct Case {
        const char* name;
        QList<ExportPlan::Clip> clips;
        std::optional<QSizeF> expected;
    } cases[] = {
        {"the most kept material wins, summed per size",
         {sized(1920, 1080, {keptSeg(0, 15, 0)}), sized(1080, 1920, {keptSeg(0, 40, 0)}),
          sized(1920, 1080, {keptSeg(0, 15, 0), cutSeg(15, 100, 0)})},
         QSizeF(1080, 1920)},
        {"with everything cut, whole segment lengths weigh",
         {sized(1920, 1080, {cutSeg(0, 30, 0)}), sized(1080, 1920, {cutSeg(0, 40, 0)})},
         QSizeF(1080, 1920)},
        {"kept material outweighs any amount of removed",
         {sized(1920, 1080, {keptSeg(0, 1, 0)}), sized(1080, 1920, {cutSeg(0, 400, 0)})},
         QSizeF(1920, 1080)},
        {"equal weight: the larger area",
         {sized(1280, 720, {keptSeg(0, 5, 0)}), sized(1920, 1080, {keptSeg(0, 5, 0)})},
         QSizeF(1920, 1080)},
        {"equal weight and area: the wider",
         {sized(1080, 1920, {keptSeg(0, 5, 0)}), sized(1920, 1080, {keptSeg(0, 5, 0)})},
         QSizeF(1920, 1080)},
        {"clips without a usable size do not count",
         {sized(0, 1080, {keptSeg(0, 50, 0)}), sized(1280, 720, {keptSeg(0, 1, 0)})},
         QSizeF(1280, 720)},
        {"no size at all", {clip(QStringLiteral("x"), 25, {keptSeg(0, 5, 0)}, std::nullopt, 1080)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportPlan plan;
        plan.clips = c.clips;
        EXPECT_EQ(plan.dominantVideoSize(), c.expected);
    }
}

TEST(ExportPlan, OutputFrameDurationFollowsTheFastestClip)
{
    // Expected values are seconds per frame, so the fastest clip has the smallest fraction:
    // 1001/60000 for 59.94 beats 100/2400 for 24. Missing, zero and negative rates are passed
    // over, and 100/2500 is the fallback when no usable rate is left.
    const struct Case {
        std::vector<std::optional<double>> rates;
        FCPXMLFrameRate expected;
    } cases[] = {
        {{24.0}, {100, 2400}}, // not raised to 25
        {{23.976}, {1001, 24000}},
        {{23.976, 24.0}, {100, 2400}},
        {{25.0, 23.976}, {100, 2500}},
        {{24.0, 59.94, 29.97}, {1001, 60000}},
        {{std::nullopt, 24.0}, {100, 2400}}, // an unknown rate does not pull it to 25
        {{std::nullopt}, {100, 2500}},
        {{0.0, -3.0}, {100, 2500}},
        {{}, {100, 2500}},
    };
    for (const Case& c : cases) {
        ExportPlan plan;
        for (const auto& r : c.rates) plan.clips.append(clip(QStringLiteral("x"), r, {keptSeg(0, 1, 0)}));
        EXPECT_EQ(plan.outputFrameDuration(), c.expected) << c.rates.size() << " clips";
    }
}

TEST(ExportPlan, ExactTimesOnTheClipsFrameGrid)
{
    const ExportPlan::Clip ntsc = clip(QStringLiteral("n"), 29.97, {});
    EXPECT_EQ(ntsc.frameDuration(), FCPXMLFrameRate(1001, 30000));
    EXPECT_EQ(ntsc.exactTime(double(299 * 1001) / 30000), RationalTime::frames(299, {1001, 30000}));
    // Off the grid snaps to the nearest frame.
    EXPECT_EQ(ntsc.exactTime(1.0), RationalTime::frames(30, {1001, 30000}));
    EXPECT_EQ(ntsc.exactLength(Segment{double(3 * 1001) / 30000, double(10 * 1001) / 30000, 0, {}}),
              RationalTime(7 * 1001, 30000));
    // An end before its start gives zero length, not a negative one.
    EXPECT_EQ(ntsc.exactLength(Segment{1, 0.5, 0, {}}), RationalTime());

    // With no rate the clip takes the 25 fps grid, where 0.52 s is frame 13, or 13/25 s.
    const ExportPlan::Clip unknown = clip(QStringLiteral("u"), std::nullopt, {});
    EXPECT_EQ(unknown.frameDuration(), FCPXMLFrameRate(100, 2500));
    EXPECT_EQ(unknown.exactTime(0.52), RationalTime(13, 25));
}
