// The keys of the review screen with both panes, driven as a person does:
// a click puts the focus somewhere, keys go where the focus is.

#include "ui/review/screen/screen_fixture.h"

#include "review/kept_ranges_lookup.h"
#include "review/timecode.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/symbol_button.h"
#include "ui/review/bars/cut_adjust_bar.h"
#include "ui/review/bars/find_bar.h"
#include "ui/review/bars/go_to_field.h"
#include "ui/review/screen/preview_pane.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/selection_action_bar.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"
#include "wired_review.h"

#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <functional>

using namespace kavri;
using namespace kavri::test;

namespace {

// Drives the whole review screen with real clicks and key presses, then checks where the focus
// went and what the player, the selection and the edits did. SetUp opens a ready project and
// showScreen builds the view for it, looking up the pane and the strip inside that view. Those two
// pointers are therefore good only as long as the view is, while the review state comes from the
// app and outlives it. The tests below start from this state and mostly begin by clicking a word,
// which gives the transcript the focus.
class WiredReviewKeys : public ReviewScreenFixture {
protected:
    void SetUp() override
    {
        ReviewScreenFixture::SetUp();
        project = readyProject();
        open(project.id);
        showScreen();
    }

    // Also called by the closing test after it has dropped the view, so every pointer into the
    // screen is looked up again here. The assertions leave only this function, but a fatal failure
    // during SetUp keeps the test body from running.
    void showScreen()
    {
        view = showWiredReview(*app, project, panes());
        settleWiredReview(*view);
        ui::showActive(view.get());
        review = app->review();
        pane = view->findChild<transcript::TranscriptPane*>();
        strip = view->findChild<TimelineStrip*>();
        ASSERT_TRUE(pane && strip);
        ASSERT_GT(view->player().keptDuration(), 0);
    }

    // Clicks the middle of the word's rectangle, on the viewport because that is the widget that
    // receives mouse events in a scroll area. A word without a rectangle fails with its text in
    // the message.
    void clickWord(const char* text, Qt::KeyboardModifiers modifiers = {})
    {
        const std::optional<QRectF> rect = pane->view()->wordRect(spoken(text).id);
        ASSERT_TRUE(rect) << text;
        ui::click(pane->view()->viewport(), rect->center().toPoint(), modifiers);
    }

    bool transcriptHasFocus() const { return QApplication::focusWidget() == pane->view(); }

    // Where a word starts on the player's clock, which skips the cuts.
    double keptStart(const char* text) const { return keptTime(view->player().ranges(), spoken(text).start); }

    // The edits file as it is on disk now.
    ReviewEdits savedEdits() const
    {
        // Reads the file rather than the review's own state, so a change that is still waiting to
        // be saved does not show. Before the first save there is no file, and the result is an
        // empty set of edits.
        const QString path = review->savedEdits().editsStore().url.value().toLocalFile();
        if (!QFileInfo::exists(path)) return {};
        return ReviewEdits::decoder().decode<ReviewEdits>(readFile(path));
    }

    // Cuts "five", then starts adjusting the kept segment before it from
    // the selection bar, as a person does.
    void adjustSegmentBeforeTheCut()
    {
        // The cut has to come first, as it makes the boundary to adjust. Clicking "two" then moves
        // the selection off the cut word and into the kept segment whose out end meets the cut.
        clickWord("five");
        ui::pressKey(Qt::Key_Delete);
        clickWord("two");
        KavriButton* adjust = pane->actionBar()->adjustButton();
        ASSERT_TRUE(adjust->isEnabled()) << adjust->toolTip().toStdString();
        ui::click(adjust);
        ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());
    }

    Project project;
    ReviewState* review = nullptr;
    transcript::TranscriptPane* pane = nullptr;
    TimelineStrip* strip = nullptr;
};

} // namespace

TEST_F(WiredReviewKeys, AfterAClickOnAWordTheArrowsStepByWordsAndWithControlByFrames)
{
    clickWord("two");
    ASSERT_TRUE(transcriptHasFocus());
    const PlayerController& player = view->player();
    // Kept as the mark that the two steps back at the end must return to.
    const double two = player.keptTime();
    const double frame = player.frameDurationS();

    ui::pressKey(Qt::Key_Right);
    EXPECT_NEAR(player.keptTime(), keptStart("three"), 1e-3);
    // The expected time counts whole frames from zero. With frames of 0.04 s and a word at 1.01 s,
    // 1.01 / 0.04 is 25.25, so the step lands on frame 26 at 1.04 s, not at 1.05 s. The 1e-6 is
    // for a word right on a frame: a quotient of 24.9999999 still counts as 25.
    ui::pressKey(Qt::Key_Right, Qt::ControlModifier);
    // A frame step lands on the next frame of the picture, not a frame on.
    EXPECT_NEAR(player.keptTime(), frame * (std::floor(keptStart("three") / frame + 1e-6) + 1), 1e-3);
    // The steps are taken back in reverse order, the frame first and then the word.
    ui::pressKey(Qt::Key_Left, Qt::ControlModifier);
    ui::pressKey(Qt::Key_Left);
    EXPECT_NEAR(player.keptTime(), two, 1e-3);
    EXPECT_TRUE(transcriptHasFocus());
    EXPECT_EQ(review->selection().selection(), QSet<QUuid>{spoken("two").id}) << "plain arrows leave the selection";
}

TEST_F(WiredReviewKeys, SpaceAndReturnPressAButtonReachedWithTabInsteadOfPlaying)
{
    // Each key goes through the whole round, from the click to the closed bar, so the second one
    // starts from the same focus as the first.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        clickWord("two");
        review->find().openFind(); // the menu's Find
        ui::settle();
        // The bar is fetched anew for each key. After the press only findBar() is asked, because
        // the bar held here may be gone by then.
        auto* bar = qobject_cast<FindBar*>(pane->findBar());
        ASSERT_TRUE(bar);
        ASSERT_EQ(QApplication::focusWidget(), bar->field());
        ui::pressKey(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), bar->doneButton());

        ui::pressKey(key);
        EXPECT_FALSE(view->player().isPlaying());
        EXPECT_FALSE(pane->findBar()) << "the button was pressed";
        EXPECT_TRUE(transcriptHasFocus()) << "the focus goes back to the transcript";
    }
}

TEST_F(WiredReviewKeys, AfterFindAndEscapeTheKeysGoToTheTranscript)
{
    clickWord("two");
    review->find().openFind();
    ui::settle();
    ui::typeText(s("four"));
    ui::pressKey(Qt::Key_Return);
    ASSERT_EQ(review->selection().selection(), QSet<QUuid>{spoken("four").id});
    ui::pressKey(Qt::Key_Escape);
    ASSERT_FALSE(pane->findBar());
    EXPECT_TRUE(transcriptHasFocus());

    // Had the focus stayed in a text field, Delete would have edited text. A manual cut on "four"
    // shows both that the transcript got the key and that the found word was still selected after
    // Escape.
    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(spoken("four").cutReason, CutReason::manual);
}

TEST_F(WiredReviewKeys, TheGoToClockShowsTheTimeJumpedToAndGivesTheKeysBack)
{
    auto* clock = strip->findChild<GoToField*>();
    ASSERT_TRUE(clock);
    ui::click(clock);
    ASSERT_EQ(QApplication::focusWidget(), clock);
    // Selects the time already shown, so that the typed one replaces it.
    clock->selectAll();
    ui::typeText(s("0:02"));
    ui::pressKey(Qt::Key_Return);

    // The clock is compared with the word's own start, the player with its start on the kept
    // clock. The two differ as soon as a cut lies before the word.
    const double four = spoken("four").start;
    ASSERT_EQ(review->selection().selection(), QSet<QUuid>{spoken("four").id});
    EXPECT_NEAR(view->player().keptTime(), keptStart("four"), 1e-3);
    EXPECT_EQ(clock->text(), Timecode::precise(four));
    EXPECT_TRUE(transcriptHasFocus());
    // A word step shows that the arrows work in the transcript again, and that the clock follows
    // moves it did not start itself.
    ui::pressKey(Qt::Key_Right);
    EXPECT_EQ(clock->text(), Timecode::precise(spoken("five").start));
}

TEST_F(WiredReviewKeys, AnAdjustmentsMovesAreSavedAsTheyAreMadeAndDoneSavesAtOnce)
{
    adjustSegmentBeforeTheCut();
    ASSERT_EQ(QApplication::focusWidget(), strip) << "the strip takes the arrows while adjusting";
    // The delayed save waits for the test, however long the keys take.
    auto* save = review->savedEdits().findChild<QTimer*>(QStringLiteral("editsWrite"));
    // The timer is found by its object name, so renaming it makes the test stop here.
    ASSERT_TRUE(save);
    // Has to be in place before the first move, or the save could run before the pending check
    // below. It stays in force to the end of the test.
    const HeldTimer held(*save);
    ui::pressKey(Qt::Key_Right, Qt::ShiftModifier); // the out end, ten frames later
    ASSERT_TRUE(review->savedEdits().hasPendingEditsWrite()) << "the move schedules the save";
    review->savedEdits().flushEdits(); // as the save delay running out, or quitting, would
    EXPECT_EQ(savedEdits().boundaryOverrides.size(), 1u) << "the moving end is saved while adjusting";
    EXPECT_EQ(savedEdits().cuts.size(), 1u);

    // The flush above has already written the first move. This second one gives Return something
    // new to save; without it the checks below would hold even if Done saved nothing.
    ui::pressKey(Qt::Key_Right, Qt::ShiftModifier);
    ui::pressKey(Qt::Key_Return);
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    EXPECT_FALSE(review->savedEdits().hasPendingEditsWrite()) << "Done saves at once";
    // The file is read again without a flush, so the second move can only be in it if Return wrote
    // it. The saved overrides are stripped of their fingerprints to compare with those in the
    // document.
    EXPECT_EQ(withoutFingerprints(savedEdits().boundaryOverrides), review->document().boundaryOverrides());
    EXPECT_TRUE(transcriptHasFocus());
}

TEST_F(WiredReviewKeys, InTheAdjustBarsTimeFieldsReturnCommitsAndEscAndShiftSpaceLeaveTheAdjustmentOpen)
{
    adjustSegmentBeforeTheCut();
    auto* bar = strip->findChild<CutAdjustBar*>();
    ASSERT_TRUE(bar && bar->isVisible());
    QLineEdit* field = bar->field(CutBoundary::Side::out); // the end of "four", before the cut
    ASSERT_TRUE(field->isVisible());
    ui::click(field);
    ASSERT_TRUE(review->cutAdjustment().isEditingBoundary());
    // Taken before anything is typed, to tell after Return that the field did not fall back to its
    // old time.
    const QString before = field->text();
    field->selectAll();
    ui::typeText(s("0:00:02.7"));

    // Both keys go in while typed text is still uncommitted, and the focus must stay in the field
    // or the Return below would go elsewhere.
    ui::pressKey(Qt::Key_Escape);
    ui::pressKey(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(review->cutAdjustment().isAdjustingCut()) << "Esc in a field does not cancel";
    EXPECT_FALSE(view->player().isAuditioning());
    EXPECT_FALSE(view->player().isPlaying());
    EXPECT_EQ(QApplication::focusWidget(), field);

    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(review->cutAdjustment().isAdjustingCut()) << "Return commits the field, not the adjustment";
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_NE(field->text(), before) << "the typed time was taken";
    // The field's text alone could be just what was typed; an override shows that the time reached
    // the document.
    EXPECT_FALSE(review->document().boundaryOverrides().empty());
}

TEST_F(WiredReviewKeys, WhileAdjustingReturnAcceptsTheSuggestionInFocus)
{
    // The suggestion is loaded with an empty store, so no earlier decision about it is on record
    // and it starts out open.
    const auto retake = suggestionOver("r1", C4Suggestions::Kind::retake, "A", 1, 2);
    review->suggestions().loadSuggestions({retake}, SuggestionStore{});
    review->suggestions().refreshSuggestions();
    ui::settle();
    clickWord("five");
    ui::pressKey(Qt::Key_Delete);

    // The stepper focuses it and opens its card; Esc closes the card.
    ui::click(pane->nextButton());
    ASSERT_EQ(review->suggestions().focusedSuggestionID(), retake.id);
    // Closes only the card. The suggestion has to keep its focus, since that is what Return
    // accepts further down.
    ui::pressKey(Qt::Key_Escape);
    ASSERT_FALSE(pane->popover());
    ui::click(pane->actionBar()->adjustButton());
    ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());
    ui::pressKey(Qt::Key_Right, Qt::ShiftModifier);
    // A copy of the overrides as the move left them, to show that accepting the suggestion does
    // not disturb them.
    const auto moved = review->document().boundaryOverrides();
    ASSERT_FALSE(moved.empty());

    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(review->suggestions().openSuggestions().empty()) << "accepted";
    // The edit ends the adjustment; its move stays, a step of its own beneath.
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    EXPECT_EQ(review->document().boundaryOverrides(), moved);
    EXPECT_EQ(review->document().undoTitle(), s("Undo Accept Suggestion"));
    // One undo takes back just the acceptance. The move's own title coming up next shows that the
    // two were not merged into one step.
    review->undo();
    EXPECT_EQ(review->document().undoTitle(), s("Undo Adjust"));
}

TEST_F(WiredReviewKeys, EveryControlHasARoleAndANameAndTheWordsAndBlocksAreButtons)
{
    // Guards the next check, which would also pass on a screen with hardly any controls.
    EXPECT_GT(ui::actionableControlCount(view.get()), 10);
    EXPECT_EQ(ui::unreadableControls(view.get()), QStringList());
    // Words and blocks are painted, not widgets of their own, so a screen reader can reach them
    // only as children of the viewport's accessible interface. The first child stands for the
    // rest.
    for (QWidget* painted : {pane->view()->viewport(), strip->laneView()->viewport()}) {
        auto* iface = QAccessible::queryAccessibleInterface(painted);
        ASSERT_TRUE(iface);
        ASSERT_GT(iface->childCount(), 0);
        EXPECT_EQ(iface->child(0)->role(), QAccessible::Button);
        EXPECT_FALSE(iface->child(0)->text(QAccessible::Name).isEmpty());
    }
}

TEST_F(WiredReviewKeys, TabVisitsTheControlsInReadingOrder)
{
    // The row of source chips and each clip's chip, the transcript, then the
    // timeline's go-to field, where Tab steps through hours, minutes and
    // seconds before leaving.
    const QString goTo = s("Go to timecode");
    // The whole list is compared, so a control added to the Tab order or moved within it has to be
    // changed here too.
    EXPECT_EQ(ui::tabOrder(),
              (QStringList{s("Video files"), s("A.mp4"), s("Transcript"), goTo, goTo, goTo, s("Review")}));
}

TEST_F(WiredReviewKeys, ClosingTheScreenWhileAFieldIsTypedInEndsTheTypingWhileEveryPaneIsWhole)
{
    // The functions capture the fixture, not the pane or the strip, so each one uses the pointers
    // of the screen that is up when it runs. Each must leave a field with typing in progress.
    struct Case {
        const char* name;
        std::function<void()> type;
    };
    const Case cases[] = {
        {"find",
         [this] {
             clickWord("two");
             review->find().openFind(); // the menu's Find
             ui::settle();
             ui::typeText(s("fo"));
         }},
        {"go to",
         [this] {
             ui::click(strip->findChild<GoToField*>());
             ui::typeText(s("0:0"));
         }},
        {"adjust",
         [this] {
             adjustSegmentBeforeTheCut();
             auto* bar = strip->findChild<CutAdjustBar*>();
             ASSERT_TRUE(bar);
             // Types into the first end that is visible, as a segment need not show a field for
             // both.
             for (const CutBoundary::Side side : {CutBoundary::Side::in, CutBoundary::Side::out})
                 if (bar->field(side)->isVisible()) {
                     ui::click(bar->field(side));
                     break;
                 }
             ui::typeText(s("9"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the screen from SetUp; each later one needs a new screen, because
        // the case before it dropped its own.
        if (!view) showScreen();
        c.type();
        // Without typing in progress, closing would have nothing to end and the checks below would
        // prove nothing.
        ASSERT_TRUE(review->isEditingText());

        // A pane in its destructor answers with its base class's type: whatever
        // the review announces must reach panes that are still whole.
        struct Watched {
            // Turns null once the object is destroyed, so the watcher can skip it instead of
            // reading freed memory.
            QPointer<QObject> object;
            const QMetaObject* type;
        };
        // The types are noted while every object is whole. A lookup that finds nothing, such as an
        // adjust bar that is not there, is left out.
        std::vector<Watched> watched;
        for (QObject* o : std::initializer_list<QObject*>{
                 pane, strip, pane->actionBar(), view->findChild<PreviewPane*>(), strip->findChild<CutAdjustBar*>()})
            if (o) watched.push_back({o, o->metaObject()});
        QStringList reachedHalfGone;
        // metaObject() is virtual, so once the transcript pane's own destructor has run and its
        // base's is running, it no longer returns the type noted above. The lambda runs inside the
        // signal, at the very moment a pane would hear it.
        const auto watch = QObject::connect(review, &ReviewState::isEditingTextChanged, [&] {
            for (const Watched& w : watched)
                if (w.object && w.object->metaObject() != w.type) reachedHalfGone.append(w.type->className());
        });
        view.reset(); // as the shell drops the screen
        // The lambda refers to locals of this round, so it must be disconnected before they go and
        // before the next screen makes the review signal again.
        QObject::disconnect(watch);
        EXPECT_EQ(reachedHalfGone, QStringList());
        EXPECT_FALSE(review->isEditingText()) << "the typing ended with the screen";
    }
}
