/*
 * Checks which phase the root view shows and what becomes of the widgets below it when the phase
 * changes. The tests set the fixture's models for tools, account and application state, or click
 * the buttons that change them, and expect the view to follow. Within the app phase, the shell
 * swaps its own sections and the phase stays as it is. Screens that must go are watched through
 * QPointer, since a widget can be deleted later than the phase changes.
 */
#include "shell_fixture.h"

#include "ui/kit/empty_state_view.h"
#include "ui/kit/kavri_button.h"
#include "ui/shell/app_shell_view.h"
#include "ui/shell/root_view.h"
#include "ui/shell/top_bar.h"

#include "support/ui/real_input.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::RootPhase;
using kavri::shell::RootView;

namespace {

class RootViewTest : public ShellFixture {
protected:
    // Comes back hidden, so a test can read the phase without setting off the start-up, which
    // waits for the first show.
    std::unique_ptr<RootView> makeRoot()
    {
        auto root = std::make_unique<RootView>(context(), shell::ScreenFactories::standIns());
        root->resize(1280, 820);
        return root;
    }
    // A project of the signed-in account, in the list.
    Project listedProject(const QString& name)
    {
        Project p;
        p.id = QUuid::createUuid();
        p.name = name;
        p.createdAt = kWhen;
        // In the state before it is returned, so its id can go straight to openReview().
        state->insertProject(p);
        return p;
    }
    static QString wallMessage(const RootView& root)
    {
        // Empty when there is no such view or no message in it, so a missing wall fails a
        // comparison instead of crashing the test.
        auto* view = root.content()->findChild<EmptyStateView*>();
        return view && view->messageView() ? view->messageView()->text() : QString();
    }
};

// One row: the state of the models and the phase it must lead to. `appUpdate` and `authUpdate` are
// two separate sources of an update demand; `restored` and `booted` are the parts of the start-up
// that are over.
struct PhaseCase {
    const char* name;
    bool appUpdate;
    bool authUpdate;
    bool toolsMissing;
    bool dismissed;
    bool restored;
    bool booted;
    bool signedIn;
    RootPhase expected;
};

} // namespace

TEST_F(RootViewTest, ThePhaseFollowsTheModelsInOrderOfPriority)
{
    // The rows that set several flags fix the order: an update demand beats missing tools, and
    // missing tools beat an unfinished start-up. The third row lacks ffmpeg and still gets the
    // update wall; the fourth lacks it in the middle of the restore and gets the tools wall, not
    // the splash.
    const PhaseCase cases[] = {
        {"both models demand an update", true, true, false, false, true, true, true, RootPhase::updateWall},
        {"the account model alone demands one", false, true, false, false, true, true, true, RootPhase::updateWall},
        {"tools missing and an update required", true, false, true, false, true, true, true, RootPhase::updateWall},
        {"tools missing while restoring", false, false, true, false, false, false, false, RootPhase::toolsWall},
        {"tools wall dismissed, nobody signed in", false, false, true, true, true, true, false, RootPhase::signIn},
        {"signed in, still booting", false, false, false, false, true, false, true, RootPhase::splash},
        {"restoring", false, false, false, false, false, true, false, RootPhase::splash},
        {"nobody signed in", false, false, false, false, true, true, false, RootPhase::signIn},
        {"signed in and booted", false, false, false, false, true, true, true, RootPhase::app},
        {"tools missing, dismissed, signed in", false, false, true, true, true, true, true, RootPhase::app},
    };
    for (const PhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs fresh models, so the fixture is rebuilt by hand inside the one test.
        // `root` lives in the loop body, so the view of one row is destroyed before the models it
        // was built on are torn down for the next.
        TearDown();
        SetUp();
        // `tools` is only what the next check will find; the state takes it up in refreshTools().
        tools = c.toolsMissing ? ToolPreflight{{s("ffmpeg")}, {}} : ToolPreflight{};
        state->refreshTools();
        if (c.restored) finishRestore();
        if (c.signedIn) signIn();
        if (c.booted) finishBooting();
        // Has to come after refreshTools(): a check that finds tools missing brings the wall back
        // and would undo the dismissal.
        state->setToolsNoticeDismissed(c.dismissed);
        if (c.appUpdate) state->setUpdateRequired(app::UpdateRequirement{s("9.0"), s("https://a.example/"), s("App")});
        if (c.authUpdate) {
            // The account's demand is raised by way of the service: it answers with 426, HTTP's
            // "Upgrade Required", and refreshMe() takes that in.
            serviceAnswer(s("/v1/me"), 426,
                          QJsonObject{{"error", "update_required"}, {"min_version", "8.0"}, {"message", "Auth"}});
            await(auth->refreshMe());
        }
        // Built once the models are set, so this test covers the phase a new view starts with; the
        // tests below change the models under a living one.
        auto root = makeRoot();
        EXPECT_EQ(root->phase(), c.expected);
        if (c.expected == RootPhase::updateWall) {
            // Where both demand an update, the application's text wins: the first row has "App"
            // and "Auth" and must show "App".
            EXPECT_TRUE(wallMessage(*root).startsWith(c.appUpdate ? s("App") : s("Auth")))
                << wallMessage(*root).toStdString();
        }
    }
}

TEST_F(RootViewTest, TheToolsWallActionsRecheckAndDismiss)
{
    tools = ToolPreflight{{s("ffmpeg")}, {}};
    state->refreshTools();
    auto root = makeRoot();
    ui::showActive(root.get());
    ASSERT_EQ(root->phase(), RootPhase::toolsWall);

    // Still missing: the wall stays and stays undismissed.
    ui::click(root->content()->findChild<KavriButton*>(s("checkAgain")));
    EXPECT_EQ(root->phase(), RootPhase::toolsWall);
    EXPECT_FALSE(state->toolsNoticeDismissed());

    // Found now: the wall goes.
    tools = {};
    // Looked up before the click and held weakly, because the click removes the wall that the
    // button belongs to.
    QPointer<KavriButton> checkAgain = root->content()->findChild<KavriButton*>(s("checkAgain"));
    ui::click(checkAgain);
    EXPECT_FALSE(checkAgain) << "the wall went with its button";
    EXPECT_NE(root->phase(), RootPhase::toolsWall);

    // Missing again and dismissed: the wall goes until a check finds them missing.
    tools = ToolPreflight{{s("ffprobe")}, {}};
    state->refreshTools();
    ASSERT_EQ(root->phase(), RootPhase::toolsWall);
    ui::click(root->content()->findChild<KavriButton*>(s("continueAnyway")));
    EXPECT_TRUE(state->toolsNoticeDismissed());
    EXPECT_NE(root->phase(), RootPhase::toolsWall);
    state->refreshTools();
    EXPECT_EQ(root->phase(), RootPhase::toolsWall);
}

TEST_F(RootViewTest, AnUpdateDemandDuringAReviewRemovesTheShellAndTheReview)
{
    reachApp();
    auto root = makeRoot();
    ASSERT_EQ(root->phase(), RootPhase::app);
    state->openReview(listedProject(s("Talk")).id);
    QPointer<QWidget> review = root->appShell()->section();
    ASSERT_EQ(review->objectName(), s("reviewView"));

    state->setUpdateRequired(app::UpdateRequirement{s("9.0"), s("https://a.example/"), s("Update now.")});
    EXPECT_EQ(root->phase(), RootPhase::updateWall);
    // The phase has already changed by now; the old screen may be deleted a little later, so it is
    // looked for only after this.
    ui::settle();
    EXPECT_TRUE(review.isNull()) << "the review screen and its player are gone";
}

TEST_F(RootViewTest, ReviewsAndTabsChangeInsideTheShellAndTheBackButtonRestoresTheTab)
{
    reachApp();
    auto root = makeRoot();
    ui::showActive(root.get());
    // Made once the view is up, so it counts only the phase changes caused by the clicks and the
    // review below.
    QSignalSpy phases(root.get(), &RootView::phaseChanged);
    shell::AppShellView* shellView = root->appShell();
    ASSERT_TRUE(shellView);
    shell::TopBar* bar = shellView->topBar();

    ui::click(bar->tabBar()->tab(app::AppSection::yourStyle));
    EXPECT_EQ(state->selectedSection(), app::AppSection::yourStyle);
    EXPECT_EQ(shellView->section()->objectName(), s("yourStyleView"));

    state->openReview(listedProject(s("Interview take 3")).id);
    EXPECT_EQ(shellView->section()->objectName(), s("reviewView"));
    EXPECT_EQ(bar->reviewTitle(), s("Interview take 3"));
    EXPECT_TRUE(bar->backButton()->isVisible());
    EXPECT_FALSE(bar->tabBar()->isVisible());

    QPointer<QWidget> review = shellView->section();
    ui::click(bar->backButton());
    EXPECT_FALSE(review) << "the review screen went once its button's click was over";
    EXPECT_EQ(state->reviewedProject(), std::nullopt);
    // Opening the review did not overwrite the chosen tab, so the way back leads to it and not to
    // a fixed first tab.
    EXPECT_EQ(state->selectedSection(), app::AppSection::yourStyle);
    EXPECT_EQ(shellView->section()->objectName(), s("yourStyleView"));
    EXPECT_FALSE(bar->backButton()->isVisible());
    // The same pointer as before: the shell was kept and only its section replaced.
    EXPECT_EQ(root->appShell(), shellView);
    EXPECT_EQ(phases.count(), 0) << "no cross-fade of the root inside the shell";
}

TEST_F(RootViewTest, SigningOutShowsTheSignInScreenAndSigningInSynchronisesTheAccount)
{
    reachApp();
    auto root = makeRoot();
    root->show();
    ASSERT_EQ(root->phase(), RootPhase::app);
    auth->signOut();
    EXPECT_EQ(root->phase(), RootPhase::signIn);
    // The phase follows the sign-out at once, but the account is let go in a task, so
    // isAccountActive() is read only when that has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->signInTask().isFinished(); }));
    EXPECT_FALSE(state->isAccountActive());

    signIn(s("bea@example.com"), false);
    EXPECT_EQ(root->phase(), RootPhase::app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->signInTask().isFinished(); }));
    EXPECT_TRUE(state->isAccountActive());
}

TEST_F(RootViewTest, TheStartUpRunsOnceWhenTheWindowFirstShows)
{
    auto root = makeRoot();
    // Building the view starts nothing; the task comes with the first show.
    EXPECT_FALSE(root->startUpTask().isValid());
    root->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return root->startUpTask().isFinished(); }));
    EXPECT_FALSE(auth->isRestoring());
    EXPECT_FALSE(state->isBooting());
    // Nobody is signed in here, so the end of the restore and the boot leads from the splash to
    // the sign-in screen.
    EXPECT_EQ(root->phase(), RootPhase::signIn);
    root->hide();
    root->show();
    // Read right after the second show and without waiting, since a start-up begun anew would
    // still be under way here.
    EXPECT_TRUE(root->startUpTask().isFinished());
}
