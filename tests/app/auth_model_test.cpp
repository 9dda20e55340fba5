/*
 * Exercises the account model against a local service, with an in-memory store in place of the
 * keychain and an opener that records pages instead of showing them. A test typically plants a
 * session, lets the model take over its identity, puts a fault on one service route and awaits the
 * model's call. It then compares the model, the session beneath it, the stored secrets and the
 * service's request log. Several tests change the account while a request is still unanswered, to
 * check that a late answer for the old account does not touch the present one. The teardown drops
 * the model first and waits for its running work before the session goes.
 */
#include "app/activation_source.h"
#include "app/auth_model.h"
#include "cloud/auth_session.h"
#include "cloud/balance_events.h"
#include "cloud/keychain.h"
#include "cloud/transport.h"

#include "app_fakes.h"
#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/memory_secrets.h"
#include "support/test_support.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace kavri;
using namespace kavri::app;
using namespace kavri::cloud;
using kavri::test::addFault;
using kavri::test::await;
using kavri::test::logged;
using kavri::test::s;

namespace {

using MapSecrets = kavri::test::MemorySecrets;

// Session and model are held by pointer so that a test can replace them midway, for instance to
// act out a new start of the app over the same stored secrets.
class AuthModelLive : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        qputenv("KAVRI_API_URL", service->api().toUtf8());
        qputenv("KAVRI_WEBSITE_URL", service->website().toUtf8());
        secrets = std::make_shared<MapSecrets>();
        // The store is in place before the session is built, so a sign-in looked up or saved from
        // here on stays within the test.
        Keychain::setBackendForTesting(secrets);
        session = std::make_unique<AuthSession>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
        model = std::make_unique<AuthModel>(*session, opener, &activation);
    }
    // DestroyingTheModelAbortsARefreshTheServiceHasNotAnswered ends with both pointers empty,
    // hence the check for a null model; resetting an empty pointer does nothing.
    void TearDown() override
    {
        // A refresh still waiting on the service must end before the
        // session it asks through goes.
        const QList<AppTask> running = model ? model->runningWork() : QList<AppTask>();
        model.reset();
        // The task handles were taken before the model was destroyed and outlive it, which is what
        // makes its unfinished work observable here.
        for (const AppTask& task : running) EXPECT_TRUE(QTest::qWaitFor([&] { return task.isFinished(); }));
        session.reset();
        Keychain::setBackendForTesting(nullptr);
        qunsetenv("KAVRI_API_URL");
        qunsetenv("KAVRI_WEBSITE_URL");
    }

    // Signs in beneath the model, with minted tokens and no browser. Tests that go on to read the
    // model's identity let it catch up first, through syncIdentity, a refresh or a restore.
    void plantSession(const QString& email) { session->applySignIn(test::mintedSignIn(service, email), email); }
    // Counts what the service received, so a refresh that was started but has not arrived yet is
    // not included.
    int meRequests() { return logged(service, QStringLiteral("GET"), QStringLiteral("/v1/me")).size(); }

    QUrl browse(const QUrl& signInPage, const QString& email)
    {
        return test::signInThroughBrowser(service, signInPage, email);
    }

    // handleCallback only starts the work, and its outcome can be read once this task has
    // finished. A failed ASSERT in here leaves the helper, not the calling test.
    void waitForCallback()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->callbackTask().isFinished(); }));
    }

    // The model is declared last and so destroyed first, ahead of the activation source, the
    // opener and the session it was given.
    std::shared_ptr<MapSecrets> secrets;
    std::unique_ptr<AuthSession> session;
    test::RecordingOpener opener;
    ActivationSource activation;
    std::unique_ptr<AuthModel> model;
};

TEST_F(AuthModelLive, RestoringWithoutAStoredSessionAsksNothing)
{
    QSignalSpy restoring(model.get(), &AuthModel::isRestoringChanged);
    await(model->restore());
    EXPECT_FALSE(model->isRestoring());
    // The model starts out restoring, so a single change means it went straight to restored and
    // did not flicker.
    EXPECT_EQ(restoring.count(), 1);
    EXPECT_FALSE(model->isSignedIn());
    EXPECT_EQ(model->email(), std::nullopt);
    EXPECT_EQ(model->me(), std::nullopt);
    // Gives a request that was merely queued the chance to leave before none are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(meRequests(), 0);
}

TEST_F(AuthModelLive, RestoringAStoredSessionShowsTheIdentityFirstAndTheRecordLater)
{
    plantSession(s("a@example.com"));
    // The new session has nothing in memory, so the address seen below must come from the stored
    // sign-in.
    session = std::make_unique<AuthSession>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
    model = std::make_unique<AuthModel>(*session, opener, &activation);
    bool signedInWhenRestored = false;
    std::optional<QString> emailWhenRestored;
    // Captures the state at the very moment restoring ends. Reading it after the await would not
    // show whether the identity was there in time.
    QObject::connect(model.get(), &AuthModel::isRestoringChanged, [&] {
        signedInWhenRestored = model->isSignedIn();
        emailWhenRestored = model->email();
    });
    await(model->restore());
    EXPECT_TRUE(signedInWhenRestored);
    EXPECT_EQ(emailWhenRestored, s("a@example.com"));
    // restore() returns without waiting for the account record, which arrives through a request of
    // its own.
    EXPECT_EQ(model->me(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->me().has_value(); }));
    EXPECT_EQ(model->me()->email, s("a@example.com"));
}

TEST_F(AuthModelLive, TenBalanceEventsDuringARefreshMakeTwoRequests)
{
    plantSession(s("a@example.com"));
    // The ten events come without a turn of the event loop between them. The first starts a
    // request and the other nine share one follow-up, which makes two.
    for (int i = 0; i < 10; ++i) BalanceEvents::changed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return meRequests() == 2; }));
    // Nothing further follows.
    QSignalSpy me(model.get(), &AuthModel::meChanged);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(meRequests(), 2);
}

TEST_F(AuthModelLive, DestroyingTheModelAbortsARefreshTheServiceHasNotAnswered)
{
    // A service that takes the request and never answers.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    bool asked = false;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = silent.nextPendingConnection();
        // Set when the request's bytes arrive, not on connecting, so the refresh is known to be
        // waiting for its answer.
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { asked = true; });
    });
    // The model goes before the session it refers to is replaced. The new pair talks to the silent
    // server on whatever free port it was given.
    model.reset();
    session = std::make_unique<AuthSession>(
        APIClient(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort())), QStringLiteral("1.0.0")));
    model = std::make_unique<AuthModel>(*session, opener, &activation);
    plantSession(s("a@example.com"));

    BalanceEvents::changed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }));
    const QList<AppTask> running = model->runningWork();
    // With an empty list the loop below would pass without having checked anything.
    ASSERT_FALSE(running.isEmpty());
    model.reset();
    // The server sends no answer, so these tasks end because the model was destroyed and not
    // because a reply came.
    for (const AppTask& task : running) ASSERT_TRUE(QTest::qWaitFor([&] { return task.isFinished(); }));
    // Nothing of the refresh reaches the session after this.
    session.reset();
    QCoreApplication::processEvents();
}

TEST_F(AuthModelLive, RefreshMeOutcomes)
{
    // The last four fields are expectations. An empty `error` stands for no message, which is why
    // the comparison below turns a missing message into an empty string.
    struct Case {
        const char* name;
        bool signedIn;
        QJsonObject fault; // on GET /v1/me; empty: none
        bool haveRecord;
        const char* error; // empty: none
        bool updateWall;
        bool signedInAfter;
    };
    const QJsonObject serverFault{{"method", "GET"}, {"path", "/v1/me"}, {"status", 500}, {"body", "{}"}};
    const QJsonObject updateFault{{"method", "GET"},
                                  {"path", "/v1/me"},
                                  {"status", 426},
                                  {"body", QJsonObject{{"error", "update_required"},
                                                       {"message", "Update Kavri."},
                                                       {"min_version", "9.0.0"},
                                                       {"update_url", "https://kavri.example/download"}}}};
    // The fault is served more than once so that a repeated request meets it too; otherwise a
    // second try could succeed and hide the outcome under test.
    QJsonObject refused{{"method", "GET"}, {"path", "/v1/me"}, {"status", 401}, {"body", "{}"}, {"times", 2}};
    QJsonObject dropped{{"method", "GET"}, {"path", "/v1/me"}, {"drop", true}, {"times", 3}};
    // A 200 that is not the record: whole by its length, or without one, when
    // it may have been cut.
    const auto answered = [](const char* body, QJsonObject framing = {}) {
        // Adds the common fields to whatever framing was passed: {{"chunked", true}} becomes a
        // chunked 200 with the given body, served twice.
        framing.insert("method", "GET");
        framing.insert("path", "/v1/me");
        framing.insert("status", 200);
        framing.insert("body", body);
        framing.insert("times", 2);
        return framing;
    };
    const char* const unreadable = "Kavri got an answer it couldn't read. Please try again.";
    const char* const unreachable = "Can't reach Kavri. Check your internet connection and try again.";
    // The same <html> body is worded in two ways: with a known length it is unreadable, while
    // chunked or ended by closing it counts as a lost connection. A refusal and a required update
    // have no message, because the sign-out or the update wall takes its place; the update leaves
    // the account signed in.
    const Case cases[] = {
        {"signedOut", false, {}, false, "", false, false},
        {"ok", true, {}, true, "", false, true},
        {"server", true, serverFault, false, "Something broke on our side. Please try again in a moment.", false, true},
        {"update", true, updateFault, false, "", true, true},
        {"refused", true, refused, false, "", false, false},
        {"dropped", true, dropped, false, unreachable, false, true},
        {"whole, <html>", true, answered("<html>"), false, unreadable, false, true},
        {"whole, empty", true, answered(""), false, unreadable, false, true},
        {"<html>, close-delimited", true, answered("<html>", {{"framing", "close"}}), false, unreachable, false, true},
        {"<html>, chunked", true, answered("<html>", {{"chunked", true}}), false, unreachable, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults, request log, session and model are all renewed, so a message or an update wall
        // from one case cannot satisfy the next.
        service->reset();
        session->signOut();
        model = std::make_unique<AuthModel>(*session, opener, &activation);
        if (c.signedIn) {
            plantSession(s("a@example.com"));
            model->syncIdentity();
        }
        if (!c.fault.isEmpty()) addFault(service, c.fault);
        await(model->refreshMe());
        EXPECT_EQ(model->me().has_value(), c.haveRecord);
        EXPECT_EQ(model->errorMessage().value_or(QString()), s(c.error));
        EXPECT_EQ(model->updateRequired().has_value(), c.updateWall);
        EXPECT_EQ(model->isSignedIn(), c.signedInAfter);
        EXPECT_EQ(session->isSignedIn(), c.signedInAfter);
        // Signed out, the refresh must end without asking the service, not merely without a
        // message.
        if (!c.signedIn) {
            EXPECT_EQ(meRequests(), 0);
        }
        if (c.updateWall) {
            EXPECT_EQ(model->updateRequired()->minVersion, s("9.0.0"));
        }
    }
}

TEST_F(AuthModelLive, ARefusedRefreshDuringTheAccountRefreshTakesTheAccountAway)
{
    plantSession(s("a@example.com"));
    model->syncIdentity();
    await(model->refreshMe());
    ASSERT_TRUE(model->me().has_value());
    // The ID token has expired and the service no longer takes the refresh token.
    for (const char* what : {"tokens/revoke", "tokens/expire"})
        service->admin(s("POST"), s(what), QJsonObject{{"email", "a@example.com"}});
    QSignalSpy signedIn(model.get(), &AuthModel::isSignedInChanged);
    await(model->refreshMe());
    EXPECT_FALSE(model->isSignedIn());
    // Going signed out is reported once, although the refusal clears identity, record and stored
    // secrets together.
    EXPECT_EQ(signedIn.count(), 1);
    EXPECT_EQ(model->email(), std::nullopt);
    EXPECT_EQ(model->me(), std::nullopt) << "the old balance goes with the account";
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(secrets->items.empty());
}

TEST_F(AuthModelLive, AnEqualRecordRedrawsNothingAndAMissingEmailKeepsTheOldOne)
{
    plantSession(s("a@example.com"));
    await(model->refreshMe());
    // The spies are set up after the first refresh, so they count only what the next two change.
    QSignalSpy me(model.get(), &AuthModel::meChanged);
    QSignalSpy email(model.get(), &AuthModel::emailChanged);
    await(model->refreshMe());
    EXPECT_EQ(me.count(), 0);
    // This record has a new balance but no email. It therefore raises meChanged once, while the
    // address known from the sign-in stays and emailChanged is silent.
    addFault(service, {{"method", "GET"},
                       {"path", "/v1/me"},
                       {"status", 200},
                       {"body", QJsonObject{{"user_id", "u1"}, {"balance_minutes", 5}, {"held_minutes", 0}}}});
    await(model->refreshMe());
    EXPECT_EQ(me.count(), 1);
    EXPECT_EQ(email.count(), 0);
    EXPECT_EQ(model->email(), s("a@example.com"));
}

TEST_F(AuthModelLive, ABrowserSignInTakesItsCallbackOnceAndIgnoresItAfter)
{
    await(model->openSignInInBrowser());
    ASSERT_EQ(opener.opened.size(), 1u);
    // The attempt stays open while the user is in the browser, but the model does not count as
    // working during that time.
    EXPECT_FALSE(model->isWorking());
    const QUrl callback = browse(opener.opened[0], s("b@example.com"));
    ASSERT_TRUE(model->handleCallback(callback));
    waitForCallback();
    EXPECT_TRUE(model->isSignedIn());
    EXPECT_EQ(model->email(), s("b@example.com"));
    ASSERT_TRUE(model->me().has_value());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(model->isWorking());

    testing::internal::CaptureStderr();
    // The first use consumed the attempt, so the same link is now turned down at once. The logged
    // line names the route without the code and state from its query.
    EXPECT_FALSE(model->handleCallback(callback));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "kavri: ignoring kavri://auth/callback — no handler for this link\n");
}

TEST_F(AuthModelLive, CallbacksThatAreNotTakenChangeNothing)
{
    // Three ways not to match: the right route with no sign-in attempt open, another kavri route,
    // and the right path under a web address.
    const char* const links[] = {"kavri://auth/callback?code=x&state=y", "kavri://open/project?id=1",
                                 "https://example.com/auth/callback"};
    for (const char* link : links) {
        QSignalSpy working(model.get(), &AuthModel::isWorkingChanged);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(model->handleCallback(QUrl(QString::fromUtf8(link))));
        const std::string line = testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(line.rfind("kavri: ignoring ", 0), 0u) << line;
        EXPECT_NE(line.find(" — no handler for this link\n"), std::string::npos);
        EXPECT_EQ(line.find('?'), std::string::npos) << "the query stays out of the line";
        QCoreApplication::processEvents();
        EXPECT_EQ(working.count(), 0);
    }
}

TEST_F(AuthModelLive, ACallbackForAnotherAttemptEndsWithTheWordingAndStoresNothing)
{
    await(model->openSignInInBrowser());
    QUrl callback = browse(opener.opened[0], s("b@example.com"));
    // Only the state is exchanged; the code stays the one the service issued, so the refusal can
    // come from nothing but the state. The old item is removed first because addQueryItem appends
    // and would leave two.
    QUrlQuery q(callback);
    q.removeAllQueryItems(QStringLiteral("state"));
    q.addQueryItem(QStringLiteral("state"), QStringLiteral("someone-else"));
    callback.setQuery(q);
    // The link is taken because an attempt is open. The mismatch is found later, in the callback
    // task, and reported through errorMessage.
    ASSERT_TRUE(model->handleCallback(callback));
    waitForCallback();
    EXPECT_EQ(model->errorMessage(), s("We couldn't verify that sign-in. Please try again."));
    EXPECT_FALSE(model->isSignedIn());
    EXPECT_TRUE(secrets->items.empty());
    EXPECT_FALSE(model->isWorking());
}

TEST_F(AuthModelLive, NoBrowserForTheSignInPageIsWordedAndLogged)
{
    // The opener now turns pages down. The user gets a plain sentence, while the log keeps the
    // internal error with its reason.
    opener.accepts = false;
    testing::internal::CaptureStderr();
    await(model->openSignInInBrowser());
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(model->errorMessage(), s("Kavri couldn't open the sign-in page in your browser. Try again."));
    EXPECT_NE(line.find("kavri: website sign-in failed: AuthFlowError.tokenExchange(\"No browser would open the "
                        "sign-in page.\")"),
              std::string::npos)
        << line;
    EXPECT_FALSE(model->isWorking());
}

TEST_F(AuthModelLive, MinutesAndFeedbackFailures)
{
    // A null `path` means no fault at all. Otherwise its text is a mere marker, and the loop below
    // fills in the route of the call under test.
    struct Case {
        const char* name;
        const char* path;
        QJsonObject fault;
        const char* minutes;  // the answer of requestMoreMinutes, empty: none
        const char* feedback; // the answer of sendFeedback
        bool signsOut;
        bool logs; // feedback refused as not found is not logged
    };
    const auto fault = [](const char* path, int status, QJsonObject body) {
        return QJsonObject{{"method", "POST"}, {"path", path}, {"status", status}, {"body", body}, {"times", 2}};
    };
    const auto answered = [](const char* body, const char* coding = nullptr) {
        QJsonObject f{{"method", "POST"}, {"path", ""}, {"status", 200}, {"body", body}, {"times", 2}};
        if (coding) f.insert(QStringLiteral("coding"), QLatin1String(coding));
        return f;
    };
    // One status can read differently in the two calls: a 404 is a general failure for the request
    // page but means "too quickly" for feedback. A refusal and a required update give no sentence
    // in either, since the sign-out or the update wall speaks for them.
    const Case cases[] = {
        {"ok", nullptr, {}, "", "", false, false},
        {"notFound", "", fault("", 404, {{"error", "not_found"}, {"message", "x"}}),
         "Could not open the request page. Something went wrong. Try again.",
         "You're sending feedback too quickly. Please wait a few minutes and try again.", false, false},
        {"server", "", fault("", 500, {{"error", "boom"}}),
         "Could not open the request page. Something went wrong on our side. Try again in a moment.",
         "Could not send your feedback. Something went wrong on our side. Try again in a moment.", false, true},
        {"refused", "", fault("", 401, {{"error", "unauthorized"}, {"message", "no"}}), "", "", true, false},
        {"notConfirmed", "", fault("", 403, {{"error", "user_not_confirmed"}, {"message", "no"}}), "", "", true, false},
        {"update", "", fault("", 426, {{"error", "update_required"}, {"message", "Update."}, {"min_version", "9"}}), "",
         "", false, false},
        // Whole answers that are no record: the request page needs one,
        // feedback reads none.
        {"empty 200", "", answered(""),
         "Could not open the request page. Something went wrong on our side. Try again in a moment.", "", false, false},
        {"200 not JSON", "", answered("<html>"),
         "Could not open the request page. Something went wrong on our side. Try again in a moment.", "", false, false},
        {"200 coded gzip", "", answered("<html>", "gzip"),
         "Could not open the request page. Something went wrong on our side. Try again in a moment.", "", false, false},
    };
    for (const Case& c : cases) {
        // Runs each case once through requestMoreMinutes and once through sendFeedback, with the
        // session and the model renewed in between.
        for (const bool feedback : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (feedback ? " feedback" : " minutes"));
            service->reset();
            session->signOut();
            model = std::make_unique<AuthModel>(*session, opener, &activation);
            plantSession(s("a@example.com"));
            model->syncIdentity();
            if (c.path) {
                // A copy, because the case is const and its fault is used for both routes.
                QJsonObject f = c.fault;
                f[QStringLiteral("path")] =
                    feedback ? QStringLiteral("/v1/feedback") : QStringLiteral("/v1/credit/link");
                addFault(service, f);
            }
            testing::internal::CaptureStderr();
            std::optional<QString> answer;
            if (feedback) {
                const FeedbackAnswer sent = await(model->sendFeedback(s("bug"), s("It broke."), s("v1 · 2 projects")));
                // Only feedback the service took is thanked for; a sign-out or
                // an update wall takes the sheet away instead.
                using O = FeedbackAnswer::Outcome;
                // A sentence in the table means refused, and a sign-out or an update means taken
                // over. What remains was sent: "200 not JSON" has no feedback sentence, so it
                // counts as sent even though its body is no record.
                const O expected = *c.feedback                                    ? O::refused
                                   : c.signsOut || QByteArray(c.name) == "update" ? O::takenOver
                                                                                  : O::sent;
                EXPECT_EQ(sent.outcome, expected);
                if (sent.outcome == O::refused) answer = sent.sentence;
            } else {
                answer = await(model->requestMoreMinutes());
            }
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(answer.value_or(QString()), s(feedback ? c.feedback : c.minutes));
            EXPECT_EQ(model->isSignedIn(), !c.signsOut);
            // A request page that did not open is logged, whatever the answer.
            const bool logs = c.logs || (!feedback && *c.minutes);
            // For "empty 200" `c.logs` is false but the minutes sentence is set, so the request
            // for minutes must log and the feedback must stay silent. For "notFound" it is the
            // same.
            EXPECT_EQ(!err.empty(), logs) << err;
            if (logs) {
                EXPECT_EQ(err.rfind(feedback ? "kavri: feedback failed: " : "kavri: credit link failed: ", 0), 0u);
            }
            if (QByteArray(c.name) == "update") {
                EXPECT_TRUE(model->updateRequired().has_value());
            }
        }
    }
}

// A request for minutes or a feedback sent for A and refused after A went:
// the account signed in by then is neither used nor signed out.
TEST_F(AuthModelLive, ARefusalThatArrivesAfterTheAccountWentSignsNobodyOut)
{
    // A row says whether A signs out explicitly and who, if anyone, signs in next; with no
    // sign-out the next session simply replaces A's.
    for (const auto& r : kavri::test::kAccountChanges) {
        for (const bool feedback : {false, true}) {
            SCOPED_TRACE(std::string(r.what) + (feedback ? ", feedback" : ", minutes"));
            service->reset();
            plantSession(s("a@example.com"));
            model->syncIdentity();
            const QString path = feedback ? s("/v1/feedback") : s("/v1/credit/link");
            // The delay holds the refusal back long enough for the account to change while the
            // request is on its way.
            addFault(service, {{"method", "POST"},
                               {"path", path},
                               {"delay_ms", 300},
                               {"status", 401},
                               {"body", QJsonObject{{"error", "unauthorized"}, {"message", "no"}}}});
            const auto accountGoes = [&] {
                if (r.signOut) model->signOut();
                if (r.next) {
                    plantSession(s(r.next));
                    model->syncIdentity();
                }
            };
            // The request leaves with A's token; its answer comes late.
            if (feedback) {
                // The call is not awaited yet. It runs up to its first wait, so the request
                // belongs to A before accountGoes() changes the session.
                auto sending = model->sendFeedback(s("bug"), s("It broke."), s("v1"));
                accountGoes();
                // Taken over means neither thanks nor an error: the person who sent the feedback
                // is no longer the one signed in.
                EXPECT_EQ(await(std::move(sending)).outcome, FeedbackAnswer::Outcome::takenOver);
            } else {
                auto asking = model->requestMoreMinutes();
                accountGoes();
                EXPECT_EQ(await(std::move(asking)), std::nullopt);
            }
            EXPECT_EQ(model->isSignedIn(), r.next != nullptr);
            EXPECT_EQ(session->isSignedIn(), r.next != nullptr);
            EXPECT_EQ(model->email(), r.next ? std::optional(s(r.next)) : std::nullopt);
            // A refusal may normally lead to a token refresh and a second try. Here either would
            // act with the next account's session, so one request and no refresh are expected.
            EXPECT_EQ(logged(service, s("POST"), path).size(), 1) << "not repeated";
            EXPECT_TRUE(logged(service, s("POST"), s("/v1/auth/refresh")).isEmpty());
            EXPECT_TRUE(opener.opened.empty());
            // The model is kept from one round to the next, so the account is removed by hand
            // before the next round plants A again.
            model->signOut();
        }
    }
}

// Every way the account model asks for the account record, and the sign-in
// claim, refused for A after A went (the same user signing in again
// included): the session there now stays signed in with its keychain item,
// and nothing is said.
TEST_F(AuthModelLive, ARefusalOfAnAccountRecordOrSignInForAnAccountThatWentLeavesThePresentSessionAlone)
{
    // The ways in which a request can be started. They differ in who holds the task: `refresh`
    // hands it to the test, while the others leave it running inside the model.
    enum class Path { refresh, balance, appReturns, startUp, callbackRefresh, claim };
    const struct {
        const char* name;
        Path path;
    } paths[] = {
        {"the refresh of the account record", Path::refresh},
        {"the balance refresh", Path::balance},
        {"the refresh when the app comes back", Path::appReturns},
        {"the refresh at start-up", Path::startUp},
        {"the refresh after a sign-in callback", Path::callbackRefresh},
        {"the claim of a sign-in callback", Path::claim},
    };
    // A request that has left with A's token and waits for its answer.
    const auto leftFor = [](const char* path) {
        // Looks for a running reply among the children of the shared network access object. The
        // paths that run inside the model hand out no task, so this is how the test knows that the
        // request is out before it changes the account.
        return QTest::qWaitFor([path] {
            const auto replies = networkAccess().findChildren<QNetworkReply*>();
            return std::any_of(replies.begin(), replies.end(), [path](const QNetworkReply* r) {
                return r->isRunning() && r->url().path() == QLatin1String(path);
            });
        });
    };
    for (const auto& p : paths) {
        for (const auto& r : kavri::test::kAccountChanges) {
            SCOPED_TRACE(std::string(p.name) + ", " + r.what);
            service->reset();
            session->signOut();
            model = std::make_unique<AuthModel>(*session, opener, &activation);
            plantSession(s("a@example.com"));
            model->syncIdentity();
            const char* refused = p.path == Path::claim ? "/v1/auth/claim" : "/v1/me";
            // For `claim` the sign-in request itself is refused, and for the other paths the
            // account record. The service holds the answer back for 400 ms, which leaves time to
            // change the account.
            const QJsonObject refusal{{"method", p.path == Path::claim ? "POST" : "GET"},
                                      {"path", refused},
                                      {"delay_ms", 400},
                                      {"status", 401},
                                      {"body", QJsonObject{{"error", "unauthorized"}, {"message", "no"}}}};
            std::optional<QCoro::Task<void>> direct;
            switch (p.path) {
            case Path::refresh:
                addFault(service, refusal);
                direct = model->refreshMe();
                break;
            case Path::balance:
                addFault(service, refusal);
                BalanceEvents::changed();
                break;
            case Path::appReturns:
                // Asking for minutes first makes the model wait for the user's return; without
                // that wait, becoming active asks for nothing.
                ASSERT_EQ(await(model->requestMoreMinutes()), std::nullopt);
                addFault(service, refusal);
                Q_EMIT activation.becameActive();
                break;
            case Path::startUp:
                // A's session as the keychain holds it, read at start-up.
                model.reset();
                session = std::make_unique<AuthSession>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
                model = std::make_unique<AuthModel>(*session, opener, &activation);
                addFault(service, refusal);
                // restore() ends before the record has arrived, so the refused request is still
                // open after this await.
                await(model->restore());
                break;
            case Path::callbackRefresh:
            case Path::claim: {
                // Both callback paths take the same steps. They part only in which request the
                // fault hits: the claim, or the account record asked for once the claim has
                // succeeded.
                await(model->openSignInInBrowser());
                ASSERT_FALSE(opener.opened.empty());
                const QUrl callback = browse(opener.opened.back(), s("a@example.com"));
                addFault(service, refusal);
                ASSERT_TRUE(model->handleCallback(callback));
                break;
            }
            }
            ASSERT_TRUE(leftFor(refused));
            if (r.signOut) model->signOut();
            if (r.next) {
                plantSession(s(r.next));
                model->syncIdentity();
            }
            // Read after the account has changed, so it is the present session's token, or none
            // when nobody followed A. The late refusal must leave it as it is.
            const std::optional<QString> refreshToken = session->refreshTokenValue();
            // The optional is filled for the direct refresh alone. The work of the other paths is
            // waited for through runningWork() on the next line.
            if (direct) await(std::move(*direct));
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->runningWork().isEmpty(); }));
            ASSERT_EQ(logged(service, p.path == Path::claim ? s("POST") : s("GET"), s(refused)).size(), 1)
                << "answered late, as asked";

            EXPECT_EQ(model->isSignedIn(), r.next != nullptr);
            EXPECT_EQ(session->isSignedIn(), r.next != nullptr);
            EXPECT_EQ(model->email(), r.next ? std::optional(s(r.next)) : std::nullopt);
            EXPECT_EQ(model->errorMessage(), std::nullopt);
            EXPECT_EQ(session->refreshTokenValue(), refreshToken) << "the present session untouched";
            const auto stored = secrets->items.find(Keychain::sessionAccount);
            // The item must be there exactly when somebody is signed in: a late refusal must not
            // delete the next account's, and a plain sign-out must not leave A's behind.
            EXPECT_EQ(stored != secrets->items.end(), r.next != nullptr) << "its keychain item kept";
            if (r.next && stored != secrets->items.end()) {
                EXPECT_EQ(StoredSession::decode(stored->second)->refreshToken, refreshToken);
            }
            EXPECT_TRUE(logged(service, s("POST"), s("/v1/auth/refresh")).isEmpty());
            // The opener lives through all rounds, so its list is emptied to keep a sign-in page
            // from an earlier round from being used in a later one.
            opener.opened.clear();
        }
    }
}

// The request page of A, answered after A went, is not opened for whoever
// is signed in by then.
TEST_F(AuthModelLive, ARequestPageThatArrivesAfterTheAccountWentIsNotOpened)
{
    for (const auto& r : kavri::test::kAccountChanges) {
        SCOPED_TRACE(r.what);
        service->reset();
        plantSession(s("a@example.com"));
        model->syncIdentity();
        // The fault sets no status, only a delay, so the answer is the usual one and merely comes
        // late. It is dropped because the account changed, not because the request failed.
        addFault(service, {{"method", "POST"}, {"path", s("/v1/credit/link")}, {"delay_ms", 300}});
        auto asking = model->requestMoreMinutes();
        if (r.signOut) model->signOut();
        if (r.next) {
            plantSession(s(r.next));
            model->syncIdentity();
        }
        // No sentence is returned either, since a failure message about A's request would appear
        // to the next account.
        EXPECT_EQ(await(std::move(asking)), std::nullopt);
        ASSERT_EQ(logged(service, s("POST"), s("/v1/credit/link")).size(), 1) << "answered late, as asked";
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(model->email(), r.next ? std::optional(s(r.next)) : std::nullopt);
        model->signOut();
    }
}

TEST_F(AuthModelLive, TwoRequestsForMinutesWaitForOneReturn)
{
    plantSession(s("a@example.com"));
    EXPECT_EQ(await(model->requestMoreMinutes()), std::nullopt);
    EXPECT_EQ(await(model->requestMoreMinutes()), std::nullopt);
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_TRUE(model->isWaitingForReturn());
    // The later counts are taken relative to this one, so requests made earlier in the test do not
    // matter.
    const int before = meRequests();
    Q_EMIT activation.becameActive();
    // The first activation ends the wait and starts the refresh. The second finds no wait, so the
    // total grows by one although two pages were opened.
    Q_EMIT activation.becameActive();
    EXPECT_FALSE(model->isWaitingForReturn());
    ASSERT_TRUE(QTest::qWaitFor([&] { return meRequests() == before + 1; }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(meRequests(), before + 1);
}

TEST_F(AuthModelLive, NoBrowserForTheRequestPageIsAnswered)
{
    plantSession(s("a@example.com"));
    opener.accepts = false;
    EXPECT_EQ(await(model->requestMoreMinutes()), s("No browser would open the request page."));
    // No page was opened, so there is no return to wait for and a later activation need not
    // refresh anything.
    EXPECT_FALSE(model->isWaitingForReturn());
}

TEST_F(AuthModelLive, ARecordThatArrivesAfterTheAccountWentShowsNothingOfIt)
{
    const struct {
        const char* what;
        const char* next; // who signs in before the answer; none
    } rows[] = {{"signed out", nullptr}, {"another account signed in", "b@example.com"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        plantSession(s("a@example.com"));
        model->syncIdentity();
        // Only delayed, not refused: A's record arrives intact, and the model has to drop it
        // because of whom it belongs to.
        addFault(service, {{"method", "GET"}, {"path", "/v1/me"}, {"delay_ms", 300}});
        // The request leaves with A's token; its answer comes late.
        auto refreshing = model->refreshMe();
        model->signOut();
        if (r.next) {
            plantSession(s(r.next));
            model->syncIdentity();
        }
        await(std::move(refreshing));
        EXPECT_EQ(model->isSignedIn(), r.next != nullptr);
        EXPECT_EQ(model->email(), r.next ? std::optional(s(r.next)) : std::nullopt);
        // Empty for the next account as well: A's balance must not show under B's address while
        // B's own record has not been asked for.
        EXPECT_EQ(model->me(), std::nullopt);
        model->signOut();
    }
}

TEST_F(AuthModelLive, SigningOutClearsTheAccountAndTheReturnWait)
{
    plantSession(s("a@example.com"));
    model->syncIdentity();
    await(model->refreshMe());
    await(model->requestMoreMinutes());
    // Makes sure that the wait was on, since otherwise finding it off after the sign-out would
    // prove nothing.
    ASSERT_TRUE(model->isWaitingForReturn());
    model->signOutIncludingWebSession();
    EXPECT_FALSE(model->isSignedIn());
    EXPECT_EQ(model->email(), std::nullopt);
    EXPECT_EQ(model->me(), std::nullopt);
    EXPECT_FALSE(model->isWaitingForReturn());
    EXPECT_TRUE(secrets->items.empty());
    // The first page is the one for requesting minutes, the second the website's sign-out page,
    // which ends the browser's session too.
    ASSERT_EQ(opener.opened.size(), 2u);
    EXPECT_TRUE(opener.opened.back().path().endsWith(QLatin1String("/logout")));
}

} // namespace
