/*
 * Tests how a list of word and pause tokens, each kept or carrying a cut reason, turns into the
 * time spans that stay in, and which tokens may bound a kept edge. Small builders make the tokens,
 * and a table passes each list to KeptMaterial::keptSpans and compares the whole result. Some
 * lists are out of time order on purpose, since a moved edge can reach back over tokens listed
 * earlier.
 */
#include "model/kept_material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kavri;
using Token = KeptMaterial::Token;
using KeptSpan = KeptMaterial::Span;

namespace {

// An empty cut reason is what makes a token kept; the last value is true for words and false for
// pauses.
Token keptWord(double s, double e) { return Token{s, e, std::nullopt, true}; }
// The default reason lets a short cut play through, so a case that needs a separating cut passes
// manual or offScript.
Token cutWord(double s, double e, CutReason r = CutReason::filler) { return Token{s, e, r, true}; }
Token cutPause(double s, double e, CutReason r = CutReason::silence) { return Token{s, e, r, false}; }
Token movedIn(Token t)
{
    t.movedStart = true;
    return t;
}
Token movedOut(Token t)
{
    t.movedEnd = true;
    return t;
}

} // namespace

// No tolerance is passed in, so the cases rest on the one keptSpans uses: a removed 0.1 s between
// kept words plays through, a removed 0.2 s splits them. Manual and off-script cuts split even at
// 0.05 s. Time that no token covers, such as 1 to 1.5 between two kept words, counts as kept.
TEST(KeptMaterial, KeptSpansFollowTheWordsWhateverTheOrderOfEdits)
{
    const struct Case {
        const char* name;
        std::vector<Token> tokens;
        // The flags after the two times mark a moved start and a moved end.
        std::vector<KeptSpan> expected;
    } cases[] = {
        {"nothing kept", {cutWord(0, 1), cutPause(1, 2)}, {}},
        {"a short removed pause is played through", {keptWord(0, 1), cutPause(1, 1.1), keptWord(1.1, 2)}, {{0, 2}}},
        {"a short machine-cut word plays", {keptWord(0, 1), cutWord(1, 1.1), keptWord(1.1, 2)}, {{0, 2}}},
        {"a short manual cut word separates",
         {keptWord(0, 1), cutWord(1, 1.1, CutReason::manual), keptWord(1.1, 2)},
         {{0, 1}, {1.1, 2}}},
        {"a short off-script cut word separates",
         {keptWord(0, 1), cutWord(1, 1.1, CutReason::offScript), keptWord(1.1, 2)},
         {{0, 1}, {1.1, 2}}},
        {"an off-script cut reaching into the gap separates",
         {keptWord(0, 1), cutWord(0.9, 1.05, CutReason::offScript), cutPause(1.05, 1.1), keptWord(1.1, 2)},
         {{0, 1}, {1.1, 2}}},
        {"a short manual cut between words separates",
         {keptWord(0, 1), cutPause(1, 1.05, CutReason::manual), keptWord(1.05, 2)},
         {{0, 1}, {1.05, 2}}},
        {"a gap over the tolerance separates",
         {keptWord(0, 1), cutPause(1, 1.2), keptWord(1.2, 2)},
         {{0, 1}, {1.2, 2}}},
        {"the air between kept words is kept", {keptWord(0, 1), keptWord(1.5, 2)}, {{0, 2}}},
        {"a stretch given whole is a run of its own",
         {keptWord(0, 1), Token{1.5, 2, {}, true, false, false, true}},
         {{0, 1}, {1.5, 2}}},
        {"a cut word only touching the gap does not separate",
         {keptWord(0, 1), cutWord(0.5, 1.0), cutPause(1.0, 1.05), keptWord(1.05, 2)},
         {{0, 2}}},
        // In edge moved back over cut words, one of them restored since.
        {"a moved edge reaching before the kept token ahead",
         {cutWord(1.0, 1.2), keptWord(1.25, 1.4), cutWord(1.45, 1.6), movedIn(keptWord(0.95, 2.0))},
         {{0.95, 2.0, true, false}}},
        {"a moved edge reaching back over two runs",
         {keptWord(5, 6), cutWord(6.2, 6.5), keptWord(7, 8), cutWord(8.1, 8.5), movedIn(keptWord(4.9, 9))},
         {{4.9, 9, true, false}}},
        // A cut word whose out edge was moved over a word restored since.
        {"a kept word under a cut word's moved edge is kept",
         {movedOut(cutWord(1.0, 1.9)), keptWord(1.5, 1.9), cutWord(2.0, 2.4), keptWord(2.5, 2.9)},
         {{1.5, 1.9}, {2.5, 2.9}}},
        {"the latest end and its edge make the span's end",
         {keptWord(0, 1), movedOut(keptWord(0.5, 1.5)), keptWord(1.2, 1.4)},
         {{0, 1.5, false, true}}},
        {"equal starts: a moved one marks the start",
         {keptWord(0, 1), movedIn(keptWord(0, 0.5))},
         {{0, 1, true, false}}},
        {"undefined times keep nothing", {keptWord(NAN, 1), keptWord(2, 3)}, {{2, 3}}},
    };
    for (const Case& c : cases) {
        const auto spans = KeptMaterial::keptSpans(c.tokens);
        EXPECT_EQ(spans, QList<KeptSpan>(c.expected.begin(), c.expected.end())) << c.name;
    }
}

// A token qualifies only if it is a word, is cut and has neither edge moved; each false case
// breaks one of these.
TEST(KeptMaterial, OnlyCutWordsLeftWhereTheyWereBoundKeptEdges)
{
    EXPECT_TRUE(KeptMaterial::boundsKeptEdges(cutWord(0, 1)));
    EXPECT_FALSE(KeptMaterial::boundsKeptEdges(keptWord(0, 1)));
    EXPECT_FALSE(KeptMaterial::boundsKeptEdges(cutPause(0, 1)));
    EXPECT_FALSE(KeptMaterial::boundsKeptEdges(movedOut(cutWord(0, 1))));
    EXPECT_FALSE(KeptMaterial::boundsKeptEdges(movedIn(cutWord(0, 1))));
}
