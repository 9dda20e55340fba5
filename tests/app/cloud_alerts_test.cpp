#include "app/cloud_alerts.h"
#include "cloud/api_error.h"
#include "model/job_pause.h"

#include "support/test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kavri;
using namespace kavri::app;
using kavri::cloud::APIError;
using kavri::test::s;

namespace {

// Records what the account-wide reactions did.
struct Account {
    QObject context;
    std::vector<UpdateRequirement> updates;
    std::vector<MinutesAlert> minutes;
    int refreshes = 0;
    int signOuts = 0;
    std::optional<qint64> balance;
    std::optional<qint64> balanceAfterRefresh;

    CloudErrorHooks hooks()
    {
        CloudErrorHooks h;
        h.context = &context;
        h.setUpdateRequired = [this](UpdateRequirement u) { updates.push_back(u); };
        h.refreshMe = [this]() -> QCoro::Task<void> {
            ++refreshes;
            balance = balanceAfterRefresh;
            co_return;
        };
        h.heldBalance = [this] { return balance; };
        h.setMinutesAlert = [this](MinutesAlert a) { minutes.push_back(a); };
        h.signOut = [this]() -> QCoro::Task<void> {
            ++signOuts;
            co_return;
        };
        return h;
    }
    bool quiet() const { return updates.empty() && minutes.empty() && refreshes == 0 && signOuts == 0; }
};

TEST(HandleCloudError, LeavesEverythingButTheFourAccountAnswersToTheCaller)
{
    const std::exception_ptr left[] = {
        std::exception_ptr(),
        std::make_exception_ptr(std::runtime_error("disk")),
        std::make_exception_ptr(JobPausedError(JobPause())),
        std::make_exception_ptr(APIError::userNotConfirmed("x")),
        std::make_exception_ptr(APIError::notFound("x")),
        std::make_exception_ptr(APIError::server(500, "internal", "x")),
        std::make_exception_ptr(APIError::transport("x")),
        std::make_exception_ptr(APIError::payloadTooLarge("x")),
    };
    for (const auto& error : left) {
        Account account;
        EXPECT_FALSE(handleCloudError(error, account.hooks()));
        QCoreApplication::processEvents();
        EXPECT_TRUE(account.quiet());
    }
    Account account;
    EXPECT_FALSE(handleCloudError(static_cast<const std::exception*>(nullptr), account.hooks()));
}

TEST(HandleCloudError, TooManyJobsIsTakenOverWithoutAnyChange)
{
    Account account;
    EXPECT_TRUE(handleCloudError(std::make_exception_ptr(APIError::tooManyJobs(2, 2, "x")), account.hooks()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(account.quiet());
}

TEST(HandleCloudError, AnUpdateDemandSetsTheWallAtOnce)
{
    Account account;
    EXPECT_TRUE(handleCloudError(std::make_exception_ptr(APIError::updateRequired("2.0.0", "https://k/dl", "Update.")),
                                 account.hooks()));
    ASSERT_EQ(account.updates.size(), 1u);
    EXPECT_EQ(account.updates[0], (UpdateRequirement{s("2.0.0"), s("https://k/dl"), s("Update.")}));
}

TEST(HandleCloudError, TooFewMinutesShowsTheNoticeAfterTheAccountRefresh)
{
    const struct {
        std::optional<qint64> refreshed;
        qint64 balance;
    } cases[] = {{7, 7}, {std::nullopt, 3}};
    for (const auto& c : cases) {
        Account account;
        account.balanceAfterRefresh = c.refreshed;
        const auto error = std::make_exception_ptr(APIError::insufficientMinutes(12, 3, "Top up."));
        EXPECT_TRUE(handleCloudError(error, account.hooks()));
        // Nothing before the caller has done its own handling.
        EXPECT_TRUE(account.minutes.empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !account.minutes.empty(); }));
        EXPECT_EQ(account.refreshes, 1);
        const MinutesAlert& alert = account.minutes[0];
        EXPECT_EQ(alert.needed, 12);
        EXPECT_EQ(alert.available, 3);
        EXPECT_EQ(alert.balance, c.balance);
        EXPECT_EQ(alert.message, s("Top up."));
        EXPECT_FALSE(alert.id.isNull());
    }
}

TEST(HandleCloudError, TwoRefusalsGiveTwoAlertsWithTheirOwnIDs)
{
    Account account;
    const auto error = std::make_exception_ptr(APIError::insufficientMinutes(12, 3, "x"));
    handleCloudError(error, account.hooks());
    handleCloudError(error, account.hooks());
    ASSERT_TRUE(QTest::qWaitFor([&] { return account.minutes.size() == 2; }));
    EXPECT_NE(account.minutes[0], account.minutes[1]);
}

TEST(HandleCloudError, AnUnauthorizedAnswerSignsOutOnALaterTurn)
{
    Account account;
    EXPECT_TRUE(handleCloudError(std::make_exception_ptr(APIError::unauthorized("expired")), account.hooks()));
    EXPECT_EQ(account.signOuts, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account.signOuts == 1; }));
}

TEST(HandleCloudError, ATaskWhoseModelIsGoneDoesNothing)
{
    int signOuts = 0;
    {
        QObject context;
        CloudErrorHooks hooks;
        hooks.context = &context;
        hooks.signOut = [&]() -> QCoro::Task<void> {
            ++signOuts;
            co_return;
        };
        handleCloudError(std::make_exception_ptr(APIError::unauthorized("x")), hooks);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(signOuts, 0);
}

TEST(MinutesAlert, BodyAgreesInNumberAndKeepsAnEmptyMessageParagraph)
{
    const struct {
        qint64 needed, available, balance;
        const char* message;
        const char* body;
    } cases[] = {
        {1, 1, 1, "Top up.",
         "This run needs 1 minute and 1 is available (balance 1).\n\nTop up.\n\nNothing was uploaded and nothing was "
         "charged."},
        {2, 0, 5, "Top up.",
         "This run needs 2 minutes and 0 are available (balance 5).\n\nTop up.\n\nNothing was uploaded and nothing "
         "was charged."},
        {12000, 3, 3, "",
         "This run needs 12000 minutes and 3 are available (balance 3).\n\n\n\nNothing was uploaded and nothing was "
         "charged."},
    };
    for (const auto& c : cases) {
        const MinutesAlert alert{QUuid::createUuid(), c.needed, c.available, c.balance, s(c.message)};
        EXPECT_EQ(alert.body(), s(c.body));
    }
}

TEST(PauseAlert, TitleNamesOneJobOrCountsThem)
{
    auto alert = PauseAlert::raised(std::nullopt, s("Talk"), s("Paused."));
    EXPECT_EQ(alert.title(), s("“Talk” is paused"));
    const QUuid first = alert.id;
    alert = PauseAlert::raised(alert, s("Talk"), s("Other."));
    EXPECT_EQ(alert.jobs, QStringList{s("Talk")});
    alert = PauseAlert::raised(alert, s("Intro"), s("Other."));
    alert = PauseAlert::raised(alert, s("Outro"), s("Other."));
    EXPECT_EQ(alert.title(), s("3 jobs are paused"));
    EXPECT_EQ(alert.jobs, (QStringList{s("Talk"), s("Intro"), s("Outro")}));
    EXPECT_EQ(alert.id, first);
    EXPECT_EQ(alert.message, s("Paused."));
    EXPECT_NE(PauseAlert::raised(std::nullopt, s("Talk"), s("Paused.")).id, first);
}

} // namespace
