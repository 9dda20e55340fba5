/*
 * Drives the window's menu actions against a live review and reads back their enabled state, their
 * text and what they do to the review. The set-up puts a one-clip review into the application
 * state first, then builds the menus over that state and gives the window itself the keyboard
 * focus. From there a test edits the review, presses real shortcuts or triggers an action. Where
 * the focus sits decides what undo acts on: with the window focused it reaches the review, with a
 * text field focused it reaches the typing. The review can be replaced or destroyed while the
 * menus live on, so two tests swap or drop it and look at the same actions again.
 */
#include "shell_fixture.h"

#include "review/review_find.h"
#include "review/review_state.h"
#include "ui/shell/shell_menus.h"

#include "support/review_fixtures.h"
#include "support/ui/real_input.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::ShellMenus;

namespace {

// A window with the menus and a text field, the review filled with one clip.
class ShellMenusTest : public ShellFixture {
protected:
    // The base set-up has to come first: review() goes through the state it creates, and context()
    // hands the menus raw pointers to its models.
    void SetUp() override
    {
        ShellFixture::SetUp();
        fixture = ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends"))});
        review().replace(fixture.transcript, fixture.media, std::nullopt);
        auto* central = new QWidget;
        auto* layout = new QVBoxLayout(central);
        field = new QLineEdit;
        other = new QLineEdit;
        layout->addWidget(field);
        layout->addWidget(other);
        window.setCentralWidget(central);
        // Keeps the menu bar a widget inside this window, so the shortcuts don't depend on a
        // desktop that takes menus out of their windows.
        window.menuBar()->setNativeMenuBar(false);
        // The window is a member of the fixture, so it is still there when TearDown() resets the
        // updater, the state and the account model. The menus therefore meet vanished models at
        // the end of a test too.
        menus = new ShellMenus(context(), window.menuBar(), &window);
        ui::showActive(&window);
        // Keys go to the window itself: no field has them.
        window.setFocus();
    }

    // Looks the review up on each call, because a change of account puts another one in its place.
    // It needs a living state: after state.reset() it must not be called.
    ReviewState& review() { return *state->review(); }
    // Makes one undoable user edit: word 0 of clip A, "Hello", is cut by hand. helloIsCut() reads
    // the same word back.
    void cutHello() { review().document().setCutReason(CutReason::manual, {id("A", 0)}, ReviewEvent::Source::user); }
    bool helloIsCut() { return review().document().transcript().word(id("A", 0))->cutReason.has_value(); }

    ReviewFixture fixture;
    QMainWindow window;
    QLineEdit* field = nullptr;
    QLineEdit* other = nullptr;
    ShellMenus* menus = nullptr;
};

} // namespace

TEST_F(ShellMenusTest, TheMenusOutliveTheModelAndItsReview)
{
    cutHello();
    ASSERT_TRUE(menus->undoAction()->isEnabled());
    // The window closing: the model and its review go before the menus; the
    // menus must not ask the half-destroyed model for its review.
    state.reset();
    EXPECT_FALSE(menus->undoAction()->isEnabled());
    EXPECT_EQ(menus->undoAction()->text(), s("Undo"));
    EXPECT_FALSE(menus->findAction()->isEnabled());
    // TearDown() reads state->styles() while it waits for profile calls, so a state has to exist
    // again before the test ends.
    makeState();
}

TEST_F(ShellMenusTest, UndoAndRedoFollowTheReviewAndItsTitles)
{
    EXPECT_FALSE(menus->undoAction()->isEnabled()) << "a fresh review has nothing to undo";
    EXPECT_FALSE(menus->redoAction()->isEnabled());
    EXPECT_EQ(menus->undoAction()->text(), s("Undo"));
    EXPECT_EQ(menus->redoAction()->text(), s("Redo"));
    EXPECT_TRUE(menus->findAction()->isEnabled());

    cutHello();
    EXPECT_TRUE(menus->undoAction()->isEnabled());
    EXPECT_EQ(menus->undoAction()->text(), review().document().undoTitle());
    // Guards the comparison above: if the document's title were the plain "Undo", an action that
    // never changed its text would pass as well.
    EXPECT_NE(review().document().undoTitle(), s("Undo"));

    ui::pressKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(helloIsCut());
    EXPECT_TRUE(menus->redoAction()->isEnabled());
    EXPECT_EQ(menus->redoAction()->text(), review().document().redoTitle());

    // The single undone step is taken back, which leaves nothing further to redo.
    ui::pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(helloIsCut());
    EXPECT_FALSE(menus->redoAction()->isEnabled());
}

TEST_F(ShellMenusTest, UndoDuringAnAdjustmentEndsItAndRedoWaits)
{
    cutHello();
    // This cut starts where word 1, "there", ends, so it is a different one from the cut of word 0
    // just made. That lets the end of the test tell undoing the adjustment from undoing the edit.
    const auto cut = review().cutAdjustment().cutStartingAt(review().document().transcript().word(id("A", 1))->end);
    ASSERT_TRUE(cut);
    ASSERT_TRUE(review().cutAdjustment().beginAdjustCut(*cut));
    ASSERT_TRUE(review().cutAdjustment().isAdjustingCut());
    // Taken with the adjustment already open. Comparing with it afterwards shows that ending the
    // adjustment left the transcript as it was.
    const Transcript before = review().document().transcript();

    ui::pressKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(review().cutAdjustment().isAdjustingCut()) << "redo leaves the adjustment open";

    ui::pressKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(review().cutAdjustment().isAdjustingCut());
    EXPECT_TRUE(helloIsCut()) << "only the adjustment was undone";
    EXPECT_EQ(review().document().transcript(), before);
}

TEST_F(ShellMenusTest, UndoInATextFieldUndoesTheTypingNotTheReview)
{
    cutHello();
    ui::click(field);
    ui::typeText(s("light"));
    ASSERT_EQ(field->text(), s("light"));

    // From the menu and from the keyboard alike.
    menus->undoAction()->trigger();
    // One undo removes the whole word, since a line edit joins consecutive typing into a single
    // step.
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(helloIsCut());
    ui::typeText(s("dark"));
    ui::pressKey(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(helloIsCut());

    // Nothing left to undo in the field: still nothing happens to the review.
    ui::click(other);
    // The review still holds an undoable cut here, so an undo that fell through the empty field
    // would show as "Hello" restored.
    menus->undoAction()->trigger();
    EXPECT_TRUE(helloIsCut());
}

TEST_F(ShellMenusTest, FindOpensTheReviewsFindBarAndFollowsAReplacedReview)
{
    QSignalSpy opened(&review().find(), &ReviewFind::findOpened);
    ui::pressKey(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(opened.count(), 1);

    // Switching accounts replaces the review; the menus act on the new one.
    cutHello();
    // The first sign-in settles the state on one account, so that the second is a real change of
    // account.
    signIn(s("ada@example.com"));
    signIn(s("bea@example.com"));
    ASSERT_FALSE(state->review()->document().canUndo());
    EXPECT_FALSE(menus->undoAction()->isEnabled());
    // The first spy watches the find object of the replaced review, so the new review needs a spy
    // of its own.
    QSignalSpy openedAgain(&state->review()->find(), &ReviewFind::findOpened);
    menus->findAction()->trigger();
    EXPECT_EQ(openedAgain.count(), 1);
}

TEST_F(ShellMenusTest, TheUpdateItemFollowsTheUpdater)
{
    EXPECT_FALSE(menus->checkForUpdatesAction()->isEnabled()) << "no key: the updater never starts";
    EXPECT_EQ(menus->quitAction()->shortcut(), QKeySequence(s("Ctrl+Q")));
    EXPECT_EQ(menus->settingsAction()->shortcut(), QKeySequence(s("Ctrl+,")));
}
