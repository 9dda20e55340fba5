/*
 * Pins the exact strings that PaneText, ActionBarText and PopoverText hand to the transcript pane,
 * the selection bar and the suggestion popover. The helpers are called as static functions with
 * plain values, so no widget is created and the tests share no state. Where one helper has several
 * outcomes, a table of inputs and literals is looped over. Only the last test needs fonts, because
 * clamping text to a number of lines depends on measured widths.
 */
#include "support/test_support.h"
#include "ui/transcript/selection_action_bar.h"
#include "ui/transcript/suggestion_popover.h"
#include "ui/transcript/transcript_pane.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::transcript;
using kavri::test::s;

TEST(PaneText, HeaderTitleCountsAndToggle)
{
    EXPECT_EQ(PaneText::title(true), s("Transcript"));
    EXPECT_EQ(PaneText::title(false), s("Transcript — cut"));
    EXPECT_EQ(PaneText::toggleLabel(true), s("Hide cuts"));
    EXPECT_EQ(PaneText::toggleSymbol(true), s("eye.slash"));
    EXPECT_EQ(PaneText::toggleLabel(false), s("Show cuts"));
    EXPECT_EQ(PaneText::toggleSymbol(false), s("eye"));
    // The cut count has no singular form, so 1 reads "1 cuts", while the suggestion count below
    // does switch to "1 suggestion" and goes back to the plural for 0.
    const std::pair<qint64, const char*> cuts[] = {{0, "0 cuts"}, {1, "1 cuts"}, {12, "12 cuts"}};
    for (const auto& [n, text] : cuts) EXPECT_EQ(PaneText::cutCount(n), s(text));
    const std::pair<qsizetype, const char*> open[] = {{1, "1 suggestion"}, {3, "3 suggestions"}, {0, "0 suggestions"}};
    for (const auto& [n, text] : open) EXPECT_EQ(PaneText::suggestionCount(n), s(text));
}

TEST(ActionBarText, CountRangeAndTooltips)
{
    EXPECT_EQ(ActionBarText::count(1), s("1 selected"));
    // Both ends are printed even when they show the same second. Hours appear only once there are
    // some: 3723.2 is 1 h, 2 min and 3.2 s, so it reads 1:02:03, while 12.2 keeps two-digit
    // minutes as 00:12.
    EXPECT_EQ(ActionBarText::range(ClosedRange{12.2, 12.4}), s("00:12 – 00:12"));
    EXPECT_EQ(ActionBarText::range(ClosedRange{3723.2, 3729}), s("1:02:03 – 1:02:09"));
    EXPECT_EQ(ActionBarText::range(std::nullopt), QString());
    EXPECT_EQ(ActionBarText::playTooltip(true), s("Stop (Shift+Space)"));
    EXPECT_EQ(ActionBarText::playTooltip(false), s("Play selection (Shift+Space)"));

    using V = WordlessCuts::Verdict;
    const WordlessCuts::Air air{1, 2, QUuid::createUuid()};
    struct Case {
        V verdict;
        bool before;
        const char* tip;
    };
    // The first two rows share a verdict and differ only in the side, which must change the
    // wording. The span and id inside the air do not show up in the text.
    const Case cases[] = {
        {V::withAir(air), true, "Remove the sound in the gap before this"},
        {V::withAir(air), false, "Remove the sound in the gap after this"},
        {V::clipEdge(), true, "Nothing recorded on that side"},
        {V::alreadyCut(), false, "There is already a cut here — resize it instead"},
        {V::noAir(), true, "No air between these words"},
    };
    for (const auto& c : cases) EXPECT_EQ(ActionBarText::airTooltip(c.verdict, c.before), s(c.tip));

    using T = ReviewSelection::AdjustTarget;
    const CutBoundary::Span span{1, 2};
    EXPECT_EQ(ActionBarText::adjustLabel(T::cut(span)), s("Adjust cut"));
    EXPECT_EQ(ActionBarText::adjustLabel(T::segment(span)), s("Adjust segment"));
    // Without a target the label falls back to the segment wording instead of being empty.
    EXPECT_EQ(ActionBarText::adjustLabel(std::nullopt), s("Adjust segment"));
    EXPECT_EQ(ActionBarText::adjustTooltip(T::cut(span), std::nullopt), s("Drag where this cut starts and ends"));
    EXPECT_EQ(ActionBarText::adjustTooltip(T::segment(span), std::nullopt),
              s("Drag where this segment starts and ends"));
    // With no target, the second argument is the explanation and comes back word for word as the
    // tooltip.
    EXPECT_EQ(ActionBarText::adjustTooltip(std::nullopt, s("Select a word to adjust")), s("Select a word to adjust"));
}

TEST(PopoverText, KindTimesLengthAndAcceptTitle)
{
    using Kind = C4Suggestions::Kind;
    EXPECT_EQ(PopoverText::kind(Kind::retake), s("RETAKE"));
    EXPECT_EQ(PopoverText::kind(Kind::discourseFiller), s("VERBAL TIC"));
    EXPECT_EQ(PopoverText::start(75), s("01:15"));
    EXPECT_EQ(PopoverText::start(3725), s("1:02:05"));
    // A negative time is shown as zero, with no minus sign.
    EXPECT_EQ(PopoverText::start(-1), s("00:00"));

    struct Length {
        double start, end;
        const char* text;
    };
    // The length is end minus start, with at most two decimals and no trailing zeros: 14.0 - 12.5
    // gives "1.5s". An end before the start, as in 5 to 4, reads "0s". 0.005 rounds up to 0.01,
    // while 0.004 vanishes.
    const Length lengths[] = {{12.5, 14.0, "1.5s"}, {0, 3, "3s"},        {0, 0.25, "0.25s"},
                              {5, 4, "0s"},         {0, 0.005, "0.01s"}, {0, 0.004, "0s"}};
    for (const auto& l : lengths) EXPECT_EQ(PopoverText::length(l.start, l.end), s(l.text)) << l.start << " " << l.end;

    struct Title {
        Kind kind;
        std::optional<qint64> wordStart;
        const char* title;
    };
    // The length kinds read "Noted" even with a word start. For a pause it is the presence of a
    // word start that decides, not its value: index 0 is a real word and gives "Accept", an empty
    // optional gives "Noted".
    const Title titles[] = {{Kind::retake, 3, "Accept"},          {Kind::videoLength, 3, "Noted"},
                            {Kind::hookLength, 0, "Noted"},       {Kind::outroLength, std::nullopt, "Noted"},
                            {Kind::pause, std::nullopt, "Noted"}, {Kind::pause, 0, "Accept"}};
    for (const auto& t : titles) {
        C4Suggestions::Suggestion sug;
        sug.kind = t.kind;
        sug.wordStart = t.wordStart;
        EXPECT_EQ(PopoverText::acceptTitle(sug), s(t.title));
    }
}

TEST(PopoverText, ReasonIsOneLineWithoutAddressesAndAtMostFourLinesTall)
{
    // The line break and the two spaces after it collapse into one space, and dropping the address
    // leaves no double space between "See" and "for".
    EXPECT_EQ(PopoverText::reason(s("Two takes.\n  See https://example.test/x\nfor more")),
              s("Two takes. See for more"));
    // Sixty times five characters makes 300, enough to force the cut; the result may hold 241
    // characters, ellipsis included.
    const QString longReason = QString(s("word ")).repeated(60);
    const QString line = PopoverText::reason(longReason);
    EXPECT_TRUE(line.endsWith(QChar(0x2026)));
    EXPECT_LE(line.size(), 241);

    QFont font(s("DejaVu Sans"));
    font.setPixelSize(11);
    const QString clamped = PopoverText::clampLines(line, font, 240, 4);
    EXPECT_TRUE(clamped.endsWith(QChar(0x2026)));
    // The already shortened line still needs more than four lines at this width, so clamping has
    // to cut it again.
    EXPECT_LT(clamped.size(), line.size());
    const QFontMetricsF fm(font);
    // The box is measured with the same font and width as the clamp, and 1000 is tall enough not
    // to limit it. The extra 1 below allows for rounding in the metrics.
    const QRectF box = fm.boundingRect(QRectF(0, 0, 240, 1000), Qt::TextWordWrap, clamped);
    EXPECT_LE(box.height(), 4 * fm.lineSpacing() + 1);
    EXPECT_EQ(PopoverText::clampLines(s("short"), font, 240, 4), s("short"));
}
