// What a call puts on the wire when the connection fails under it, and what
// it makes of a whole answer it does not read. Qt's HTTP layer would send a
// request again by itself when its connection closes before the answer; a
// call that is not idempotent goes once per try, and its caller sees the
// failure of that try. Qt may send a GET again, inside the one try.
#include "cloud/api_client.h"
#include "cloud/job_poller.h"
#include "review/project_workspace.h"

#include "cloud/live_service_helpers.h"
#include "cloud/service_calls.h"
#include "support/async_test.h"
#include "support/planted_token.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kavri;
using namespace kavri::cloud;
using namespace std::chrono_literals;
using kavri::test::ScriptedServer;

namespace {

class RequestOnce : public ::testing::Test {
protected:
    APIClient client(const ScriptedServer& server)
    {
        return APIClient(server.url(QStringLiteral("/v1")), "1.0.0", &tokens);
    }

    kavri::test::PlantedToken tokens;
};

} // namespace

namespace {

using Protocol = ScriptedServer::Protocol;

struct DropSetup {
    const char* name;
    ScriptedServer::Answer answer;
    bool warmUp; // a GET answered first, its connection kept open
};

// A service that reads each request whole, then drops it: the connection
// closed, or on HTTP/2 the stream reset.
std::vector<DropSetup> dropSetups()
{
    const QByteArray keptAlive =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\n{}";
    return {
        {"HTTP/1.1, a fresh connection", {.protocol = Protocol::http1, .drops = true}, false},
        {"HTTP/1.1, kept alive after a GET",
         {.protocol = Protocol::http1, .bytes = keptAlive, .drops = true, .answered = 1},
         true},
        {"HTTP/2, the stream reset",
         {.protocol = Protocol::http2,
          .headers = {{":status", "200"}},
          .reset = 2u /* INTERNAL_ERROR */,
          .drops = true},
         false},
        {"HTTP/2, kept alive after a GET, the stream reset",
         {.protocol = Protocol::http2,
          .bytes = "{}",
          .headers = {{":status", "200"}, {"content-length", "2"}},
          .reset = 8u /* CANCEL */,
          .drops = true,
          .answered = 1},
         true},
    };
}

// The GET of the setup's warm-up, on the connection the call takes next.
void warmUp(const DropSetup& setup, const ScriptedServer& server)
{
    if (!setup.warmUp) return;
    HttpRequest warm;
    warm.request = QNetworkRequest(server.url(QStringLiteral("/v1/warm")));
    EXPECT_EQ(kavri::test::await(exchange(std::move(warm))).status, 200);
    ASSERT_EQ(server.requests(), 1);
}

} // namespace

TEST_F(RequestOnce, ACallThatIsNotIdempotentWhoseConnectionDropsBeforeItsAnswerGoesOnceAndFailsAsATransfer)
{
    for (const DropSetup& setup : dropSetups()) {
        const kavri::test::ScopedTransportLimits limits(
            {.idle = 10s, .http2Cleartext = setup.answer.protocol == Protocol::http2});
        for (const test::NamedCall& c : test::callsThatAreNotIdempotent()) {
            SCOPED_TRACE(std::string(setup.name) + ", " + c.name);
            const ScriptedServer server(setup.answer);
            warmUp(setup, server);
            if (HasFatalFailure()) return;
            const APIError e = kavri::test::failure<APIError>(c.call(client(server)));
            EXPECT_EQ(e.kind(), APIError::Kind::Transport) << e.text().toStdString();
            EXPECT_FALSE(e.isUnusableAnswer()) << e.text().toStdString();
            EXPECT_TRUE(e.userMessage().startsWith(QStringLiteral("Could not reach Kavri: ")))
                << e.userMessage().toStdString();
            EXPECT_EQ(server.requests(), setup.warmUp ? 2 : 1) << "the call went on the wire once";
            EXPECT_EQ(server.requestsOver(setup.answer.protocol), server.requests());
        }
    }
}

// A server closes a kept-alive connection when it has been idle a while, and
// a request sent on it just then is lost before any answer. Qt would send it
// again; as that is no longer allowed, a call that is not idempotent never
// takes a connection opened before it, and the close costs it nothing.
TEST_F(RequestOnce, ACallThatIsNotIdempotentGoesOnAConnectionOfItsOwnNotOneAServerMayBeClosing)
{
    const QByteArray keptAlive = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                 "2\r\nConnection: keep-alive\r\n\r\n{}";
    for (const test::NamedCall& c : test::callsThatAreNotIdempotent()) {
        SCOPED_TRACE(c.name);
        const ScriptedServer server({.protocol = Protocol::http1, .bytes = keptAlive, .closesKeptAlive = true});
        warmUp({"kept alive", {}, true}, server);
        if (HasFatalFailure()) return;
        // `{}` is no record most calls can read; what matters is that no
        // transfer failed.
        try {
            kavri::test::await(c.call(client(server)));
        } catch (const APIError& e) {
            EXPECT_NE(e.kind(), APIError::Kind::Transport) << e.text().toStdString();
        }
        EXPECT_EQ(server.requestsOnKeptAlive(), 0) << "the call took the GET's connection";
        EXPECT_EQ(server.requests(), 2);
    }
}

// Qt would follow a redirect with the request again and gives up on it when
// the body goes once: the redirect is still the answer the call gets.
TEST_F(RequestOnce, ARedirectToACallThatIsNotIdempotentIsItsAnswerNotAFailedTransfer)
{
    for (const int status : {307, 308}) {
        for (const test::NamedCall& c : test::callsThatAreNotIdempotent()) {
            SCOPED_TRACE(std::to_string(status) + ", " + c.name);
            const ScriptedServer server(
                {.protocol = Protocol::http1,
                 .bytes = ScriptedServer::http1(status, {"Location: /elsewhere", "Content-Length: 0"}, {})});
            const APIError e = kavri::test::failure<APIError>(c.call(client(server)));
            EXPECT_EQ(e.kind(), APIError::Kind::Server) << e.text().toStdString();
            EXPECT_EQ(e.status(), status) << e.text().toStdString();
            EXPECT_EQ(server.requests(), 1);
        }
    }
}

TEST_F(RequestOnce, AnyWhole2xxToACallWhoseAnswerIsIgnoredIsSuccess)
{
    const QByteArray html = "<html>";
    const QByteArray coded = ScriptedServer::gzip(R"({"ok":true})");
    const auto length = [](const QByteArray& body) { return "Content-Length: " + QByteArray::number(body.size()); };
    const struct {
        const char* name;
        QByteArray wire;
        bool succeeds;
    } answers[] = {
        {"200, empty", ScriptedServer::http1(200, {"Content-Length: 0"}, {}), true},
        {"204", ScriptedServer::http1(204, {}, {}), true},
        {"200, not JSON", ScriptedServer::http1(200, {"Content-Type: text/html", length(html)}, html), true},
        {"200, coded gzip though not asked for",
         ScriptedServer::http1(200, {"Content-Encoding: gzip", length(coded)}, coded), true},
        {"202, coded gzip, close-delimited", ScriptedServer::http1(202, {"Content-Encoding: gzip"}, coded), true},
        // What Qt shows cut is still a failed transfer.
        {"200, cut short of its length", ScriptedServer::http1(200, {length(html + html)}, html), false},
    };
    for (const auto& a : answers) {
        for (const test::NamedCall& c : test::callsThatIgnoreTheAnswer()) {
            SCOPED_TRACE(std::string(a.name) + ", " + c.name);
            const ScriptedServer server({.protocol = ScriptedServer::Protocol::http1, .bytes = a.wire});
            if (a.succeeds) {
                EXPECT_NO_THROW(kavri::test::await(c.call(client(server))));
            } else {
                const APIError e = kavri::test::failure<APIError>(c.call(client(server)));
                EXPECT_EQ(e.kind(), APIError::Kind::Transport);
                EXPECT_FALSE(e.isUnusableAnswer());
            }
            EXPECT_EQ(server.requests(), 1);
        }
    }
}

TEST_F(RequestOnce, AGetWhoseConnectionDropsBeforeItsAnswerIsTriedNoMoreThanItsCallAllows)
{
    const JobView done = [] {
        JobView j;
        j.jobID = QStringLiteral("j1");
        j.status = QStringLiteral("done");
        return j;
    }();
    QTemporaryDir dir;
    const ProjectWorkspace workspace(dir.filePath(QStringLiteral("projects")));
    const struct {
        const char* name;
        // The call, on a poller whose waits between tries return at once.
        std::function<QCoro::Task<void>(const JobPoller&, const ScriptedServer&)> call;
        const char* path;
        int tries; // what the call allows
    } calls[] = {
        {"a document of a finished job", // tried again up to nine times
         [&](const JobPoller& p, const ScriptedServer& server) -> QCoro::Task<void> {
             JobView job = done;
             job.artifacts = std::map<QString, JobView::Artifact>{
                 {QStringLiteral("c1_transcript"), JobView::Artifact{server.url(QStringLiteral("/dl/t")).toString()}}};
             auto fetching = p.downloadArtifacts(job, workspace, QUuid::createUuid());
             co_await std::move(fetching);
         },
         "/dl/t", 10},
        {"the status of a job", // nine failures in a row are borne
         [](const JobPoller& p, const ScriptedServer&) { return test::ignoring(p.poll(QStringLiteral("j1"), 1, {})); },
         "/v1/jobs/j1", 10},
        {"the account", // one try
         [](const JobPoller& p, const ScriptedServer&) { return test::ignoring(p.client.me()); }, "/v1/me", 1},
    };
    for (const DropSetup& setup : dropSetups()) {
        const kavri::test::ScopedTransportLimits limits(
            {.idle = 10s, .http2Cleartext = setup.answer.protocol == Protocol::http2});
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(setup.name) + ", " + c.name);
            const ScriptedServer server(setup.answer);
            warmUp(setup, server);
            if (HasFatalFailure()) return;
            JobPoller poller{client(server)};
            int waits = 0;
            poller.sleep = [&waits](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> {
                ++waits;
                co_return;
            };
            const kavri::test::TriesAt tries(QString::fromLatin1(c.path));
            const APIError e = kavri::test::failure<APIError>(c.call(poller, server));
            EXPECT_EQ(e.kind(), APIError::Kind::Transport) << e.text().toStdString();
            EXPECT_TRUE(e.userMessage().startsWith(QStringLiteral("Could not reach Kavri: ")))
                << e.userMessage().toStdString();
            // Qt may send a GET again by itself inside one of the call's
            // tries; the call makes as many of its own as it allows.
            EXPECT_EQ(tries.count(), c.tries);
            EXPECT_EQ(waits, c.tries - 1);
        }
    }
}
