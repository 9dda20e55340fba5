// Exchanges with a server that misbehaves: an answer is taken only whole,
// within its time and size.
#include "cloud/api_client.h"

#include "cloud/live_service_helpers.h"
#include "support/local_service_suite.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kavri;
using namespace kavri::cloud;
using namespace std::chrono_literals;
using kavri::test::failure;

namespace {

// A fault planted in the service decides how the server misbehaves on one path. The fixture owns
// the tokens and client() passes on a raw pointer to them, so `tokens` must outlive the requests
// of a client made from it.
class Transport : public kavri::test::LocalServiceSuite {
protected:
    // The base goes first, because the tokens are made from its `service`.
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("t@example.com"));
    }
    APIClient client() const { return APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()); }
    // A presigned-looking address of the service, answered by the fault.
    QUrl document(const QString& name) const { return QUrl(service->storage() + QStringLiteral("/dl/") + name); }

    std::unique_ptr<kavri::test::PlantedTokens> tokens;
};

const QString kJob = QStringLiteral(R"({"job_id":"j1","job_type":"process","status":"done","progress":0})");

} // namespace

TEST_F(Transport, AnAnswerCutOffSlowSilentOrTooLargeFailsTheRequest)
{
    // Idle is shorter than the deadline so that each limit has its own row: 1500 ms of silence
    // meets the 400 ms idle limit first, while gaps of 40 ms stay under it and run on to 600 ms.
    // The caps are 65,536 bytes for an answer and 16,384 for an error.
    const kavri::test::ScopedTransportLimits limits(
        {.idle = 400ms, .deadline = 600ms, .maxAnswerBytes = 64 << 10, .maxErrorBytes = 16 << 10});
    // More than either cap by itself. Blanks after a JSON value, or inside its message string,
    // leave the body valid JSON, so size is the one ground for refusing it. Sent chunked, it has
    // no announced length, and the cap has to be noticed while the body arrives.
    const QString spaces(100'000, QLatin1Char(' '));
    const struct {
        const char* name;
        QJsonObject fault; // on GET /v1/jobs/j1
        APIError::Kind kind;
        // A part of the error's text that tells which limit was hit: both caps give the kind
        // Decoding.
        const char* text;
    } rows[] = {
        {"cut off after the status line",
         {{"status", 200}, {"body", kJob}, {"drop_after_bytes", 20}},
         APIError::Kind::Transport,
         "the connection was closed (http://"},
        {"trickled past the deadline",
         {{"status", 200}, {"body", kJob}, {"trickle_ms", 40}},
         APIError::Kind::Transport,
         "the answer took longer than 600 ms"},
        {"silent past the idle time",
         {{"status", 200}, {"body", kJob}, {"delay_ms", 1500}},
         APIError::Kind::Transport,
         "nothing arrived for 400 ms"},
        {"announced larger than the cap",
         {{"status", 200}, {"body", kJob}, {"huge_body_bytes", 1 << 30}},
         APIError::Kind::Decoding,
         "the answer is larger than 64 KiB"},
        {"larger than the cap as it streams",
         {{"status", 200}, {"body", kJob + spaces}, {"chunked", true}},
         APIError::Kind::Decoding,
         "the answer is larger than 64 KiB"},
        {"an error answer larger than its cap",
         {{"status", 500}, {"body", R"({"error":"internal","message":")" + spaces + "\"}"}, {"chunked", true}},
         APIError::Kind::Decoding,
         "the answer is larger than 16 KiB"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QJsonObject fault = r.fault;
        fault.insert("method", "GET");
        fault.insert("path", "/v1/jobs/j1");
        fault.insert("times", 2); // Qt may repeat a GET whose connection closed early
        // A row may leave one of its two uses over, so the service is reset before the next fault
        // goes on the same path.
        service->reset();
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{fault});
        const APIError e = failure<APIError>(client().job(QStringLiteral("j1")));
        EXPECT_EQ(e.kind(), r.kind);
        EXPECT_TRUE(e.text().contains(QLatin1String(r.text))) << e.text().toStdString();
    }

    // The same answer whole and in time is taken.
    service->reset();
    kavri::test::addFault(service, {{"method", "GET"}, {"path", "/v1/jobs/j1"}, {"status", 200}, {"body", kJob}});
    EXPECT_EQ(kavri::test::await(client().job(QStringLiteral("j1"))).status, "done");
}

TEST_F(Transport, ADownloadGoesToItsFileWholeWhateverItsSize)
{
    const kavri::test::ScopedTransportLimits limits({.maxAnswerBytes = 64 << 10, .maxErrorBytes = 16 << 10});
    // 300,012 bytes, over four times the answer cap set above. A download into a file is not held
    // to that cap; the same call without a file is, as checked further down.
    const QByteArray body = QByteArray(R"({"words":[)") + QByteArray(300'000, ' ') + "]}";
    kavri::test::addFault(
        service,
        {{"method", "GET"}, {"path", "/dl/big"}, {"status", 200}, {"body", QString::fromUtf8(body)}, {"times", 3}});

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    kavri::test::await(APIClient::download(document(QStringLiteral("big")), &file));
    // Closing writes out what QFile still buffers, before the file is read back by name.
    file.close();
    EXPECT_EQ(kavri::test::readFile(file.fileName()), body);

    // Held in memory instead, it is refused.
    EXPECT_EQ(failure<APIError>(APIClient::download(document(QStringLiteral("big")))).kind(), APIError::Kind::Decoding);

    // An error answer is not written to the file.
    kavri::test::addFault(service, {{"method", "GET"}, {"path", "/dl/missing"}, {"status", 404}, {"body", "gone"}});
    QFile other(dir.filePath(QStringLiteral("missing.json")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // The plain-text error body becomes the error's text, under the code s3_get.
    const APIError missing = failure<APIError>(APIClient::download(document(QStringLiteral("missing")), &other));
    EXPECT_EQ(missing.code(), "s3_get");
    EXPECT_EQ(missing.text(), "gone");
    EXPECT_EQ(other.size(), 0);
}
