/*
 * Runs the API client against a local service and checks both sides of each exchange: what the
 * caller gets back, and what the service logged. A test usually mints a token, puts it in a
 * ScriptedTokens, plants faults through the admin interface, awaits a call and compares the
 * resulting APIError or record. The service is shared static state, so tests that make several
 * passes reset it in between. Log sizes matter as much as results, since they show whether a call
 * was repeated, or sent at all.
 */
#include "cloud/api_client.h"

#include "support/async_test.h"
#include "support/local_service_suite.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kavri::cloud;

namespace {

// Builds the form in which the service's log is expected to show a token: the prefix and the first
// 8 hex digits of its SHA-256, that is 4 bytes of the hash. Tests can so tell which token was sent
// without the log holding it.
QString logAuth(const QString& token)
{
    return QStringLiteral("token:")
           + QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
}

// Hands out a planted token; each refresh hands out the next from a script.
class ScriptedTokens : public TokenSupplier {
public:
    QString current;
    std::vector<QString> refreshes; // consumed in order
    // Counts attempts, including those that throw, because it is raised before the script is
    // looked at.
    int refreshCount = 0;

    // A copy: QCoro's co_return moves from an lvalue it is given.
    QCoro::Task<QString> idToken() override { co_return QString(current); }
    // With the script used up, the refresh throws and current keeps its old value. The exception
    // is stored in the task and comes out where the task is awaited.
    QCoro::Task<QString> refresh() override
    {
        ++refreshCount;
        if (refreshes.empty()) throw APIError::transport(QStringLiteral("refresh failed"));
        current = refreshes.front();
        refreshes.erase(refreshes.begin());
        co_return QString(current);
    }
};

// Awaits a call that is expected to fail and hands back its APIError for comparison; other
// exception types pass through. If the call succeeds, its result is dropped, the test is marked as
// failed, and a placeholder error is returned so that the caller's checks can still run.
template <typename T>
APIError failureOf(QCoro::Task<T>&& task)
{
    try {
        kavri::test::await(std::move(task));
    } catch (const APIError& e) {
        return e;
    }
    ADD_FAILURE() << "no failure";
    return APIError::transport(QStringLiteral("none"));
}

class APIClientLive : public kavri::test::LocalServiceSuite {
protected:
    // Admin requests such as this one stay out of the service's log: tests mint first and then
    // expect only the client's own calls there.
    static QString mintIdToken(const QString& email = QStringLiteral("a@example.com"))
    {
        return service
            ->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
                    QJsonObject{{QStringLiteral("email"), email}})
            .json()[QStringLiteral("id_token")]
            .toString();
    }
    // Plants one fault, sent as a list of one. Without an explicit count it is meant for a single
    // answer, so a test can plant different faults for the same path one after another. The object
    // is taken by value, so adding the default does not touch the caller's copy.
    static void fault(QJsonObject f)
    {
        if (!f.contains(QStringLiteral("times"))) f.insert(QStringLiteral("times"), 1);
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{f});
    }
    // The supplier is passed as a plain pointer and stays owned by the test. It may be null, which
    // gives a client that cannot make authorized calls.
    APIClient client(TokenSupplier* tokens) const
    {
        return APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens);
    }
};

} // namespace

TEST_F(APIClientLive, RequestsCarryVersionAcceptAndBareTokenButNoBodyHeadersWithoutBody)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    const APIClient c = client(&tokens);
    const Me me = kavri::test::await(c.me());
    EXPECT_EQ(me.email, QStringLiteral("a@example.com"));
    kavri::test::await(c.submitFeedback(FeedbackSubmission{"bug", "It broke", "projects list", "Debian"}));

    const auto log = service->log();
    ASSERT_EQ(log.size(), 2);
    for (const auto& entry : log) {
        // The version given to the client's constructor in client() has to arrive with both calls,
        // the GET and the POST.
        EXPECT_EQ(entry[QStringLiteral("client_version")].toString(), "1.0.0");
        EXPECT_EQ(entry[QStringLiteral("auth")].toString(), logAuth(tokens.current));
    }
    EXPECT_EQ(log[0][QStringLiteral("path")].toString(), "/v1/me");
    // me() has no body and so no content type, whereas the feedback call below sends JSON and
    // names it.
    EXPECT_TRUE(log[0][QStringLiteral("content_type")].toString().isEmpty());
    EXPECT_EQ(log[1][QStringLiteral("content_type")].toString(), "application/json");
    EXPECT_EQ(tokens.refreshCount, 0);
}

// Covers the four combinations of a base with or without a trailing slash and a path with or
// without a leading one. makeRequest only builds the request, so nothing is sent here.
TEST_F(APIClientLive, SlashesInBaseAndPathGiveTheSameAddress)
{
    const QString api = service->api();
    for (const QString& base : {api, api + QLatin1Char('/')}) {
        const APIClient c(QUrl(base), QStringLiteral("1.0.0"));
        for (const QString& path : {QStringLiteral("me"), QStringLiteral("/me")})
            EXPECT_EQ(c.makeRequest(APIClient::pathSegments(path), "GET", std::nullopt, std::nullopt).request.url(),
                      QUrl(api + "/me"));
    }
}

TEST_F(APIClientLive, UnauthorizedAnswerRefreshesOnceAndRepeatsOnce)
{
    ScriptedTokens tokens;
    tokens.current = QStringLiteral("stale");
    const QString fresh = mintIdToken();
    // The script holds exactly one token, so the refresh after the stale attempt succeeds and the
    // repeat is sent with the fresh token. That makes two log entries, the second carrying the new
    // hash.
    tokens.refreshes = {fresh};
    EXPECT_EQ(kavri::test::await(client(&tokens).me()).email, QStringLiteral("a@example.com"));
    EXPECT_EQ(tokens.refreshCount, 1);
    const auto log = service->log();
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1][QStringLiteral("auth")].toString(), logAuth(fresh));

    // A second unauthorized answer reaches the caller; no third attempt.
    service->reset();
    tokens.current = QStringLiteral("stale");
    // The refresh itself works here but yields another unusable token. The count of one refresh
    // and two requests shows that the repeat does not start the cycle again.
    tokens.refreshes = {QStringLiteral("still-stale")};
    tokens.refreshCount = 0;
    EXPECT_EQ(failureOf(client(&tokens).me()).kind(), APIError::Kind::Unauthorized);
    EXPECT_EQ(tokens.refreshCount, 1);
    EXPECT_EQ(service->log().size(), 2);

    // A failing refresh replaces the unauthorized error.
    service->reset();
    // The pass before took the last scripted token, so refresh() now throws. That transport error
    // is what the caller must see, not the unauthorized answer that led to it.
    tokens.current = QStringLiteral("stale");
    EXPECT_EQ(failureOf(client(&tokens).me()), APIError::transport(QStringLiteral("refresh failed")));
}

// The session goes (signed out, quit) while a call waits for its answer:
// an unauthorized answer then asks the gone session for no refresh.
TEST_F(APIClientLive, AnUnauthorizedAnswerAfterTheSessionWentRefreshesNothing)
{
    // Held by pointer so that the supplier can be destroyed while the call is still running.
    auto tokens = std::make_unique<ScriptedTokens>();
    tokens->current = QStringLiteral("stale");
    // A valid token is ready, so a refresh made by mistake would let the call succeed and
    // failureOf would report it.
    tokens->refreshes = {mintIdToken()};
    // A QCoro task starts running at once, so the stale token has been taken before the supplier
    // goes. The answer is handled only later, when failureOf awaits the call. The temporary client
    // also ends with this statement, so the task must not rely on it.
    auto call = client(tokens.get()).me();
    tokens.reset();
    EXPECT_EQ(failureOf(std::move(call)), APIError::accountGone());
    EXPECT_EQ(service->log().size(), 1);
}

// A missing supplier is reported as unauthorized before any request is made, hence the empty log.
TEST_F(APIClientLive, AuthorizedCallWithoutSupplierSendsNothing)
{
    EXPECT_EQ(failureOf(client(nullptr).me()), APIError::unauthorized(QStringLiteral("Sign in to continue.")));
    EXPECT_TRUE(service->log().isEmpty());
}

TEST_F(APIClientLive, ClaimCarriesNoAuthorizationAndIsNotRetried)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    // The supplier holds a valid token, so "none" in the log shows that the client left it out on
    // purpose and not for lack of one.
    const APIError e = failureOf(client(&tokens).claim(QStringLiteral("nope"), QString(43, QLatin1Char('a'))));
    EXPECT_EQ(e.kind(), APIError::Kind::BadRequest);
    const auto log = service->log();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0][QStringLiteral("auth")].toString(), "none");
    EXPECT_EQ(tokens.refreshCount, 0);
}

// Each planted fault is used up by the one me() call after it, so the steps must keep their order
// of fault, then call.
TEST_F(APIClientLive, ErrorAnswersOfTheService)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    const APIClient c = client(&tokens);

    EXPECT_EQ(failureOf(c.job(QStringLiteral("0000"))).kind(), APIError::Kind::NotFound);

    // The status alone does not decide the kind: this 404 with the code no_route stays a general
    // server error with its status, code and message, while the unknown job above gives NotFound.
    fault({{"method", "GET"},
           {"path", "/v1/me"},
           {"status", 404},
           {"body", R"({"error":"no_route","message":"No such route."})"}});
    EXPECT_EQ(failureOf(c.me()), APIError::server(404, QStringLiteral("no_route"), QStringLiteral("No such route.")));

    // The sentence is built from the numbers in the body, needed 4 and available 1, and not from
    // the service's message "m".
    fault({{"method", "GET"},
           {"path", "/v1/me"},
           {"status", 402},
           {"body", R"({"error":"insufficient_minutes","message":"m","needed":4,"available":1})"}});
    EXPECT_EQ(failureOf(c.me()).sentence(), "Not enough minutes: this job needs 4, you have 1.");

    fault({{"method", "GET"},
           {"path", "/v1/me"},
           {"status", 429},
           {"body", R"({"error":"too_many_jobs","message":"m","active_jobs":3,"max_jobs":3})"}});
    EXPECT_EQ(failureOf(c.me()).maxJobs(), 3);

    // Comes last because the setting stays in force: the client reports 1.0.0, which is below
    // 2.0.0, so later calls would be turned away as well.
    service->admin(QStringLiteral("POST"), QStringLiteral("settings"), QJsonObject{{"min_version", "2.0.0"}});
    const APIError update = failureOf(c.me());
    EXPECT_EQ(update.kind(), APIError::Kind::UpdateRequired);
    EXPECT_EQ(update.minVersion(), "2.0.0");
    EXPECT_TRUE(QUrl(update.updateURL()).isValid());
}

// An answer come whole by its length that is not the record does not
// decode, in any form: the service said it. Only one that may have been cut
// on the way (no length, or shorter than it) says the service was not
// reached, and is asked for again like any failed transfer.
TEST_F(APIClientLive, AWholeAnswerThatIsNotJSONDoesNotDecodeAndOnlyOneThatMayBeCutIsATransportFailure)
{
    // A correct record of 52 bytes. Rows that use it fail because of how it is delivered: a wrong
    // coding label, or a connection dropped after 20 bytes, which leaves it broken off.
    const QByteArray me = R"({"user_id":"u","balance_minutes":5,"held_minutes":1})";
    const auto decoding = APIError::Kind::Decoding;
    const auto transport = APIError::Kind::Transport;
    // The same body appears under different framings to show that framing picks the kind. "<html>"
    // with a length is known to be whole and gives Decoding; closed by the connection it might be
    // a fragment and gives Transport. The deeply nested body has balanced brackets, so it is the
    // 2000 levels that make it unreadable, not a missing end.
    const struct {
        const char* name;
        QJsonObject fault;
        APIError::Kind kind;
        const char* sentence; // its start
    } rows[] = {
        {"an empty 200", {{"body", ""}}, decoding, "Unexpected answer from Kavri: Me: the data is not valid JSON"},
        {"nested too deep",
         {{"body", QString(2000, QLatin1Char('[')) + QString(2000, QLatin1Char(']'))}},
         decoding,
         "Unexpected answer from Kavri: Me: the data is not valid JSON"},
        {"<html>", {{"body", "<html>"}}, decoding, "Unexpected answer from Kavri: Me: the data is not valid JSON"},
        {"OK", {{"body", "OK"}}, decoding, "Unexpected answer from Kavri: Me: the data is not valid JSON"},
        {"in a coding not asked for",
         {{"body", QString::fromLatin1(me)}, {"coding", "gzip"}},
         decoding,
         "Unexpected answer from Kavri: Me: the answer came coded as gzip"},
        {"<html>, close-delimited",
         {{"body", "<html>"}, {"framing", "close"}},
         transport,
         "Could not reach Kavri: Me: the answer arrived incomplete ("},
        {"OK, chunked",
         {{"body", "OK"}, {"chunked", true}},
         transport,
         "Could not reach Kavri: Me: the answer arrived"},
        {"cut, close-delimited",
         {{"body", QString::fromLatin1(me)}, {"framing", "close"}, {"drop_after_bytes", 20}},
         transport,
         "Could not reach Kavri: Me: the answer arrived incomplete ("},
        {"in a coding not asked for, close-delimited",
         {{"body", QString::fromLatin1(me)}, {"coding", "gzip"}, {"framing", "close"}},
         transport,
         "Could not reach Kavri: the answer came coded as gzip"},
        {"shorter than its length",
         {{"body", QString::fromLatin1(me)}, {"drop_after_bytes", 20}},
         transport,
         "Could not reach Kavri: "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears what the row before left behind, such as a second use of its fault that was never
        // needed. The token is minted after this, so that it belongs to the fresh state.
        service->reset();
        ScriptedTokens tokens;
        tokens.current = mintIdToken();
        // The row is const, so the fields common to all rows are added to a copy.
        QJsonObject f = r.fault;
        f.insert(QStringLiteral("method"), QStringLiteral("GET"));
        f.insert(QStringLiteral("path"), QStringLiteral("/v1/me"));
        f.insert(QStringLiteral("status"), 200);
        // Qt asks again once when a connection closes under a GET.
        f.insert(QStringLiteral("times"), 2);
        fault(f);
        const APIError e = failureOf(client(&tokens).me());
        EXPECT_EQ(e.kind(), r.kind);
        // Holds for the Decoding rows as well as for the Transport rows, so an answer that fails
        // to decode is not thereby an unusable one in this sense.
        EXPECT_FALSE(e.isUnusableAnswer());
        EXPECT_TRUE(e.sentence().startsWith(QLatin1String(r.sentence))) << e.sentence().toStdString();
    }
}

TEST_F(APIClientLive, DroppedConnectionIsTransportWithoutTheQuery)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    // Qt repeats a GET once when a reused connection closes: drop every try.
    fault({{"method", "GET"}, {"path", "/v1/me"}, {"drop", true}, {"times", 5}});
    const APIError e = failureOf(client(&tokens).me());
    EXPECT_EQ(e.kind(), APIError::Kind::Transport);
    EXPECT_TRUE(e.text().contains(QStringLiteral("/v1/me"))) << e.text().toStdString();

    // A signed address carries its signature in the query. The sentence shown for the failed
    // download must not repeat it, so the check looks for the parameter name.
    const QUrl signedUrl(service->storage() + QStringLiteral("/storage/jobs/x/missing.json?expires=1&sig=abcdef"));
    const APIError missing = failureOf(APIClient::download(signedUrl));
    EXPECT_EQ(missing.kind(), APIError::Kind::Server);
    EXPECT_EQ(missing.code(), "s3_get");
    EXPECT_FALSE(missing.sentence().contains(QStringLiteral("sig=")));
}

TEST_F(APIClientLive, RedirectIsAnErrorAndNotFollowed)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    QUrl other(service->api() + QStringLiteral("/profiles"));
    // The target is a real route of the same service under another host name, so a client that
    // followed the redirect would add a second log entry.
    other.setHost(QStringLiteral("localhost"));
    fault({{"method", "GET"},
           {"path", "/v1/me"},
           {"status", 302},
           {"headers", QJsonObject{{"Location", other.toString()}}}});
    const APIError e = failureOf(client(&tokens).me());
    EXPECT_EQ(e.kind(), APIError::Kind::Server);
    EXPECT_EQ(e.status(), 302);
    // The planted answer has no body to take an error code from, so the code is made from the
    // status: 302 gives http_302.
    EXPECT_EQ(e.code(), "http_302");
    EXPECT_EQ(service->log().size(), 1);
}

// The ftp address shows that a loopback host does not excuse another scheme. Downloads and uploads
// are both tried, since each has to refuse the address before touching the network or the disk.
TEST_F(APIClientLive, NonHttpsAddressesAreRefusedAndTouchNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    const QUrl cases[] = {QUrl::fromLocalFile(path), QUrl(QStringLiteral("http://example.org/x")),
                          QUrl(QStringLiteral("ftp://127.0.0.1/x"))};
    for (const QUrl& url : cases) {
        EXPECT_EQ(failureOf(APIClient::download(url)),
                  APIError::insecureConnection(QStringLiteral("not an https address")));
        // Filled in by hand because makeRequest builds addresses from the client's base and could
        // not produce these.
        HttpRequest put;
        put.request = QNetworkRequest(url);
        put.method = "PUT";
        put.body = QByteArray("payload");
        EXPECT_EQ(failureOf(exchange(put)), APIError::insecureConnection(QStringLiteral("not an https address")));
    }
    // Qt's network access can write local files through a PUT to a file address, so the absence of
    // the target proves that the refusal came before the transfer.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(APIClientLive, IdentifiersAreOneSegment)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    const APIClient c = client(&tokens);
    // An empty or dot segment would change which path is addressed: "jobs/.." resolves to the
    // parent of jobs. Such identifiers fail locally as BadRequest, and the empty log below
    // confirms that neither the GET nor the DELETE went out.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        EXPECT_EQ(failureOf(c.job(bad)).kind(), APIError::Kind::BadRequest);
        EXPECT_EQ(failureOf(c.deleteProfile(bad)).kind(), APIError::Kind::BadRequest);
    }
    EXPECT_TRUE(service->log().isEmpty());
    // A slash inside an identifier is encoded, so a/../b becomes a%2F..%2Fb and remains a single
    // segment; the dots are harmless to the path there because no bare slash surrounds them.
    const QUrl url = c.makeRequest({QStringLiteral("jobs"), QStringLiteral("a/../b"), QStringLiteral("resume")}, "POST",
                                   std::nullopt, std::nullopt)
                         .request.url();
    EXPECT_TRUE(url.toEncoded().endsWith("/jobs/a%2F..%2Fb/resume")) << url.toEncoded().toStdString();
    // Only the fact of failure matters here, and failureOf marks the test as failed if the call
    // succeeds. The request is sent, unlike those for the dot segments.
    failureOf(c.job(QStringLiteral("a/b")));
    ASSERT_EQ(service->log().size(), 1);
    EXPECT_NE(service->log()[0][QStringLiteral("status")].toInt(), 200);
}

TEST_F(APIClientLive, ProfilesRoundTrip)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    const APIClient c = client(&tokens);
    const ProfileSummary created = kavri::test::await(c.createProfile(QStringLiteral("Talks/Vlogs")));
    EXPECT_EQ(created.name, "Talks/Vlogs");
    const auto list = kavri::test::await(c.profiles());
    ASSERT_EQ(list.profiles.size(), 1u);
    // The lowercased identifier must still find the profile. The second delete below uses the
    // identifier as it was returned and gets NotFound, because the profile is gone by then.
    kavri::test::await(c.deleteProfile(created.profileID.toLower()));
    EXPECT_TRUE(kavri::test::await(c.profiles()).profiles.empty());
    EXPECT_EQ(failureOf(c.deleteProfile(created.profileID)).kind(), APIError::Kind::NotFound);
}

TEST_F(APIClientLive, PostEventsSendsTheEventLogFormUnderEvents)
{
    ScriptedTokens tokens;
    tokens.current = mintIdToken();
    const APIClient c = client(&tokens);
    EXPECT_EQ(kavri::test::await(c.postEvents({})), 0);
    EXPECT_TRUE(service->log().isEmpty()) << "an empty list sends nothing";

    using kavri::ReviewEvent;
    // Action and source are left at their defaults, which show up in the expected body as "cut"
    // and "user".
    ReviewEvent cut{.timestamp = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), .reason = QStringLiteral("a/b")};
    cut.startS = 1.5;
    cut.endS = 2.25;
    cut.wordCount = 3;
    ReviewEvent accepted{.timestamp = QDateTime::fromSecsSinceEpoch(1700000001, Qt::UTC),
                         .action = ReviewEvent::Action::suggestionAccepted,
                         .source = ReviewEvent::Source::automatic};
    accepted.suggestionID = QStringLiteral("s-1");

    // Compares the exact text, so key order, the escaped slash and the time format all count.
    // 1700000000 seconds become 2023-11-14T22:13:20Z, and fields that were not set, such as the
    // suggestion identifier, are left out instead of sent as null.
    EXPECT_EQ(APIClient::eventsBody({cut}),
              R"({"events":[{"action":"cut","end_s":2.25,"reason":"a\/b","source":"user","start_s":1.5,)"
              R"("timestamp":"2023-11-14T22:13:20Z","word_count":3}]})");
    EXPECT_EQ(kavri::test::await(c.postEvents({cut, accepted})), 2);

    const QJsonArray stored =
        service->admin(QStringLiteral("GET"), QStringLiteral("events")).json()[QStringLiteral("events")].toArray();
    ASSERT_EQ(stored.size(), 2);
    // The escaped slash is only a JSON spelling, so the service reads back the plain a/b.
    EXPECT_EQ(stored[0][QStringLiteral("reason")].toString(), "a/b");
    // The enumerator is called automatic, but its name on the wire is "auto"; renaming either side
    // alone would break this.
    EXPECT_EQ(stored[1][QStringLiteral("source")].toString(), "auto");
    EXPECT_EQ(stored[1][QStringLiteral("suggestion_id")].toString(), "s-1");
    EXPECT_FALSE(stored[1].toObject().contains(QStringLiteral("reason")));
    EXPECT_EQ(service->log().last()[QStringLiteral("path")].toString(), "/v1/events");
}
