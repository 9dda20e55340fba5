/*
 * Checks how a failed cloud call turns into a reaction for the whole account. Each failure goes
 * into handleCloudError with a set of hooks: the returned bool tells the caller whether the
 * failure was taken over, and the hooks do the work. An update demand reaches its hook inside the
 * call, while the minutes notice and the sign-out come on a later turn of the event loop, so those
 * tests spin the loop before they judge. The live suite sends real requests to a local service,
 * changes the account while the answer is pending, and checks that the late refusal harms nobody.
 * The last two tests cover the wording and merging of the alerts.
 */
#include "app/activation_source.h"
#include "app/app_task.h"
#include "app/auth_model.h"
#include "app/cloud_alerts.h"
#include "cloud/api_error.h"
#include "cloud/auth_session.h"
#include "cloud/keychain.h"
#include "model/job_pause.h"

#include "app_fakes.h"
#include "cloud/live_service_helpers.h"
#include "support/local_service_suite.h"
#include "support/memory_secrets.h"
#include "support/test_support.h"

#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kavri;
using namespace kavri::app;
using kavri::cloud::APIError;
using kavri::test::addFault;
using kavri::test::logged;
using kavri::test::s;

namespace {

// Records what the account-wide reactions did.
struct Account {
    // Deferred reactions are tied to this object's life. The hooks also capture `this`, so the
    // Account has to stay alive and in place while the loop may still run them.
    QObject context;
    std::vector<UpdateRequirement> updates;
    std::vector<MinutesAlert> minutes;
    int refreshes = 0;
    int signOuts = 0;
    std::optional<qint64> balance;
    // What refreshMe will put into `balance`; left empty, it stands for a refresh that brings no
    // balance.
    std::optional<qint64> balanceAfterRefresh;

    CloudErrorHooks hooks()
    {
        CloudErrorHooks h;
        h.context = &context;
        h.setUpdateRequired = [this](UpdateRequirement u) { updates.push_back(u); };
        // There is no await inside, so the count and the new balance change together, before
        // heldBalance can be asked.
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
    // `balance` needs no check of its own: only refreshMe writes it, and that also raises
    // `refreshes`.
    bool quiet() const { return updates.empty() && minutes.empty() && refreshes == 0 && signOuts == 0; }
};

TEST(HandleCloudError, LeavesEverythingButTheFourAccountAnswersToTheCaller)
{
    // The first entry is a null exception_ptr: no error at all must also be answered with false.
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
        // Gives a wrongly queued reaction its chance to run; without this turn the check below
        // could pass too early.
        QCoreApplication::processEvents();
        EXPECT_TRUE(account.quiet());
    }
    Account account;
    // The cast picks the overload that takes a plain exception pointer, which has to accept null
    // as well.
    EXPECT_FALSE(handleCloudError(static_cast<const std::exception*>(nullptr), account.hooks()));
}

TEST(HandleCloudError, TooManyJobsIsTakenOverWithoutAnyChange)
{
    Account account;
    // True with no hook run: the caller has nothing to show, and the account stays as it was.
    EXPECT_TRUE(handleCloudError(std::make_exception_ptr(APIError::tooManyJobs(2, 2, "x")), account.hooks()));
    QCoreApplication::processEvents();
    EXPECT_TRUE(account.quiet());
}

TEST(HandleCloudError, AnUpdateDemandSetsTheWallAtOnce)
{
    Account account;
    EXPECT_TRUE(handleCloudError(std::make_exception_ptr(APIError::updateRequired("2.0.0", "https://k/dl", "Update.")),
                                 account.hooks()));
    // The loop has not turned since the call, so the hook must have run inside it.
    ASSERT_EQ(account.updates.size(), 1u);
    EXPECT_EQ(account.updates[0], (UpdateRequirement{s("2.0.0"), s("https://k/dl"), s("Update.")}));
}

TEST(HandleCloudError, TooFewMinutesShowsTheNoticeAfterTheAccountRefresh)
{
    // The alert prefers the balance held after the refresh and falls back on the error's own
    // figure. With a refresh to 7 it shows 7; with none, heldBalance answers nothing and the 3
    // available minutes of the refusal are shown.
    const struct {
        std::optional<qint64> refreshed;
        qint64 balance;
    } cases[] = {{7, 7}, {std::nullopt, 3}};
    for (const auto& c : cases) {
        Account account;
        account.balanceAfterRefresh = c.refreshed;
        const auto error = std::make_exception_ptr(APIError::insufficientMinutes(12, 3, "Top up."));
        // The hooks object is a temporary that ends with this statement, so the deferred work has
        // to manage without it.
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
    // Needed, available, balance and message are the same in both, so only the id can make them
    // differ.
    EXPECT_NE(account.minutes[0], account.minutes[1]);
}

TEST(HandleCloudError, AnUnauthorizedAnswerSignsOutOnALaterTurn)
{
    Account account;
    EXPECT_TRUE(handleCloudError(std::make_exception_ptr(APIError::unauthorized("expired")), account.hooks()));
    // Still signed in when the call returns, which lets the caller finish its own handling first.
    EXPECT_EQ(account.signOuts, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return account.signOuts == 1; }));
}

TEST(HandleCloudError, ATaskWhoseModelIsGoneDoesNothing)
{
    // Lives outside the block so that it can still be read, or wrongly raised, after the context
    // is gone.
    int signOuts = 0;
    {
        QObject context;
        CloudErrorHooks hooks;
        hooks.context = &context;
        hooks.signOut = [&]() -> QCoro::Task<void> {
            ++signOuts;
            co_return;
        };
        // The reaction is queued here, and the context dies at the closing brace before the loop
        // has turned.
        handleCloudError(std::make_exception_ptr(APIError::unauthorized("x")), hooks);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(signOuts, 0);
}

// The task's end, whatever it answered.
template <typename T>
QCoro::Task<void> ended(QCoro::Task<T> task)
{
    // The task is a by-value parameter, so it lives in this coroutine's frame until it ends. Its
    // result is dropped but an exception passes through, which lets calls with different answer
    // types share one signature.
    co_await std::move(task);
}

class HandleCloudErrorLive : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        secrets = std::make_shared<kavri::test::MemorySecrets>();
        // Set before the session is built, so that its keychain use lands in memory from the
        // start.
        cloud::Keychain::setBackendForTesting(secrets);
        session = std::make_unique<cloud::AuthSession>(cloud::APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
        model = std::make_unique<AuthModel>(*session, opener, &activation);
    }
    void TearDown() override
    {
        // The model goes first because it was built on a reference to the session; the keychain
        // backend is put back once neither is left.
        model.reset();
        session.reset();
        cloud::Keychain::setBackendForTesting(nullptr);
    }
    void plantSession(const QString& email)
    {
        // Puts minted tokens straight into the session, without the model's sign-in steps;
        // syncIdentity then brings the model in line with it.
        session->applySignIn(kavri::test::mintedSignIn(service, email), email);
        model->syncIdentity();
    }

    std::shared_ptr<kavri::test::MemorySecrets> secrets;
    std::unique_ptr<cloud::AuthSession> session;
    kavri::test::RecordingOpener opener;
    ActivationSource activation;
    std::unique_ptr<AuthModel> model;
};

// A job or profile call made for A and refused after A went (the same user
// signing in again included), as the application model settles it: the
// session signed in by then stays signed in with its keychain item, and
// nothing is said.
TEST_F(HandleCloudErrorLive, ARefusalForAnAccountThatWentLeavesThePresentSessionAlone)
{
    using Client = const cloud::APIClient&;
    // Method and path serve twice: they place the fault at the service and later find the request
    // in its log.
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::function<QCoro::Task<void>(Client)> call;
    } calls[] = {
        {"the job submission", "POST", "/v1/jobs", [](Client c) { return ended(c.submitJob(cloud::JobSubmission{})); }},
        {"the job poll", "GET", "/v1/jobs/job-1", [](Client c) { return ended(c.job(s("job-1"))); }},
        {"the job resume", "POST", "/v1/jobs/job-1/resume", [](Client c) { return ended(c.resumeJob(s("job-1"))); }},
        {"the profiles", "GET", "/v1/profiles", [](Client c) { return ended(c.profiles()); }},
        {"a new profile", "POST", "/v1/profiles", [](Client c) { return ended(c.createProfile(s("Talks"))); }},
        {"the upload slots", "POST", "/v1/uploads",
         [](Client c) {
             return ended(c.presignUploads({cloud::UploadRequestFile{s("a.mp4"), s("video/mp4"), 10}}));
         }},
    };
    for (const auto& c : calls) {
        for (const auto& r : kavri::test::kAccountChanges) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.what);
            service->reset();
            // Ends the session left by the previous round, so each combination starts from A
            // alone.
            model->signOut();
            plantSession(s("a@example.com"));
            addFault(service, {{"method", c.method},
                               {"path", c.path},
                               {"delay_ms", 300},
                               {"status", 401},
                               {"body", QJsonObject{{"error", "unauthorized"}, {"message", "no"}}}});
            // The request leaves with A's token; its answer comes late.
            const cloud::APIClient client(QUrl(service->api()), QStringLiteral("1.0.0"), session.get());
            // A QCoro task starts running when it is called, so the request is under way before
            // the account changes below. The 300 ms delay holds the refusal back meanwhile.
            auto calling = c.call(client);
            if (r.signOut) model->signOut();
            if (r.next) plantSession(s(r.next));
            // Taken after the change, as the baseline for the session that must survive; empty if
            // nobody signed in again.
            const std::optional<QString> refreshToken = session->refreshTokenValue();
            std::exception_ptr refusal;
            try {
                kavri::test::await(std::move(calling));
            } catch (...) {
                // If the call were to succeed, this would stay null, and handleCloudError answers
                // null with false, so the check below would fail.
                refusal = std::current_exception();
            }
            // Exactly one request also means that the 401 was not followed by a second try.
            ASSERT_EQ(logged(service, s(c.method), s(c.path)).size(), 1) << "answered late, as asked";

            Account account;
            CloudErrorHooks hooks = account.hooks();
            // Counts and really signs out, so a wrong reaction would show in the session and
            // keychain checks as well as in the count.
            hooks.signOut = [&]() -> QCoro::Task<void> {
                ++account.signOuts;
                model->signOut();
                co_return;
            };
            EXPECT_TRUE(handleCloudError(refusal, hooks)) << "nothing of its own for the caller to show";
            // A sign-out would have started before this.
            const AppTask after =
                AppTask::start(&account.context, [](CancellationToken) -> QCoro::Task<void> { co_return; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return after.isFinished(); }));

            EXPECT_TRUE(account.quiet());
            // A null `next` means nobody signed in afterwards, so signed out is then the right end
            // state.
            EXPECT_EQ(session->isSignedIn(), r.next != nullptr);
            EXPECT_EQ(model->isSignedIn(), r.next != nullptr);
            EXPECT_EQ(model->errorMessage(), std::nullopt);
            EXPECT_EQ(session->refreshTokenValue(), refreshToken) << "the present session untouched";
            EXPECT_EQ(secrets->items.contains(cloud::Keychain::sessionAccount), r.next != nullptr)
                << "its keychain item kept";
            // The refusal must not start a token refresh either, for the old account or the
            // present one.
            EXPECT_TRUE(logged(service, s("POST"), s("/v1/auth/refresh")).isEmpty());
        }
    }
}

TEST(MinutesAlert, BodyAgreesInNumberAndKeepsAnEmptyMessageParagraph)
{
    // The noun follows `needed` and the verb follows `available`: 1 and 1 give "1 minute and 1
    // is", 2 and 0 give "2 minutes and 0 are". An empty message keeps the blank lines on both
    // sides, hence four line breaks in a row, and 12000 is written without a separator.
    const struct {
        qint64 needed, available, balance;
        const char* message;
        const char* body;
    } cases[] = {
        {1, 1, 1, "Top up.",
         "This run needs 1 minute and 1 is available (balance 1).\n\nTop up.\n\nNothing was charged."},
        {2, 0, 5, "Top up.",
         "This run needs 2 minutes and 0 are available (balance 5).\n\nTop up.\n\nNothing was charged."},
        {12000, 3, 3, "", "This run needs 12000 minutes and 3 are available (balance 3).\n\n\n\nNothing was charged."},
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
    // The same job paused again is not listed twice, so the title would still name it alone.
    alert = PauseAlert::raised(alert, s("Talk"), s("Other."));
    EXPECT_EQ(alert.jobs, QStringList{s("Talk")});
    alert = PauseAlert::raised(alert, s("Intro"), s("Other."));
    alert = PauseAlert::raised(alert, s("Outro"), s("Other."));
    // Talk, Intro and Outro make three; from here the title counts instead of naming.
    EXPECT_EQ(alert.title(), s("3 jobs are paused"));
    EXPECT_EQ(alert.jobs, (QStringList{s("Talk"), s("Intro"), s("Outro")}));
    // Merging keeps the id and message of the first alert, so "Other." never replaces "Paused.";
    // an alert raised with no predecessor gets a new id.
    EXPECT_EQ(alert.id, first);
    EXPECT_EQ(alert.message, s("Paused."));
    EXPECT_NE(PauseAlert::raised(std::nullopt, s("Talk"), s("Paused.")).id, first);
}

} // namespace
