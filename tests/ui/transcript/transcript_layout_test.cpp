/*
 * Checks that a transcript laid out bit by bit ends up exactly where one laid out in a single pass
 * does, and that the estimated places standing in for the rest keep to their rules. Short specs
 * become paragraphs, which go with a made-up Measure into a TranscriptLayout; its result is copied
 * into a Placed and compared with that of a second layout. The second constructor argument picks
 * the mode: 0 leaves paragraphs to be laid out on demand, the largest qsizetype has reset() lay
 * out everything. reset() comes before the calls that extend or read a layout. A separate test
 * compares FlowLayout's two ways to a height.
 */
#include "ui/transcript/flow_layout.h"
#include "ui/transcript/transcript_layout.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>

using kavri::TokenDirection;
using kavri::TranscriptParagraph;
using kavri::TranscriptWord;
using kavri::test::s;
using kavri::transcript::FlowLayout;
using kavri::transcript::TranscriptLayout;

namespace {

// Painted widths differ from the guesses, so estimated heights are wrong
// wherever a guess changes a line break.
TranscriptLayout::Measure guessingMeasure()
{
    // The first function gives the painted width, the second the guess. A word of five letters is
    // painted 54 wide but guessed at 30, so an estimated paragraph may come out with fewer lines
    // than the laid-out one.
    return {[](const QString& t) { return 10.0 * double(t.size()) + 4; },
            [](const QString& t) { return 6.0 * double(t.size()); }, 20};
}

// The painted width serves as the guess too, so estimates have no width error and tests can demand
// exact numbers before anything is laid out.
TranscriptLayout::Measure knownMeasure()
{
    const auto exact = [](const QString& t) { return 10.0 * double(t.size()) + 4; };
    return {exact, exact, 20};
}

// A paragraph in short form. Indices count from 0 within the paragraph, and one beyond the last
// word has no effect, since layoutParagraphs() only asks whether a list contains each word's
// index.
struct ParagraphSpec {
    QStringList words;
    // Indices of words hidden as trims, and of words cut.
    QList<qsizetype> trims = {};
    QList<qsizetype> cuts = {};
};

// Ids come from running counters, so equal specs give equal ids on each call. The word counter
// runs on across paragraphs: with ten words each, the second paragraph starts with w10.
QList<TranscriptParagraph> layoutParagraphs(const QList<ParagraphSpec>& specs)
{
    QList<TranscriptParagraph> out;
    double t = 0;
    int n = 0;
    for (const auto& spec : specs) {
        TranscriptParagraph p;
        p.id = QUuid::createUuidV5(QUuid(), QStringLiteral("p%1").arg(out.size()));
        for (qsizetype i = 0; i < spec.words.size(); ++i) {
            TranscriptWord w;
            w.id = QUuid::createUuidV5(QUuid(), QStringLiteral("w%1").arg(n++));
            w.text = spec.words[i];
            // Times run on through the whole transcript: a word lasts 0.3 and the next one starts
            // 0.4 after it did, which leaves a gap of 0.1.
            w.start = t;
            w.end = t + 0.3;
            t += 0.4;
            w.isHiddenTrim = spec.trims.contains(i);
            if (spec.cuts.contains(i)) w.cutReason = kavri::CutReason::manual;
            p.words.append(w);
        }
        out.append(p);
    }
    return out;
}

// Ten words a paragraph, of growing length, so lines break differently with the guesses.
QList<ParagraphSpec> manyParagraphs(int count)
{
    QList<ParagraphSpec> out;
    for (int p = 0; p < count; ++p) {
        ParagraphSpec spec;
        // Lengths cycle through 1 to 7 and shift by one per paragraph: paragraph 0 has 1, 2, 3, 4,
        // 5, 6, 7, 1, 2, 3 letters, paragraph 1 starts with 2.
        for (int w = 0; w < 10; ++w) spec.words.append(QString(1 + (p + w) % 7, QLatin1Char('a' + w)));
        out.append(spec);
    }
    return out;
}

// A copy by value, so it stays as it was while the layout goes on. Tops and heights are compared
// exactly; the rectangles go through QRectF's own comparison, which allows for rounding.
struct Placed {
    std::vector<std::pair<double, double>> paragraphs; // top, height
    std::vector<std::pair<QUuid, QRectF>> frames;
    double contentHeight = 0;
    bool operator==(const Placed&) const = default;
};

// paragraphs() has entries for paragraphs not laid out yet as well, so a snapshot of a partial
// layout mixes final and estimated places.
Placed placed(const TranscriptLayout& layout)
{
    Placed out;
    for (const auto& p : layout.paragraphs()) out.paragraphs.emplace_back(p.top, p.height);
    for (qsizetype i = 0; i < layout.frames().count(); ++i)
        out.frames.emplace_back(layout.frames().at(i).id, layout.frames().at(i).rect);
    out.contentHeight = layout.contentHeight();
    return out;
}

} // namespace

TEST(TranscriptLayout, LaidOutBitByBitItEndsWhereLayingOutAllAtOnceEnds)
{
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    struct Case {
        const char* name;
        QList<ParagraphSpec> paragraphs;
        bool isRTL = false;
        bool showsCuts = true;
    };
    auto withGaps = manyParagraphs(9);
    withGaps[0].trims = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; // nothing shown: no spacing above the next
    // Paragraph 4 is cut whole, so it vanishes only in the case that hides cuts. Paragraph 6 shows
    // nine words with cuts shown and eight without.
    withGaps[4].cuts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    withGaps[6].trims = {3};
    withGaps[6].cuts = {5};
    auto mixed = manyParagraphs(6);
    // One Hebrew word among Latin ones gives each paragraph both directions.
    for (auto& p : mixed) p.words[2] = hebrew;
    const Case cases[] = {
        {"left to right", manyParagraphs(12)},
        {"hidden words and paragraphs, cuts shown", withGaps},
        {"hidden words and paragraphs, cuts hidden", withGaps, false, false},
        {"right to left", mixed, true},
        {"no paragraphs", {}},
    };
    for (const auto& c : cases) {
        const auto paragraphs = layoutParagraphs(c.paragraphs);
        TranscriptLayout whole(guessingMeasure(), std::numeric_limits<qsizetype>::max());
        whole.reset(paragraphs, 300, c.isRTL, c.showsCuts, 0);
        ASSERT_TRUE(whole.isComplete()) << c.name;
        const Placed expected = placed(whole);

        for (const qsizetype slice : {1, 3, 25}) {
            TranscriptLayout lazy(guessingMeasure(), 0);
            lazy.reset(paragraphs, 300, c.isRTL, c.showsCuts, 0);
            // The guard turns a layout that stops making progress into a failed comparison instead
            // of an endless loop.
            for (int guard = 0; !lazy.isComplete() && guard < 1000; ++guard) lazy.layOutMore(slice);
            EXPECT_EQ(placed(lazy), expected) << c.name << ", slices of " << slice;
        }
        TranscriptLayout scrolled(guessingMeasure(), 0);
        scrolled.reset(paragraphs, 300, c.isRTL, c.showsCuts, 0);
        for (double y = 0; !scrolled.isComplete(); y += 37) scrolled.layOutThrough(y);
        EXPECT_EQ(placed(scrolled), expected) << c.name << ", scrolled through";
    }
}

TEST(TranscriptLayout, WhatIsLaidOutStaysAndOnlyTheEstimateBelowItMoves)
{
    const auto paragraphs = layoutParagraphs(manyParagraphs(30));
    TranscriptLayout whole(guessingMeasure(), std::numeric_limits<qsizetype>::max());
    whole.reset(paragraphs, 300, false, true, 0);

    TranscriptLayout lazy(guessingMeasure(), 0);
    lazy.reset(paragraphs, 300, false, true, 200);
    ASSERT_FALSE(lazy.isComplete());
    // The count of laid-out paragraphs is also the index of the first one that is not.
    const qsizetype first = lazy.laidOutParagraphs();
    ASSERT_GT(first, 0);
    const auto before = placed(lazy);
    // The guesses are narrower than the painted widths: the estimate is short.
    EXPECT_LT(lazy.contentHeight(), whole.contentHeight());
    // Everything starting above the needed point, nothing more.
    EXPECT_LE(lazy.paragraphs()[size_t(first - 1)].top, 200);
    // This paragraph is not laid out itself, but its top follows from the finished ones above it,
    // so it can be held against 200.
    EXPECT_GT(lazy.paragraphs()[size_t(first)].top, 200);

    lazy.layOutThrough(900);
    const auto after = placed(lazy);
    for (size_t i = 0; i < size_t(first); ++i) EXPECT_EQ(after.paragraphs[i], before.paragraphs[i]) << i;
    // New frames may only be added after the old ones, so the earlier frames keep their indices.
    ASSERT_GE(after.frames.size(), before.frames.size());
    for (size_t i = 0; i < before.frames.size(); ++i) EXPECT_EQ(after.frames[i], before.frames[i]) << i;
    for (size_t i = 0; i < size_t(lazy.laidOutParagraphs()); ++i)
        EXPECT_EQ(after.paragraphs[i], placed(whole).paragraphs[i]) << i;

    lazy.layOutAll();
    EXPECT_EQ(lazy.contentHeight(), whole.contentHeight());
}

TEST(TranscriptLayout, ParagraphsAreSpacedOnlyBetweenThoseWithShownWords)
{
    // One line of one word each: 24 high with the insets.
    const auto paragraphs = layoutParagraphs({{{s("ab")}, {0}}, {{s("ab")}}, {{s("ab")}, {0}}, {{s("ab")}}});
    // Hidden paragraph 0 takes neither height nor spacing, so paragraph 1 starts at 16 too. Hidden
    // paragraph 2 sits where paragraph 1 ends, at 16 + 24 = 40, and paragraph 3 follows after a
    // spacing of 24, at 64.
    const std::vector<double> tops{16, 16, 40, 64};
    const double contentHeight = 64 + 24 + 48;
    // The widths are known, so the height has to be right straight after reset() in both modes,
    // and must not change in layOutAll().
    for (const qsizetype wholeBelow : {qsizetype(0), std::numeric_limits<qsizetype>::max()}) {
        TranscriptLayout layout(knownMeasure(), wholeBelow);
        layout.reset(paragraphs, 300, false, true, 0);
        EXPECT_EQ(layout.contentHeight(), contentHeight) << wholeBelow;
        layout.layOutAll();
        for (size_t i = 0; i < tops.size(); ++i) EXPECT_EQ(layout.paragraphs()[i].top, tops[i]) << i;
        EXPECT_EQ(layout.contentHeight(), contentHeight) << wholeBelow;
    }
}

TEST(TranscriptLayout, WithEveryWidthKnownTheEstimatedHeightIsTheExactOne)
{
    auto specs = manyParagraphs(30);
    // Paragraph 0 is hidden by its trims, and paragraph 7 because reset() is told not to show
    // cuts. The estimates have to leave out both.
    specs[0].trims = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    specs[7].cuts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto paragraphs = layoutParagraphs(specs);
    TranscriptLayout whole(knownMeasure(), std::numeric_limits<qsizetype>::max());
    whole.reset(paragraphs, 300, false, false, 0);
    TranscriptLayout lazy(knownMeasure(), 0);
    lazy.reset(paragraphs, 300, false, false, 0);
    // Checked at each stage, so a paragraph whose height changes when it goes from estimated to
    // laid out is caught at once.
    while (!lazy.isComplete()) {
        EXPECT_EQ(lazy.contentHeight(), whole.contentHeight()) << lazy.laidOutParagraphs();
        for (size_t i = 0; i < lazy.paragraphs().size(); ++i)
            EXPECT_EQ(lazy.paragraphs()[i].top, whole.paragraphs()[i].top) << i;
        lazy.layOutMore(15);
    }
}

TEST(TranscriptLayout, ASliceWhoseTimeIsUpStillLaysOutOneParagraph)
{
    const auto paragraphs = layoutParagraphs(manyParagraphs(30));
    TranscriptLayout lazy(knownMeasure(), 0);
    lazy.reset(paragraphs, 300, false, false, 0);
    const qsizetype before = lazy.laidOutParagraphs();
    // The deadline has been reached when the call begins. One paragraph must be done all the same,
    // or repeated calls on a slow machine would never finish. 1000 is more than the 300 words
    // there are, so it is the time that stops this call.
    lazy.layOutMore(1000, std::chrono::steady_clock::now());
    EXPECT_EQ(lazy.laidOutParagraphs(), before + 1);
    lazy.layOutMore(1000);
    EXPECT_TRUE(lazy.isComplete());
}

TEST(TranscriptLayout, AShortTranscriptIsLaidOutWholeAndWordsAreFoundInAnyParagraph)
{
    auto specs = manyParagraphs(6);
    specs[4].trims = {1};
    const auto paragraphs = layoutParagraphs(specs);
    // The limit counts hidden words as well. Six paragraphs of ten make 60 words, one of them a
    // trim: a limit of 60 has reset() lay out everything, while 59, the number of shown words,
    // does not.
    TranscriptLayout small(guessingMeasure(), 60);
    small.reset(paragraphs, 300, false, true, 0);
    EXPECT_TRUE(small.isComplete());

    TranscriptLayout lazy(guessingMeasure(), 59);
    lazy.reset(paragraphs, 300, false, true, 0);
    EXPECT_EQ(lazy.laidOutParagraphs(), 0);
    struct Case {
        QUuid word;
        std::optional<qsizetype> paragraph;
    };
    const Case cases[] = {
        {paragraphs[5].words[9].id, 5},
        {paragraphs[4].words[0].id, 4},
        {paragraphs[4].words[1].id, std::nullopt}, // hidden
        {QUuid::createUuid(), std::nullopt},
    };
    // paragraphOfWord() answers for paragraphs not laid out yet. The same cases run again further
    // down, since laying out a part must not change the answers.
    for (const auto& c : cases) EXPECT_EQ(lazy.paragraphOfWord(c.word), c.paragraph);
    // The given index is included, so paragraphs 0 to 4 are laid out, five in all. wordIndex(),
    // unlike paragraphOfWord(), has no answer for a word of paragraph 5 yet.
    lazy.layOutThroughParagraph(4);
    EXPECT_EQ(lazy.laidOutParagraphs(), 5);
    EXPECT_TRUE(lazy.wordIndex(paragraphs[4].words[0].id).has_value());
    EXPECT_FALSE(lazy.wordIndex(paragraphs[5].words[0].id).has_value());
    for (const auto& c : cases) EXPECT_EQ(lazy.paragraphOfWord(c.word), c.paragraph);
}

TEST(FlowLayout, HeightForAWidthIsTheHeightOfItsLines)
{
    struct Case {
        std::vector<QSizeF> sizes;
        double width;
    };
    // Two tokens of 40 with 5 between them come to 85, so a width of 85 keeps them on one line and
    // 84.9 breaks them. The other cases cover no tokens, unequal heights on a line, a token wider
    // than the line and an unlimited width.
    const Case cases[] = {
        {{}, 100},
        {{{40, 18}}, 100},
        {{{40, 18}, {40, 22}, {40, 18}}, 100},
        {{{40, 18}, {40, 18}}, 85},
        {{{40, 18}, {40, 18}}, 84.9},
        {{{10, 18}, {300, 30}, {10, 18}}, 100},
        {{{10, 18}, {10, 18}}, std::numeric_limits<double>::infinity()},
    };
    const FlowLayout flow(5, 9, false);
    for (const auto& c : cases) {
        std::vector<FlowLayout::Token> tokens;
        for (const auto& s : c.sizes) tokens.push_back({s, TokenDirection::leftToRight});
        EXPECT_EQ(flow.height(tokens, c.width), flow.height(tokens, flow.lines(tokens, c.width))) << c.width;
    }
}

// adopt() returns the indices of the paragraphs whose words changed, an empty list when none did,
// and nullopt when it refuses the revision. It refuses if a word would vanish, be removed or get
// another text, even far below the laid-out part.
TEST(TranscriptLayout, ANewRevisionWhoseWordsKeepTheirPlacesIsAdoptedWithItsNewWords)
{
    const auto original = layoutParagraphs(manyParagraphs(30));
    struct Case {
        const char* name;
        bool showsCuts;
        std::function<void(QList<TranscriptParagraph>&)> edit;
        std::optional<QList<qsizetype>> changed;
    };
    const Case cases[] = {
        {"a cut with cuts shown", true, [](auto& ps) { ps[2].words[3].cutReason = kavri::CutReason::manual; },
         QList<qsizetype>{2}},
        // Below the laid-out part too: its place is estimated, its words still the new ones.
        {"cuts far apart", true,
         [](auto& ps) {
             ps[1].words[0].cutReason = kavri::CutReason::filler;
             ps[25].words[9].cutReason = kavri::CutReason::manual;
         },
         QList<qsizetype>{1, 25}},
        {"a word's time only", false, [](auto& ps) { ps[0].words[0].end += 0.01; }, QList<qsizetype>{0}},
        {"a cut with cuts hidden", false, [](auto& ps) { ps[2].words[3].cutReason = kavri::CutReason::manual; },
         std::nullopt},
        {"a word's new text", true, [](auto& ps) { ps[2].words[3].text = s("zz"); }, std::nullopt},
        {"a word removed", true, [](auto& ps) { ps[2].words.removeAt(3); }, std::nullopt},
        {"a paragraph removed", true, [](auto& ps) { ps.removeAt(29); }, std::nullopt},
        {"nothing", true, [](auto&) {}, QList<qsizetype>{}},
    };
    for (const auto& c : cases) {
        TranscriptLayout layout(guessingMeasure(), 0);
        layout.reset(original, 300, false, c.showsCuts, 200);
        const auto before = placed(layout);
        auto edited = original;
        c.edit(edited);
        EXPECT_EQ(layout.adopt(edited), c.changed) << c.name;
        // Adopted or not, nothing moves.
        EXPECT_EQ(placed(layout), before) << c.name;
        if (!c.changed) continue;
        // The layout reads the new words, and goes on as a fresh one would.
        const auto& source = c.changed->isEmpty() ? original : edited;
        // A box points at a word inside the list's own storage, so the pointer range tells which
        // revision the layout reads. The list is read through a const reference because a
        // non-const operator[] could detach it and move the words.
        for (const auto& box : layout.words()) {
            const auto& words = source[box.paragraph].words;
            EXPECT_TRUE(box.word >= words.constData() && box.word < words.constData() + words.size()) << c.name;
        }
        TranscriptLayout fresh(guessingMeasure(), 0);
        fresh.reset(edited, 300, false, c.showsCuts, 200);
        layout.layOutAll();
        fresh.layOutAll();
        EXPECT_EQ(placed(layout), placed(fresh)) << c.name;
        // Equal places could still hide old words, so the words are compared too, including those
        // laid out after adopt().
        for (size_t i = 0; i < fresh.words().size(); ++i)
            EXPECT_EQ(*layout.words()[i].word, *fresh.words()[i].word) << c.name << " " << i;
    }
}

namespace {

// Thirty paragraphs, two with cuts, one of them cut whole.
QList<TranscriptParagraph> paragraphsWithCuts()
{
    auto specs = manyParagraphs(30);
    // The tests using these reset down to 100. The first paragraphs are at least 24 high and 24
    // apart, so the third starts at 112 or lower, and the cuts in paragraphs 3 and 12 fall in the
    // estimated part.
    specs[3].cuts = {0, 4};
    specs[12].cuts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    return layoutParagraphs(specs);
}

// Where a fresh layout places them.
Placed freshlyPlaced(const TranscriptLayout::Measure& measure, const QList<TranscriptParagraph>& paragraphs,
                     bool showsCuts)
{
    TranscriptLayout layout(measure, 0);
    layout.reset(paragraphs, 300, false, showsCuts, 100);
    return placed(layout);
}

} // namespace

TEST(TranscriptLayout, ShowingAndHidingCutsAgainEstimatesAsAFreshLayoutDoes)
{
    const auto paragraphs = paragraphsWithCuts();
    // The guess changes as words get measured.
    double perCharacter = 6;
    // perCharacter is captured by reference, so changing it below changes the guesses of this
    // layout and of the fresh ones alike.
    const TranscriptLayout::Measure measure{
        [](const QString& t) { return 10.0 * double(t.size()) + 4; },
        [&perCharacter](const QString& t) { return perCharacter * double(t.size()); }, 20};
    const auto fresh = [&](bool showsCuts) { return freshlyPlaced(measure, paragraphs, showsCuts); };
    TranscriptLayout layout(measure, 0);
    // The last two rounds return to settings used before, where estimates may have been kept; they
    // must still equal newly made ones.
    for (const bool showsCuts : {true, false, true, false}) {
        layout.reset(paragraphs, 300, false, showsCuts, 100);
        EXPECT_EQ(placed(layout), fresh(showsCuts)) << showsCuts;
    }
    perCharacter = 9;
    // Without this the layout could go on with guesses made at 6 per character while the fresh one
    // uses 9.
    layout.forgetEstimates();
    layout.reset(paragraphs, 300, false, true, 100);
    EXPECT_EQ(placed(layout), fresh(true));
}

TEST(TranscriptLayout, EstimatedAheadShowingOrHidingCutsGuessesNoWordAndPlacesAsAFreshLayout)
{
    const auto paragraphs = paragraphsWithCuts();
    int guesses = 0;
    const TranscriptLayout::Measure measure{[](const QString& t) { return 10.0 * double(t.size()) + 4; },
                                            [&guesses](const QString& t) {
                                                ++guesses;
                                                return 6.0 * double(t.size());
                                            },
                                            20};
    const auto fresh = [&](bool showsCuts) { return freshlyPlaced(measure, paragraphs, showsCuts); };
    TranscriptLayout layout(measure, 0);
    layout.reset(paragraphs, 300, false, true, 100);
    layout.layOutAll();
    // Measuring words while laying out made the earlier guesses useless.
    layout.forgetEstimates();
    // A slice whose time is up still estimates one paragraph; the next go on.
    int slices = 0;
    // The deadline lies at the clock's minimum and has long passed. A call returns true once its
    // setting is fully estimated. One setting has thirty paragraphs at one a call, so more than
    // thirty unfinished calls mean that both were worked on.
    for (const bool showsCuts : {false, true})
        while (!layout.estimateAhead(paragraphs, showsCuts, std::chrono::steady_clock::time_point::min())) ++slices;
    EXPECT_GT(slices, 30);
    guesses = 0;
    for (const bool showsCuts : {false, true, false}) {
        layout.reset(paragraphs, 300, false, showsCuts, 100);
        // Read before fresh() is called, because the fresh layout guesses through the same
        // counting function; the counter is set back to 0 after it.
        EXPECT_EQ(guesses, 0) << showsCuts;
        EXPECT_EQ(placed(layout), fresh(showsCuts)) << showsCuts;
        guesses = 0;
    }
}
