#include "ui/timeline/timeline_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavri;
using namespace kavri::timeline;

TEST(TimelineRuler, StepIsTheFirstAtLeast76PixelsWide)
{
    struct Case {
        double pps;
        double major;
        bool minor;
    };
    const Case cases[] = {
        {76, 1, true}, {75.99, 2, true}, {10, 10, true}, {0.1, 600, true}, {0.04, 600, false}, {0.26, 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pps);
        const RulerStep step = rulerStep(c.pps);
        EXPECT_EQ(step.major, c.major);
        EXPECT_EQ(step.minor, c.major / 5);
        EXPECT_EQ(showsMinorTicks(c.pps, step), c.minor);
    }
}

TEST(TimelineRuler, TicksRunFromZeroUpToTheDurationWithoutAForcedEnd)
{
    EXPECT_EQ(rulerTicks(0, 1), QList<double>{0});
    EXPECT_TRUE(rulerTicks(-1, 1).isEmpty());
    const auto ticks = rulerTicks(3725, 300);
    ASSERT_EQ(ticks.size(), 13);
    EXPECT_EQ(ticks.last(), 3600);
    EXPECT_EQ(tickX(10, 0), 0.5);
    EXPECT_EQ(tickX(10, 0.25), 3.5); // 2.5 rounds away from zero
}

TEST(TimelineZoom, LimitsDefaultsAndSliderFollowTheDuration)
{
    struct Case {
        double duration;
        double maximum;
        double maximumAdjusting;
        double defaultZoom;
    };
    const Case cases[] = {{90, 30, 180, 1}, {3600, 1200, 7200, 20}, {2, 1, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duration);
        EXPECT_EQ(maximumZoom(c.duration, false), c.maximum);
        EXPECT_EQ(maximumZoom(c.duration, true), c.maximumAdjusting);
        EXPECT_EQ(defaultZoom(c.duration, false), c.defaultZoom);
        EXPECT_EQ(clampZoom(0.2, c.duration, false), 1);
        EXPECT_EQ(clampZoom(1e9, c.duration, false), c.maximum);
    }
    // D = 2: the slider sits at 0 and moving it keeps zoom 1.
    EXPECT_EQ(sliderPosition(1, 2, false), 0);
    EXPECT_EQ(zoomAtSlider(0.7, 2, false), 1);
    EXPECT_NEAR(zoomAtSlider(sliderPosition(20, 3600, false), 3600, false), 20, 1e-9);
    EXPECT_NEAR(sliderPosition(1200, 3600, false), 1, 1e-12);
}

TEST(TimelineZoom, CentredOffsetNeverGoesBelowZero)
{
    // Anchor 140 s at 20 px/s in an 800-px viewport: 140 × 20 − 400.
    EXPECT_EQ(centredOffset(140, 800, 2, 80), 2400);
    EXPECT_EQ(centredOffset(1, 800, 2, 80), 0);
}

TEST(TimelineAdjust, ZoomShowsTheResizeSpaceAcrossSeventyPercent)
{
    EXPECT_NEAR(*adjustZoom({100, 110}, 800, 600), 42, 1e-9);
    EXPECT_EQ(*adjustZoom({100, 100.1}, 800, 600), 1200);
    EXPECT_EQ(adjustZoom({100, 100.00005}, 800, 600), std::nullopt);
    EXPECT_EQ(adjustZoom({100, 110}, 0, 600), std::nullopt);
}

TEST(TimelineAdjust, SnappingTakesTheNearestWordEdgeWithinSixPixels)
{
    const auto word = [](double start, double end) {
        TranscriptWord w;
        w.id = QUuid::createUuid();
        w.start = start;
        w.end = end;
        return w;
    };
    const auto same = [](double t) { return t; };
    const std::vector<TranscriptWord> words{word(11.5, 11.98), word(12.1, 12.4)};
    EXPECT_DOUBLE_EQ(snapped(12.03, 100, words, {}, same), 11.98);
    // Both edges 0.25 s away at 20 px/s: the later one in the walk wins.
    const std::vector<TranscriptWord> pair{word(9.5, 10.0), word(10.5, 11)};
    EXPECT_DOUBLE_EQ(snapped(10.25, 20, pair, {}, same), 10.5);
    // The moving word's own edges are left out.
    EXPECT_DOUBLE_EQ(snapped(12.03, 100, words, {words[0].id}, same), 12.03);
    EXPECT_DOUBLE_EQ(snapped(5, 100, {}, {}, same), 5);
}

TEST(TimelineLanes, BlockWidthsKeepAtLeastOnePixel)
{
    EXPECT_EQ(drawnWidth(0.001, 100), 1); // 0.1 px → 1
    EXPECT_EQ(drawnWidth(0.02, 100), 2);  // 2 px keeps its width
    EXPECT_EQ(drawnWidth(0.05, 100), 4);  // 5 px less the gap
    EXPECT_EQ(drawnWidth(-1, 100), 1);
}

TEST(TimelineLanes, RolesFollowTheLiveSpanAndResizeSpace)
{
    CutAdjustSession session;
    session.resizeSpace = {0, 20};
    const CutBoundary::Span live{8, 12};
    const Block keptInside{9, 2};
    const Block removedInReach{2, 2, {}, {}, CutReason::filler};
    const Block removedInLive{9, 2, {}, {}, CutReason::filler};
    EXPECT_EQ(role(keptInside, session, live), AdjustRole::adjusted);
    EXPECT_EQ(role(removedInReach, session, live), AdjustRole::inReach);
    EXPECT_EQ(role(removedInLive, session, live), AdjustRole::none);
    EXPECT_EQ(role(keptInside, std::nullopt, live), AdjustRole::none);
    const auto same = [](double t) { return t; };
    EXPECT_TRUE(isEdited(Block{5, 2}, {7.0005}, same));
    EXPECT_FALSE(isEdited(Block{5, 2}, {7.002}, same));
    // With the cuts hidden a block lies in kept seconds: 2 s were cut before it.
    EXPECT_TRUE(isEdited(Block{5, 2}, {9.0005}, [](double t) { return t - 2; }));
}

TEST(TimelineLanes, WaveformBarsStandOnTheThreePixelGrid)
{
    const std::vector<float> track(100, 0.5f); // 2 s
    Block b{1, 1, {}, QStringLiteral("A")};
    b.clipLocalStart = 0.5;
    // 10 px/s: x from 10 to 20; bars at 12, 15 (18 + 2 > 19 is left out).
    const auto bars = waveformBars(b, track, 10, 18, false, -1e9, 1e9);
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[0].x, 12);
    EXPECT_NEAR(bars[0].height, 0.82 * 18 * 0.5, 1e-6);
    // A bar before the clip's start or past the envelope's end is left empty.
    Block early = b;
    early.clipLocalStart = -0.5;
    const auto some = waveformBars(early, track, 10, 18, false, -1e9, 1e9);
    EXPECT_LT(some.size(), 2);
    // An exposed part draws the same grid as the whole.
    Block wide{0, 1.9, {}, QStringLiteral("A")};
    const auto all = waveformBars(wide, track, 100, 18, false, -1e9, 1e9);
    const auto part = waveformBars(wide, track, 100, 18, false, 50, 90);
    ASSERT_FALSE(part.isEmpty());
    EXPECT_TRUE(all.contains(part.first()));
    EXPECT_LE(part.first().x, 50);
    // Tiny bars still show 2 px; the external row needs an offset.
    const std::vector<float> quiet(100, 0.0f);
    EXPECT_EQ(waveformBars(b, quiet, 10, 18, false, -1e9, 1e9).first().height, 2);
    EXPECT_TRUE(waveformBars(b, track, 10, 18, true, -1e9, 1e9).isEmpty());
}

TEST(TimelineFilmstrip, AtMost240TilesEachAskingForTheFrameUnderItsCentre)
{
    EXPECT_EQ(filmstripLayout(10), (FilmstripLayout{1, kTileWidth}));
    EXPECT_EQ(filmstripLayout(kTileWidth * 3 + 1).count, 4);
    const auto wide = filmstripLayout(kTileWidth * 300);
    EXPECT_EQ(wide.count, 240);
    EXPECT_NEAR(wide.tileWidth, kTileWidth * 300 / 240, 1e-9);
    // A tile whose centre lies past the block takes its last instant.
    const auto one = filmstripLayout(50);
    EXPECT_EQ(tileTime(10, 4, 40, filmstripLayout(40), 0), 14);
    EXPECT_NEAR(tileTime(10, 4, kTileWidth * 2, filmstripLayout(kTileWidth * 2), 0), 11, 1e-9);
    EXPECT_EQ(tileTime(-5, 1, 50, one, 0), 0);
}
