/*
 * Pins down exact time arithmetic on reduced fractions of a second. The cases go from the stored
 * form, through sums and frame counts, to values near the 64-bit limit, where an exact result
 * gives way to a saturated or nearest one. They share only the three constant frame lengths below.
 */
#include "export/rational_time.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Each pair is the length of one frame in seconds, not a rate: 100/2500 is 0.04 s, so 25 frames
// make one second.
constexpr FCPXMLFrameRate pal{100, 2500};
constexpr FCPXMLFrameRate ntsc30{1001, 30000};
constexpr FCPXMLFrameRate film{1001, 24000};

} // namespace

TEST(RationalTime, KeptReducedSoEqualTimesCompareEqual)
{
    EXPECT_EQ(RationalTime(2, 4), RationalTime(1, 2));
    // The sign moves to the numerator, so the timescale stays positive.
    EXPECT_EQ(RationalTime(1, -2), RationalTime(-1, 2));
    EXPECT_EQ(RationalTime(-1, 2).timescale(), 2);
    EXPECT_EQ(RationalTime(0, 30000), RationalTime());
    EXPECT_EQ(RationalTime(7, 0), RationalTime()); // no such time
    EXPECT_EQ(RationalTime::frames(25, pal), RationalTime(1, 1));
    EXPECT_LT(RationalTime(1001, 30000), RationalTime(1, 25));
    EXPECT_GT(RationalTime(-1, 3), RationalTime(-1, 2));
}

TEST(RationalTime, SumsAcrossFrameRatesAreExact)
{
    EXPECT_EQ(RationalTime::frames(1, ntsc30) + RationalTime::frames(1, pal), RationalTime(2201, 30000));
    // Over 120000 the three frames are 1001 * 5, 1001 * 4 and 120000 / 25.
    EXPECT_EQ(RationalTime::frames(1, film) + RationalTime::frames(1, ntsc30) + RationalTime::frames(1, pal),
              RationalTime(5005 + 4004 + 4800, 120000));
    EXPECT_EQ(RationalTime(1, 2) - RationalTime(1, 3), RationalTime(1, 6));
    EXPECT_EQ(RationalTime(1001, 30000) * 30000, RationalTime(1001, 1));

    // Thirty thousand NTSC frames add up to 1001 s exactly; the same sum in
    // doubles does not.
    RationalTime exact;
    double approx = 0;
    for (int i = 0; i < 30000; ++i) {
        exact += RationalTime::frames(1, ntsc30);
        approx += 1001.0 / 30000.0;
    }
    EXPECT_EQ(exact, RationalTime(1001, 1));
    EXPECT_NE(approx, 1001.0);
}

TEST(RationalTime, CountedInFrames)
{
    const struct Case {
        RationalTime time;
        FCPXMLFrameRate frame;
        // Five film frames last about 5.21 pal frames, hence 5, 6 and 5; minus half a frame gives
        // -1, 0 and -1.
        qint64 floor, ceil, rounded;
        // True in just the rows where floor and ceil agree.
        bool whole;
    } cases[] = {
        {RationalTime(1, 1), pal, 25, 25, 25, true},
        {RationalTime(1, 50), pal, 0, 1, 1, false}, // half a frame rounds away from zero
        {RationalTime(-1, 50), pal, -1, 0, -1, false},
        {RationalTime(1, 1), ntsc30, 29, 30, 30, false},
        {RationalTime::frames(299, ntsc30), ntsc30, 299, 299, 299, true},
        {RationalTime::frames(5, film), pal, 5, 6, 5, false},
        {RationalTime(), film, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time.value() << "/" << c.time.timescale() << " in " << c.frame.frameNum
                                        << "/" << c.frame.frameDen);
        EXPECT_EQ(c.time.framesFloor(c.frame), c.floor);
        EXPECT_EQ(c.time.framesCeil(c.frame), c.ceil);
        EXPECT_EQ(c.time.framesRounded(c.frame), c.rounded);
        EXPECT_EQ(c.time.isWholeFrames(c.frame), c.whole);
    }
    // A frame of no length holds no frames and makes nothing whole.
    EXPECT_EQ(RationalTime(1, 1).framesFloor({0, 1}), 0);
    EXPECT_FALSE(RationalTime(1, 1).isWholeFrames({0, 1}));
}

TEST(RationalTime, HugeValuesSaturateInsteadOfOverflowing)
{
    // One below the maximum leaves room for a saturated sum to be strictly greater; a sum that
    // wrapped round would be -4 and fail.
    const RationalTime big(std::numeric_limits<qint64>::max() - 1, 1);
    const RationalTime sum = big + big;
    EXPECT_GT(sum, big);
    EXPECT_EQ(sum.timescale(), 1);
    // Timescales that multiply beyond 64 bits keep the nearest representable time.
    const RationalTime fine = RationalTime(1, 4000000007) + RationalTime(1, 4000000009);
    // The timescales multiply to about 1.6e19, past the qint64 limit of about 9.2e18. The sum is
    // near 5e-10 s, so the tolerance allows about two parts in a billion.
    EXPECT_NEAR(fine.seconds(), 1.0 / 4000000007 + 1.0 / 4000000009, 1e-18);
}
