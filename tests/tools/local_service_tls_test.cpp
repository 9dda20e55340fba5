// TLS mode: the served chain, its trust anchor and the printed pins.
#include "support/local_service.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

using namespace kavri::test;

namespace {

// Both numbers start at -1, which a finished handshake doesn't leave behind: X509_V_OK is 0, so a
// refused connection can't pass for a verified one.
struct Handshake {
    int chainLength = -1;
    long verifyResult = -1;
    std::vector<QByteArray> pems; // as served, leaf first
};

// One TLS handshake with `host`, trusting only `caFile`.
Handshake handshake(const QString& host, int port, const QString& caFile)
{
    Handshake out;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx, caFile.toLocal8Bit().constData(), nullptr);
    // With SSL_VERIFY_PEER the client would abort on a bad chain and verifyResult would stay -1.
    // This mode lets the handshake finish and still records the reason, such as
    // X509_V_ERR_CERT_HAS_EXPIRED.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr); // the result is read below
    BIO* bio = BIO_new_ssl_connect(ctx);
    SSL* ssl = nullptr;
    BIO_get_ssl(bio, &ssl);
    const QByteArray target = QStringLiteral("127.0.0.1:%1").arg(port).toLatin1();
    BIO_set_conn_hostname(bio, target.constData());
    SSL_set_tlsext_host_name(ssl, host.toLatin1().constData());
    // Makes the name part of the verification, so it must be set before the handshake; a trusted
    // chain issued for another name then fails too.
    SSL_set1_host(ssl, host.toLatin1().constData());
    if (BIO_do_connect(bio) == 1 && BIO_do_handshake(bio) == 1) {
        // The stack is borrowed from the connection and on the client side includes the leaf. It
        // isn't freed here, and the certificates are copied out as PEM before the connection goes.
        STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl);
        out.chainLength = chain ? sk_X509_num(chain) : 0;
        for (int i = 0; i < out.chainLength; ++i) {
            BIO* mem = BIO_new(BIO_s_mem());
            PEM_write_bio_X509(mem, sk_X509_value(chain, i));
            char* data = nullptr;
            const long len = BIO_get_mem_data(mem, &data);
            out.pems.emplace_back(data, int(len));
            BIO_free(mem);
        }
        out.verifyResult = SSL_get_verify_result(ssl);
    }
    // Frees the SSL object along with the BIOs, so `ssl` needs no call of its own.
    BIO_free_all(bio);
    SSL_CTX_free(ctx);
    return out;
}

// The pin as the openssl tool computes it.
QString opensslPin(const QByteArray& pem, const QString& dir)
{
    const QString file = dir + QStringLiteral("/cert.pem");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(pem);
    f.close();
    const QString pub = dir + QStringLiteral("/pub.pem"), der = dir + QStringLiteral("/pub.der");
    // The pin covers the public key alone: it is taken from the certificate, rewritten as DER and
    // hashed. A renewed certificate with the same key would keep its pin.
    media::runTool(QStringLiteral("openssl"),
                   {QStringLiteral("x509"), QStringLiteral("-in"), file, QStringLiteral("-pubkey"),
                    QStringLiteral("-noout"), QStringLiteral("-out"), pub});
    media::runTool(QStringLiteral("openssl"),
                   {QStringLiteral("pkey"), QStringLiteral("-pubin"), QStringLiteral("-in"), pub,
                    QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"), der});
    const QByteArray digest = media::runTool(
        QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-binary"), der});
    return QString::fromLatin1(digest.toBase64());
}

TEST(LocalServiceTls, ServedChainVerifiesAndMatchesThePins)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int chainLength;
    };
    // The first chain leaves out the root, which the client already holds, giving 2;
    // --tls-send-root makes it 3. The second case also mixes RSA and EC keys.
    const Case cases[] = {
        {"leaf and intermediate", {QStringLiteral("--tls")}, 2},
        {"with the root, RSA keys",
         {QStringLiteral("--tls"), QStringLiteral("--tls-send-root"), QStringLiteral("--tls-keys"),
          QStringLiteral("root=rsa2048,intermediate=ec384,leaf=rsa2048")},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalService service(c.arguments);
        EXPECT_TRUE(service.api().startsWith(QStringLiteral("https://localhost:")));
        EXPECT_TRUE(service.storage().startsWith(QStringLiteral("https://127.0.0.1:")));
        EXPECT_TRUE(QFile::exists(service.caFile()));
        EXPECT_EQ(QFile(service.caFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

        const Handshake h = handshake(QStringLiteral("localhost"), service.port(), service.caFile());
        // pems[0] and pems[1] are read below, so a short chain must end the test here.
        ASSERT_EQ(h.chainLength, c.chainLength);
        EXPECT_EQ(h.verifyResult, X509_V_OK);
        EXPECT_EQ(handshake(QStringLiteral("127.0.0.1"), service.port(), service.caFile()).verifyResult, X509_V_OK);

        QTemporaryDir dir;
        const QJsonObject pins = service.pins();
        EXPECT_EQ(pins[QStringLiteral("leaf")].toString(), opensslPin(h.pems[0], dir.path()));
        EXPECT_EQ(pins[QStringLiteral("intermediate")].toString(), opensslPin(h.pems[1], dir.path()));
        // The root's pin is checked against the CA file because the first case's chain doesn't
        // carry the root.
        QFile ca(service.caFile());
        ca.open(QIODevice::ReadOnly);
        EXPECT_EQ(pins[QStringLiteral("root")].toString(), opensslPin(ca.readAll(), dir.path()));

        // The test helper speaks to it through the same trust anchor.
        EXPECT_EQ(service.admin(QStringLiteral("POST"), QStringLiteral("reset")).status, 200);
    }
}

TEST(LocalServiceTls, ExpiredLeafFailsVerification)
{
    LocalService service({QStringLiteral("--tls"), QStringLiteral("--tls-expired-leaf")});
    // Expecting this exact code also proves that the handshake finished; a failed connection would
    // give -1.
    EXPECT_EQ(handshake(QStringLiteral("localhost"), service.port(), service.caFile()).verifyResult,
              X509_V_ERR_CERT_HAS_EXPIRED);
}

} // namespace
