/*
 * Checks the account screens as the shell uses them: made by its factories, shown by the root view
 * in the matching phase, and closed when the phase changes. The tests with a root view first
 * finish restoring and booting, then drive the phase through the sign-in state, an update
 * requirement or the service's answers. The last test runs the whole path from the top bar's
 * button to the feedback request and the screen that follows it.
 */
#include "account_fixture.h"

#include "ui/account/about_view.h"
#include "ui/account/account_screens.h"
#include "ui/account/auth_view.h"
#include "ui/account/feedback_sheet.h"
#include "ui/account/licenses_view.h"
#include "ui/account/settings_view.h"
#include "ui/account/walls.h"
#include "ui/kit/kavri_button.h"
#include "ui/shell/app_shell_view.h"
#include "ui/shell/root_view.h"
#include "ui/shell/top_bar.h"

#include "support/ui/real_input.h"

#include <QDialog>
#include <QPlainTextEdit>

using namespace kavri;
using namespace kavri::test;

namespace {

class AccountScreens : public AccountFixture {
protected:
    shell::ScreenFactories installed()
    {
        shell::ScreenFactories f = shell::ScreenFactories::standIns();
        account::installAccountScreens(f);
        return f;
    }
};

} // namespace

TEST_F(AccountScreens, TheShellMakesEachAccountScreenFromTheInstalledFactories)
{
    reachApp();
    const shell::ScreenFactories f = installed();
    QWidget window;
    // Screens made without a parent are owned by the test through unique_ptr. Those given the
    // window as parent are deleted by it and must not be held that way.
    const std::unique_ptr<QWidget> auth(f.authView(context(), nullptr));
    EXPECT_TRUE(qobject_cast<account::AuthView*>(auth.get()));
    const std::unique_ptr<QWidget> update(
        f.updateWall(app::UpdateRequirement{s("3.0"), s("https://kavri.app/download"), s("Too old.")}, nullptr));
    EXPECT_TRUE(qobject_cast<account::UpdateWall*>(update.get()));
    const std::unique_ptr<QWidget> tools(f.toolchainWall(
        {}, [] {}, [] {}, nullptr));
    EXPECT_TRUE(qobject_cast<account::ToolchainWall*>(tools.get()));
    QDialog* feedback = f.feedbackSheet(context(), &window);
    EXPECT_TRUE(qobject_cast<account::FeedbackSheet*>(feedback));
    QWidget* settings = f.settings(context(), &window);
    EXPECT_TRUE(qobject_cast<account::SettingsView*>(settings));
    QWidget* about = f.about(context(), &window);
    ASSERT_TRUE(qobject_cast<account::AboutView*>(about));

    // Licences… opens the one Licences window, however often it is pressed.
    auto* licences = about->findChild<KavriButton*>(s("licences"));
    licences->click();
    licences->click();
    // The Licences window is a child of the window around the About view, which is why it is
    // searched for from there.
    EXPECT_EQ(window.findChildren<account::LicensesView*>().size(), 1);
}

TEST_F(AccountScreens, TheRootShowsTheSignInScreenAndTheUpdateWall)
{
    finishRestore();
    finishBooting();
    shell::RootView root(context(), installed(), shell::RootView::StartUp::never);
    root.show();
    ASSERT_EQ(root.phase(), shell::RootPhase::signIn);
    EXPECT_TRUE(root.findChild<account::AuthView*>());

    // The phase follows within this call, so the next line needs no wait.
    state->setUpdateRequired(app::UpdateRequirement{s("3.0"), s("https://kavri.app/download"), s("Too old.")});
    ASSERT_EQ(root.phase(), shell::RootPhase::updateWall);
    auto* wall = root.findChild<account::UpdateWall*>();
    ASSERT_TRUE(wall);
    // The root gives the wall the whole window; the compact form is the one the sign-in view shows
    // inside itself.
    EXPECT_FALSE(wall->isCompact());
}

TEST_F(AccountScreens, TheFeedbackSheetGoesWithTheTopBarAndThanksOnlyForFeedbackTaken)
{
    const QJsonObject updateDemand{{"error", "update_required"}, {"min_version", "9.0.0"}, {"message", "Update."}};
    // The number of requests serves twice: as how often the service refuses and as how many calls
    // its log must show. A 401 makes the client send once more, so it is refused 2 times; with
    // only one refusal the second try would be accepted and the session kept. A 426 is not tried
    // again.
    const struct {
        const char* name;
        int status; // of POST /v1/feedback; 0: the account goes while the sheet is open, nothing sent
        QJsonObject body;
        int requests; // of the feedback
        shell::RootPhase after;
    } rows[] = {
        {"session refused", 401, {{"error", "unauthorized"}, {"message", "no"}}, 2, shell::RootPhase::signIn},
        {"signed out meanwhile", 0, {}, 0, shell::RootPhase::signIn},
        {"update demanded", 426, updateDemand, 1, shell::RootPhase::updateWall}, // last: the wall stays
    };
    finishRestore();
    finishBooting();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row begins with a reset service and a new sign-in, because the row before ended
        // signed out and left its requests in the log.
        service->reset();
        signIn();
        shell::RootView root(context(), installed(), shell::RootView::StartUp::never);
        ui::showActive(&root);
        ASSERT_EQ(root.phase(), shell::RootPhase::app);
        shell::TopBar* bar = root.findChild<shell::TopBar*>();
        ASSERT_TRUE(bar);
        ui::click(bar->feedbackButton());
        // The QPointer becomes null when the sheet is deleted, which is what the test is after. It
        // also lets the wait below stop without touching a sheet that went away in the middle of
        // sending.
        const QPointer<account::FeedbackSheet> sheet = qobject_cast<account::FeedbackSheet*>(bar->feedbackSheet());
        ASSERT_TRUE(sheet);
        ui::click(sheet->messageField());
        ui::typeText(s("Export froze."));
        if (r.status) {
            const QJsonObject f{{"method", "POST"},
                                {"path", "/v1/feedback"},
                                {"status", r.status},
                                {"body", r.body},
                                {"times", r.requests}};
            service->admin(s("POST"), s("faults"), QJsonArray{f});
            ui::pressKey(Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isSending(); }));
        } else {
            // Signing out goes through the model and not the sheet, so the sheet has to notice by
            // itself that its account is gone, with its text unsent.
            auth->signOut();
        }
        ui::settle();
        EXPECT_EQ(root.phase(), r.after);
        EXPECT_FALSE(sheet) << "the sheet stays over the next screen";
        EXPECT_EQ(requests(s("POST"), s("/v1/feedback")).size(), r.requests);
    }
}
