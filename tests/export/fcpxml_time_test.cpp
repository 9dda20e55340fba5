/*
 * Checks the rational time type in its three uses: reading FCPXML time text, writing it back, and
 * adding times exactly. Each test is a table of integer fractions, so no rounding enters into it.
 * The fractions are deliberately left unreduced in many rows, since the timescale is expected to
 * survive parsing, writing and adding.
 */
#include "export/fcpxml_time.h"

#include <gtest/gtest.h>

namespace kavri {
namespace {

TEST(FCPXMLTimeTest, ParsesRationalSecondsOnly)
{
    // The text needs the closing "s" and at least one number, with no blanks or decimals. An empty
    // part beside the slash is passed over, so "/5s" and "5/s" both read as 5/1. The largest
    // 64-bit value is accepted and one more is refused instead of wrapping. A zero or negative
    // timescale is refused too.
    struct Case {
        const char16_t* text;
        std::optional<FCPXMLTime> expected;
    };
    const Case cases[] = {
        {u"0s", FCPXMLTime{0, 1}},
        {u"5s", FCPXMLTime{5, 1}},
        {u"-3s", FCPXMLTime{-3, 1}},
        {u"+3s", FCPXMLTime{3, 1}},
        {u"1001/30000s", FCPXMLTime{1001, 30000}},
        {u"100/2500s", FCPXMLTime{100, 2500}},
        {u"-7/2s", FCPXMLTime{-7, 2}},
        {u"/5s", FCPXMLTime{5, 1}},
        {u"5/s", FCPXMLTime{5, 1}},
        {u"9223372036854775807s", FCPXMLTime{std::numeric_limits<qint64>::max(), 1}},
        {u"5", std::nullopt},
        {u"5/0s", std::nullopt},
        {u"5/-1s", std::nullopt},
        {u"a/2s", std::nullopt},
        {u"1.5s", std::nullopt},
        {u"1/2/3s", std::nullopt},
        {u"s", std::nullopt},
        {u"", std::nullopt},
        {u"+s", std::nullopt},
        {u"9223372036854775808s", std::nullopt},
        {u" 5s", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FCPXMLTime::parse(QStringView(c.text)), c.expected) << QString::fromUtf16(c.text).toStdString();
}

TEST(FCPXMLTimeTest, AttributeTextKeepsTheTimescale)
{
    struct Case {
        FCPXMLTime time;
        const char* attribute;
        const char* native;
    };
    // attribute() shortens to whole seconds when the division is exact, so 75/25 becomes "3s", but
    // 100/2500 is left alone although it equals 1/25. The native form keeps the fraction even
    // then, apart from zero, which is "0s" in both.
    const Case cases[] = {
        {{0, 30000}, "0s", "0s"},
        {{75, 25}, "3s", "75/25s"},
        {{5000, 1000}, "5s", "5000/1000s"},
        {{1440, 48000}, "1440/48000s", "1440/48000s"},
        {{100, 2500}, "100/2500s", "100/2500s"},
        {{86400, 1}, "86400s", "86400/1s"},
        {{-50, 25}, "-2s", "-50/25s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.time.attribute(), QString::fromLatin1(c.attribute));
        EXPECT_EQ(c.time.nativeAttribute(), QString::fromLatin1(c.native));
    }
}

TEST(FCPXMLTimeTest, SumsOverTheLeastCommonMultipleWithoutReducing)
{
    struct Case {
        FCPXMLTime a, b, sum;
    };
    // For 1001/30000 + 100/2500 the common timescale is 30000, so the second value becomes 1200
    // and the sum is 2201/30000. The sum of 1/6 and 1/3 is written as 3/6, not 1/2.
    const Case cases[] = {
        {{1, 2}, {1, 3}, {5, 6}},
        {{0, 1}, {7, 25}, {7, 25}},
        {{7, 25}, {0, 1}, {7, 25}},
        {{7, 25}, {3, 25}, {10, 25}},
        {{1, 6}, {1, 3}, {3, 6}},
        {{26 * 100, 2500}, {3600, 1}, {9002600, 2500}},
        {{1001, 30000}, {100, 2500}, {2201, 30000}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a + c.b, c.sum) << c.a.value << "/" << c.a.timescale;
    // The result has no sign whatever the signs of the inputs, and gcd(0, 0) is 0, so a caller
    // that divides by it has to rule that case out.
    EXPECT_EQ(FCPXMLTime::gcd(12, -18), 6);
    EXPECT_EQ(FCPXMLTime::gcd(-7, 0), 7);
    EXPECT_EQ(FCPXMLTime::gcd(0, 0), 0);
}

} // namespace
} // namespace kavri
