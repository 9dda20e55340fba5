#include "account_fixture.h"

#include "ui/account/about_view.h"
#include "ui/account/account_screens.h"
#include "ui/account/auth_view.h"
#include "ui/account/feedback_sheet.h"
#include "ui/account/licenses_view.h"
#include "ui/account/settings_view.h"
#include "ui/account/walls.h"
#include "ui/kit/kavri_button.h"
#include "ui/shell/root_view.h"

#include <QDialog>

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
    const std::unique_ptr<QWidget> auth(f.authView(context(), nullptr));
    EXPECT_TRUE(qobject_cast<account::AuthView*>(auth.get()));
    const std::unique_ptr<QWidget> update(
        f.updateWall(app::UpdateRequirement{s("3.0"), s("https://kavri.app/download"), s("Too old.")}, nullptr));
    EXPECT_TRUE(qobject_cast<account::UpdateWall*>(update.get()));
    const std::unique_ptr<QWidget> tools(f.toolchainWall({}, [] {}, [] {}, nullptr));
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

    state->setUpdateRequired(app::UpdateRequirement{s("3.0"), s("https://kavri.app/download"), s("Too old.")});
    ASSERT_EQ(root.phase(), shell::RootPhase::updateWall);
    auto* wall = root.findChild<account::UpdateWall*>();
    ASSERT_TRUE(wall);
    EXPECT_FALSE(wall->isCompact());
}
