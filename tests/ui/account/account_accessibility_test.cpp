/*
 * Shows the sign-in and settings screens as active windows and checks that a screen reader can
 * name their controls and that Tab visits them in a fixed order. The window has to be active
 * before the order is read, because keyboard focus only moves within an active window.
 */
#include "account_fixture.h"

#include "support/ui/accessibility_checks.h"
#include "support/ui/real_input.h"
#include "ui/account/auth_view.h"
#include "ui/account/settings_view.h"

#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;
using kavri::account::AuthView;
using kavri::account::SettingsView;

namespace {

class AccountScreensAccess : public AccountFixture {};

} // namespace

TEST_F(AccountScreensAccess, SignInControlsHaveARoleAndANameAndTabInOrder)
{
    finishRestore();
    AuthView view(*auth, opener, s("2.3.0"));
    view.resize(700, 560);
    ui::showActive(&view);
    // On a view without controls the list of unreadable ones would be empty too, so this count
    // keeps the next check from passing for nothing.
    EXPECT_GT(ui::actionableControlCount(&view), 0);
    EXPECT_EQ(ui::unreadableControls(&view), QStringList());
    EXPECT_EQ(ui::tabOrder(), (QStringList{s("Sign in or create an account"), s("Sign in")}));
}

TEST_F(AccountScreensAccess, SettingsControlsOfBothTabsHaveARoleAndANameAndTabInOrder)
{
    reachApp();
    setMe(500, 20);
    SettingsView view(*updater, *auth);
    ui::showActive(&view);
    EXPECT_EQ(ui::unreadableControls(&view), QStringList());
    // The tab bar reads as its current tab.
    EXPECT_EQ(ui::tabOrder(),
              (QStringList{s("Include restorable cuts in Final Cut export"), s("What this does"), s("General")}));

    // The balance is checked again on appearance; its button is back once done.
    view.tabs()->setCurrentIndex(1);
    // The start is waited for first. Waiting only for the end could succeed before the refresh has
    // begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.account()->isRefreshing(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.account()->isRefreshing(); }));
    ui::settle();
    EXPECT_EQ(ui::unreadableControls(&view), QStringList());
    EXPECT_EQ(ui::tabOrder(),
              (QStringList{s("Request more minutes"), s("Sign out"), s("Account"), s("Check the balance again")}));
}
