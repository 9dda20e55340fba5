/*
 * Pins down how Timecode reads typed times, prints them in a precise and a short form, and tells
 * which of hours, minutes or seconds a text position falls in. Three tables each feed one
 * parameterised test body, and single tests add the process locale, huge values and a few
 * written-out positions. An empty optional stands for text that is refused or a part that is
 * absent.
 */
#include "review/timecode.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <string>

using namespace kavri;

namespace {

// An empty seconds, written {} in the table, means that parse has to refuse the text.
struct ParseCase {
    const char* text;
    std::optional<double> seconds;
};

class TimecodeParse : public testing::TestWithParam<ParseCase> {};

TEST_P(TimecodeParse, ReadsSecondsOrRejects)
{
    const ParseCase& c = GetParam();
    const std::optional<double> got = Timecode::parse(QString::fromUtf8(c.text));
    if (c.seconds) {
        // Stops the test here on an empty result, because the next line dereferences it.
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*got, *c.seconds) << c.text;
    } else {
        EXPECT_FALSE(got.has_value()) << c.text << " gave " << got.value_or(0);
    }
}

// Each colon multiplies what stands before it by 60: 1:02:03.5 is 3600 + 120 + 3.5 = 3723.5. The
// last piece may pass 59, so 1:75 is 60 + 75 = 135, and 1:1e1 is 60 + 10 = 70. Earlier pieces must
// be whole in value, so 1.0:00 reads as 60 while 1.5:00 is refused. Blanks around the text are
// dropped, but a line break or a blank beside a colon is not accepted. 1e400 is refused because it
// overflows a double.
INSTANTIATE_TEST_SUITE_P(
    Table, TimecodeParse,
    testing::Values(ParseCase{"90", 90}, ParseCase{"90.5", 90.5}, ParseCase{"1:30", 90}, ParseCase{" 1:30\t", 90},
                    ParseCase{"\u00a01:30\u3000", 90}, // other space separators
                    ParseCase{"1:30\n", {}}, ParseCase{"\n1:30", {}}, ParseCase{"1:75", 135},
                    ParseCase{"0:90.25", 90.25}, ParseCase{"1:02:03.5", 3723.5}, ParseCase{"1.5:00", {}},
                    ParseCase{"1.0:00", 60}, // whole despite the point
                    ParseCase{"1::5", {}}, ParseCase{":30", {}}, ParseCase{"30:", {}}, ParseCase{"1:2:3:4", {}},
                    ParseCase{"-5", {}}, ParseCase{"1:-5", {}}, ParseCase{"-0", 0}, ParseCase{"+5", 5},
                    ParseCase{"2e1", 20}, ParseCase{"0x10", 16}, ParseCase{"inf", {}}, ParseCase{"nan", {}},
                    ParseCase{"1e400", {}}, ParseCase{"", {}}, ParseCase{"   ", {}}, ParseCase{"1 :30", {}},
                    ParseCase{"1: 30", {}}, ParseCase{"1,5", {}}, ParseCase{"\u0661", {}}, // a digit of another script
                    ParseCase{"12abc", {}}, ParseCase{"1:1e1", 70}));

TEST(Timecode, ParseIgnoresProcessLocale)
{
    // a decimal comma locale must not change how "90.5" reads
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the storage the returned pointer refers
    // to.
    const std::string saved = previous ? previous : "C";
    KAVRI_REQUIRE_PROVIDED(std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr, "the de_DE.UTF-8 locale");
    const std::optional<double> got = Timecode::parse(QStringLiteral("90.5"));
    // Restored before the assertions: a failing ASSERT returns at once and would leave the changed
    // locale to the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(got.has_value());
    EXPECT_DOUBLE_EQ(*got, 90.5);
}

struct FormatCase {
    double seconds;
    const char* precise;
    const char* shortForm;
};

class TimecodeFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(TimecodeFormat, BothForms)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(Timecode::precise(c.seconds), QString::fromUtf8(c.precise)) << c.seconds;
    EXPECT_EQ(Timecode::string(c.seconds), QString::fromUtf8(c.shortForm)) << c.seconds;
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Rounding comes before the split into parts, so it carries: 59.999 prints as a full minute. The
// two forms round separately: 3599.5 keeps 0:59:59.50 in the precise form but becomes 3600 whole
// seconds, 1:00:00, in the short one. The short form shows hours only from one hour up, and hours
// do not wrap: 360000 / 3600 = 100. The negative value, NaN and both infinities print as zero.
INSTANTIATE_TEST_SUITE_P(
    Table, TimecodeFormat,
    testing::Values(FormatCase{0, "0:00:00.00", "00:00"}, FormatCase{-0.0, "0:00:00.00", "00:00"},
                    FormatCase{0.004, "0:00:00.00", "00:00"}, FormatCase{0.005, "0:00:00.01", "00:00"},
                    FormatCase{0.5, "0:00:00.50", "00:01"}, FormatCase{12.345, "0:00:12.35", "00:12"},
                    FormatCase{59.999, "0:01:00.00", "01:00"}, FormatCase{3599.4, "0:59:59.40", "59:59"},
                    FormatCase{3599.5, "0:59:59.50", "1:00:00"}, FormatCase{3723.456, "1:02:03.46", "1:02:03"},
                    FormatCase{7384.6, "2:03:04.60", "2:03:05"}, FormatCase{-0.4, "0:00:00.00", "00:00"},
                    FormatCase{nan, "0:00:00.00", "00:00"}, FormatCase{inf, "0:00:00.00", "00:00"},
                    FormatCase{-inf, "0:00:00.00", "00:00"}, FormatCase{360000, "100:00:00.00", "100:00:00"}));

TEST(Timecode, HugeValuesDoNotCrash)
{
    // 1e300 fits no built-in integer type, and converting it to one would be undefined behaviour.
    // Only some text is asked for, not a particular one.
    EXPECT_FALSE(Timecode::precise(1e300).isEmpty());
    EXPECT_FALSE(Timecode::string(1e300).isEmpty());
}

// Ranges count positions between characters, so end lies just past the last character of a piece
// and an empty piece has start equal to end.
struct PieceCase {
    const char* text;
    std::optional<Timecode::Range> hours, minutes, seconds;
};

class TimecodePieces : public testing::TestWithParam<PieceCase> {};

TEST_P(TimecodePieces, RangesAndSegments)
{
    const PieceCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(Timecode::range(Timecode::Segment::hours, text), c.hours) << c.text;
    EXPECT_EQ(Timecode::range(Timecode::Segment::minutes, text), c.minutes) << c.text;
    EXPECT_EQ(Timecode::range(Timecode::Segment::seconds, text), c.seconds) << c.text;

    // every position maps to the first segment whose range holds it, ends included
    for (qsizetype p = -1; p <= text.size() + 1; ++p) {
        // The loop also tries -1 and one position past the end, which lie in no range and must
        // give no segment.
        std::optional<Timecode::Segment> expected;
        for (Timecode::Segment s : Timecode::allSegments) {
            const auto r = s == Timecode::Segment::hours     ? c.hours
                           : s == Timecode::Segment::minutes ? c.minutes
                                                             : c.seconds;
            // Both ends count, yet no position fits two ranges, because a colon lies between
            // neighbours: in 1:30, position 1 ends the minutes and position 2 begins the seconds.
            if (r && r->start <= p && p <= r->end) {
                expected = s;
                break;
            }
        }
        EXPECT_EQ(Timecode::segment(p, text), expected) << c.text << " at " << p;
    }
}

using R = Timecode::Range;
// Pieces are assigned from the right, so a lone piece is the seconds and two are minutes and
// seconds. Empty text is one empty piece at 0. With four pieces no part has a range. Blanks count
// towards positions, and text that parse would refuse, such as one with empty pieces, still has
// ranges.
INSTANTIATE_TEST_SUITE_P(Table, TimecodePieces,
                         testing::Values(PieceCase{"1:02:03", R{0, 1}, R{2, 4}, R{5, 7}},
                                         PieceCase{"1:30", {}, R{0, 1}, R{2, 4}}, PieceCase{"", {}, {}, R{0, 0}},
                                         PieceCase{"90", {}, {}, R{0, 2}},
                                         PieceCase{" 1::", R{0, 2}, R{3, 3}, R{4, 4}}, // untrimmed, empty pieces
                                         PieceCase{"1:2:3:4", {}, {}, {}}));

// The answers are written out by hand and do not depend on the search loop in the table test. A
// null string behaves like empty text and gives the seconds.
TEST(Timecode, SegmentSpotChecks)
{
    using S = Timecode::Segment;
    const QString full = QStringLiteral("1:02:03");
    EXPECT_EQ(Timecode::segment(1, full), S::hours);
    EXPECT_EQ(Timecode::segment(2, full), S::minutes);
    EXPECT_EQ(Timecode::segment(4, full), S::minutes);
    EXPECT_EQ(Timecode::segment(5, full), S::seconds);
    EXPECT_EQ(Timecode::segment(7, full), S::seconds);
    EXPECT_EQ(Timecode::segment(8, full), std::nullopt);
    EXPECT_EQ(Timecode::segment(1, QStringLiteral("1:30")), S::minutes);
    EXPECT_EQ(Timecode::segment(2, QStringLiteral("1:30")), S::seconds);
    EXPECT_EQ(Timecode::segment(0, QString()), S::seconds);
    EXPECT_EQ(Timecode::segment(0, QStringLiteral("1:2:3:4")), std::nullopt);
}

} // namespace
