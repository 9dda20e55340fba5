/*
 * Checks how a transcript word's state becomes its shown text, colours, strike, tooltip,
 * background and reading direction. WordLook is called directly on words built in memory, so no
 * pane or widget is needed. The first two tests walk tables of cases, and the last passes the
 * paragraph's direction along with each word.
 */
#include "ui/transcript/word_look.h"

#include "support/test_support.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::transcript;
using kavri::test::s;

namespace {

// The defaults give a kept, ordinary word; a case names just the state it is about.
TranscriptWord lookWord(const char* text, double start, double end, std::optional<CutReason> reason = std::nullopt,
                        bool pause = false, bool tic = false)
{
    TranscriptWord w;
    w.id = QUuid::createUuid();
    w.text = s(text);
    w.start = start;
    w.end = end;
    w.cutReason = reason;
    w.isPauseToken = pause;
    w.isKeptTic = tic;
    return w;
}

} // namespace

TEST(WordLook, ColoursTextStrikeAndTooltipByState)
{
    struct Case {
        const char* name;
        TranscriptWord word;
        QString shown;
        QColor text;
        std::optional<QColor> strike;
        QString help;
    };
    // A cut reason outranks the other states: the same tic is secondary without a strike while
    // kept, but tertiary with the filler strike and tooltip once cut. A pause has empty text yet
    // shows "[pause]", and its length is rounded to one decimal, so 1.0 to 1.84 reads 0.8 s. An
    // end before the start, 2.0 to 1.5, reads 0.0 s and not a negative length.
    const Case cases[] = {
        {"kept pause", lookWord("", 1.0, 1.84, std::nullopt, true), s("[pause]"), Theme::textTertiary, std::nullopt,
         s("[pause] · 0.8 s · Pause you sometimes keep — Cut removes it")},
        {"pause cut as silence", lookWord("", 1.0, 1.84, CutReason::silence, true), s("[pause]"), Theme::textTertiary,
         Theme::cutSilence, s("[pause] · 0.8 s · Silence")},
        {"pause ending before it starts", lookWord("", 2.0, 1.5, std::nullopt, true), s("[pause]"), Theme::textTertiary,
         std::nullopt, s("[pause] · 0.0 s · Pause you sometimes keep — Cut removes it")},
        {"kept tic", lookWord("like", 0, 1, std::nullopt, false, true), s("like"), Theme::textSecondary, std::nullopt,
         s("Kept — matches your style; Cut removes it")},
        {"cut tic", lookWord("like", 0, 1, CutReason::filler, false, true), s("like"), Theme::textTertiary,
         Theme::cutFiller, s("Filler")},
        {"user cut", lookWord("so", 0, 1, CutReason::manual), s("so"), Theme::textTertiary, Theme::cutManual,
         s("Your cut")},
        {"plain word", lookWord("hello", 0, 1), s("hello"), Theme::textPrimary, std::nullopt, QString()},
        {"markup is data", lookWord("<b>x</b>", 0, 1, CutReason::offScript), s("<b>x</b>"), Theme::textTertiary,
         Theme::cutOffScript, s("Off-script")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WordLook::shownText(c.word), c.shown) << c.name;
        EXPECT_EQ(WordLook::textColour(c.word), c.text) << c.name;
        EXPECT_EQ(WordLook::strikeColour(c.word), c.strike) << c.name;
        EXPECT_EQ(WordLook::helpText(c.word), c.help) << c.name;
    }
}

TEST(WordLook, SelectionWinsOverPlayheadOverMatchOverHover)
{
    using H = WordLook::Highlight;
    struct Case {
        H h;
        QColor colour;
    };
    // Each row switches off the strongest flag still set, so the next one down has to show; with
    // none set the background is transparent. The flags are given by position, so reordering the
    // fields of Highlight would change what these rows test.
    const Case cases[] = {
        {{true, true, true, true}, Theme::selection},
        {{false, true, true, true}, Theme::withOpacity(Theme::accent, 0.35)},
        {{false, false, true, true}, Theme::accentMuted},
        {{false, false, false, true}, Theme::detail::white(0.07)},
        {{}, QColor(Qt::transparent)},
    };
    for (const auto& c : cases) EXPECT_EQ(WordLook::background(c.h), c.colour);
}

TEST(WordLook, OnlyRightToLeftParagraphsExamineTheirWords)
{
    EXPECT_EQ(WordLook::direction(lookWord("Kavri", 0, 1), true), TokenDirection::leftToRight);
    EXPECT_EQ(WordLook::direction(lookWord("مرحبا", 0, 1), true), TokenDirection::rightToLeft);
    // The same Arabic word that is right to left above comes out left to right here, because the
    // paragraph's flag is false.
    EXPECT_EQ(WordLook::direction(lookWord("مرحبا", 0, 1), false), TokenDirection::leftToRight);
    // A pause carries no text of its own and stays left to right even in a right-to-left
    // paragraph.
    EXPECT_EQ(WordLook::direction(lookWord("", 0, 1, std::nullopt, true), true), TokenDirection::leftToRight);
}
