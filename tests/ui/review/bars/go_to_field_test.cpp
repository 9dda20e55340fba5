/*
 * Tests a timecode field that shows the playhead until the user clicks in, and then takes a typed
 * time to jump to. Return tries the jump and Esc gives it up; both end the editing, and the field
 * goes back to showing the playhead. A jump is seen here as a selected word, since nothing in
 * these tests moves the playhead in answer to it. While the user edits, the review's go-to flag is
 * up and Tab moves between the parts of the time.
 */
#include "ui/review/bars/go_to_field.h"

#include "bars_test_support.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"

#include <QLineEdit>

using namespace kavri;
using namespace kavri::test;

namespace {

// 300 words of 0.3 s, 0.1 s apart, from 0.5 s: the timeline runs to 120.2 s.
ReviewFixture twoMinutes() { return ReviewFixture::make({numberedClip(s("A"), 300, 50)}); }

// The field starts from a playhead of 65.5 s, which reads 0:01:05.50, and the tests expect that
// text back after an edit.
struct GoToSetUp {
    LoadedReview review{twoMinutes()};
    GoToField* field = new GoToField(*review.state, 65.5);
    BarWindow host{field, {160, 40}};

    // Tests must start with the field unfocused, as it stops following the playhead once it is
    // edited.
    GoToSetUp() { host.focusElsewhere(); }

    void clickIn() { ui::click(field); }
    void retype(const char* text)
    {
        clickIn();
        field->selectAll();
        // Typing would replace the selection by itself, but an empty text types nothing, so the
        // old timecode has to be deleted first.
        ui::pressKey(Qt::Key_Backspace);
        ui::typeText(s(text));
    }
    std::optional<double> selectedStart() const
    {
        const auto& range = review.state->selection().selectedRange();
        // No range means that no jump took place, which must stay distinct from a selection that
        // starts at 0.
        if (!range) return std::nullopt;
        return range->lower;
    }
};

} // namespace

TEST(GoToField, FollowsThePlayheadUntilTheUserClicksIn)
{
    GoToSetUp t;
    EXPECT_EQ(t.field->text(), s("0:01:05.50"));
    // 3723.456 s is 1 h, 2 min and 3.456 s, and the seconds are rounded to two decimals, not cut
    // off: 03.46.
    t.field->setPlayhead(3723.456);
    EXPECT_EQ(t.field->text(), s("1:02:03.46"));
    EXPECT_FALSE(t.review.state->find().isEditingGoTo());

    t.clickIn();
    EXPECT_TRUE(t.review.state->find().isEditingGoTo());
    EXPECT_TRUE(t.review.state->isEditingText());
    // The click may leave the caret elsewhere in the text, so End makes sure the 9 is added after
    // 03.46.
    ui::pressKey(Qt::Key_End);
    ui::typeText(s("9"));
    t.field->setPlayhead(10);
    EXPECT_EQ(t.field->text(), s("1:02:03.469")) << "typing is never overwritten";
}

TEST(GoToField, ReturnJumpsToATypedTimeAndEndsEditing)
{
    struct Case {
        const char* typed;
        std::optional<double> selectionStart; // none: nothing selected
    };
    // Word k spans 0.5 + 0.4k ... +0.3.
    const Case cases[] = {
        {"1:30", 89.7},        // the word at 90 s starts at 89.7
        {"90", 89.7},          // seconds alone
        {"0:01:30.00", 89.7},  // the precise form
        {"99:00:00", 120.1},   // past the end: the last word
        {"abc", std::nullopt}, // not a time: nothing
        {"", std::nullopt},    // empty: nothing
    };
    // Word 223 runs from 0.5 + 0.4 x 223 = 89.7 to 90.0 and the next starts at 90.1, so 90 s picks
    // 89.7. The last word, 299, starts at 0.5 + 0.4 x 299 = 120.1, which is where 99 hours ends
    // up. A text that is no time still ends the editing but selects nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        GoToSetUp t;
        t.retype(c.typed);
        ui::pressKey(Qt::Key_Return);
        EXPECT_FALSE(t.field->hasFocus());
        EXPECT_FALSE(t.review.state->find().isEditingGoTo());
        // Return leaves the text in the state as it was typed, even when it is no time. After Esc
        // it is empty instead.
        EXPECT_EQ(t.review.state->find().goToText(), s(c.typed));
        if (c.selectionStart) {
            ASSERT_TRUE(t.selectedStart().has_value());
            EXPECT_NEAR(*t.selectedStart(), *c.selectionStart, 1e-6);
        } else {
            EXPECT_FALSE(t.selectedStart().has_value());
        }
        // The clock shows the playhead again (the jump moves it where the
        // screen is wired).
        EXPECT_EQ(t.field->text(), s("0:01:05.50"));
        // The field must take a new playhead again, which it refuses during an edit.
        t.field->setPlayhead(2);
        EXPECT_EQ(t.field->text(), s("0:00:02.00"));
    }
}

TEST(GoToField, EscGivesUpWithoutAJump)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const Case cases[] = {{"Esc", Qt::Key_Escape, Qt::NoModifier},
                          {"Ctrl+period", Qt::Key_Period, Qt::ControlModifier}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GoToSetUp t;
        t.retype("1:30");
        ui::pressKey(c.key, c.mods);
        // Although 1:30 is a valid time, losing the focus through Esc selects no word, and the
        // field falls back to the playhead.
        EXPECT_FALSE(t.field->hasFocus());
        EXPECT_FALSE(t.review.state->find().isEditingGoTo());
        EXPECT_FALSE(t.selectedStart().has_value());
        EXPECT_EQ(t.review.state->find().goToText(), QString());
        EXPECT_EQ(t.field->text(), s("0:01:05.50"));
    }
}

// Colons divide the text into pieces, and Tab selects the whole neighbouring piece, so typing
// replaces it. In 0:01:05.50 the caret at 1 is still before the first colon and belongs to the
// hours, at 2 it is in the minutes, and at 7 it is inside the seconds, which have no next piece.
// With no neighbour to go to, or with four pieces, the key moves the focus out as usual.
TEST(GoToField, TabAndShiftTabMoveBetweenThePiecesOfTheTypedTime)
{
    struct Case {
        const char* text;
        int caret;
        bool backwards;
        const char* selected; // nullptr: not handled, the focus leaves the field
    };
    const Case cases[] = {
        {"0:01:05.50", 3, false, "05.50"}, // minutes -> seconds
        {"0:01:05.50", 3, true, "0"},      // minutes -> hours
        {"0:01:05.50", 0, false, "01"},    // hours -> minutes
        {"0:01:05.50", 7, false, nullptr}, // past the seconds
        {"0:01:05.50", 1, true, nullptr},  // the caret after the hours belongs to them
        {"0:01:05.50", 2, false, "05.50"}, // right after a colon: the next piece
        {"1:30", 0, false, "30"},          {"1:30", 3, true, "1"},
        {"90", 1, false, nullptr},         {"1:2:3:4", 0, false, nullptr}, // four pieces: an ordinary field
        {"1:2:3:4", 6, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.caret) + (c.backwards ? " back" : ""));
        GoToSetUp t;
        t.retype(c.text);
        t.field->setCursorPosition(c.caret);
        // Qt delivers Shift+Tab as Key_Backtab with Shift held, not as Key_Tab.
        ui::pressKey(c.backwards ? Qt::Key_Backtab : Qt::Key_Tab, c.backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (c.selected) {
            EXPECT_TRUE(t.field->hasFocus());
            EXPECT_EQ(t.field->selectedText(), s(c.selected));
            EXPECT_TRUE(t.review.state->find().isEditingGoTo());
        } else {
            // The host's spare widget accepts the focus by Tab, so there is somewhere for it to
            // go.
            EXPECT_FALSE(t.field->hasFocus());
            EXPECT_FALSE(t.review.state->find().isEditingGoTo());
        }
    }
}

TEST(GoToField, AFieldThatGoesAwayWhileEditedStopsCountingAsEditing)
{
    {
        GoToSetUp t;
        t.clickIn();
        ASSERT_TRUE(t.review.state->find().isEditingGoTo());
        // Neither Return nor Esc is pressed, so the flag has to fall because the field is hidden.
        t.field->hide();
        EXPECT_FALSE(t.review.state->find().isEditingGoTo());
    }
    {
        GoToSetUp t;
        t.clickIn();
        // The field is hidden through its window this time, and the review must again stop
        // counting text as being edited.
        t.host.window().hide(); // as the screen around it goes
        EXPECT_FALSE(t.review.state->find().isEditingGoTo());
        EXPECT_FALSE(t.review.state->isEditingText());
    }
}

TEST(GoToFieldScreenshots, ShowingThePlayhead)
{
    GoToSetUp t;
    t.host.focusElsewhere();
    // The field is compared unfocused, so without a caret, while it shows the 65.5 s it was built
    // with.
    EXPECT_TRUE(matchesReference(*t.field, barsReference("go_to_field")));
}
