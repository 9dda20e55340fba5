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
#include <cmath>

using namespace kavri;
using namespace kavri::test;

namespace {

class WiredReviewKeys : public ReviewScreenFixture {
protected:
    void SetUp() override
    {
        ReviewScreenFixture::SetUp();
        const Project project = readyProject();
        open(project.id);
        view = showWiredReview(*app, project, panes());
        settleWiredReview(*view);
        ui::showActive(view.get());
        review = app->review();
        pane = view->findChild<transcript::TranscriptPane*>();
        strip = view->findChild<TimelineStrip*>();
        ASSERT_TRUE(pane && strip);
        ASSERT_GT(view->player().keptDuration(), 0);
    }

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
        const QString path = review->savedEdits().editsStore().url.value().toLocalFile();
        if (!QFileInfo::exists(path)) return {};
        return ReviewEdits::decoder().decode<ReviewEdits>(readFile(path));
    }

    // Cuts "five", then starts adjusting the kept segment before it from
    // the selection bar, as a person does.
    void adjustSegmentBeforeTheCut()
    {
        clickWord("five");
        ui::pressKey(Qt::Key_Delete);
        clickWord("two");
        KavriButton* adjust = pane->actionBar()->adjustButton();
        ASSERT_TRUE(adjust->isEnabled()) << adjust->toolTip().toStdString();
        ui::click(adjust);
        ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());
    }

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
    const double two = player.keptTime();
    const double frame = player.frameDurationS();

    ui::pressKey(Qt::Key_Right);
    EXPECT_NEAR(player.keptTime(), keptStart("three"), 1e-3);
    ui::pressKey(Qt::Key_Right, Qt::ControlModifier);
    // A frame step lands on the next frame of the picture, not a frame on.
    EXPECT_NEAR(player.keptTime(), frame * (std::floor(keptStart("three") / frame + 1e-6) + 1), 1e-3);
    ui::pressKey(Qt::Key_Left, Qt::ControlModifier);
    ui::pressKey(Qt::Key_Left);
    EXPECT_NEAR(player.keptTime(), two, 1e-3);
    EXPECT_TRUE(transcriptHasFocus());
    EXPECT_EQ(review->selection().selection(), QSet<QUuid>{spoken("two").id}) << "plain arrows leave the selection";
}

TEST_F(WiredReviewKeys, SpaceAndReturnPressAButtonReachedWithTabInsteadOfPlaying)
{
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        clickWord("two");
        review->find().openFind(); // the menu's Find
        ui::settle();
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

    ui::pressKey(Qt::Key_Delete);
    EXPECT_EQ(spoken("four").cutReason, CutReason::manual);
}

TEST_F(WiredReviewKeys, TheGoToClockShowsTheTimeJumpedToAndGivesTheKeysBack)
{
    auto* clock = strip->findChild<GoToField*>();
    ASSERT_TRUE(clock);
    ui::click(clock);
    ASSERT_EQ(QApplication::focusWidget(), clock);
    clock->selectAll();
    ui::typeText(s("0:02"));
    ui::pressKey(Qt::Key_Return);

    const double four = spoken("four").start;
    ASSERT_EQ(review->selection().selection(), QSet<QUuid>{spoken("four").id});
    EXPECT_NEAR(view->player().keptTime(), keptStart("four"), 1e-3);
    EXPECT_EQ(clock->text(), Timecode::precise(four));
    EXPECT_TRUE(transcriptHasFocus());
    ui::pressKey(Qt::Key_Right);
    EXPECT_EQ(clock->text(), Timecode::precise(spoken("five").start));
}

TEST_F(WiredReviewKeys, AnAdjustmentIsSavedByDoneOnly)
{
    adjustSegmentBeforeTheCut();
    ASSERT_EQ(QApplication::focusWidget(), strip) << "the strip takes the arrows while adjusting";
    ui::pressKey(Qt::Key_Right, Qt::ShiftModifier); // the out end, ten frames later
    ASSERT_TRUE(review->document().movedSince(*review->cutAdjustment().sessionSnapshot()));
    review->savedEdits().flushEdits(); // as the save delay running out, or quitting, would
    EXPECT_TRUE(savedEdits().boundaryOverrides.empty()) << "the moving end is not saved before Done";
    EXPECT_EQ(savedEdits().cuts.size(), 1u) << "the cut made before is";

    ui::pressKey(Qt::Key_Return);
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    EXPECT_EQ(savedEdits().boundaryOverrides.size(), 1u);
    EXPECT_TRUE(transcriptHasFocus());
}

TEST_F(WiredReviewKeys, EscCancelsTheAdjustmentFromItsTimeFields)
{
    adjustSegmentBeforeTheCut();
    auto* bar = strip->findChild<CutAdjustBar*>();
    ASSERT_TRUE(bar && bar->isVisible());
    for (const CutBoundary::Side side : {CutBoundary::Side::in, CutBoundary::Side::out})
        if (bar->field(side)->isVisible()) {
            ui::click(bar->field(side));
            break;
        }
    ASSERT_TRUE(review->cutAdjustment().isEditingBoundary());
    ui::typeText(s("9"));

    ui::pressKey(Qt::Key_Escape);
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut());
    EXPECT_TRUE(review->document().boundaryOverrides().empty());
    EXPECT_FALSE(review->isEditingText());
    EXPECT_TRUE(transcriptHasFocus());
}

TEST_F(WiredReviewKeys, WhileAdjustingReturnAcceptsTheSuggestionInFocus)
{
    C4Suggestions::Suggestion retake;
    retake.id = s("r1");
    retake.kind = C4Suggestions::Kind::retake;
    retake.clipID = s("A");
    retake.wordStart = 1;
    retake.wordEnd = 2;
    review->suggestions().loadSuggestions({retake}, SuggestionStore{});
    review->suggestions().refreshSuggestions();
    ui::settle();
    clickWord("five");
    ui::pressKey(Qt::Key_Delete);

    // The stepper focuses it and opens its card; Esc closes the card.
    ui::click(pane->nextButton());
    ASSERT_EQ(review->suggestions().focusedSuggestionID(), retake.id);
    ui::pressKey(Qt::Key_Escape);
    ASSERT_FALSE(pane->popover());
    ui::click(pane->actionBar()->adjustButton());
    ASSERT_TRUE(review->cutAdjustment().isAdjustingCut());

    ui::pressKey(Qt::Key_Return);
    EXPECT_TRUE(review->suggestions().openSuggestions().empty()) << "accepted";
    EXPECT_TRUE(review->cutAdjustment().isAdjustingCut()) << "not Done";
    ui::pressKey(Qt::Key_Return);
    EXPECT_FALSE(review->cutAdjustment().isAdjustingCut()) << "with no suggestion in focus, Return is Done";
}

TEST_F(WiredReviewKeys, EveryControlHasARoleAndANameAndTheWordsAndBlocksAreButtons)
{
    EXPECT_GT(ui::actionableControlCount(view.get()), 10);
    EXPECT_EQ(ui::unreadableControls(view.get()), QStringList());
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
    EXPECT_EQ(ui::tabOrder(),
              (QStringList{s("Video files"), s("A.mp4"), s("Transcript"), goTo, goTo, goTo, s("Review")}));
}
