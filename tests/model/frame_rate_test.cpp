#include "model/frame_rate.h"

#include <QSet>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kavri;

TEST(FCPXMLFrameRate, FrameDurationOfARate)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const struct {
        double fps;
        qint64 num, den;
    } cases[] = {
        {25, 100, 2500},
        {30, 100, 3000},
        {24.0004, 100, 2400}, // within a thousandth of a whole rate
        {29.97, 1001, 30000},
        {23.976, 1001, 24000},
        {23.98, 1001, 24000},
        {47.95, 1001, 48000},
        {59.94, 1001, 60000},
        {12.5, 1000, 12500},
        {0.0004, 1000, 1}, // milliframes round to 0, at least 1
        {0, 1000, 1},
        {-25, 1000, 1},
        {1e16, 100, 1'000'000'000'000'000'000}, // still fits
        // Rates whose products do not fit 64 bits saturate instead of overflowing.
        {1e17, 1000, kMax},
        {1e300, 1000, kMax},
        {std::numeric_limits<double>::infinity(), 1000, kMax},
        {-std::numeric_limits<double>::infinity(), 1000, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1000, 1},
    };
    for (const auto& c : cases) {
        const FCPXMLFrameRate r(c.fps);
        EXPECT_EQ(r.frameNum, c.num) << c.fps;
        EXPECT_EQ(r.frameDen, c.den) << c.fps;
    }
}

TEST(FCPXMLFrameRate, EqualDurationsAreOneKey)
{
    const QSet<FCPXMLFrameRate> set{FCPXMLFrameRate(29.97), FCPXMLFrameRate(29.97002), FCPXMLFrameRate(1001, 30000),
                                    FCPXMLFrameRate(30.0)};
    EXPECT_EQ(set.size(), 2);
    EXPECT_NE(FCPXMLFrameRate(1, 2), FCPXMLFrameRate(2, 4)); // compared field by field, not as fractions
}
