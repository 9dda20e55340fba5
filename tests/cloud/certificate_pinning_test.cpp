#include "cloud/api_client.h"
#include "cloud/certificate_pinning.h"

#include "support/async_test.h"
#include "support/local_service_suite.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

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

// The outcome of one authorized call: empty when it succeeded.
std::optional<APIError> outcome(LocalService& s, const QString& host, QSet<QString> pins, bool injectRoot = true)
{
    CertificatePinning::setForTesting({host, std::move(pins), injectRoot ? rootsOf(s) : QList<QSslCertificate>{}});
    networkAccess().clearConnectionCache();
    FixedToken tokens(mint(s));
    try {
        kavri::test::await(APIClient(QUrl(s.api()), QStringLiteral("1.0.0"), &tokens).me());
    } catch (const APIError& e) {
        return e;
    }
    return std::nullopt;
}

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
