/*
 * Exercises the signed-in session from sign-in through refresh, restore and sign-out, against a
 * local service and an in-memory secret store. The fixture hands the session a clock that tests
 * move by hand, so expiry needs no waiting. Many tests start a call, change or destroy the session
 * while that call is suspended, and await it only then; this order is what they are about. Results
 * are checked in three places: the session's own values, the service's request log and the raw
 * contents of the store. The last tests look at the stored record, token claims and the keychain
 * queue without the service.
 */
#include "cloud/auth_session.h"
#include "cloud/keychain.h"

#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace kavri::cloud;
using kavri::test::LocalService;

namespace {

// Secrets kept in a map; writes may be refused with an error number. While
// `hold` is set a job takes effect only when the test lets it end, and the
// application's events run in between, as with the desktop's secret service.
class FakeSecrets : public SecretBackend {
public:
    std::map<QString, QByteArray> items;
    // Zero accepts writes. Another number is handed to the writer's callback as the error, and the
    // item is not stored.
    int refuseWith = 0;
    int writes = 0;
    bool hold = false;
    // Jobs held back, oldest first; the front one is what the keychain is waiting for.
    std::deque<std::function<void()>> running;

    void read(const QString& a, std::function<void(std::optional<QByteArray>)> done) override
    {
        // The captures are copies because a held job runs after the reference parameters of this
        // call may be gone. The lookup, too, happens when the job ends, so it sees the items of
        // that moment.
        end([this, a, done] {
            auto it = items.find(a);
            done(it == items.end() ? std::nullopt : std::optional<QByteArray>(it->second));
        });
    }
    void write(const QString& a, const QByteArray& d, std::function<void(int)> done) override
    {
        end([this, a, d, done] {
            ++writes;
            if (!refuseWith) items[a] = d;
            done(refuseWith);
        });
    }
    void remove(const QString& a, std::function<void()> done) override
    {
        end([this, a, done] {
            items.erase(a);
            done();
        });
    }
    // Lets the job that runs now end; the next one starts (and waits) then.
    void endOne()
    {
        ASSERT_FALSE(running.empty());
        // Taken off the queue before it runs, since its callback can start the next keychain job,
        // which end() then appends to this same queue.
        auto job = std::move(running.front());
        running.pop_front();
        job();
    }
    // Also runs the jobs that ended ones add, so the keychain's whole backlog drains, not just
    // what was held at the start.
    void endAll()
    {
        while (!running.empty()) endOne();
    }

private:
    void end(std::function<void()> job)
    {
        // The flag is looked at when a job arrives. Clearing it later does not release jobs
        // already held, so tests call endAll() first.
        if (hold)
            running.push_back(std::move(job));
        else
            job();
    }
};

// Builds three parts joined by dots, of which only the middle one varies: the payload as base64url
// without padding, the form claims are read from.
QByteArray fakeToken(const QJsonObject& payload)
{
    return "e30."
           + QJsonDocument(payload)
                 .toJson(QJsonDocument::Compact)
                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
           + ".c2ln";
}

class AuthSessionLive : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        secrets = std::make_shared<FakeSecrets>();
        // The keychain and the fixture use the same store object, so a test can plant, hold or
        // inspect items behind the session's back.
        Keychain::setBackendForTesting(secrets);
        session = std::make_unique<AuthSession>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")),
                                                [this] { return clock; });
    }
    void TearDown() override { Keychain::setBackendForTesting(nullptr); }

    // Gets real tokens from the service's admin route and decodes them as the client decodes an
    // answer. The default address is the one the revoke and expire requests below name.
    TokenResponse mint(const QString& email = QStringLiteral("a@example.com"))
    {
        const QJsonObject o =
            service->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"), QJsonObject{{"email", email}})
                .json()
                .toObject();
        return answerDecoder.fromJson<TokenResponse>(o);
    }
    // Counts requests that reached the service, whatever their answer, so a refresh that failed
    // counts too.
    int refreshCalls()
    {
        int n = 0;
        for (const auto& e : service->log())
            n += e[QStringLiteral("path")].toString() == QLatin1String("/v1/auth/refresh");
        return n;
    }
    // Looks straight into the store, past the keychain's queue and its memory copy: what it finds
    // has really been written.
    std::optional<StoredSession> stored() const
    {
        auto it = secrets->items.find(Keychain::sessionAccount);
        return it == secrets->items.end() ? std::nullopt : StoredSession::decode(it->second);
    }

    std::shared_ptr<FakeSecrets> secrets;
    std::unique_ptr<AuthSession> session;
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
};

// Runs the task to its end and hands back the APIError it threw, or nothing on success. The task's
// value is discarded, and other exceptions pass through to fail the test.
template <typename T>
std::optional<APIError> sessionFailureOf(QCoro::Task<T>&& task)
{
    try {
        kavri::test::await(std::move(task));
    } catch (const APIError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

TEST_F(AuthSessionLive, RefreshesWhenTheTokenExpiresWithin120Seconds)
{
    const TokenResponse minted = mint();
    session->applySignIn(minted, QStringLiteral("a@example.com"));
    const QString first = *session->currentIdToken();
    const QDateTime expiry = *session->expiresAt();
    EXPECT_EQ(clock.secsTo(expiry), 3600 - 0) << "expires_in of the minted answer";

    // 121 seconds are left, one more than the margin, so the same token comes back without a
    // request.
    clock = expiry.addSecs(-121);
    EXPECT_EQ(kavri::test::await(session->idToken()), first);
    EXPECT_EQ(refreshCalls(), 0);

    // Exactly 120 seconds left already counts as expiring, so the limit itself belongs to the
    // refreshing side.
    clock = expiry.addSecs(-120);
    const QString second = kavri::test::await(session->idToken());
    EXPECT_EQ(refreshCalls(), 1);
    EXPECT_NE(session->refreshTokenValue(), minted.refreshToken);
    // The rotated refresh token is what the keychain now holds.
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->refreshToken, *session->refreshTokenValue());
    EXPECT_EQ(stored()->idToken, second);
}

TEST_F(AuthSessionLive, ConcurrentStaleCallersShareOneRefresh)
{
    session->applySignIn(mint(), std::nullopt);
    // The minted token lasts 3600 seconds, so 4000 seconds later it is stale for both callers.
    clock = clock.addSecs(4000);
    auto a = session->idToken();
    // Both calls start before either is awaited. Awaiting the first one here would give the second
    // a fresh token and prove nothing about sharing.
    auto b = session->idToken();
    const QString ta = kavri::test::await(std::move(a));
    const QString tb = kavri::test::await(std::move(b));
    EXPECT_EQ(ta, tb);
    EXPECT_EQ(refreshCalls(), 1);

    // A failed refresh reaches both, and the next call starts a new one.
    service->admin(QStringLiteral("POST"), QStringLiteral("faults"),
                   QJsonArray{QJsonObject{{"method", "POST"},
                                          {"path", "/v1/auth/refresh"},
                                          {"times", 1},
                                          {"status", 500},
                                          {"body", R"({"error":"internal","message":"down"})"}}});
    auto c = session->refresh();
    // The fault answers one request only. Had this call sent a request of its own, it would have
    // succeeded and the check for two failures would not hold.
    auto d = session->refresh();
    const auto fc = sessionFailureOf(std::move(c));
    const auto fd = sessionFailureOf(std::move(d));
    ASSERT_TRUE(fc && fd);
    EXPECT_EQ(*fc, APIError::server(500, QStringLiteral("internal"), QStringLiteral("down")));
    EXPECT_EQ(*fc, *fd);
    // A server error leaves the account signed in, unlike a refused refresh token, so the next
    // attempt can succeed.
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_FALSE(sessionFailureOf(session->refresh()));
    // One refresh for the stale pair, one that failed for both callers, and one that succeeded.
    EXPECT_EQ(refreshCalls(), 3);
}

TEST_F(AuthSessionLive, RejectedRefreshSignsOut)
{
    session->applySignIn(mint(), QStringLiteral("a@example.com"));
    ASSERT_TRUE(stored());
    service->admin(QStringLiteral("POST"), QStringLiteral("tokens/revoke"), QJsonObject{{"email", "a@example.com"}});
    const auto failure = sessionFailureOf(session->refresh());
    ASSERT_TRUE(failure);
    // An unauthorized answer to the refresh itself ends the session: the values in memory and the
    // stored record both go.
    EXPECT_EQ(failure->kind(), APIError::Kind::Unauthorized);
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_FALSE(stored());
    EXPECT_FALSE(session->sub());
}

TEST_F(AuthSessionLive, ALateRefreshChangesNothingAfterSignOutOrANewSignIn)
{
    session->applySignIn(mint(), QStringLiteral("a@example.com"));
    // The task starts at once and waits for its answer, so the sign-out on the next line overtakes
    // it.
    auto pending = session->refresh();
    session->signOut();
    EXPECT_EQ(sessionFailureOf(std::move(pending)), APIError::accountGone());
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_FALSE(stored());

    // B signs in while A's refresh is on its way.
    session->applySignIn(mint(), QStringLiteral("a@example.com"));
    auto late = session->refresh();
    const TokenResponse b = mint(QStringLiteral("b@example.com"));
    session->applySignIn(b, QStringLiteral("b@example.com"));
    EXPECT_TRUE(sessionFailureOf(std::move(late)));
    EXPECT_EQ(session->email(), QStringLiteral("b@example.com"));
    // A late answer that was still applied would put A's rotated token here, and in the store,
    // under B's name.
    EXPECT_EQ(session->refreshTokenValue(), b.refreshToken);
    EXPECT_EQ(stored()->refreshToken, *b.refreshToken);
}

// A call is made for the account signed in when it leaves. When its 401
// comes after that account went, the session now there is neither refreshed
// nor used for a repeat.
TEST_F(AuthSessionLive, AnUnauthorizedAnswerForAnAccountThatWentIsNotRepeatedAsTheNextOne)
{
    for (const auto& r : kavri::test::kAccountChanges) {
        SCOPED_TRACE(r.what);
        // Empties the log, so the paths collected below belong to this row alone.
        service->reset();
        session->applySignIn(mint(), QStringLiteral("a@example.com"));
        // The 300 ms delay keeps the 401 away long enough for the account to change first.
        kavri::test::addFault(service, {{"method", "GET"},
                                        {"path", "/v1/me"},
                                        {"delay_ms", 300},
                                        {"status", 401},
                                        {"body", R"({"error":"unauthorized","message":"Token expired"})"}});
        const APIClient client(QUrl(service->api()), QStringLiteral("1.0.0"), session.get());
        // The request leaves with A's token; its answer comes late.
        auto call = client.me();
        if (r.signOut) session->signOut();
        std::optional<TokenResponse> next;
        if (r.next) {
            next = mint(QString::fromLatin1(r.next));
            session->applySignIn(*next, QString::fromLatin1(r.next));
        }
        EXPECT_EQ(sessionFailureOf(std::move(call)), APIError::accountGone());
        QStringList paths;
        for (const auto& e : service->log()) paths << e[QStringLiteral("path")].toString();
        // One entry means the 401 led to no further request. Minting and adding the fault do not
        // show up in this log.
        EXPECT_EQ(paths, QStringList{QStringLiteral("/v1/me")}) << "no refresh, no repeat";
        EXPECT_EQ(session->isSignedIn(), next.has_value());
        if (next) {
            EXPECT_EQ(session->refreshTokenValue(), next->refreshToken);
            EXPECT_EQ(session->currentIdToken(), next->idToken);
        }
        session->signOut();
    }
}

// An owner may destroy its session while the session's own calls wait:
// what comes back afterwards touches nothing of it.
TEST_F(AuthSessionLive, CallsThatOutliveTheirSessionTouchNothingOfIt)
{
    const APIError signIn = APIError::accountGone();
    const auto newSession = [this] {
        return std::make_unique<AuthSession>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")),
                                             [this] { return clock; });
    };
    {
        SCOPED_TRACE("a token refresh, and a call waiting for it");
        session->applySignIn(mint(), QStringLiteral("a@example.com"));
        // Makes the token stale, so the call below cannot leave until the refresh brings a new
        // one.
        clock = clock.addSecs(4000);
        auto refreshing = session->refresh();
        const APIClient client(QUrl(service->api()), QStringLiteral("1.0.0"), session.get());
        auto call = client.me();
        // Both tasks are suspended here, and the client still holds a plain pointer to the
        // session. Neither may follow it once they resume.
        session.reset();
        EXPECT_EQ(sessionFailureOf(std::move(refreshing)), signIn);
        EXPECT_EQ(sessionFailureOf(std::move(call)), signIn);
        EXPECT_EQ(refreshCalls(), 1);
        // The waiting call ended without a token, so its request was never sent.
        EXPECT_TRUE(kavri::test::logged(service, QStringLiteral("GET"), QStringLiteral("/v1/me")).isEmpty());
    }
    {
        SCOPED_TRACE("the account record");
        session = newSession();
        session->applySignIn(mint(), QStringLiteral("a@example.com"));
        auto asking = session->me();
        session.reset();
        // The token was still good, so the request left before the session went. Its answer
        // belongs to the caller and arrives even though no session is there to note the address.
        EXPECT_EQ(kavri::test::await(std::move(asking)).email, QStringLiteral("a@example.com"));
    }
    {
        SCOPED_TRACE("a restore");
        session = newSession();
        session->applySignIn(mint(), QStringLiteral("a@example.com"));
        secrets->hold = true;
        auto restoring = session->restore();
        session.reset();
        // The read has to end after the session is destroyed but before the await, which would
        // otherwise wait for a held job.
        secrets->endAll();
        EXPECT_FALSE(kavri::test::await(std::move(restoring)));
    }
}

TEST_F(AuthSessionLive, ASignOutDuringAKeychainWriteIsNotUndoneByIt)
{
    // A save takes two keychain steps, deleting the old item and then writing the new one. With
    // endedBefore at 0 the sign-out falls into the first step, with 1 into the second.
    const struct {
        const char* when;
        int endedBefore;  // keychain steps of the sign-in's save done before the sign-out
        const char* next; // who signs in after; none
    } rows[] = {
        {"while the old item is deleted", 0, nullptr},
        {"while the session is written", 1, nullptr},
        {"and another account signs in", 1, "b@example.com"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.when);
        secrets->items.clear();
        secrets->hold = true;
        session->applySignIn(mint(), QStringLiteral("a@example.com"));
        for (int i = 0; i < r.endedBefore; ++i) secrets->endOne();
        ASSERT_EQ(secrets->running.size(), 1u) << "the save is on its way";
        session->signOut();
        std::optional<TokenResponse> b;
        if (r.next) {
            b = mint(QString::fromLatin1(r.next));
            session->applySignIn(*b, QString::fromLatin1(r.next));
        }
        // Finishes the first save's remaining steps and whatever was queued after it. The outcome
        // must be that of the last request: B's record, or none.
        secrets->endAll();
        ASSERT_TRUE(Keychain::isSettled());
        // Cleared only once the queue is empty; the restore below needs its read to end at once.
        secrets->hold = false;
        if (b) {
            ASSERT_TRUE(stored());
            EXPECT_EQ(stored()->refreshToken, *b->refreshToken);
        } else {
            EXPECT_FALSE(stored());
            // The next launch is signed out.
            AuthSession next(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
            EXPECT_FALSE(kavri::test::await(next.restore()));
            EXPECT_FALSE(next.isSignedIn());
        }
        session->signOut();
    }
}

TEST_F(AuthSessionLive, ExpiredIdTokenIsRefreshedOnceAndTheRequestRepeated)
{
    session->applySignIn(mint(), std::nullopt);
    // Only the service treats the token as expired. The session's clock has not moved, so it sends
    // the old token, and the 401 is what sets off the refresh.
    service->admin(QStringLiteral("POST"), QStringLiteral("tokens/expire"), QJsonObject{{"email", "a@example.com"}});
    const Me me = kavri::test::await(session->me());
    EXPECT_EQ(me.email, QStringLiteral("a@example.com"));
    EXPECT_EQ(refreshCalls(), 1);
    // The new address is kept and stored.
    EXPECT_EQ(session->email(), QStringLiteral("a@example.com"));
    EXPECT_EQ(stored()->email, QStringLiteral("a@example.com"));
}

TEST_F(AuthSessionLive, RestoreReadsTheStoredRecord)
{
    const QByteArray idToken = fakeToken({{"sub", "user/1"}});
    // The record has no sub of its own, so the value expected below comes from the token's claim.
    secrets->items[Keychain::sessionAccount] =
        R"({"refreshToken":"r","idToken":")" + idToken + R"(","expiresAt":794041200.5})";
    ASSERT_TRUE(kavri::test::await(session->restore()));
    EXPECT_EQ(session->sub(), QStringLiteral("user/1"));
    // The stored number counts seconds from the start of 2001 in UTC: 794041200 is 9190 days and 7
    // hours, and the .5 becomes 500 ms. That is two hours before the fixture's clock, yet the
    // restore succeeds.
    EXPECT_EQ(*session->expiresAt(), QDateTime(QDate(2026, 3, 1), QTime(7, 0, 0, 500), Qt::UTC));

    AuthSession other(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
    // With neither a refresh token nor an expiry, the record is turned down and the session stays
    // signed out, although an address is there.
    secrets->items[Keychain::sessionAccount] = R"({"idToken":"x","email":"a@example.com"})";
    EXPECT_FALSE(kavri::test::await(other.restore()));
    EXPECT_FALSE(other.isSignedIn());
}

TEST(StoredSessionRecord, CompactPropertyNamesEscapedSlashesReferenceSeconds)
{
    const StoredSession s{QStringLiteral("a@example.com"), QStringLiteral("x/y"), QStringLiteral("r/1"), std::nullopt,
                          ReferenceDate{QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC)}};
    // Keys come in alphabetical order, the missing idToken is left out rather than written as
    // null, and 00:01 on the reference day becomes 60.
    EXPECT_EQ(s.encode(), QByteArray(R"({"email":"a@example.com","expiresAt":60,"refreshToken":"r\/1","sub":"x\/y"})"));
    EXPECT_EQ(StoredSession::decode(s.encode()), s);
}

TEST(TokenClaims, ReadsOnlyStringClaimsOfWellFormedPayloads)
{
    // Rows that give nothing: no token, no dots, a numeric claim, a payload that is not base64,
    // and one that decodes to an array instead of an object.
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("onlyone"), std::nullopt},
        {QString::fromLatin1(fakeToken({{"sub", "s-1"}})), QStringLiteral("s-1")},
        {QString::fromLatin1(fakeToken({{"sub", 5}})), std::nullopt},
        {QStringLiteral("a.!!!.c"), std::nullopt},
        {QStringLiteral("a.") + QString::fromLatin1(QByteArray("[1]").toBase64()) + QStringLiteral(".c"), std::nullopt},
    };
    for (const auto& [token, expected] : cases) EXPECT_EQ(AuthSession::claim(QStringLiteral("sub"), token), expected);
}

TEST(KeychainStore, RefusedWritesKeepAMemoryCopyUntilAWriteIsAccepted)
{
    using kavri::test::await;
    auto secrets = std::make_shared<FakeSecrets>();
    Keychain::setBackendForTesting(secrets);
    secrets->refuseWith = 5;
    // A fixed line on standard error, whatever the log rules turn off.
    QLoggingCategory::setFilterRules(QStringLiteral("kavri.*=false"));
    ::testing::internal::CaptureStderr();
    Keychain::save("one", Keychain::sessionAccount);
    // Waits for the refused write, so that its message is out before the capture is read.
    await(Keychain::settled());
    const std::string said = ::testing::internal::GetCapturedStderr();
    QLoggingCategory::setFilterRules(QString());
    EXPECT_EQ(said, "keychain: write refused (error 5); using memory for this run\n");
    EXPECT_TRUE(secrets->items.empty());
    // The store is empty, so this value can only come from the memory copy kept after the refusal.
    EXPECT_EQ(await(Keychain::read(Keychain::sessionAccount)), QByteArray("one"));
    secrets->refuseWith = 0;
    Keychain::save("two", Keychain::sessionAccount);
    // The accepted write drops the memory copy; the next read is answered from the store.
    EXPECT_FALSE(Keychain::memoryCopy(Keychain::sessionAccount));
    EXPECT_EQ(await(Keychain::read(Keychain::sessionAccount)), QByteArray("two"));
    Keychain::remove(Keychain::sessionAccount);
    EXPECT_FALSE(await(Keychain::read(Keychain::sessionAccount)));
    Keychain::setBackendForTesting(nullptr);
}

TEST(KeychainStore, JobsRunOneAfterAnotherInTheOrderAsked)
{
    using kavri::test::await;
    auto secrets = std::make_shared<FakeSecrets>();
    Keychain::setBackendForTesting(secrets);
    secrets->hold = true;
    Keychain::save("one", Keychain::sessionAccount);
    auto reading = Keychain::read(Keychain::sessionAccount);
    Keychain::remove(Keychain::sessionAccount);
    // Three requests are queued, but the store has been given just the first step of the save. The
    // rest wait inside the keychain.
    EXPECT_EQ(secrets->running.size(), 1u) << "one job at a time";
    EXPECT_FALSE(Keychain::isSettled());
    secrets->endAll();
    EXPECT_TRUE(Keychain::isSettled());
    // The removal was asked for before the read had ended, yet the read still finds the value
    // because it keeps its place in the queue.
    EXPECT_EQ(await(std::move(reading)), QByteArray("one")) << "the read comes after the save";
    EXPECT_TRUE(secrets->items.empty()) << "the removal after both";
    Keychain::setBackendForTesting(nullptr);
}
