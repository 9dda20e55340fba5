/*
 * Drives a transcript pane with simulated mouse and key input and with direct changes to the
 * model, then checks the selection, the document and what the pane shows. Input is aimed at a
 * word's rectangle; the model changes, and header, action bar, card and list are read back. Later
 * tests look at what a change costs: which region is painted again, when the layout is made anew,
 * and how the rest of a long one is put off. Words are named by clip and index from 0. In the
 * default clip, word 3 starts out cut as a filler and word 6 is the pause that ends the first
 * paragraph.
 */
#include "pane_fixture.h"

#include "support/ui/animations.h"
#include "support/ui/paint_recorder.h"
#include "support/ui/screenshot.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/symbol_button.h"
#include "ui/transcript/selection_action_bar.h"
#include "ui/transcript/suggestion_popover.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;
using kavri::transcript::TranscriptPane;
using kavri::transcript::TranscriptView;
using Origin = ReviewSelection::SelectionOrigin;

TEST(TranscriptPane, ClicksAndShiftClicksSelectFromTheAnchor)
{
    PaneFixture f;
    f.click("A", 0);
    EXPECT_EQ(f.selection().selection(), ids("A", {0}));
    EXPECT_EQ(f.selection().anchorID(), id("A", 0));
    EXPECT_EQ(f.selection().selectionOrigin(), Origin::transcript);

    // Each Shift-click replaces the range instead of adding to it: from anchor 0, word 2 gives {0,
    // 1, 2}, and word 1 then shrinks it to {0, 1}. The anchor stays where the plain click put it.
    f.click("A", 2, Qt::ShiftModifier);
    EXPECT_EQ(f.selection().selection(), ids("A", {0, 1, 2}));
    f.click("A", 1, Qt::ShiftModifier);
    EXPECT_EQ(f.selection().selection(), ids("A", {0, 1}));
    EXPECT_EQ(f.selection().anchorID(), id("A", 0));

    // Shift-click with no anchor acts as a plain click.
    f.selection().setAnchorID(std::nullopt);
    f.click("A", 4, Qt::ShiftModifier);
    EXPECT_EQ(f.selection().selection(), ids("A", {4}));
    EXPECT_EQ(f.selection().anchorID(), id("A", 4));
}

TEST(TranscriptPane, DoubleAndTripleClicksSelectTheSentenceAndTheSegment)
{
    PaneFixture f;
    f.doubleClick("A", 3);
    // The sentence runs on through the pause that follows it.
    EXPECT_EQ(f.selection().selection(), ids("A", {2, 3, 4, 5, 6}));
    f.tripleClick("A", 0);
    // The kept segment around "Hello" ends at the cut word "is".
    EXPECT_EQ(f.selection().selection(), ids("A", {0, 1, 2}));
    // The same on a desktop with a slow double click.
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    hints->setMouseDoubleClickInterval(800);
    // Replaces the selection left by the first triple click. Without this the check below would
    // pass even if the second one did nothing.
    f.click("A", 8);
    f.tripleClick("A", 0);
    EXPECT_EQ(f.selection().selection(), ids("A", {0, 1, 2}));
    // The interval belongs to the whole application, so a changed one would carry over into later
    // tests.
    hints->setMouseDoubleClickInterval(interval);

    // Shift with a double click extends instead.
    f.click("A", 0);
    // The range runs from the anchor at word 0 to the clicked word 5. A plain double click there
    // would have taken the sentence, words 2 to 6.
    f.doubleClick("A", 5, Qt::ShiftModifier);
    EXPECT_EQ(f.selection().selection(), ids("A", {0, 1, 2, 3, 4, 5}));
}

TEST(TranscriptPane, DragSelectsFromTheStartWordAndBesideALineTakesItsNearestWord)
{
    PaneFixture f;
    const QPoint start = f.at("A", 1);
    // The pause ends the paragraph's only line.
    const auto lastOfLine = f.list()->wordRect(id("A", 6)).value();
    // There is no word 40 pixels to the right of the line's last one, so the drag has to fall back
    // on the nearest word of that line, word 6.
    f.drag(start, QPoint(int(lastOfLine.right()) + 40, int(lastOfLine.center().y())));
    EXPECT_EQ(f.selection().selection(), ids("A", {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(f.selection().anchorID(), id("A", 1));

    // A drag that starts in the gap between the paragraphs finds no start word.
    f.click("A", 0);
    const auto first = f.list()->paragraphRect(f.state().document().transcript().paragraphs()[0].id).value();
    // A point 12 below the first paragraph and above the second. The selection of word 0 made just
    // before shows that the drag changed nothing.
    const QPoint gap(int(first.center().x()), int(first.bottom()) + 12);
    f.drag(gap, f.at("A", 8));
    EXPECT_EQ(f.selection().selection(), ids("A", {0}));
}

TEST(TranscriptPane, DeleteAndBackspaceCutTheSelectionAndEscapeClearsIt)
{
    PaneFixture f;
    f.click("A", 0);
    ui::pressKey(Qt::Key_Escape);
    ui::pressKey(Qt::Key_Delete);
    EXPECT_FALSE(f.state().document().canUndo()); // nothing selected: no step

    f.click("A", 0);
    f.click("A", 1, Qt::ShiftModifier);
    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(word(f.state(), "A", 0).cutReason, CutReason::manual);
    EXPECT_EQ(word(f.state(), "A", 1).cutReason, CutReason::manual);
    EXPECT_EQ(f.state().document().undoTitle(), s("Undo Cut"));

    // Backspace gets a word of its own that is still kept, since words already cut by Delete would
    // prove nothing about this key.
    f.click("A", 8);
    ui::pressKey(Qt::Key_Backspace);
    EXPECT_EQ(word(f.state(), "A", 8).cutReason, CutReason::manual);

    // Escape resets three things together: the selected words, the anchor, and the origin, which
    // goes back to program.
    ui::pressKey(Qt::Key_Escape);
    EXPECT_TRUE(f.selection().selection().isEmpty());
    EXPECT_EQ(f.selection().anchorID(), std::nullopt);
    EXPECT_EQ(f.selection().selectionOrigin(), Origin::program);

    // With nothing selected, Escape leaves the anchor alone.
    f.selection().setAnchorID(id("A", 3));
    ui::pressKey(Qt::Key_Escape);
    EXPECT_EQ(f.selection().anchorID(), id("A", 3));
}

TEST(TranscriptPane, TheArrowsWithAnyModifierLeaveTheSelectionAlone)
{
    PaneFixture f;
    // A word with neighbours on both sides, so a move or an extension in either direction would
    // show.
    f.click("A", 4);
    for (const Qt::KeyboardModifiers mods :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::AltModifier),
          Qt::ShiftModifier | Qt::ControlModifier})
        for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right}) {
            ui::pressKey(key, mods);
            EXPECT_EQ(f.selection().selection(), ids("A", {4})) << int(mods) << " " << key;
        }
}

TEST(TranscriptPane, AtItsNarrowestTheActionBarWrapsInsteadOfBeingCut)
{
    for (const int width : {800, 400}) {
        SCOPED_TRACE(width);
        PaneFixture f({paneClip()}, QSize(width, 420));
        f.click("A", 2);
        f.click("A", 4, Qt::ShiftModifier);
        auto* bar = f.pane->actionBar();
        ASSERT_TRUE(bar->isVisible());
        // The bar has to stay 16 pixels clear of each edge of the pane, not merely inside it.
        const QRect room = f.pane->rect().marginsRemoved(QMargins(16, 16, 16, 16));
        EXPECT_TRUE(room.contains(bar->geometry())) << bar->geometry().width();
        // Only direct children have their geometry in the bar's own coordinates, the ones
        // bar->rect() uses. Hidden controls are skipped, as their geometry says nothing about what
        // is shown.
        for (QWidget* control : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!control->isVisible()) continue;
            EXPECT_TRUE(bar->rect().contains(control->geometry())) << control->metaObject()->className();
        }
        // One line when it fits.
        EXPECT_EQ(bar->height() == bar->sizeHint().height(), bar->sizeHint().width() <= room.width());
    }
}

TEST(TranscriptPane, HeaderFollowsTheModelAndCtrlDTogglesCutsExceptWhileTyping)
{
    PaneFixture f;
    EXPECT_EQ(f.pane->countLabel()->text(), s("1 cuts"));
    EXPECT_EQ(f.pane->cutsToggle()->text(), s("Hide cuts"));
    EXPECT_EQ(f.pane->cutsToggle()->symbol(), s("eye.slash"));
    EXPECT_TRUE(f.pane->cutLegend());
    EXPECT_FALSE(f.pane->stepper()->isVisible());

    f.click("A", 0);
    ui::pressKey(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(f.state().showsCuts());
    EXPECT_EQ(f.pane->cutsToggle()->text(), s("Show cuts"));
    EXPECT_EQ(f.pane->cutsToggle()->symbol(), s("eye"));
    EXPECT_FALSE(f.pane->cutLegend());
    // The cut word is no longer laid out.
    EXPECT_EQ(f.list()->wordRect(id("A", 3)), std::nullopt);

    // Cuts are hidden at this point, so a shortcut that still worked during typing would turn
    // showsCuts() back to true.
    f.state().find().setIsEditingSearch(true);
    ui::pressKey(Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(f.state().showsCuts());
    f.state().find().setIsEditingSearch(false);
    ui::click(f.pane->cutsToggle());
    EXPECT_TRUE(f.state().showsCuts());
    EXPECT_TRUE(f.pane->cutLegend());

    // Word 8 is cut through the document, not through the pane: the label follows the model,
    // whoever changes it. Together with word 3 that makes two.
    f.state().document().setCutReason(CutReason::manual, ids("A", {8}), ReviewEvent::Source::user);
    EXPECT_EQ(f.pane->countLabel()->text(), s("2 cuts"));

    // The find bar is there only between openFind() and closeFind(), so findBar() has to be asked
    // again after each change.
    f.state().find().openFind();
    EXPECT_TRUE(f.pane->findBar());
    f.state().find().closeFind();
    EXPECT_FALSE(f.pane->findBar());
}

TEST(TranscriptPane, SelectionsFromElsewhereScrollAndClicksHereDoNot)
{
    FixtureClip big = numberedClip(s("N"), 600, 40);
    PaneFixture f({big}, QSize(640, 360));
    auto* bar = f.list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    // With 40 words a paragraph, word 500 lies in the thirteenth, words 480 to 519. That is far
    // enough from both ends of the list for its paragraph to be centred.
    const auto target = f.state().document().transcript().word(id("N", 500)).value();
    f.selection().selectTimeRange(ClosedRange{target.start, target.end}, Origin::timeline);
    const auto paragraph = f.list()->paragraphRect(f.selection().selectedParagraphID().value()).value();
    EXPECT_NEAR(paragraph.center().y(), f.list()->viewport()->height() / 2.0, 1.0);

    const int before = bar->value();
    // Word 505 is in the paragraph just centred, so it can be clicked without scrolling first. The
    // origin is what matters here: a selection made in the list itself must leave the view alone.
    f.click("N", 505);
    EXPECT_EQ(f.selection().selection(), ids("N", {505}));
    EXPECT_EQ(bar->value(), before);

    // A scroll request brings its paragraph to the centre.
    f.selection().requestScroll(id("N", 10));
    EXPECT_EQ(bar->value(), 0); // the first paragraph cannot rise above the top
}

TEST(TranscriptPane, ThePlayheadMarksOneWordAndScrollsOncePerParagraph)
{
    FixtureClip big = numberedClip(s("N"), 600, 40);
    PaneFixture f({big}, QSize(640, 360));
    auto* bar = f.list()->verticalScrollBar();
    // Word 300 belongs to the paragraph of words 280 to 319, so 301 stays in it and 320 begins the
    // next one.
    const auto w = f.state().document().transcript().word(id("N", 300)).value();
    // A little after the word's start, so the time lies inside the word and not on its edge.
    f.list()->setPlayheadTime(w.start + 0.1);
    EXPECT_EQ(f.list()->spokenWordID(), w.id);
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);

    // Inside the same paragraph the list stays still even when moved by hand.
    bar->setValue(scrolled - 50);
    const auto next = f.state().document().transcript().word(id("N", 301)).value();
    // The bar was moved by 50 just before, so following the playhead a second time in this
    // paragraph would show as a jump back.
    f.list()->setPlayheadTime(next.start + 0.1);
    EXPECT_EQ(f.list()->spokenWordID(), next.id);
    EXPECT_EQ(bar->value(), scrolled - 50);

    // Between two paragraphs: no spoken word, no scroll.
    const auto last = f.state().document().transcript().word(id("N", 319)).value();
    const auto firstNext = f.state().document().transcript().word(id("N", 320)).value();
    // Halfway between the end of word 319 and the start of word 320, a time that belongs to no
    // word.
    f.list()->setPlayheadTime((last.end + firstNext.start) / 2);
    EXPECT_EQ(f.list()->spokenWordID(), std::nullopt);
    EXPECT_EQ(bar->value(), scrolled - 50);
}

TEST(TranscriptPane, TheActionBarFollowsTheSelectionAndItsButtonsCallTheModel)
{
    PaneFixture f;
    auto* bar = f.pane->actionBar();
    EXPECT_FALSE(bar->isVisible());
    f.click("A", 0);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->countLabel()->text(), s("1 selected"));
    EXPECT_TRUE(bar->cutButton()->isEnabled());
    // The buttons follow what the selection holds. Word 0 is kept, so there is something to cut
    // and nothing to restore, and being the first word it has no recording before it.
    EXPECT_FALSE(bar->restoreButton()->isEnabled());
    EXPECT_FALSE(bar->playButton()->isEnabled()); // no playable cut
    EXPECT_FALSE(bar->cutBeforeButton()->isEnabled());
    EXPECT_EQ(bar->cutBeforeButton()->toolTip(), s("Nothing recorded on that side"));
    EXPECT_EQ(bar->playButton()->toolTip(), s("Play selection (Shift+Space)"));

    f.click("A", 4, Qt::ShiftModifier); // holds the cut word "is"
    EXPECT_TRUE(bar->cutButton()->isEnabled());
    EXPECT_TRUE(bar->restoreButton()->isEnabled());
    // The selection mixes kept words with cut word 3, so Restore changes word 3 while its
    // neighbours are kept already. Cut then works on the same selection, which the restore has
    // left in place.
    ui::click(bar->restoreButton());
    EXPECT_EQ(word(f.state(), "A", 3).cutReason, std::nullopt);
    ui::click(bar->cutButton());
    EXPECT_EQ(word(f.state(), "A", 4).cutReason, CutReason::manual);

    // Closing the bar does what Escape does: it drops the selection and the anchor, and the bar
    // goes because nothing is selected any more.
    ui::click(bar->closeButton());
    EXPECT_TRUE(f.selection().selection().isEmpty());
    EXPECT_EQ(f.selection().anchorID(), std::nullopt);
    EXPECT_FALSE(bar->isVisible());
}

TEST(TranscriptPane, TheBarHidesWhileACutIsAdjusted)
{
    PaneFixture f;
    f.click("A", 3); // the cut word
    auto* bar = f.pane->actionBar();
    ASSERT_TRUE(bar->isVisible());
    ASSERT_TRUE(bar->adjustButton()->isEnabled());
    EXPECT_EQ(bar->adjustButton()->text(), s("Adjust cut"));
    ui::click(bar->adjustButton());
    ASSERT_TRUE(f.state().cutAdjustment().isAdjustingCut());
    // The selection survives the start of an adjustment, so the bar cannot decide by the selection
    // alone whether to show; it has to look at the adjustment too.
    EXPECT_FALSE(f.selection().selection().isEmpty());
    EXPECT_FALSE(bar->isVisible());
}

TEST(TranscriptPane, TheWordMenuCutsAndRestoresTheWordOrTheSelectionHoldingIt)
{
    PaneFixture f;
    // The menus are made without a parent, so the caller owns and deletes them. Without a word
    // there is still a menu object, but it has no actions.
    std::unique_ptr<QMenu> none(f.list()->makeContextMenu(std::nullopt, nullptr));
    EXPECT_TRUE(none->actions().isEmpty());

    std::unique_ptr<QMenu> kept(f.list()->makeContextMenu(id("A", 0), nullptr));
    // Index 0 is Cut and index 1 is Restore; the triggers below rely on this order.
    ASSERT_EQ(kept->actions().size(), 2);
    EXPECT_EQ(kept->actions()[0]->text(), s("Cut"));
    EXPECT_TRUE(kept->actions()[0]->isEnabled());
    EXPECT_FALSE(kept->actions()[1]->isEnabled());

    // Restore on a cut word outside a selection: the word alone.
    f.click("A", 7);
    f.click("A", 8, Qt::ShiftModifier);
    // Words 7 and 8 are selected, and the menu is asked for word 3, outside them. Restore acts on
    // that word alone and makes it the selection in place of the other two.
    std::unique_ptr<QMenu> cut(f.list()->makeContextMenu(id("A", 3), nullptr));
    cut->actions()[1]->trigger();
    EXPECT_EQ(f.selection().selection(), ids("A", {3}));
    EXPECT_EQ(word(f.state(), "A", 3).cutReason, std::nullopt);

    // Cut on a word inside the selection cuts all of it.
    f.click("A", 7);
    f.click("A", 9, Qt::ShiftModifier);
    // Word 8 lies within the selected words 7 to 9, so this time the action takes the whole
    // selection and not just the word the menu was opened on.
    std::unique_ptr<QMenu> inside(f.list()->makeContextMenu(id("A", 8), nullptr));
    inside->actions()[0]->trigger();
    for (qint64 i : {7, 8, 9}) EXPECT_EQ(word(f.state(), "A", i).cutReason, CutReason::manual) << i;
}

TEST(TranscriptPane, AMarkedWordOpensItsSuggestionAndThePopoverDecidesIt)
{
    PaneFixture f;
    QTemporaryDir dir;
    // Two suggestions, one at words 0 to 1 and one at words 8 to 9. The store's path lies in a
    // temporary directory that is removed along with dir.
    f.state().suggestions().loadSuggestions({paneSuggestion("s1", 0, 1), paneSuggestion("s2", 8, 9)},
                                            SuggestionStore{QUrl::fromLocalFile(dir.filePath(s("d.json")))});
    f.state().suggestions().refreshSuggestions();
    ASSERT_EQ(f.state().suggestions().openSuggestions().size(), 2u);
    EXPECT_TRUE(f.pane->stepper()->isVisible());
    EXPECT_EQ(f.pane->stepperLabel()->text(), s("2 suggestions"));

    // Takes whichever marked word the container lists first. The test does not assume which
    // suggestion it belongs to and reads the id from the card further down.
    const QUuid marked = f.state().suggestions().suggestionMarks().keys().front();
    const auto r = f.list()->wordRect(marked).value();
    {
        // Once no second click can follow: the card waits for the test, however long the click takes.
        const HeldTimer held(f.list()->presentSoon());
        ui::click(f.list()->viewport(), r.center().toPoint());
        ASSERT_TRUE(f.list()->presentSoon().isActive());
    }
    // The block above has ended the hold, and the timer is now set off by hand, so the test does
    // not depend on how long the wait is.
    fireTimer(f.list()->presentSoon());
    ui::settle();
    ASSERT_TRUE(f.state().suggestions().focusedSuggestionID().has_value());
    ASSERT_TRUE(f.pane->popover());
    EXPECT_TRUE(f.pane->popover()->isVisible());
    const QString shown = f.pane->popover()->suggestionID();
    EXPECT_EQ(f.pane->popover()->acceptButton()->text(), s("Accept"));

    // The meaning of Delete depends on the focus: in the card it rejects the suggestion, in the
    // pane it cuts the selection. So the focus is made certain first.
    ASSERT_EQ(QApplication::focusWidget(), f.pane->popover());
    ui::pressKey(Qt::Key_Delete);
    EXPECT_TRUE(f.state().suggestions().decisions().rejected.contains(shown));
    EXPECT_EQ(f.state().suggestions().openSuggestions().size(), 1u);
    EXPECT_FALSE(f.pane->popover());
    EXPECT_EQ(f.pane->stepperLabel()->text(), s("1 suggestion"));

    // One suggestion is left, so the next button has to open that one and not the rejected one
    // again. Return accepts it, and with none left open the stepper disappears.
    ui::click(f.pane->nextButton());
    ASSERT_TRUE(f.pane->popover());
    const QString second = f.pane->popover()->suggestionID();
    EXPECT_NE(second, shown);
    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(f.state().suggestions().decisions().accepted.contains(second));
    EXPECT_FALSE(f.pane->stepper()->isVisible());
}

TEST(TranscriptPane, DoubleAndTripleClicksOnAWordOfASuggestionSelectSentenceAndSegmentAndOpenNoCard)
{
    for (const int clicks : {2, 3}) {
        SCOPED_TRACE(clicks);
        PaneFixture f;
        // The suggestion spans words 1 to 3, and the clicks land on word 2, in the middle of it.
        f.state().suggestions().loadSuggestions({paneSuggestion("s1", 1, 3)}, SuggestionStore{});
        f.state().suggestions().refreshSuggestions();
        const QUuid marked = id("A", 2);
        ASSERT_TRUE(f.state().suggestions().suggestionMarks().contains(marked));
        const QPoint at = f.list()->wordRect(marked).value().center().toPoint();
        // A card on its way stays on its way, however long the clicks take.
        const HeldTimer held(f.list()->presentSoon());
        if (clicks == 2)
            ui::doubleClick(f.list()->viewport(), at);
        else
            ui::tripleClick(f.list()->viewport(), at);
        // What counts as a sentence or a segment is taken from the model: the lambda selects it
        // there, reads the result, and puts back the selection made by the clicks. Without that
        // last step the check below would compare the expected set with itself.
        const QSet<QUuid> expected = [&] {
            ReviewState& r = f.state();
            const QSet<QUuid> before = r.selection().selection();
            clicks == 2 ? r.selection().selectSentence(marked) : r.selection().selectSegment(marked);
            const QSet<QUuid> wanted = r.selection().selection();
            r.selection().apply(before, ReviewState::SelectionOrigin::transcript);
            return wanted;
        }();
        EXPECT_EQ(f.selection().selection(), expected);
        // A single click on a marked word starts the timer that brings the card, as in the test
        // above. The clicks that follow it must have stopped that timer, so there is neither a
        // card now nor one to come.
        EXPECT_FALSE(f.pane->popover());
        EXPECT_FALSE(f.list()->presentSoon().isActive()) << "no card is on its way";
    }
}

TEST(TranscriptPane, DismissingThePopoverStopsPresentingIt)
{
    PaneFixture f;
    QTemporaryDir dir;
    f.state().suggestions().loadSuggestions({paneSuggestion("s1", 0, 1)},
                                            SuggestionStore{QUrl::fromLocalFile(dir.filePath(s("d.json")))});
    f.state().suggestions().refreshSuggestions();
    // Opens the card through the model, with no click and so without the wait that follows one.
    f.state().suggestions().step(1);
    ASSERT_TRUE(f.pane->popover());
    ASSERT_TRUE(f.viewState.presentingWordID().has_value());
    ui::pressKey(Qt::Key_Escape);
    // Dismissing the card decides nothing: the presented word is cleared, but the suggestion is
    // still open afterwards.
    EXPECT_FALSE(f.pane->popover());
    EXPECT_EQ(f.viewState.presentingWordID(), std::nullopt);
    EXPECT_EQ(f.state().suggestions().openSuggestions().size(), 1u);
}

// The card lies over the window: Tab stays among its buttons, as in a
// popup, and the card goes when the pane does.
TEST(TranscriptPane, TabStaysInTheCardAndTheCardGoesWithThePane)
{
    PaneFixture f;
    f.state().suggestions().loadSuggestions({paneSuggestion("s1", 0, 1)}, SuggestionStore{});
    f.state().suggestions().refreshSuggestions();
    f.state().suggestions().step(1);
    ASSERT_TRUE(f.pane->popover());
    ASSERT_EQ(QApplication::focusWidget(), f.pane->popover());
    const QWidget* accept = f.pane->popover()->acceptButton();
    const QWidget* reject = f.pane->popover()->rejectButton();
    // The focus starts on the card itself. The first Tab reaches accept, the second reject, and
    // the third comes back to accept instead of leaving for the window's other widgets.
    for (const QWidget* expected : {accept, reject, accept}) {
        ui::pressKey(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    f.pane->hide();
    ui::settle();
    EXPECT_FALSE(f.pane->popover());
}

// Each of the card's buttons, "Noted" on its accent fill too, shows the
// focus that Tab gives it.
TEST(TranscriptPane, TheCardsButtonsShowTheFocusTabGivesThem)
{
    PaneFixture f;
    auto noted = paneSuggestion("s1", 0, 1);
    // This kind gives the accept button the text "Noted", which is checked below before any
    // picture is taken.
    noted.kind = C4Suggestions::Kind::hookLength;
    f.state().suggestions().loadSuggestions({noted}, SuggestionStore{});
    f.state().suggestions().refreshSuggestions();
    f.state().suggestions().step(1);
    ASSERT_TRUE(f.pane->popover());
    ASSERT_EQ(QApplication::focusWidget(), f.pane->popover());
    KavriButton* accept = f.pane->popover()->acceptButton();
    KavriButton* reject = f.pane->popover()->rejectButton();
    ASSERT_EQ(accept->text(), s("Noted"));
    // Both pictures are taken while the card itself has the focus, so neither button shows any.
    // The later ones are compared with these.
    const QImage acceptAtRest = accept->grab().toImage();
    const QImage rejectAtRest = reject->grab().toImage();
    ui::pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), accept);
    // The focused button must differ from its picture at rest by 0.6 or more, and the other by
    // less than 0.05. Both are checked after each Tab, so a button that keeps its focus look after
    // losing the focus fails as well.
    EXPECT_GE(edgeDifference(acceptAtRest, accept->grab().toImage()), 0.6);
    EXPECT_LT(edgeDifference(rejectAtRest, reject->grab().toImage()), 0.05) << "one focus shows, on one button";
    ui::pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), reject);
    EXPECT_GE(edgeDifference(rejectAtRest, reject->grab().toImage()), 0.6);
    EXPECT_LT(edgeDifference(acceptAtRest, accept->grab().toImage()), 0.05);
}

TEST(TranscriptPane, HoverFindsTheWordUnderThePointerAndItsTooltipIsPlainText)
{
    PaneFixture f;
    auto* vp = f.list()->viewport();
    QTest::mouseMove(vp, f.at("A", 3));
    EXPECT_EQ(f.list()->hoveredWordID(), id("A", 3));
    EXPECT_EQ(vp->cursor().shape(), Qt::PointingHandCursor);

    // The help event is sent directly, which saves waiting for the delay before a tooltip.
    QHelpEvent help(QEvent::ToolTip, f.at("A", 3), vp->mapToGlobal(f.at("A", 3)));
    QApplication::sendEvent(vp, &help);
    EXPECT_EQ(vp->toolTip(), s("Filler"));

    // Between two words: nothing hovered, no tooltip.
    const auto a = f.list()->wordRect(id("A", 0)).value();
    const auto b = f.list()->wordRect(id("A", 1)).value();
    // The middle of the gap between words 0 and 1. The tooltip was "Filler" just before, so an
    // empty one shows that it gets cleared and is not left over from the last word.
    const QPoint between(int((a.right() + b.left()) / 2), int(a.center().y()));
    QTest::mouseMove(vp, between);
    EXPECT_EQ(f.list()->hoveredWordID(), std::nullopt);
    EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);
    QHelpEvent none(QEvent::ToolTip, between, vp->mapToGlobal(between));
    QApplication::sendEvent(vp, &none);
    EXPECT_EQ(vp->toolTip(), QString());
}

// Following the playhead into another paragraph scrolls it into view easing
// in and out, slow at both ends, over a quarter second.
TEST(TranscriptPane, FollowingThePlayheadEasesInAndOutToItsParagraph)
{
    // Six clips in a view 160 high put the first word of F far below what is on screen, so
    // following the playhead has a long way to scroll.
    std::vector<FixtureClip> clips;
    for (const char* name : {"A", "B", "C", "D", "E", "F"}) {
        FixtureClip clip = paneClip();
        clip.clipID = s(name);
        clips.push_back(clip);
    }
    PaneFixture f(clips, QSize(640, 160));
    ui::AnimationsOn motion;
    const TranscriptWord word = f.state().document().transcript().word(id("F", 0)).value();
    f.list()->setPlayheadTime(word.start + 0.05);
    QVariantAnimation* scroll = ui::animationOf(f.list(), s("scroll"));
    ASSERT_TRUE(scroll);
    EXPECT_EQ(scroll->state(), QAbstractAnimation::Running);
    EXPECT_EQ(scroll->duration(), 250);
    EXPECT_EQ(scroll->easingCurve().type(), QEasingCurve::InOutCubic);
    const double from = scroll->startValue().toDouble();
    const double to = scroll->endValue().toDouble();
    // With more than 100 to go, the 3.2 percent due at the first stop and the 10 percent limit lie
    // over 6 apart, well beyond the tolerance of 1 that whole scroll bar values need.
    ASSERT_GT(to - from, 100);
    QScrollBar* bar = f.list()->verticalScrollBar();
    // Puts the animation at 50 of its 250 milliseconds without waiting. At progress 0.2 the curve
    // gives 4 × 0.2³ = 0.032, where an ease-out of the same power would give 1 − 0.8³ = 0.488.
    scroll->setCurrentTime(50);
    // A fifth of the time: an ease-out would be half-way, this has barely begun.
    EXPECT_NEAR(bar->value(), from + (to - from) * QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(0.2), 1);
    EXPECT_LT(bar->value(), from + (to - from) * 0.1);
    scroll->setCurrentTime(250);
    EXPECT_EQ(bar->value(), int(to));
}

TEST(TranscriptPane, TheLayoutIsKeptAcrossSelectionAndPlayheadChangesAndMadeAgainForEdits)
{
    PaneFixture f;
    f.list()->ensureLayout();
    // Read after a forced layout, so the very first one is not blamed on the selection or the
    // playhead.
    const qint64 laid = f.list()->layoutCount();
    f.click("A", 0);
    f.click("A", 2, Qt::ShiftModifier);
    f.list()->setPlayheadTime(1.0);
    f.list()->ensureLayout();
    EXPECT_EQ(f.list()->layoutCount(), laid);

    // A word that becomes a cut is laid out afresh (hidden when cuts are hidden).
    f.state().setShowsCuts(false);
    // Word 8 is kept, so it has a place even with cuts hidden. Only its own cut takes that away.
    ASSERT_TRUE(f.list()->wordRect(id("A", 8)).has_value());
    // No ensureLayout() follows this edit: wordRect() has to answer for the new state by itself.
    f.state().document().setCutReason(CutReason::manual, ids("A", {8}), ReviewEvent::Source::user);
    EXPECT_EQ(f.list()->wordRect(id("A", 8)), std::nullopt);
    EXPECT_GT(f.list()->layoutCount(), laid);
}

TEST(TranscriptPane, ShiftSpaceBelongsToTheBarOnlyWhileNothingIsTyped)
{
    PaneFixture f;
    auto* bar = f.pane->actionBar();
    // The shortcut needs a selection and no typing in the search. Typing only suspends it: the
    // selection is still there, so it comes back when the search is left. Escape clears the
    // selection and turns it off for good.
    EXPECT_FALSE(bar->playShortcut()->isEnabled());
    f.click("A", 0);
    EXPECT_TRUE(bar->playShortcut()->isEnabled());
    f.state().find().setIsEditingSearch(true);
    EXPECT_FALSE(bar->playShortcut()->isEnabled());
    f.state().find().setIsEditingSearch(false);
    EXPECT_TRUE(bar->playShortcut()->isEnabled());
    ui::pressKey(Qt::Key_Escape);
    EXPECT_FALSE(bar->playShortcut()->isEnabled());
}

TEST(TranscriptPane, ASelectionOrPlayheadChangeRepaintsOnlyTheWordsItChanges)
{
    PaneFixture f;
    f.click("A", 0);
    // Lets the repaints caused by the click pass before the recorder starts listening.
    QApplication::processEvents();
    ui::PaintRecorder recorder;
    f.list()->viewport()->installEventFilter(&recorder);

    f.selection().apply(ids("A", {1}), Origin::program);
    QApplication::processEvents();
    const QRectF changed = f.list()->wordRect(id("A", 0)).value().united(f.list()->wordRect(id("A", 1)).value());
    // The floating bar changed its range text: what lies under it and its
    // shadow is painted again, and beyond it only the two words.
    auto* bar = f.pane->actionBar();
    // The bar's geometry is in the pane's coordinates and the painted region in the viewport's, so
    // the corner is mapped from one to the other.
    const QRect barArea(f.list()->viewport()->mapFrom(f.pane.get(), bar->geometry().topLeft()), bar->size());
    const QRegion outsideBar = recorder.painted - barArea.adjusted(-24, -24, 24, 24);
    // Painting nothing would be wrong too, as both words change: word 0 leaves the selection and
    // word 1 enters it.
    ASSERT_FALSE(outsideBar.isEmpty());
    EXPECT_TRUE(changed.adjusted(-2, -2, 2, 2).contains(QRectF(outsideBar.boundingRect())));

    recorder.painted = {};
    const auto w8 = f.state().document().transcript().word(id("A", 8)).value();
    // A playhead change leaves the bar alone, so its area is not taken out this time: whatever is
    // painted has to lie at word 8.
    f.list()->setPlayheadTime(w8.start + 0.05, false);
    QApplication::processEvents();
    ASSERT_FALSE(recorder.painted.isEmpty());
    EXPECT_TRUE(f.list()->wordRect(w8.id)->adjusted(-2, -2, 2, 2).contains(QRectF(recorder.painted.boundingRect())));
    f.list()->viewport()->removeEventFilter(&recorder);
}

TEST(TranscriptPane, ALongSelectionChangingRepaintsOnlyTheWordsOnScreenItChanges)
{
    PaneFixture f({numberedClip(s("L"), 3000)});
    // Both ends are included, so words(0, 1500) holds 1501 ids.
    const auto words = [](qint64 from, qint64 through) {
        QSet<QUuid> out;
        for (qint64 i = from; i <= through; ++i) out.insert(id("L", i));
        return out;
    };
    f.selection().apply(words(0, 1500), Origin::transcript);
    ui::settle();
    ui::PaintRecorder recorder;
    f.list()->viewport()->installEventFilter(&recorder);
    auto* bar = f.pane->actionBar();
    // Worked out anew on each call, since the bar's geometry may change along with the text it
    // shows.
    const auto outsideBar = [&] {
        const QRect barArea(f.list()->viewport()->mapFrom(f.pane.get(), bar->geometry().topLeft()), bar->size());
        return recorder.painted - barArea.adjusted(-24, -24, 24, 24);
    };

    // Grown far below the view (a drag to the end): no word on screen changes.
    f.selection().apply(words(0, 2500), Origin::transcript);
    ui::settle();
    EXPECT_TRUE(outsideBar().isEmpty());

    // Its first three words leave it: only they are painted again.
    recorder.painted = {};
    // Words 0, 1 and 2 leave the selection while 3 to 2500 stay in it. Three words change, however
    // large the two sets are.
    f.selection().apply(words(3, 2500), Origin::transcript);
    ui::settle();
    const QRectF changed = f.list()->wordRect(id("L", 0)).value().united(f.list()->wordRect(id("L", 2)).value());
    ASSERT_FALSE(outsideBar().isEmpty());
    EXPECT_TRUE(changed.adjusted(-2, -2, 2, 2).contains(QRectF(outsideBar().boundingRect())));
    f.list()->viewport()->removeEventFilter(&recorder);
}

TEST(TranscriptPane, TheRestOfALongLayoutWaitsWhileChangesKeepComing)
{
    PaneFixture f({numberedClip(s("L"), 6000)});
    // Waits for the first layout to finish, so that the unfinished one below is known to come from
    // hiding the cuts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.list()->isLayoutComplete(); }));
    // Laid out anew: the page on screen at once, the rest later.
    f.state().setShowsCuts(false);
    ASSERT_FALSE(f.list()->isLayoutComplete());
    // The frames of the first page. Any increase during the loop would mean that a frame with a
    // change in it also went on with the rest.
    const qsizetype first = f.list()->laidOutFrames().count();
    // A frame that took in a change is not made longer by laying out more:
    // the rest waits its quiet time again. The change's frame only, not the
    // clock's timers: on a slow machine the quiet time runs out within a step.
    for (qint64 i = 0; i < 3; ++i) {
        // Each round selects another word, so each one brings a real change and not a repeat that
        // could be skipped.
        f.selection().apply({id("L", i)}, Origin::transcript);
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(f.list()->laidOutFrames().count(), first) << i;
        EXPECT_TRUE(f.list()->layOutRestSoon().isActive()) << i;
        EXPECT_GT(f.list()->layOutRestSoon().interval(), 0) << i << ": held, not due at once";
    }
    // Nothing changes any more, so the quiet time can run out and the remaining paragraphs follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.list()->isLayoutComplete(); }));
}

TEST(TranscriptPane, ALongTranscriptShowsItsFirstPageAtOnceAndReachesTheSameLayoutLater)
{
    // Beyond what is laid out whole at once: 60 paragraphs of 50 words.
    LoadedReview review(ReviewFixture::make({numberedClip(s("L"), 3000)}));
    ReviewViewState viewState{*review.state};
    // These views are not shown, and Qt holds back a hidden widget's resize event until it is. It
    // is sent by hand so that both views work with the size of 640 by 420.
    const auto sized = [](TranscriptView& view) {
        view.resize(640, 420);
        QResizeEvent resized(view.size(), QSize());
        QApplication::sendEvent(&view, &resized);
    };
    TranscriptView lazy(*review.state, viewState);
    sized(lazy);
    TranscriptView whole(*review.state, viewState);
    sized(whole);
    // Asking for the frames finishes this view's layout in one go, which makes it the reference.
    // The lazy view shares the model but keeps a layout of its own.
    whole.frames();
    ASSERT_TRUE(whole.isLayoutComplete());

    // No event loop has run since the views were made, so the timed rest of the lazy layout cannot
    // have started.
    ASSERT_FALSE(lazy.isLayoutComplete());
    const auto first = lazy.wordRect(id("L", 0));
    ASSERT_TRUE(first.has_value());
    // A word far below is laid out when asked for, where it will stay.
    EXPECT_EQ(lazy.wordRect(id("L", 2000)), whole.wordRect(id("L", 2000)));
    // Laid out in slices of a few milliseconds each: how many depends on the machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lazy.isLayoutComplete(); }));
    EXPECT_EQ(lazy.wordRect(id("L", 0)), first);
    // Once everything is laid out no estimate is left in the height, so it and the scroll range
    // have to match without tolerance.
    EXPECT_EQ(lazy.contentHeight(), whole.contentHeight());
    EXPECT_EQ(lazy.verticalScrollBar()->maximum(), whole.verticalScrollBar()->maximum());
    // Compares each seventh word, from 0 to 2996. As 7 and 50 share no factor, the samples reach
    // each position within a paragraph of 50 words at some point.
    for (qint64 i = 0; i < 3000; i += 7) ASSERT_EQ(lazy.wordRect(id("L", i)), whole.wordRect(id("L", i))) << i;
}

TEST(TranscriptPane, WordsAtTheEndOfALongTranscriptAreHitWhenScrolledTo)
{
    PaneFixture f({numberedClip(s("L"), 3000)});
    auto* bar = f.list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // Going to the end lays out the paragraphs there, and their real heights may move the maximum
    // away from the estimated one. The bar is therefore sent to the end a second time.
    bar->setValue(bar->maximum());
    f.click("L", 2999);
    EXPECT_EQ(f.selection().selection(), ids("L", {2999}));
    // The rectangle is in the viewport's coordinates, so a bottom within the viewport's height
    // means that the end of the last paragraph can really be scrolled into view.
    const auto last = f.list()->paragraphRect(f.state().document().transcript().paragraphs().back().id).value();
    EXPECT_LE(last.bottom(), f.list()->viewport()->height());
}
