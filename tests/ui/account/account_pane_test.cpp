/*
 * Tests the account pane in two ways: its static text functions against records made by hand, and
 * the pane itself against answers of the local service. The pane's tests look up widgets by object
 * name in its current content, because a refresh replaces them. Showing the pane starts a refresh,
 * so most of them wait for it to end before they look, and the service's log of GET /v1/me tells
 * one refresh from the next.
 */
#include "account_fixture.h"

#include "ui/account/settings_view.h"
#include "ui/kit/inline_notice.h"

#include "support/ui/real_input.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <limits>

using namespace kavri;
using namespace kavri::test;
using kavri::account::AccountSettingsPane;

namespace {

class AccountPane : public AccountFixture {
protected:
    // Role and jobs stay unset unless given, as in an answer that leaves these fields out.
    static cloud::Me record(qint64 balance, qint64 held, std::optional<QString> role = std::nullopt,
                            std::optional<qint64> jobs = std::nullopt)
    {
        cloud::Me me;
        me.userID = s("u1");
        me.balanceMinutes = balance;
        me.heldMinutes = held;
        me.role = std::move(role);
        me.activeJobs = jobs;
        return me;
    }
    // The widget of that name in the pane's current content.
    template <typename T = QWidget>
    static T* shown(QWidget& pane, const char* name)
    {
        // isVisibleTo asks whether the widget would be seen if the pane were, so this also works
        // while the pane itself is off screen. A hidden widget of the same name is passed over.
        for (T* w : pane.findChildren<T*>(QLatin1String(name)))
            if (w->isVisibleTo(&pane)) return w;
        return nullptr;
    }
    static QString text(QWidget& pane, const char* name)
    {
        auto* label = shown<QLabel>(pane, name);
        // A missing label reads as an empty string, so a test that must tell missing from empty
        // uses has().
        return label ? label->text() : QString();
    }
    static bool has(QWidget& pane, const char* name) { return shown(pane, name) != nullptr; }
    // Shows the pane and waits for the refresh it starts to end.
    void showAndSettle(AccountSettingsPane& pane)
    {
        // Counted before show(), because isRefreshing() is also false before the refresh begins.
        // Only a new call in the log together with an idle pane means that this refresh has ended.
        const qsizetype before = meCalls();
        pane.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return meCalls() > before && !pane.isRefreshing(); }));
    }
    // The log also holds calls made while signing in, so compare with an earlier count rather than
    // expect a fixed number.
    qsizetype meCalls() { return requests(s("GET"), s("/v1/me")).size(); }
};

} // namespace

TEST_F(AccountPane, MinutesAndSentencesFollowTheRecord)
{
    constexpr qint64 big = std::numeric_limits<qint64>::max();
    constexpr qint64 small = std::numeric_limits<qint64>::min();
    // Minutes are the balance less what is held, never below 0: 120 - 30 gives 90, and 10 - 25
    // gives 0. The subtraction saturates: the largest value less -5 stays the largest, and the
    // smallest less 5 stays at the bottom and is then floored to 0. The sentence about held
    // minutes needs a held amount above 0, so -5 gives none. The role is compared with its case,
    // so "Admin" is treated as metered.
    const struct {
        const char* name;
        std::optional<cloud::Me> me;
        QString minutes;
        std::optional<QString> held;
        std::optional<QString> jobs;
    } cases[] = {
        {"no record", std::nullopt, s("\u2014"), std::nullopt, std::nullopt},
        {"metered", record(120, 30), s("90"), s("30 more are on hold for jobs that are still running."), std::nullopt},
        {"floor at 0", record(10, 25), s("0"), s("25 more are on hold for jobs that are still running."), std::nullopt},
        {"no grouping", record(12000, 0), s("12000"), std::nullopt, std::nullopt},
        {"admin", record(5, 90, s("admin"), 0), s("\u221e"), std::nullopt, std::nullopt},
        {"Admin is no admin", record(5, 0, s("Admin"), 1), s("5"), std::nullopt,
         s("One job is still running. It keeps running, and it is here when you sign back in.")},
        {"three jobs", record(50, 0, std::nullopt, 3), s("50"), std::nullopt,
         s("3 jobs are still running. They keep running, and they are here when you sign back in.")},
        {"saturates high", record(big, -5), QString::number(big), std::nullopt, std::nullopt},
        {"saturates low", record(small, 5), s("0"), s("5 more are on hold for jobs that are still running."),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountSettingsPane::minutesText(c.me), c.minutes);
        EXPECT_EQ(AccountSettingsPane::heldText(c.me), c.held);
        EXPECT_EQ(AccountSettingsPane::runningJobsText(c.me), c.jobs);
    }
}

TEST_F(AccountPane, SignedOutSaysSo)
{
    finishRestore();
    AccountSettingsPane pane(*auth);
    pane.show();
    EXPECT_TRUE(has(pane, "notSignedIn"));
    EXPECT_FALSE(has(pane, "signOut"));
}

TEST_F(AccountPane, AMeteredAccountShowsMinutesHeldAndTheRequestRow)
{
    reachApp();
    // Set before the pane is shown, so that its first refresh already gets this record: 120 - 30
    // leaves the 90 minutes expected below.
    serviceAnswer(s("/v1/me"), 200,
                  QJsonObject{{"user_id", "u1"},
                              {"email", "ada@example.com"},
                              {"balance_minutes", 120},
                              {"held_minutes", 30},
                              {"active_jobs", 3}});
    AccountSettingsPane pane(*auth);
    pane.resize(440, 420);
    showAndSettle(pane);
    EXPECT_EQ(text(pane, "email"), s("ada@example.com"));
    EXPECT_EQ(text(pane, "minutes"), s("90"));
    EXPECT_TRUE(text(pane, "held").startsWith(s("30 ")));
    EXPECT_TRUE(has(pane, "requestMinutes"));
    EXPECT_FALSE(has(pane, "role"));
    EXPECT_TRUE(text(pane, "runningJobs").startsWith(s("3 jobs")));
    // The height comes from the content built from the record, so it can only be asked for after
    // the refresh.
    pane.resize(440, pane.sizeHint().height());
    EXPECT_TRUE(matchesReference(pane, accountReference("settings_account_metered")));
}

TEST_F(AccountPane, AnAdminSeesTheRoleAndNoLimit)
{
    reachApp();
    // A metered account with these numbers would show 0 minutes and a sentence about 40 on hold.
    // The role alone turns that into no limit, no sentence and no request row.
    serviceAnswer(s("/v1/me"), 200,
                  QJsonObject{{"user_id", "u1"},
                              {"email", "root@example.com"},
                              {"balance_minutes", 0},
                              {"held_minutes", 40},
                              {"role", "admin"}});
    AccountSettingsPane pane(*auth);
    showAndSettle(pane);
    EXPECT_EQ(text(pane, "role"), s("Admin"));
    EXPECT_EQ(text(pane, "minutes"), s("\u221e"));
    EXPECT_FALSE(has(pane, "held"));
    EXPECT_FALSE(has(pane, "requestMinutes"));
    pane.resize(440, pane.sizeHint().height());
    EXPECT_TRUE(matchesReference(pane, accountReference("settings_account_admin")));
}

TEST_F(AccountPane, TwoQuickRefreshesMakeOneCall)
{
    reachApp();
    AccountSettingsPane pane(*auth);
    showAndSettle(pane);
    const qsizetype before = meCalls();
    // No events are processed between the two refresh() calls, so the second one surely meets the
    // first still running and has to be dropped.
    pane.refresh();
    EXPECT_TRUE(pane.isRefreshing());
    auto* button = shown<QAbstractButton>(pane, "refresh");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isEnabled());
    pane.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isRefreshing(); }));
    EXPECT_EQ(meCalls(), before + 1);
}

// A refresh rebuilds the pane; a person tabbing through it keeps their place,
// on the refresh button too once it is enabled again.
TEST_F(AccountPane, TheKeysStayWithTheirControlThroughARefresh)
{
    reachApp();
    AccountSettingsPane pane(*auth);
    ui::showActive(&pane);
    ASSERT_TRUE(QTest::qWaitFor([&] { return meCalls() > 0 && !pane.isRefreshing(); }));
    ui::settle();
    const struct {
        const char* control;
        bool pressed; // Space on the control itself, else a refresh from elsewhere
    } cases[] = {{"requestMinutes", false}, {"refresh", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        // Looked up afresh for each row, since the refresh of the row before has replaced the
        // widgets.
        shown<QAbstractButton>(pane, c.control)->setFocus(Qt::TabFocusReason);
        const int before = meCalls();
        if (c.pressed)
            ui::pressKey(Qt::Key_Space);
        else
            pane.refresh();
        // The answer may be in before the key's events are all delivered:
        // the refresh is known by the account it asked for.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.isRefreshing() && meCalls() == before + 1; }));
        ui::settle();
        ASSERT_TRUE(QApplication::focusWidget());
        // Compared by name and not by pointer: the focused widget may be a new one that took the
        // old one's place.
        EXPECT_EQ(QApplication::focusWidget()->objectName(), s(c.control));
    }
}

TEST_F(AccountPane, ARequestThatCannotOpenTheBrowserShowsWhyUntilOneSucceeds)
{
    // Declared before the model, which keeps using it, so that it is destroyed after it.
    FakeOpener refusing;
    refusing.accepts = false;
    app::AuthModel model(*session, refusing, nullptr);
    finishRestore();
    signIn();
    // This second model shares the fixture's session but has its own state, so it has to take over
    // the identity and fetch the record before the pane can offer the request.
    model.syncIdentity();
    await(model.refreshMe());
    AccountSettingsPane pane(model);
    showAndSettle(pane);
    shown<QAbstractButton>(pane, "requestMinutes")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.creditError().has_value(); }));
    EXPECT_EQ(*pane.creditError(), s("No browser would open the request page."));
    auto* notice = shown<InlineNotice>(pane, "creditError");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->titleView()->text(), s("No browser would open the request page."));

    // The same pane and model go on with an opener that now accepts, so it is the success that
    // takes the error away and not a new pane.
    refusing.accepts = true;
    shown<QAbstractButton>(pane, "requestMinutes")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.creditError().has_value(); }));
}

TEST_F(AccountPane, SignOutOpensTheLogoutPageAndSwitchesToSignedOut)
{
    reachApp();
    AccountSettingsPane pane(*auth);
    showAndSettle(pane);
    // Pages opened on the way in must not count, so that the one expected below is the logout
    // page.
    opener.opened.clear();
    shown<QAbstractButton>(pane, "signOut")->click();
    // Checked without waiting: the model and the pane have to switch within the click, not when
    // some answer arrives.
    EXPECT_FALSE(auth->isSignedIn());
    EXPECT_FALSE(auth->me());
    EXPECT_EQ(opener.opened.size(), 1);
    EXPECT_TRUE(has(pane, "notSignedIn"));
}

TEST_F(AccountPane, APaneGoneBeforeItsAnswersIsLeftAlone)
{
    reachApp();
    auto pane = std::make_unique<AccountSettingsPane>(*auth);
    pane->show();
    pane->refresh();
    // The refresh is still running here. Its answer comes to a model that lives on, and must not
    // touch the deleted pane.
    pane.reset();
    // Later work ends after the pane's.
    await(auth->refreshMe());
    // Nothing is left to compare; the test passes by getting this far without a crash.
    SUCCEED();
}
