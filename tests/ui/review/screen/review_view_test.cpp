/*
 * Checks how the review screen follows the application model and the open review: which phase it
 * shows, when it reloads the player's plan, how a selection moves the playhead and when the rating
 * sheet opens and closes. A test adds a project with or without a cut, opens it in the model and
 * shows the screen for it; openReady() does all of this and settles the player. That leaves one
 * plan load behind, which is the base for the reload counts checked later. After that the tests
 * change the review or the model and read the effect from the screen and its player.
 */
#include "screen_fixture.h"

#include "review/kept_ranges_lookup.h"
#include "review/review_state.h"
#include "ui/kit/empty_state_view.h"
#include "ui/review/screen/preview_pane.h"
#include "ui/review/screen/review_screen.h"
#include "ui/shell/screen_factories.h"

#include <QDialog>
#include <QLabel>
#include <QSplitter>
#include <QTest>

using namespace kavri;
using namespace kavri::test;

namespace {

class ReviewScreen : public ReviewScreenFixture {
protected:
    // The ready project open, the screen showing its content, the first plan built.
    void openReady()
    {
        // The order matters: the project is opened before the screen is shown for it, and the
        // review is fetched from the model last, once there is one.
        const Project p = readyProject();
        open(p.id);
        show(p);
        settlePlayer();
        review = app->review();
    }

    // Borrowed from the model, and null in tests that do not call openReady().
    ReviewState* review = nullptr;
};

QStringList labelTexts(const QWidget* w)
{
    QStringList out;
    // findChildren() searches the whole subtree and also returns hidden labels, so a caller that
    // cares about visibility has to check it separately.
    for (const QLabel* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
}

} // namespace

TEST_F(ReviewScreen, ShowsOpeningWhileTheReviewLoadsThenTheContent)
{
    const Project p = readyProject(s("Studio talk"));
    // Starts loading without waiting for it, so that the loading phase can be seen before until()
    // lets it finish.
    app->openReview(p.id);
    show(p);
    EXPECT_EQ(view->phase(), ReviewView::Phase::loading);
    EXPECT_TRUE(view->loadingView()->isVisible());
    EXPECT_TRUE(labelTexts(view->loadingView()).contains(s("Opening Studio talk…")));
    EXPECT_EQ(view->reloadCount(), 0);

    until([&] { return !app->isLoadingReview(); });
    EXPECT_EQ(view->phase(), ReviewView::Phase::content);
    settlePlayer();
    // Finishing the load brings exactly one plan reload; none was made while the review was still
    // loading.
    EXPECT_EQ(view->reloadCount(), 1);
    EXPECT_GT(view->player().keptDuration(), 0);
    ASSERT_TRUE(view->previewPane());
    EXPECT_TRUE(view->previewPane()->isVisible());
}

TEST_F(ReviewScreen, AProjectWithoutACutExplainsAndLoadsNoPlan)
{
    const Project p = addProject(s("Draft"));
    open(p.id);
    show(p);
    // Gives posted work a chance to run, so that the reload count of 0 below does not merely come
    // from looking too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(view->phase(), ReviewView::Phase::empty);
    auto* empty = qobject_cast<EmptyStateView*>(view->emptyView());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->titleView()->text(), s("Nothing to review yet"));
    EXPECT_EQ(empty->messageView()->text(),
              s("Draft has no cut on this machine. Run it, or wait for the job to finish, "
                "and the transcript appears here."));
    EXPECT_EQ(view->reloadCount(), 0);
    EXPECT_FALSE(view->previewPane());
}

TEST_F(ReviewScreen, BackToProjectsLeavesTheReview)
{
    const Project p = addProject(s("Draft"));
    open(p.id);
    // Starting from another section makes the check below meaningful: the button has to switch the
    // section as well as close the review.
    app->setSelectedSection(app::AppSection::yourStyle);
    show(p);
    auto* back = view->findChild<QAbstractButton*>(s("backToProjects"));
    ASSERT_TRUE(back);
    ui::click(back);
    EXPECT_EQ(app->selectedSection(), app::AppSection::projects);
    EXPECT_FALSE(app->reviewedProject());
}

TEST_F(ReviewScreen, TheLayoutKeepsThePanesAtTheirMinimumSizes)
{
    openReady();
    QSplitter* columns = view->paneSplitter();
    ASSERT_TRUE(columns);
    ASSERT_EQ(columns->count(), 2);
    EXPECT_EQ(columns->widget(0)->minimumWidth(), 400);
    // Index 1 is the preview pane and index 0 the column beside it, so swapping the two would also
    // swap their minimum widths of 300 and 400.
    EXPECT_EQ(columns->widget(1), view->previewPane());
    EXPECT_EQ(columns->widget(1)->minimumWidth(), 300);
    EXPECT_EQ(columns->minimumHeight(), 320);
    EXPECT_EQ(view->timelineSplitter()->count(), 2);
    // 1600 is well above the 700 that both minimum widths need together; the columns must still
    // respect them after the resize.
    view->resize(1600, 900);
    QCoreApplication::processEvents();
    EXPECT_GE(columns->widget(0)->width(), 400);
    EXPECT_GE(columns->widget(1)->width(), 300);
}

TEST_F(ReviewScreen, KeptRangesReloadThePlanExceptDuringAnAdjustment)
{
    openReady();
    // The count runs 1 after opening, 2 after the cut, 2 all through the adjustment, 3 when it is
    // cancelled and 4 when a second one is committed.
    ASSERT_EQ(view->reloadCount(), 1);
    const CutBoundary::Span cut = cutWord("three", "two", "four");
    EXPECT_EQ(view->reloadCount(), 2);

    ASSERT_TRUE(review->cutAdjustment().beginAdjustCut(cut));
    EXPECT_EQ(view->reloadCount(), 2);
    const double start = cut.start;
    // Each step moves the cut's start a little earlier than where it was, by 0.05, 0.1 and 0.02 s,
    // as a drag back and forth would.
    for (const double t : {start - 0.05, start - 0.1, start - 0.02})
        EXPECT_TRUE(review->cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, t));
    EXPECT_EQ(view->reloadCount(), 2) << "no rebuild while a boundary is adjusted";
    review->cutAdjustment().cancelAdjust();
    EXPECT_EQ(view->reloadCount(), 3) << "one rebuild when it ends";

    ASSERT_TRUE(review->cutAdjustment().beginAdjustCut(cut));
    // Moves the boundary for real, so that the commit ends with a changed cut, unlike the
    // cancelled round above.
    EXPECT_TRUE(review->cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, start - 0.1));
    review->cutAdjustment().commitAdjust();
    EXPECT_EQ(view->reloadCount(), 4);

    // An edit that leaves the kept time alone reloads nothing.
    review->setShowsCuts(!review->showsCuts());
    EXPECT_EQ(view->reloadCount(), 4);
}

TEST_F(ReviewScreen, ANewMediaValueReloadsOnce)
{
    openReady();
    // A copy, so the media is still at hand after the first replace() has emptied the document's
    // own.
    ReviewMedia media = review->document().media();
    ASSERT_FALSE(media.clips.isEmpty());
    review->replace(review->document().transcript(), ReviewMedia{}, std::nullopt);
    review->replace(review->document().transcript(), media, std::nullopt);
    // Both changes land in one deferred reload.
    fireTimer(view->reloadSoon());
    // The count goes from 1 to 2, not 3, although the media was replaced twice.
    EXPECT_EQ(view->reloadCount(), 2);
}

TEST_F(ReviewScreen, ANewSelectionPausesAndMovesThePlayheadToItsStart)
{
    openReady();
    PlayerController& player = view->player();
    // Playback has to be running first, or the pause that the selection causes could not be seen.
    player.playForward();
    ASSERT_TRUE(player.isPlaying());

    review->selection().apply({spoken("two").id}, ReviewSelection::SelectionOrigin::transcript);
    EXPECT_FALSE(player.isPlaying());
    // The player works in kept time, so the word's start on the timeline is mapped through the
    // player's own ranges before it is compared.
    const double target = keptTime(player.ranges(), spoken("two").start);
    ASSERT_TRUE(view->lastSeekTarget());
    EXPECT_DOUBLE_EQ(*view->lastSeekTarget(), target);
    EXPECT_NEAR(player.keptTime(), target, 1e-9);
    // Noted here so that the next selection can be shown to add no seek at all, rather than one to
    // the same place.
    const qsizetype seeks = fake->seeks.size();

    // The same start again: paused, but no seek.
    player.playForward();
    // Adding "three" lengthens the selection at its end only; it still starts with "two".
    review->selection().apply({spoken("two").id, spoken("three").id}, ReviewSelection::SelectionOrigin::transcript);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(fake->seeks.size(), seeks);

    // Cleared: the player is left alone.
    player.playForward();
    review->selection().apply({}, ReviewSelection::SelectionOrigin::transcript);
    EXPECT_TRUE(player.isPlaying());
    player.pause();

    // A selection inside a cut goes to where the cut begins in kept time.
    cutWord("four", "three", "five");
    // The player's ranges must already leave "four" out before it is selected, so the rebuild is
    // started at once rather than after its delay.
    fireTimer(player.rebuildDelay());
    QSignalSpy built(&player, &PlayerController::rebuildFinished);
    // The spy is made after the timer has fired, so a rebuild that finished by then would go
    // unseen and wait() would run into its timeout. isRebuilding() tells whether there is still
    // something to wait for.
    if (player.isRebuilding()) {
        ASSERT_TRUE(built.wait(20000));
    }
    review->selection().apply({spoken("four").id}, ReviewSelection::SelectionOrigin::transcript);
    // Every time inside the cut maps to where the next kept stretch begins.
    EXPECT_NEAR(*view->lastSeekTarget(), keptTime(player.ranges(), spoken("four").end), 1e-9);
    EXPECT_NEAR(player.keptTime(), *view->lastSeekTarget(), 1e-9);
}

TEST_F(ReviewScreen, ARatingPromptOpensTheSheetAndClosingItClearsThePrompt)
{
    openReady();
    EXPECT_FALSE(view->ratingSheet());
    app->setRatingPrompt(app::RatingPrompt{QUuid::createUuid(), QUuid::createUuid(), s("Talk"), s("mp4")});
    QDialog* sheet = view->ratingSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Closing the sheet has to reach back into the model: the prompt is cleared there, not just
    // the dialog hidden.
    sheet->reject();
    EXPECT_FALSE(app->ratingPrompt());
    EXPECT_FALSE(view->ratingSheet());

    // The model clearing it closes the sheet.
    app->setRatingPrompt(app::RatingPrompt{QUuid::createUuid(), QUuid::createUuid(), s("Talk"), s("fcpxml")});
    // A QPointer turns null if the dialog is deleted, so the last check can accept a sheet that is
    // either gone or merely hidden.
    QPointer<QDialog> second = view->ratingSheet();
    ASSERT_TRUE(second);
    app->setRatingPrompt(std::nullopt);
    EXPECT_FALSE(view->ratingSheet());
    EXPECT_TRUE(!second || !second->isVisible());
}

// Rated or closed, the project is not asked again in this run; the next run
// (a new model) may ask again after its next export.
TEST_F(ReviewScreen, ARatingInTheSheetIsAskedForAgainOnlyInTheNextRun)
{
    openReady();
    for (const bool rate : {true, false}) {
        // Each round needs a project of its own, because one that has been asked about is not
        // asked again by the same model.
        const Project p = addProject(rate ? s("Rated") : s("Closed"));
        app->askForRating(p, s("mp4"));
        QDialog* sheet = view->ratingSheet();
        ASSERT_TRUE(sheet);
        // A star accepts the sheet; the cross and Escape reject it.
        if (rate)
            sheet->accept();
        else
            sheet->reject();
        EXPECT_FALSE(app->ratingPrompt());
        // Another format is used on purpose of the check: the limit holds for the project,
        // whatever it was exported as.
        app->askForRating(p, s("fcpxml"));
        EXPECT_FALSE(app->ratingPrompt()) << "once in this run";

        // A second model beside the first has no memory of the earlier question, which is what
        // stands for the next run here.
        const std::unique_ptr<app::AppState> nextRun = make();
        nextRun->askForRating(p, s("fcpxml"));
        ASSERT_TRUE(nextRun->ratingPrompt()) << (rate ? "rated" : "closed");
        EXPECT_EQ(nextRun->ratingPrompt()->projectID, p.id);
    }
}

TEST_F(ReviewScreen, TheShellMakesThisScreenForAReviewedProject)
{
    const Project p = readyProject(s("Wired"));
    open(p.id);
    shell::ScreenFactories factories;
    installReviewScreen(factories, panes());
    // Made without a parent widget, so the unique_ptr is its sole owner and deletes it at the end
    // of the test.
    std::unique_ptr<QWidget> made(factories.review(shell::ShellContext{app.get(), nullptr, nullptr}, p, nullptr));
    auto* screen = qobject_cast<ReviewView*>(made.get());
    ASSERT_TRUE(screen);
    // The project was opened beforehand, so the new screen starts with its content and skips the
    // loading phase.
    EXPECT_EQ(screen->phase(), ReviewView::Phase::content);
}
