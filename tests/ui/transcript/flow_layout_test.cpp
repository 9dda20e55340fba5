/*
 * Checks the geometry of FlowLayout on bare token sizes, without a widget: how tokens break into
 * lines, what size they claim, where each rectangle lands and how neutral tokens take a direction.
 * The layouts are built with a gap of 5 between tokens, 9 between lines, and a flag that sets
 * lines from the right. Placement builds on the other steps, since a token's position depends on
 * its line, on that line's height and, from the right, on the resolved directions.
 */
#include "ui/transcript/flow_layout.h"

#include <gtest/gtest.h>

#include <limits>

using kavri::TokenDirection;
using kavri::transcript::FlowLayout;

namespace {

constexpr auto kL = TokenDirection::leftToRight;
constexpr auto kR = TokenDirection::rightToLeft;
constexpr auto kN = TokenDirection::neutral;

// Makes tokens of one shared height. Directions may be left out or be fewer than the widths; the
// tokens past the end of the list are neutral.
std::vector<FlowLayout::Token> flowTokens(std::initializer_list<double> widths, double height = 18,
                                          std::vector<TokenDirection> dirs = {})
{
    std::vector<FlowLayout::Token> out;
    size_t i = 0;
    for (const double w : widths) {
        out.push_back({QSizeF(w, height), i < dirs.size() ? dirs[i] : kN});
        ++i;
    }
    return out;
}

} // namespace

TEST(FlowLayout, BreaksLinesGreedilyAndKeepsOverwideTokensAlone)
{
    struct Case {
        std::initializer_list<double> widths;
        double width;
        FlowLayout::Lines lines;
    };
    // Lines hold token indices. Breaking counts gaps only between tokens: 40 + 5 + 40 is 85, which
    // fits a width of exactly 85 but not 84.9. A token wider than the line gets one to itself,
    // with no empty line before it, and the next token starts afresh. No tokens means no lines.
    const Case cases[] = {
        {{}, 100, {}},
        {{40, 40, 40}, 100, {{0, 1}, {2}}},
        {{40, 40}, 85, {{0, 1}}},
        {{40, 40}, 84.9, {{0}, {1}}},
        {{300}, 100, {{0}}},
        {{10, 300, 10}, 100, {{0}, {1}, {2}}},
        {{10, 10, 10}, std::numeric_limits<double>::infinity(), {{0, 1, 2}}},
    };
    const FlowLayout flow(5, 9, false);
    for (const auto& c : cases) {
        const auto t = flowTokens(c.widths);
        EXPECT_EQ(flow.lines(t, c.width), c.lines) << c.width;
    }
}

TEST(FlowLayout, SizesClaimAFiniteWidthWholeAndCountOneGapPerToken)
{
    const FlowLayout flow(5, 9, false);
    EXPECT_EQ(flow.sizeThatFits({}, 120.0), QSizeF(120, 0));
    EXPECT_EQ(flow.sizeThatFits({}, std::nullopt), QSizeF(0, 0));
    const auto three = flowTokens({10, 10, 10});
    // Here the last token counts a gap too, unlike in line breaking: 3 × 10 + 3 × 5 is 45. An
    // absent or infinite width gives this natural size, while a finite one is claimed whole, even
    // with no tokens.
    EXPECT_EQ(flow.sizeThatFits(three, std::nullopt), QSizeF(45, 18));
    EXPECT_EQ(flow.sizeThatFits(three, std::numeric_limits<double>::infinity()), QSizeF(45, 18));
    EXPECT_EQ(flow.sizeThatFits(three, 500.0), QSizeF(500, 18));

    // Heights 18 and 22 on line 1, 18 on line 2.
    std::vector<FlowLayout::Token> mixed{{QSizeF(40, 18), kN}, {QSizeF(40, 22), kN}, {QSizeF(40, 18), kN}};
    // The tallest token sets the line height: 22 + 9 + 18 is 49.
    EXPECT_EQ(flow.sizeThatFits(mixed, 100.0).height(), 49);
    const auto rects = flow.place(mixed, QRectF(0, 0, 100, 0));
    // The second line starts 22 + 9 below the first, although the first token itself is only 18
    // tall.
    EXPECT_EQ(rects[2].top() - rects[0].top(), 31);
}

TEST(FlowLayout, PlacesLeftToRightIgnoringDirections)
{
    const FlowLayout flow(5, 9, false);
    // The right-to-left directions must have no effect, because the layout's flag is off. The
    // second token starts at 10 + 30 + 5, the second line at 4 + 18 + 9.
    const auto t = flowTokens({30, 20, 300}, 18, {kR, kR, kL});
    const auto rects = flow.place(t, QRectF(10, 4, 100, 0));
    EXPECT_EQ(rects[0], QRectF(10, 4, 30, 18));
    EXPECT_EQ(rects[1], QRectF(45, 4, 20, 18));
    EXPECT_EQ(rects[2], QRectF(10, 31, 300, 18)); // overflows on a line of its own
}

TEST(FlowLayout, SetsRightToLeftLinesFromTheRightWithLeftToRightRunsInOrder)
{
    struct Case {
        const char* name;
        std::initializer_list<double> widths;
        std::vector<TokenDirection> dirs;
        std::vector<double> lefts;
    };
    // In "R L L R" the first token ends at 200, so its left is 170. After a gap the two L tokens
    // form a block of 20 + 5 + 10 ending at 165: it starts at 130 and is filled left to right, at
    // 130 and 155. The last token ends at 125 and starts at 85. The overwide token keeps its right
    // edge at 200 and runs out on the left.
    const Case cases[] = {
        {"R L L R", {30, 20, 10, 40}, {kR, kL, kL, kR}, {170, 130, 155, 85}},
        // The neutral joins the run: one block at the right edge, read left to right.
        {"L N L", {20, 20, 20}, {kL, kN, kL}, {130, 155, 180}},
        // A leading neutral has nothing before it and follows the paragraph.
        {"N L L", {20, 20, 20}, {kN, kL, kL}, {180, 130, 155}},
        {"R N L", {20, 20, 20}, {kR, kN, kL}, {180, 155, 130}},
        {"L N R", {20, 20, 20}, {kL, kN, kR}, {180, 155, 130}},
        {"overwide", {300}, {kR}, {-100}},
    };
    const FlowLayout flow(5, 9, true);
    for (const auto& c : cases) {
        const auto t = flowTokens(c.widths, 18, c.dirs);
        const auto rects = flow.place(t, QRectF(0, 0, 200, 0));
        ASSERT_EQ(rects.size(), c.lefts.size()) << c.name;
        for (size_t i = 0; i < rects.size(); ++i) EXPECT_EQ(rects[i].left(), c.lefts[i]) << c.name << " token " << i;
    }
}

TEST(FlowLayout, ResolvesNeutralsFromTheirRawNeighboursWithinTheLine)
{
    struct Case {
        std::vector<TokenDirection> raw;
        std::vector<TokenDirection> resolved;
    };
    // A neutral turns left-to-right only with such a token on both sides; two neutrals in a row
    // look past each other to find them. At either end of the line, or between opposite
    // directions, it takes the right-to-left paragraph direction.
    const Case cases[] = {
        {{}, {}},
        {{kN}, {kR}},
        {{kL, kN, kN, kL}, {kL, kL, kL, kL}},
        {{kL, kN, kR}, {kL, kR, kR}},
        {{kN, kL}, {kR, kL}},
        {{kL, kN}, {kL, kR}},
    };
    for (const auto& c : cases) EXPECT_EQ(FlowLayout::resolvedDirections(c.raw), c.resolved);
}
