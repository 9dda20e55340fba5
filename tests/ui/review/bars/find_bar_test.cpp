/*
 * Types, clicks and presses keys in a hosted find bar and checks its summary label against the
 * search held in ReviewFind. The search text follows the field as it is typed, but the matches and
 * the count wait until Return or a step button runs the search. The same text run again steps to
 * another match, while a changed text starts afresh at its first match. Closing clears the search,
 * and the editing flag follows the field's focus, even when that is lost because the bar or its
 * window is hidden.
 */
#include "ui/review/bars/find_bar.h"

#include "bars_test_support.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/symbol_button.h"
#include "ui/kit/theme.h"

#include <QLineEdit>
#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;

namespace {

// Five "take" words among others, one clip.
ReviewFixture fiveTakes()
{
    // The word "take" stands at 0, 2, 4, 6 and 8 and each number word occurs once, so searches can
    // give five matches, one or none.
    return ReviewFixture::make({spokenClip(s("A"), s("take one take two take three take four take five"))});
}

// The field has the focus once the window opens, so tests type at once without a click. The host
// comes last, so its window deletes the bar before the review goes.
struct FindBarSetUp {
    LoadedReview review{fiveTakes()};
    FindBar* bar = new FindBar(*review.state);
    BarWindow host{bar, {640, 60}};

    ReviewFind& find() { return review.state->find(); }
    void type(const char* text) { ui::typeText(s(text)); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { ui::pressKey(k, mods); }
    // A hidden label may still hold its last text, so being hidden is reported with a marker of
    // its own, distinct from a count and from "No matches".
    QString summary() { return bar->summaryLabel()->isVisible() ? bar->summaryLabel()->text() : s("<none>"); }
};

} // namespace

TEST(FindBar, OpeningFocusesTheFieldAndFindingAgainBringsTheFocusBack)
{
    FindBarSetUp t;
    EXPECT_TRUE(t.bar->field()->hasFocus());
    EXPECT_TRUE(t.find().isEditingSearch());
    EXPECT_TRUE(t.review.state->isEditingText());

    t.host.focusElsewhere();
    EXPECT_FALSE(t.find().isEditingSearch());
    // The bar is still showing when this is called, and its field must get the focus back all the
    // same.
    t.find().openFind();
    EXPECT_TRUE(t.bar->field()->hasFocus());
    EXPECT_TRUE(t.find().isEditingSearch());
}

TEST(FindBar, AnEmptyFieldDisablesTheStepsAndReturnClearsTheResults)
{
    FindBarSetUp t;
    for (SymbolButton* b : {t.bar->previousButton(), t.bar->nextButton()}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(b->colour(), Theme::textTertiary);
    }
    t.type("take");
    t.key(Qt::Key_Return);
    EXPECT_EQ(t.summary(), s("1 of 5"));
    EXPECT_TRUE(t.bar->nextButton()->isEnabled());
    EXPECT_EQ(t.bar->nextButton()->colour(), Theme::textSecondary);

    t.bar->field()->selectAll();
    // Deleting empties the search text at once but leaves the last search's matches in place.
    // Return on the empty text then drops them and hides the label, without reporting "No
    // matches".
    t.key(Qt::Key_Backspace);
    EXPECT_EQ(t.find().searchText(), QString());
    EXPECT_EQ(t.summary(), s("1 of 5")) << "the count describes the last search until Return";
    t.key(Qt::Key_Return);
    EXPECT_EQ(t.summary(), s("<none>"));
    EXPECT_TRUE(t.find().searchMatches().isEmpty());
}

TEST(FindBar, SpacesEnableTheStepsAndAStepThenClears)
{
    FindBarSetUp t;
    t.type("take");
    t.key(Qt::Key_Return);
    t.bar->field()->selectAll();
    // Two spaces are not an empty text, so the steps are enabled. They still hold nothing to look
    // for, so the step clears the five matches and hides the count.
    t.type("  ");
    EXPECT_TRUE(t.bar->nextButton()->isEnabled());
    ui::click(t.bar->nextButton());
    EXPECT_EQ(t.summary(), s("<none>"));
}

TEST(FindBar, TypingAfterASearchKeepsTheCountUntilReturn)
{
    FindBarSetUp t;
    t.type("take");
    t.key(Qt::Key_Return);
    // The first Return searches; the second, on the same text, moves on to match 2.
    t.key(Qt::Key_Return);
    EXPECT_EQ(t.summary(), s("2 of 5"));
    t.bar->field()->selectAll();
    t.type("three");
    EXPECT_EQ(t.find().searchText(), s("three"));
    EXPECT_EQ(t.summary(), s("2 of 5"));
    // The text differs from the last search, so Return starts again at the one "three" instead of
    // stepping to 3 of 5.
    t.key(Qt::Key_Return);
    EXPECT_EQ(t.summary(), s("1 of 1"));
    EXPECT_EQ(labelColour(*t.bar->summaryLabel()), Theme::accent);
}

TEST(FindBar, NoMatchesIsShownFaintAndSteppingChangesNothing)
{
    FindBarSetUp t;
    t.type("zebra");
    t.key(Qt::Key_Return);
    EXPECT_EQ(t.summary(), s("No matches"));
    EXPECT_EQ(labelColour(*t.bar->summaryLabel()), Theme::textTertiary);
    // With no matches, neither a step back nor a step forward has anywhere to go, so the text must
    // stay and no count may appear.
    t.key(Qt::Key_Return, Qt::ShiftModifier);
    ui::click(t.bar->nextButton());
    EXPECT_EQ(t.summary(), s("No matches"));
}

TEST(FindBar, ReturnAndShiftReturnWrapAroundBothEnds)
{
    struct Step {
        const char* how;
        const char* summary;
    };
    // After the first Return (1 of 5), in order.
    const Step steps[] = {{"shift-return", "5 of 5"}, {"return", "1 of 5"},     {"up", "5 of 5"},
                          {"up", "4 of 5"},           {"down", "5 of 5"},       {"return", "1 of 5"},
                          {"shift-return", "5 of 5"}, {"shift-enter", "4 of 5"}};
    FindBarSetUp t;
    t.type("take");
    t.key(Qt::Key_Return);
    ASSERT_EQ(t.summary(), s("1 of 5"));
    // Each step starts where the last one ended, so the order of the table matters: from 1 back to
    // 5, on to 1, back to 5 and 4, on to 5 and 1, back to 5 and 4. Keys and buttons move the same
    // position.
    for (const Step& step : steps) {
        const std::string how = step.how;
        if (how == "return") t.key(Qt::Key_Return);
        if (how == "shift-return") t.key(Qt::Key_Return, Qt::ShiftModifier);
        // Qt reports the keypad's Enter as a key of its own with the keypad modifier set, so it is
        // tried apart from Return.
        if (how == "shift-enter") t.key(Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
        if (how == "up") ui::click(t.bar->previousButton());
        if (how == "down") ui::click(t.bar->nextButton());
        EXPECT_EQ(t.summary(), s(step.summary)) << how;
    }
    // The current match is the selection.
    const auto& match = t.find().searchMatches().at(t.find().searchIndex());
    // The walk ended on 4 of 5. The index is a position in the list counted from 0, unlike the
    // summary, and the selection must hold that match's words and no others.
    EXPECT_EQ(t.review.state->selection().selection(), QSet<QUuid>(match.wordIDs.cbegin(), match.wordIDs.cend()));
}

TEST(FindBar, EscAndDoneCloseTheBarAndClearTheSearch)
{
    struct Case {
        const char* name;
        // The action takes the set-up as an argument because every case runs on a fresh one.
        std::function<void(FindBarSetUp&)> close;
    };
    const Case cases[] = {
        {"Esc in the field", [](FindBarSetUp& t) { t.key(Qt::Key_Escape); }},
        {"Ctrl+period in the field", [](FindBarSetUp& t) { t.key(Qt::Key_Period, Qt::ControlModifier); }},
        {"Done", [](FindBarSetUp& t) { ui::click(t.bar->doneButton()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindBarSetUp t;
        // The count must be exactly 1: a close that was announced again, say when the field loses
        // its focus, would give 2.
        QSignalSpy closed(&t.find(), &ReviewFind::findClosed);
        t.type("take");
        t.key(Qt::Key_Return);
        c.close(t);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(t.find().searchText(), QString());
        EXPECT_TRUE(t.find().searchMatches().isEmpty());
        EXPECT_FALSE(t.find().isEditingSearch());
        EXPECT_EQ(t.bar->field()->text(), QString());
        EXPECT_EQ(t.summary(), s("<none>"));
    }
}

TEST(FindBar, AFieldThatGoesAwayWithTheFocusStopsCountingAsEditing)
{
    {
        FindBarSetUp t;
        ASSERT_TRUE(t.find().isEditingSearch());
        // The test gives the focus to no other widget, so the flag has to fall because of the
        // hiding itself.
        t.bar->hide();
        EXPECT_FALSE(t.find().isEditingSearch());
    }
    {
        FindBarSetUp t;
        ASSERT_TRUE(t.find().isEditingSearch());
        // The bar goes along with its window here, without a hide() of its own, and the flag must
        // fall on that path too.
        t.host.window().hide(); // as the screen around it goes
        EXPECT_FALSE(t.find().isEditingSearch());
        EXPECT_FALSE(t.review.state->isEditingText());
    }
}

TEST(FindBarScreenshots, EmptyCountedAndNoMatches)
{
    FindBarSetUp t;
    // The fixed width keeps the pictures the same size whatever the host's layout would give the
    // bar. All three come from one set-up in turn, so their order matters.
    t.bar->setFixedWidth(560);
    EXPECT_TRUE(matchesReference(*t.bar, barsReference("find_bar_empty")));
    t.type("take");
    t.key(Qt::Key_Return);
    t.key(Qt::Key_Return);
    EXPECT_TRUE(matchesReference(*t.bar, barsReference("find_bar_counted")));
    t.bar->field()->selectAll();
    t.type("zebra");
    t.key(Qt::Key_Return);
    EXPECT_TRUE(matchesReference(*t.bar, barsReference("find_bar_no_matches")));
}
