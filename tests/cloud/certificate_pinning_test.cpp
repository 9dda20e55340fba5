#include "cloud/api_client.h"
#include "cloud/certificate_pinning.h"

#include "cloud/service_calls.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace kavri::cloud;
using kavri::test::LocalService;

namespace {

class FixedToken : public TokenSupplier {
public:
    explicit FixedToken(QString t) : token(std::move(t)) {}
    QString token;
    QCoro::Task<QString> idToken() override { co_return QString(token); }
    QCoro::Task<QString> refresh() override { co_return QString(token); }
};

QList<QSslCertificate> rootsOf(const LocalService& s)
{
    QFile f(s.caFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(f.readAll(), QSsl::Pem);
}

QString mint(LocalService& s)
{
    return s
        .admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
               QJsonObject{{QStringLiteral("email"), QStringLiteral("p@example.com")}})
        .json()[QStringLiteral("id_token")]
        .toString();
}

const QString kNoPin = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");

std::optional<APIError> errorOf(QCoro::Task<Me>&& call)
{
    try {
        kavri::test::await(std::move(call));
    } catch (const APIError& e) {
        return e;
    }
    return std::nullopt;
}

// What the user would read of an outcome.
std::string sentenceOf(const std::optional<APIError>& outcome)
{
    return outcome ? outcome->sentence().toStdString() : "(no error)";
}

// The outcome of one authorized call: empty when it succeeded.
std::optional<APIError> outcome(LocalService& s, const QString& host, QSet<QString> pins, bool injectRoot = true)
{
    CertificatePinning::setForTesting({host, std::move(pins), injectRoot ? rootsOf(s) : QList<QSslCertificate>{}});
    networkAccess().clearConnectionCache();
    FixedToken tokens(mint(s));
    return errorOf(APIClient(QUrl(s.api()), QStringLiteral("1.0.0"), &tokens).me());
}

// Starts `count` calls together, then waits for each: their outcomes.
std::vector<std::optional<APIError>> outcomesTogether(const APIClient& client, int count)
{
    std::vector<QCoro::Task<Me>> calls;
    for (int i = 0; i < count; ++i) calls.push_back(client.me());
    std::vector<std::optional<APIError>> outcomes;
    for (auto& call : calls) outcomes.push_back(errorOf(std::move(call)));
    return outcomes;
}

// A request as it reached a server: on which of its connections, and what.
struct Arrival {
    QString connection;
    QString method;
    QString path;
};

// An HTTP/2 server on loopback (nghttpd) with a root → leaf chain for
// localhost, serving an empty folder. Its log shows every header it receives.
class Http2Server {
public:
    static QString program()
    {
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("nghttpd"));
        return onPath.isEmpty()
                   ? QStandardPaths::findExecutable(QStringLiteral("nghttpd"), {QStringLiteral("/usr/sbin")})
                   : onPath;
    }

    Http2Server()
    {
        const QString root = m_dir.filePath(QStringLiteral("root.pem"));
        const QString rootKey = m_dir.filePath(QStringLiteral("root.key"));
        makeCertificate(QStringLiteral("/CN=Pinning test root"), rootKey, root, {});
        makeCertificate(QStringLiteral("/CN=localhost"), m_leafKey, m_leaf,
                        {QStringLiteral("-CA"), root, QStringLiteral("-CAkey"), rootKey, QStringLiteral("-addext"),
                         QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-addext"),
                         QStringLiteral("basicConstraints=critical,CA:FALSE")});
        m_roots = QSslCertificate::fromPath(root);
        QDir(m_dir.path()).mkdir(QStringLiteral("htdocs"));
        // A free port can be taken by someone else before the server binds it.
        for (int attempt = 0; attempt < 3 && m_port == 0; ++attempt) start();
    }
    ~Http2Server()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    bool running() const { return m_port != 0; }
    QUrl api() const { return QUrl(QStringLiteral("https://localhost:%1/v1").arg(m_port)); }
    const QList<QSslCertificate>& roots() const { return m_roots; }

    // The log, read until it holds `text` (or the server stays quiet 10 s).
    QByteArray logHolding(const QByteArray& text)
    {
        m_log += m_process.readAll();
        while (!m_log.contains(text) && m_process.waitForReadyRead(10000)) m_log += m_process.readAll();
        return m_log;
    }

    // Every request the log shows so far, in the order they came; the
    // connection is the server's number of its session.
    QList<Arrival> arrivals()
    {
        m_log += m_process.readAll();
        QList<Arrival> out;
        std::map<QByteArray, qsizetype> streams; // "[id=1] (stream_id=3)" → its arrival
        for (const QByteArray& line : m_log.split('\n')) {
            // [id=1] [  1.016] recv (stream_id=1) :path: /v1/me
            const qsizetype open = line.indexOf("recv (stream_id=");
            if (!line.startsWith("[id=") || open < 0) continue;
            const qsizetype close = line.indexOf(')', open);
            const QByteArray session = line.left(line.indexOf(']') + 1);
            const QByteArray key = session + line.mid(open + 5, close - open - 4);
            const QByteArray header = line.mid(close + 2);
            const bool method = header.startsWith(":method: "), path = header.startsWith(":path: ");
            if (!method && !path) continue;
            auto [at, fresh] = streams.try_emplace(key, out.size());
            if (fresh) out.append({QString::fromLatin1(session), {}, {}});
            (method ? out[at->second].method : out[at->second].path) =
                QString::fromLatin1(header.mid(header.indexOf(": ") + 2).trimmed());
        }
        return out;
    }

private:
    // An EC P-256 certificate valid for two days: self-signed, or issued by `-CA`.
    static void makeCertificate(const QString& subject, const QString& key, const QString& out, const QStringList& more)
    {
        kavri::test::media::runTool(
            QStringLiteral("openssl"),
            QStringLiteral("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2").split(u' ')
                + QStringList{QStringLiteral("-subj"), subject, QStringLiteral("-keyout"), key, QStringLiteral("-out"),
                              out}
                + more);
    }

    void start()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return;
        const quint16 port = probe.serverPort();
        probe.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(),
                        {QStringLiteral("-v"), QStringLiteral("-a"), QStringLiteral("127.0.0.1"), QStringLiteral("-d"),
                         m_dir.filePath(QStringLiteral("htdocs")), QString::number(port), m_leafKey, m_leaf});
        const QByteArray listening = "listen 127.0.0.1:" + QByteArray::number(port);
        m_log.clear();
        while (!m_log.contains(listening) && m_process.waitForReadyRead(10000)) m_log += m_process.readAll();
        if (m_log.contains(listening)) {
            m_port = port;
        } else {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QTemporaryDir m_dir;
    QString m_leaf = m_dir.filePath(QStringLiteral("leaf.pem"));
    QString m_leafKey = m_dir.filePath(QStringLiteral("leaf.key"));
    QList<QSslCertificate> m_roots;
    QProcess m_process;
    QByteArray m_log;
    quint16 m_port = 0;
};

class Pinning : public kavri::test::LocalServiceSuite {
protected:
    static void SetUpTestSuite() { service = new LocalService({QStringLiteral("--tls")}); }
    void TearDown() override
    {
        CertificatePinning::resetForTesting();
        networkAccess().clearConnectionCache();
    }
};

} // namespace

TEST_F(Pinning, AnyPinnedKeyOfTheVerifiedChainIsTrusted)
{
    const QJsonObject pins = service->pins();
    for (const char* which : {"leaf", "intermediate", "root"}) {
        SCOPED_TRACE(which);
        const auto result = outcome(*service, QStringLiteral("localhost"), {pins[QLatin1String(which)].toString()});
        EXPECT_FALSE(result) << result->sentence().toStdString();
    }
    // The pinned host matches in any letter case.
    EXPECT_FALSE(outcome(*service, QStringLiteral("LOCALHOST"), {pins[QStringLiteral("root")].toString()}));
}

TEST_F(Pinning, NoPinnedKeyRejectsBeforeAnythingIsSent)
{
    const QSet<QString> none{QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")};
    const auto first = outcome(*service, QStringLiteral("localhost"), none);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, APIError::insecureConnection(QStringLiteral("no pinned root key in a chain of 3")));
    // The next request is judged again and refused again.
    EXPECT_EQ(outcome(*service, QStringLiteral("localhost"), none), first);
    for (const auto& entry : service->log())
        EXPECT_NE(entry[QStringLiteral("path")].toString(), QStringLiteral("/v1/me"));
}

TEST_F(Pinning, EveryRequestIsJudgedHoweverConnectionsAreShared)
{
    // A pin of no key anywhere: each request on connections of its own. A
    // pin of a root the chain does not end at: the handshakes of every
    // request trust only that root.
    const LocalService other({QStringLiteral("--tls")});
    const struct {
        const char* what;
        QSet<QString> pins;
    } rows[] = {
        {"a pin of no root", {kNoPin}},
        {"a pin of another root", {other.pins()[QStringLiteral("root")].toString()}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        service->reset();
        CertificatePinning::setForTesting({QStringLiteral("localhost"), row.pins, rootsOf(*service) + rootsOf(other)});
        FixedToken tokens(mint(*service));
        const APIClient client(QUrl(service->api()), QStringLiteral("1.0.0"), &tokens);
        const std::string refused =
            APIError::insecureConnection(QStringLiteral("no pinned root key in a chain of 3")).sentence().toStdString();
        // Two at once on a fresh pool open connections as they please; the one
        // after could take any of them. The timing varies, so the pattern runs a
        // few times.
        for (int round = 0; round < 6; ++round) {
            networkAccess().clearConnectionCache();
            for (const auto& outcome : outcomesTogether(client, 2)) EXPECT_EQ(sentenceOf(outcome), refused);
            EXPECT_EQ(sentenceOf(errorOf(client.me())), refused);
        }
        QStringList paths;
        for (const auto& entry : service->log()) paths << entry[QStringLiteral("path")].toString();
        EXPECT_FALSE(paths.contains(QStringLiteral("/v1/me"))) << paths.join(QLatin1Char(' ')).toStdString();
    }
}

// Calls to the pinned host share the connections their handshakes judged.
TEST_F(Pinning, CallsTogetherAndAfterGoThroughWhenTheRootIsPinned)
{
    const QString root = service->pins()[QStringLiteral("root")].toString();
    CertificatePinning::setForTesting({QStringLiteral("localhost"), {root}, rootsOf(*service)});
    FixedToken tokens(mint(*service));
    const APIClient client(QUrl(service->api()), QStringLiteral("1.0.0"), &tokens);
    for (const auto& outcome : outcomesTogether(client, 3)) EXPECT_EQ(sentenceOf(outcome), "(no error)");
    EXPECT_EQ(sentenceOf(errorOf(client.me())), "(no error)");
}

TEST(PinningHttp2, NoRequestTravelsOverAConnectionOfARefusedChain)
{
    KAVRI_REQUIRE_PROVIDED(!Http2Server::program().isEmpty(), "nghttpd (nghttp2-server) is not installed");
    Http2Server server;
    ASSERT_TRUE(server.running());
    const auto reset = qScopeGuard([] { CertificatePinning::resetForTesting(); });
    CertificatePinning::setForTesting({QStringLiteral("localhost"), {kNoPin}, server.roots()});
    FixedToken refusedToken(QStringLiteral("token-of-the-refused-calls"));
    const APIClient refusedClient(server.api(), QStringLiteral("1.0.0"), &refusedToken);
    const std::string refused =
        APIError::insecureConnection(QStringLiteral("no pinned root key in a chain of 2")).sentence().toStdString();
    // One after the other, then several at once on what could be one
    // connection: with a pin of no root, and with a pin of a root the chain
    // does not end at (the handshake trusts only that root).
    const Http2Server other;
    ASSERT_TRUE(other.running());
    for (const QSet<QString>& pins :
         {QSet<QString>{kNoPin}, QSet<QString>{*CertificatePinning::pinOf(other.roots().first())}}) {
        CertificatePinning::setForTesting({QStringLiteral("localhost"), pins, server.roots() + other.roots()});
        EXPECT_EQ(sentenceOf(errorOf(refusedClient.me())), refused);
        EXPECT_EQ(sentenceOf(errorOf(refusedClient.me())), refused);
        for (const auto& outcome : outcomesTogether(refusedClient, 3)) EXPECT_EQ(sentenceOf(outcome), refused);
    }

    // With the root pinned the same server is reached, and its log shows the
    // token it got; the refused token never got there before it.
    CertificatePinning::setForTesting(
        {QStringLiteral("localhost"), {*CertificatePinning::pinOf(server.roots().first())}, server.roots()});
    FixedToken trustedToken(QStringLiteral("token-of-the-trusted-call"));
    const auto trusted = errorOf(APIClient(server.api(), QStringLiteral("1.0.0"), &trustedToken).me());
    ASSERT_TRUE(trusted);
    EXPECT_EQ(trusted->status(), 404) << trusted->sentence().toStdString();
    const QByteArray log = server.logHolding("token-of-the-trusted-call");
    EXPECT_TRUE(log.contains("token-of-the-trusted-call")) << log.toStdString();
    EXPECT_FALSE(log.contains("token-of-the-refused-calls")) << log.toStdString();
}

namespace {

// Two servers for the pinned host, each on a port of its own: one whose root
// is pinned, one whose chain holds no pinned key.
struct RefusalSetup {
    const char* name;
    QUrl trustedAPI;
    QUrl refusedAPI;
    QList<QSslCertificate> trustedRoots;
    QList<QSslCertificate> refusedRoots;
    int refusedChain; // certificates in the refused server's chain
    // What reached the trusted server since the row began.
    std::function<QList<Arrival>()> arrivals;
    std::function<QString()> token; // one the trusted server takes
};

// The requests of the local service's log, its client's port telling the
// connections apart.
QList<Arrival> loggedArrivals(LocalService& s)
{
    QList<Arrival> out;
    for (const QJsonObject& e : s.log())
        out.append({QString::number(e[QStringLiteral("peer_port")].toInteger()), e[QStringLiteral("method")].toString(),
                    e[QStringLiteral("path")].toString()});
    return out;
}

} // namespace

// A refusal retires every pinned access before any call waiting on it goes
// on: a call made at once where a refused call ends never travels on a
// connection opened before the refusal, whatever kind the refused call was.
TEST(PinningRefusal, CallsMadeAtOnceAfterARefusalTakeNoConnectionOpenedBeforeIt)
{
    KAVRI_REQUIRE_PROVIDED(!Http2Server::program().isEmpty(), "nghttpd (nghttp2-server) is not installed");
    const auto reset = qScopeGuard([] { CertificatePinning::resetForTesting(); });
    LocalService trusted1({QStringLiteral("--tls")});
    LocalService refused1({QStringLiteral("--tls")});
    Http2Server trusted2;
    Http2Server refused2;
    ASSERT_TRUE(trusted2.running() && refused2.running());
    qsizetype http2Seen = 0;
    const RefusalSetup setups[] = {
        {"HTTP/1.1", QUrl(trusted1.api()), QUrl(refused1.api()), rootsOf(trusted1), rootsOf(refused1), 3,
         [&] { return loggedArrivals(trusted1); }, [&] { return mint(trusted1); }},
        {"HTTP/2", trusted2.api(), refused2.api(), trusted2.roots(), refused2.roots(), 2,
         [&] { return trusted2.arrivals().mid(http2Seen); }, [] { return QStringLiteral("token-of-the-calls"); }},
    };
    // The refused call: one on the connections the pinned host's calls
    // share, and one on a connection of its own.
    const std::pair<const char*, std::function<QCoro::Task<void>(const APIClient&)>> refusedCalls[] = {
        {"a GET", [](const APIClient& api) { return kavri::test::ignoring(api.me()); }},
        {"a call that is not idempotent",
         [](const APIClient& api) { return api.submitFeedback(kavri::test::someFeedback()); }},
    };
    std::vector<kavri::test::NamedCall> after = kavri::test::callsThatAreNotIdempotent();
    after.push_back({"a GET", [](const APIClient& api) { return kavri::test::ignoring(api.me()); }});

    for (const RefusalSetup& setup : setups) {
        for (const auto& [refusedName, refusedCall] : refusedCalls) {
            SCOPED_TRACE(std::string(setup.name) + ", " + refusedName + " refused");
            trusted1.reset();
            FixedToken tokens(setup.token());
            http2Seen = trusted2.arrivals().size();
            CertificatePinning::setForTesting({QStringLiteral("localhost"),
                                               {*CertificatePinning::pinOf(setup.trustedRoots.first())},
                                               setup.trustedRoots + setup.refusedRoots});
            const APIClient trustedClient(setup.trustedAPI, QStringLiteral("1.0.0"), &tokens);
            const APIClient refusedClient(setup.refusedAPI, QStringLiteral("1.0.0"), &tokens);
            // A connection to the trusted server, judged and kept open.
            try {
                kavri::test::await(trustedClient.profiles());
            } catch (const APIError& e) {
                EXPECT_NE(e.kind(), APIError::Kind::InsecureConnection) << e.sentence().toStdString();
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return !setup.arrivals().isEmpty(); }, 10000));
            QList<Arrival> arrived = setup.arrivals();
            ASSERT_EQ(arrived.size(), 1);
            const QString before = arrived.first().connection;

            std::optional<APIError> refusal;
            std::vector<std::optional<APIError>> outcomes;
            const auto run = [&]() -> QCoro::Task<void> {
                try {
                    auto refusing = refusedCall(refusedClient);
                    co_await std::move(refusing);
                } catch (const APIError& e) {
                    refusal = e;
                }
                // Every call at once, from where the refused one ended.
                std::vector<QCoro::Task<void>> calls;
                for (const auto& c : after) calls.push_back(c.call(trustedClient));
                for (auto& call : calls) {
                    try {
                        co_await std::move(call);
                        outcomes.emplace_back();
                    } catch (const APIError& e) {
                        outcomes.emplace_back(e);
                    }
                }
            };
            kavri::test::await(run());
            ASSERT_TRUE(refusal);
            EXPECT_EQ(*refusal, APIError::insecureConnection(
                                    QStringLiteral("no pinned root key in a chain of %1").arg(setup.refusedChain)));
            for (std::size_t i = 0; i < after.size(); ++i) {
                SCOPED_TRACE(after[i].name);
                ASSERT_LT(i, outcomes.size());
                EXPECT_TRUE(!outcomes[i] || outcomes[i]->kind() != APIError::Kind::InsecureConnection)
                    << "refused with the other server: " << sentenceOf(outcomes[i]);
            }
            // Each call reached the trusted server, on a connection of after
            // the refusal.
            EXPECT_TRUE(QTest::qWaitFor([&] { return setup.arrivals().size() >= qsizetype(after.size()) + 1; }, 10000));
            arrived = setup.arrivals();
            EXPECT_EQ(arrived.size(), qsizetype(after.size()) + 1);
            for (const Arrival& a : arrived.mid(1))
                EXPECT_NE(a.connection.toStdString(), before.toStdString())
                    << (a.method + QLatin1Char(' ') + a.path).toStdString();
        }
    }
}

// The root sits among the system's own roots and nothing is added for the
// test: the test runs itself again in a mount namespace of its own, where the
// system's certificate folder also holds the local service's root.
TEST(PinningSystemRoots, ARootTheSystemTrustsNeedsNothingAdded)
{
    const char* const inner = "KAVRI_PINNING_SYSTEM_ROOT_CALL";
    if (qEnvironmentVariableIsSet(inner)) {
        const QJsonObject call = QJsonDocument::fromJson(qgetenv(inner)).object();
        const auto reset = qScopeGuard([] { CertificatePinning::resetForTesting(); });
        CertificatePinning::setForTesting({QStringLiteral("localhost"), {call[QStringLiteral("pin")].toString()}, {}});
        FixedToken tokens(call[QStringLiteral("token")].toString());
        const APIClient client(QUrl(call[QStringLiteral("api")].toString()), QStringLiteral("1.0.0"), &tokens);
        EXPECT_EQ(sentenceOf(errorOf(client.me())), "(no error)");
        // The whole chain is built up to that root, and judged.
        CertificatePinning::setForTesting({QStringLiteral("localhost"), {kNoPin}, {}});
        EXPECT_EQ(sentenceOf(errorOf(client.me())),
                  APIError::insecureConnection(QStringLiteral("no pinned root key in a chain of 3"))
                      .sentence()
                      .toStdString());
        // Roots set for a connection are all it trusts: the system's own are
        // not looked up besides them, so a handshake judges the chain.
        const QUrl api(call[QStringLiteral("api")].toString());
        for (const bool restricted : {false, true}) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            if (restricted) tls.setCaCertificates(rootsOf(LocalService({QStringLiteral("--tls")})));
            QSslSocket socket;
            socket.setSslConfiguration(tls);
            socket.connectToHostEncrypted(api.host(), quint16(api.port()));
            EXPECT_EQ(socket.waitForEncrypted(10000), !restricted) << socket.errorString().toStdString();
        }
        return;
    }
    const QString systemFolder = QStringLiteral("/etc/ssl/certs");
    KAVRI_REQUIRE_PROVIDED(QFileInfo(systemFolder).isDir(), "no system certificate folder (ca-certificates)");
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("mount"),
                                            QStringLiteral("--bind"), systemFolder, systemFolder});
    const bool permitted =
        probe.waitForFinished() && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    KAVRI_REQUIRE_PROVIDED(permitted, "a bind mount in a private mount namespace (unshare -m) is not permitted here");

    LocalService service({QStringLiteral("--tls")});
    QTemporaryDir folder;
    using kavri::test::media::runTool;
    runTool(QStringLiteral("cp"), {QStringLiteral("-a"), systemFolder + QStringLiteral("/."), folder.path()});
    // Added as the system adds one: the certificate, and a link named by its
    // subject's hash.
    ASSERT_TRUE(QFile::copy(service.caFile(), folder.filePath(QStringLiteral("kavri-pinning-test-root.pem"))));
    const QString hash = QString::fromLatin1(
        runTool(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout"),
                                            QStringLiteral("-in"), service.caFile()})
            .trimmed());
    int n = 0;
    while (QFileInfo::exists(folder.filePath(hash + QStringLiteral(".%1").arg(n)))) ++n;
    ASSERT_TRUE(QFile::link(QStringLiteral("kavri-pinning-test-root.pem"),
                            folder.filePath(hash + QStringLiteral(".%1").arg(n))));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
        environment.remove(QString::fromLatin1(name));
    const QJsonObject call{{QStringLiteral("api"), service.api()},
                           {QStringLiteral("token"), mint(service)},
                           {QStringLiteral("pin"), service.pins()[QStringLiteral("root")].toString()}};
    environment.insert(QString::fromLatin1(inner),
                       QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)));
    const ::testing::TestInfo& self = *::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"),
              {QStringLiteral("-m"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
               QStringLiteral("mount --bind \"$0\" /etc/ssl/certs && exec \"$@\""), folder.path(),
               QCoreApplication::applicationFilePath(),
               QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QLatin1String(self.test_suite_name()), QLatin1String(self.name()))});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

TEST_F(Pinning, SystemTrustComesFirst)
{
    const auto result =
        outcome(*service, QStringLiteral("localhost"), {service->pins()[QStringLiteral("root")].toString()}, false);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), APIError::Kind::InsecureConnection);
    EXPECT_TRUE(result->text().startsWith(QStringLiteral("system trust evaluation failed: ")))
        << result->text().toStdString();
}

TEST_F(Pinning, OtherHostsAreLeftToSystemTrust)
{
    // The storage host is 127.0.0.1: not pinned, so the unknown pin does not matter.
    CertificatePinning::setForTesting({QStringLiteral("localhost"), {QStringLiteral("x")}, rootsOf(*service)});
    const QUrl missing(service->storage() + QStringLiteral("/storage/jobs/x/none.json?expires=1&sig=00"));
    try {
        kavri::test::await(APIClient::download(missing));
        FAIL();
    } catch (const APIError& e) {
        EXPECT_EQ(e.kind(), APIError::Kind::Server) << e.sentence().toStdString();
        EXPECT_EQ(e.code(), "s3_get");
    }
}

TEST(PinningChains, UnsupportedKeysAndExpiredLeavesAreRejected)
{
    {
        LocalService rsa3072({QStringLiteral("--tls"), QStringLiteral("--tls-keys"),
                              QStringLiteral("root=rsa3072,intermediate=rsa3072,leaf=rsa3072")});
        const QJsonObject pins = rsa3072.pins();
        const auto result =
            outcome(rsa3072, QStringLiteral("localhost"),
                    {pins[QStringLiteral("root")].toString(), pins[QStringLiteral("intermediate")].toString(),
                     pins[QStringLiteral("leaf")].toString()});
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, APIError::insecureConnection(QStringLiteral("no pinned root key in a chain of 3")));
    }
    {
        LocalService expired({QStringLiteral("--tls"), QStringLiteral("--tls-expired-leaf")});
        const auto result =
            outcome(expired, QStringLiteral("localhost"), {expired.pins()[QStringLiteral("root")].toString()});
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->text().startsWith(QStringLiteral("system trust evaluation failed: ")))
            << result->text().toStdString();
    }
    CertificatePinning::resetForTesting();
    networkAccess().clearConnectionCache();
}
