// Answers damaged in every framing a real server or network produces, over
// HTTP/1.1 and HTTP/2 on loopback: an API answer that may have been cut is a
// transport failure the poller retries, and a result document is retried and
// never stored; only an answer whole by its framing is the service's own: a
// job view that does not decode, or a document's unusable answer.
#include "cloud/job_poller.h"

#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/planted_token.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using namespace std::chrono_literals;
using kavri::test::ScriptedServer;

namespace {

using FramingProtocol = ScriptedServer::Protocol;

struct FramingCase {
    std::string name;
    ScriptedServer::Answer answer;
    APIError::Kind kind = APIError::Kind::Transport;
    // Asked again up to the retry limit; otherwise given up at once, for a
    // trickle at the whole wait, or refused at the size cap (a try stalled
    // on a busy machine before may have been tried again).
    enum class Tries { all, one, bounded, capped } tries = Tries::all;
    // Come to its Content-Length (a document always over HTTP/1.1), and still
    // not usable JSON. Any other failure may be a cut on the way.
    bool unusable = false;
};

QByteArray contentLength(const QByteArray& body) { return "Content-Length: " + QByteArray::number(body.size()); }

// Every framing of `whole`: a few that are taken, the rest damaged.
std::vector<FramingCase> framings(const QByteArray& whole, bool takenWhole)
{
    const QByteArray coded = ScriptedServer::gzip(whole);
    QByteArray corrupt = coded;
    for (qsizetype i = corrupt.size() / 2; i < corrupt.size() / 2 + 4; ++i) corrupt[i] = char(~corrupt[i]);
    static const QByteArray bomb = ScriptedServer::gzip(QByteArray(64 << 20, ' '));
    const QByteArray half = whole.left(whole.size() / 2);
    const auto h1 = [](QList<QByteArray> headers, const QByteArray& body) {
        return ScriptedServer::Answer{
            FramingProtocol::http1,
            ScriptedServer::http1(200, headers + QList<QByteArray>{"Content-Type: application/json"}, body)};
    };
    const auto h2 = [](QByteArray body, std::optional<quint32> reset,
                       std::vector<std::pair<QByteArray, QByteArray>> extra = {}) {
        std::vector<std::pair<QByteArray, QByteArray>> headers{{":status", "200"},
                                                               {"content-type", "application/json"}};
        headers.insert(headers.end(), extra.begin(), extra.end());
        return ScriptedServer::Answer{FramingProtocol::http2, std::move(body), std::move(headers), reset};
    };
    const FramingCase::Tries once = FramingCase::Tries::one;
    const FramingCase::Tries all = FramingCase::Tries::all;
    const APIError::Kind transport = APIError::Kind::Transport;
    std::vector<FramingCase> cases{
        {"HTTP/1.1 closed before any answer", {FramingProtocol::http1, {}}},
        {"HTTP/1.1 closed after the status line", {FramingProtocol::http1, "HTTP/1.1 200 OK\r\n"}},
        {"HTTP/1.1 closed after the headers", h1({contentLength(whole)}, {})},
        {"HTTP/1.1 Content-Length longer than what came", h1({contentLength(whole)}, half)},
        {"HTTP/1.1 chunked body that stops",
         h1({"Transfer-Encoding: chunked"}, QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\n")},
        {"HTTP/1.1 gzip cut mid-body",
         h1({"Content-Encoding: gzip", contentLength(coded)}, coded.left(coded.size() / 2))},
        {"HTTP/1.1 gzip cut, close-delimited", h1({"Content-Encoding: gzip"}, coded.left(coded.size() / 2))},
        {"HTTP/1.1 corrupt gzip", h1({"Content-Encoding: gzip", contentLength(corrupt)}, corrupt), transport, all,
         true},
        {"HTTP/1.1 whole gzip", h1({"Content-Encoding: gzip", contentLength(coded)}, coded), transport, all, true},
        {"HTTP/1.1 decompression bomb", h1({"Content-Encoding: gzip", contentLength(bomb)}, bomb), transport, all,
         true},
        {"HTTP/1.1 bad chunk-size line",
         h1({"Transfer-Encoding: chunked"}, QByteArray::number(half.size(), 16) + "\r\n" + half + "\r\nzz\r\n"
                                                + whole.mid(half.size()) + "\r\n0\r\n\r\n")},
        // Qt may end a chunked body that stops as if it had ended: without a
        // length, nothing shows an answer whole.
        {"HTTP/1.1 chunked, ended, not JSON", h1({"Transfer-Encoding: chunked"}, "6\r\n<html>\r\n0\r\n\r\n")},
        {"HTTP/1.1 close-delimited cut", h1({}, half)},
        {"HTTP/1.1 not JSON", h1({contentLength("<html>")}, "<html>"), transport, all, true},
        {"HTTP/1.1 empty 200", h1({"Content-Length: 0"}, {}), transport, all, true},
        {"HTTP/1.1 empty 200, close-delimited", h1({}, {})},
        {"HTTP/1.1 a 1 GiB chunked answer",
         {FramingProtocol::http1,
          ScriptedServer::http1(200, {"Transfer-Encoding: chunked"}, {}),
          {},
          {},
          qint64(1) << 30},
         APIError::Kind::Decoding,
         FramingCase::Tries::capped},
        {"HTTP/1.1 trickled at a byte a second",
         {FramingProtocol::http1, ScriptedServer::http1(200, {contentLength(whole)}, whole), {}, {}, 0, 1000ms},
         APIError::Kind::Transport,
         FramingCase::Tries::bounded},
        {"HTTP/2 gzip", h2(coded, std::nullopt, {{"content-encoding", "gzip"}})},
        {"HTTP/2 empty 200", h2({}, std::nullopt)},
    };
    for (const quint32 code : {0u /* NO_ERROR */, 1u /* PROTOCOL_ERROR */, 2u /* INTERNAL_ERROR */, 8u /* CANCEL */})
        cases.push_back({"HTTP/2 reset with code " + std::to_string(code) + ", no length", h2(half, code)});
    if (takenWhole) {
        // The same answer whole is taken, in either protocol.
        cases.push_back({"HTTP/1.1 whole", h1({contentLength(whole)}, whole), APIError::Kind::Transport, once});
        cases.push_back({"HTTP/1.1 whole, chunked",
                         h1({"Transfer-Encoding: chunked"},
                            QByteArray::number(whole.size(), 16) + "\r\n" + whole + "\r\n0\r\n\r\n"),
                         APIError::Kind::Transport, once});
        cases.push_back({"HTTP/2 whole, no length", h2(whole, std::nullopt), APIError::Kind::Transport, once});
    }
    return cases;
}

bool isWholeAnswer(const FramingCase& c)
{
    return c.name.find("whole") != std::string::npos && c.name.find("gzip") == std::string::npos;
}

class TransportFraming : public ::testing::Test {
protected:
    // Small caps, so the huge answer is refused after a moment. The time
    // bounds stay out of reach but for the trickle's whole wait, which is
    // what that row checks: a short one for every row would race the others
    // on a busy machine (the huge answer would end at it before the cap).
    // A try of the huge answer that stalls (nothing read for the idle limit)
    // is tried again: it costs that limit, set here. Plain http speaks
    // HTTP/2 at once to a server that does.
    static cloud::TransportLimits limitsFor(const FramingCase& c)
    {
        return {.idle = c.tries == FramingCase::Tries::capped ? std::chrono::milliseconds(10s) : TransportLimits{}.idle,
                .maxAnswerBytes = 1 << 20,
                .maxErrorBytes = 1 << 20,
                .maxStoredBytes = 2 << 20,
                .wholeWait = c.tries == FramingCase::Tries::bounded ? 2500ms : TransportLimits{}.wholeWait,
                .http2Cleartext = c.answer.protocol == FramingProtocol::http2};
    }

    JobPoller poller(const ScriptedServer& server)
    {
        JobPoller p{APIClient(server.url(QStringLiteral("/v1")), QStringLiteral("1.0.0"), &tokens)};
        p.sleep = [this](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> {
            ++sleeps;
            co_return;
        };
        p.balanceChanged = [] {};
        return p;
    }

    // The failure of a damaged answer, and the caller's tries it took (Qt
    // may send a GET again by itself inside one, when a connection closes
    // early).
    void expectFailure(const FramingCase& c, const APIError& e, int tries) const
    {
        EXPECT_FALSE(isWholeAnswer(c)) << e.text().toStdString();
        EXPECT_EQ(e.kind(), c.kind) << e.text().toStdString();
        switch (c.tries) {
        case FramingCase::Tries::all:
            EXPECT_EQ(tries, 10);
            EXPECT_EQ(sleeps, 9);
            break;
        case FramingCase::Tries::one:
            EXPECT_EQ(tries, 1);
            EXPECT_EQ(sleeps, 0);
            break;
        case FramingCase::Tries::bounded:
            EXPECT_EQ(tries, 1);
            EXPECT_EQ(sleeps, 0) << "the first try runs to the whole wait, which leaves no time to try again";
            EXPECT_TRUE(e.text().contains("time allowed")) << e.text().toStdString();
            break;
        case FramingCase::Tries::capped:
            // Refused as an answer that cannot be read: never tried again.
            EXPECT_TRUE(e.text().contains("larger than")) << e.text().toStdString();
            EXPECT_EQ(sleeps, tries - 1);
            break;
        }
    }

    // A done job whose transcript the server answers.
    static JobView doneWithTranscriptAt(const ScriptedServer& server)
    {
        JobView job;
        job.jobID = QStringLiteral("j1");
        job.status = QStringLiteral("done");
        job.artifacts = std::map<QString, JobView::Artifact>{
            {QStringLiteral("c1_transcript"), {server.url(QStringLiteral("/dl/c1")).toString()}}};
        return job;
    }

    kavri::test::PlantedToken tokens;
    int sleeps = 0;
};

const QByteArray kRunningJob =
    R"({"job_id":"j1","job_type":"process","status":"running","stage":"transcribe","progress":0.25,)"
    R"("cost_usd":0.5,"artifacts":{}})";
const QByteArray kSmallDocument = R"({"schema_version":1,"words":["one","two","three","four","five","six","seven"],)"
                                  R"("note":"a document long enough to be cut in its middle"})";

} // namespace

TEST_F(TransportFraming, AJobViewThatMayBeCutIsRetriedAndAWholeOneThatDoesNotDecodeIsNot)
{
    for (const FramingCase& c : framings(kRunningJob, true)) {
        SCOPED_TRACE(c.name);
        const kavri::test::ScopedTransportLimits limits(limitsFor(c));
        sleeps = 0;
        const ScriptedServer server(c.answer);
        const JobPoller p = poller(server);
        const kavri::test::TriesAt tries(QStringLiteral("/v1/jobs/j1"));
        bool gotJob = false;
        try {
            kavri::test::await(p.poll(QStringLiteral("j1"), 3, [&](const JobView& j) {
                gotJob = true;
                EXPECT_EQ(j.stage, QStringLiteral("transcribe"));
                throw Cancelled(); // the whole answer was read: enough
            }));
            ADD_FAILURE() << "the poll ended without an error";
        } catch (const Cancelled&) {
            EXPECT_TRUE(isWholeAnswer(c)) << "a damaged answer was taken";
        } catch (const APIError& e) {
            FramingCase asJobView = c;
            if (c.unusable) {
                asJobView.kind = APIError::Kind::Decoding;
                asJobView.tries = FramingCase::Tries::one;
                EXPECT_TRUE(e.text().startsWith("JobView: ")) << e.text().toStdString();
            }
            expectFailure(asJobView, e, tries.count());
        }
        EXPECT_EQ(gotJob, isWholeAnswer(c));
        // A job view still speaks HTTP/2 where it can, in a window no larger
        // than what is read ahead of the client.
        if (c.answer.protocol == FramingProtocol::http2) {
            EXPECT_GT(server.requestsOver(FramingProtocol::http2), 0);
            EXPECT_LE(server.streamWindow(), TransportLimits{}.readBuffer);
        }
    }
}

TEST_F(TransportFraming, ADamagedDocumentIsRetriedAndNeverStored)
{
    for (const FramingCase& c : framings(kSmallDocument, true)) {
        SCOPED_TRACE(c.name);
        const kavri::test::ScopedTransportLimits limits(limitsFor(c));
        sleeps = 0;
        const ScriptedServer server(c.answer);
        const JobPoller p = poller(server);
        QTemporaryDir root;
        const ProjectWorkspace workspace(root.path());
        const QUuid projectID = QUuid::createUuid();
        const JobView job = doneWithTranscriptAt(server);
        const QString stored = workspace.artifactPath(QStringLiteral("c1_transcript.json"), projectID);
        const kavri::test::TriesAt tries(QStringLiteral("/dl/c1"));
        try {
            const QStringList names = kavri::test::await(p.downloadArtifacts(job, workspace, projectID));
            EXPECT_TRUE(isWholeAnswer(c)) << "a damaged document was stored";
            EXPECT_EQ(names, QStringList{QStringLiteral("c1_transcript.json")});
            EXPECT_EQ(kavri::test::readFile(stored), kSmallDocument);
        } catch (const APIError& e) {
            expectFailure(c, e, tries.count());
            EXPECT_EQ(e.isUnusableAnswer(), c.unusable) << e.text().toStdString();
            EXPECT_FALSE(QFileInfo::exists(stored));
            // Nothing half-written is left beside it either.
            EXPECT_EQ(QDir(QFileInfo(stored).path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        }
        // A document, which may be large, never comes over HTTP/2, where Qt
        // would hold all that a server sends.
        EXPECT_EQ(server.requestsOver(FramingProtocol::http2), 0);
        EXPECT_GT(server.requestsOver(FramingProtocol::http1), 0);
    }
}

TEST_F(TransportFraming, ADocumentLargerThanTheReadAheadArrivesWhole)
{
    // Larger than what Qt reads ahead of the client, within the stored cap.
    const QByteArray large = R"({"pad":")" + QByteArray(1'500'000, 'x') + R"("})";
    const FramingCase rows[] = {
        {"HTTP/1.1 chunked",
         {FramingProtocol::http1,
          ScriptedServer::http1(200, {"Transfer-Encoding: chunked"},
                                QByteArray::number(large.size(), 16) + "\r\n" + large + "\r\n0\r\n\r\n")}},
        {"HTTP/2 without a length", {FramingProtocol::http2, large, {{":status", "200"}}}},
    };
    for (const FramingCase& c : rows) {
        SCOPED_TRACE(c.name);
        const kavri::test::ScopedTransportLimits limits(limitsFor(c));
        const ScriptedServer server(c.answer);
        QTemporaryDir root;
        const ProjectWorkspace workspace(root.path());
        const QUuid projectID = QUuid::createUuid();
        const JobView job = doneWithTranscriptAt(server);
        kavri::test::await(poller(server).downloadArtifacts(job, workspace, projectID));
        EXPECT_EQ(kavri::test::readFile(workspace.artifactPath(QStringLiteral("c1_transcript.json"), projectID)),
                  large);
        EXPECT_EQ(sleeps, 0);
    }
}

// A try given up at its bound tells its caller the whole wait is spent, so it
// must not end before it: the caller would try again, as often as it may, in
// the little time left. Bounds across the timer's kinds of rounding.
TEST_F(TransportFraming, ATryGivenUpAtItsBoundEndsNoSoonerThanIt)
{
    const ScriptedServer server({FramingProtocol::http1,
                                 ScriptedServer::http1(200, {contentLength(kRunningJob)}, kRunningJob),
                                 {},
                                 {},
                                 0,
                                 1000ms});
    const APIClient client(server.url(QStringLiteral("/v1")), QStringLiteral("1.0.0"), &tokens);
    const std::pair<const char*, std::function<QCoro::Task<void>(std::chrono::steady_clock::time_point)>> calls[] = {
        {"a job view",
         [&](auto until) -> QCoro::Task<void> { (void)co_await client.job(QStringLiteral("j1"), {}, until); }},
        {"a document",
         [&](auto until) -> QCoro::Task<void> {
             QBuffer into;
             into.open(QIODevice::WriteOnly);
             co_await APIClient::download(server.url(QStringLiteral("/dl/c1")), &into, {}, until);
         }},
    };
    for (const auto& [what, call] : calls)
        for (const auto bound : {0ms, 1ms, 2ms, 7ms, 19ms, 21ms, 45ms, 137ms, 530ms, 1037ms}) {
            SCOPED_TRACE(std::string(what) + ", bound " + std::to_string(bound.count()) + " ms");
            const auto until = std::chrono::steady_clock::now() + bound;
            try {
                kavri::test::await(call(until));
                ADD_FAILURE() << "a trickled answer came whole";
            } catch (const APIError& e) {
                const auto ended = std::chrono::steady_clock::now();
                EXPECT_TRUE(e.text().contains("time allowed")) << e.text().toStdString();
                EXPECT_TRUE(ended >= until)
                    << "given up " << std::chrono::duration<double, std::milli>(until - ended).count()
                    << " ms before its bound";
            }
        }
}
