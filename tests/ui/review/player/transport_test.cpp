/*
 * Pins the rules of playback control with tables of plain values: which speeds count as rungs,
 * where a word step lands, how a speed is written and when two cursors are equal. No player or
 * window is involved, so each row stands alone.
 */
#include "ui/review/player/transport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavri;

TEST(Transport, RungsOfSpeeds)
{
    // A rung is the power of two in the speed's size, sign ignored: -4 is 2², so rung 2. 31.9995
    // still counts as 32, but 31.998, off by 0.002, does not. 64 is past the top.
    const struct {
        double speed;
        std::optional<int> rung;
    } cases[] = {
        {1, 0},
        {-4, 2},
        {32, 5},
        {31.9995, 5},
        {31.998, std::nullopt},
        {64, std::nullopt},
        {0, std::nullopt},
        {3, std::nullopt},
        {0.5, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Transport::rung(c.speed), c.rung) << c.speed;
}

TEST(Transport, StepsToTheNextOrPreviousWordStart)
{
    const std::vector<double> starts{0, 1, 2};
    const std::vector<double> doubled{1, 1, 2};
    const std::vector<double> none;
    // A start within 20 ms counts as the word being stood on, so the step goes to its neighbour in
    // the list, even one at the same time.
    const struct {
        const std::vector<double>* starts;
        double from;
        bool forward;
        std::optional<double> to;
    } cases[] = {
        {&starts, 1, true, 2},
        {&starts, 1, false, 0},
        {&starts, 1.0000005, true, 2}, // on the word at 1
        {&starts, 2, true, std::nullopt},
        {&starts, 0, false, std::nullopt},
        {&starts, 1.01, false, 0}, // 1 is within 20 ms behind
        {&starts, 1.03, false, 1},
        {&starts, 0.99, true, 2}, // 1 is within 20 ms ahead
        {&starts, 0.97, true, 1},
        {&none, 1, true, std::nullopt},
        {&doubled, 1, true, 1}, // the neighbour of the first match
        {&doubled, 1, false, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Transport::steppedWordStart(c.from, *c.starts, c.forward), c.to)
            << c.from << (c.forward ? " forward" : " backward");
}

TEST(Transport, BadgeTexts)
{
    // The minus is U+2212, not a hyphen, and negative zero must not show one.
    const struct {
        double speed;
        const char16_t* text;
    } cases[] = {
        {1, u"1×"}, {2, u"2×"}, {-4, u"\u22124×"}, {0.5, u"0.5×"}, {1.5, u"1.5×"}, {-0.0, u"0×"}, {32, u"32×"},
    };
    for (const auto& c : cases) EXPECT_EQ(Transport::label(c.speed), QString::fromUtf16(c.text)) << c.speed;
}

TEST(Transport, CursorsCompareFieldByField)
{
    using C = Transport::Cursor;
    EXPECT_EQ(C{}, C{});
    EXPECT_TRUE(C{}.isEmpty());
    EXPECT_EQ((C{1.0, 2.0}), (C{1.0, 2.0}));
    EXPECT_NE((C{1.0, std::nullopt}), (C{1.0, 2.0}));
    EXPECT_NE((C{std::nullopt, 2.0}), (C{0.0, 2.0}));
    EXPECT_FALSE((C{0.0, std::nullopt}).isEmpty());
}
