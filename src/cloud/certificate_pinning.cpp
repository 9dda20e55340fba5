#include "cloud/certificate_pinning.h"

#include "cloud/backend_config.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <mutex>

#ifndef KAVRI_PINNED_KEYS
// Comma-separated root-key pins of the deployment; a build without them
// refuses the pinned host rather than trusting it unpinned.
#define KAVRI_PINNED_KEYS ""
#endif

namespace kavri::cloud::CertificatePinning {

namespace {

Settings builtIn()
{
    Settings s;
    s.pinnedHost = BackendConfig::builtInApiURL().host();
    for (const QString& pin : QString::fromLatin1(KAVRI_PINNED_KEYS).split(QLatin1Char(','), Qt::SkipEmptyParts))
        s.pins.insert(pin.trimmed());
    return s;
}

std::mutex settingsLock;
std::optional<Settings> testSettings;
// Counts changes of the settings, so what was made from earlier ones is known.
quint64 settingsGeneration = 0;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct CtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// The certificate as OpenSSL holds it. Qt's OpenSSL backend already holds
// it parsed; decoding its DER again costs most of a judgement (OpenSSL 3
// decodes each key through its provider machinery).
X509Ptr toX509(const QSslCertificate& certificate)
{
    static const bool qtHoldsX509 = QSslSocket::activeBackend() == QLatin1String("openssl");
    if (auto* held = qtHoldsX509 ? static_cast<X509*>(certificate.handle()) : nullptr) {
        if (X509_up_ref(held) == 1) return X509Ptr(held);
    }
    const QByteArray der = certificate.toDer();
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &p, der.size()));
}

bool supportedKey(X509* cert)
{
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (!key) return false;
    switch (EVP_PKEY_base_id(key)) {
    case EVP_PKEY_RSA: {
        const int bits = EVP_PKEY_bits(key);
        return bits == 2048 || bits == 4096;
    }
    case EVP_PKEY_EC: {
        char curve[64] = {};
        size_t len = 0;
        if (EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &len) != 1) return false;
        const QByteArray name(curve, qsizetype(len));
        return name == "prime256v1" || name == "secp384r1" || name == "P-256" || name == "P-384";
    }
    default:
        return false;
    }
}

std::optional<QString> pinOfX509(X509* cert)
{
    if (!supportedKey(cert)) return std::nullopt;
    unsigned char* der = nullptr;
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (len <= 0) return std::nullopt;
    const QByteArray spki(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
    return QString::fromLatin1(QCryptographicHash::hash(spki, QCryptographicHash::Sha256).toBase64());
}

} // namespace

const Settings& settings()
{
    static const Settings fixed = builtIn();
    std::lock_guard lock(settingsLock);
    return testSettings ? *testSettings : fixed;
}

void setForTesting(Settings s)
{
    std::lock_guard lock(settingsLock);
    testSettings = std::move(s);
    ++settingsGeneration;
}

void resetForTesting()
{
    std::lock_guard lock(settingsLock);
    testSettings.reset();
    ++settingsGeneration;
}

quint64 settingsChanges()
{
    std::lock_guard lock(settingsLock);
    return settingsGeneration;
}

bool isPinnedHost(const QString& host)
{
    const QString& pinned = settings().pinnedHost;
    return !host.isEmpty() && host.compare(pinned, Qt::CaseInsensitive) == 0;
}

std::optional<QList<QSslCertificate>> pinnedRoots()
{
    static std::mutex lock;
    static std::optional<quint64> madeFor;
    static std::optional<QList<QSslCertificate>> made;
    std::lock_guard guard(lock);
    const quint64 now = settingsChanges();
    if (madeFor == now) return made;
    const Settings current = settings();
    QList<QSslCertificate> roots;
    QSet<QString> found;
    for (const QList<QSslCertificate>& list : {current.extraRoots, QSslConfiguration::systemCaCertificates()}) {
        for (const QSslCertificate& root : list) {
            const auto pin = pinOf(root);
            if (!pin || !current.pins.contains(*pin)) continue;
            roots.append(root);
            found.insert(*pin);
        }
    }
    madeFor = now;
    made = !current.pins.isEmpty() && found == current.pins ? std::optional(roots) : std::nullopt;
    return made;
}

std::optional<QString> pinOf(const QSslCertificate& certificate)
{
    X509Ptr x = toX509(certificate);
    return x ? pinOfX509(x.get()) : std::nullopt;
}

std::optional<QString> rejectionFor(const QList<QSslCertificate>& sent, const QList<QSslCertificate>& roots)
{
    if (sent.isEmpty()) return QStringLiteral("no certificate chain");
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    // The system's roots, looked up in its certificate folder as the handshake
    // looks them up: Qt loads them on demand, so the connection's own list may
    // not hold them. Reading them all here would cost a tenth of a second.
    if (X509_LOOKUP* dir = X509_STORE_add_lookup(store.get(), X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(dir, nullptr, X509_FILETYPE_DEFAULT);
    for (const QSslCertificate& root : roots)
        if (X509Ptr x = toX509(root)) X509_STORE_add_cert(store.get(), x.get());
    X509Ptr leaf = toX509(sent.first());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
    for (qsizetype i = 1; i < sent.size(); ++i)
        if (X509Ptr x = toX509(sent[i])) sk_X509_push(untrusted.get(), x.release());
    std::unique_ptr<X509_STORE_CTX, CtxFree> ctx(X509_STORE_CTX_new());
    if (!leaf || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return QStringLiteral("no certificate chain");
    if (X509_verify_cert(ctx.get()) != 1)
        return QStringLiteral("system trust evaluation failed: ")
               + QString::fromUtf8(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
    const int n = chain ? sk_X509_num(chain) : 0;
    if (n == 0) return QStringLiteral("no certificate chain");
    const QSet<QString>& pins = settings().pins;
    for (int i = 0; i < n; ++i) {
        const auto pin = pinOfX509(sk_X509_value(chain, i));
        if (pin && pins.contains(*pin)) return std::nullopt;
    }
    return QStringLiteral("no pinned root key in a chain of ") + QString::number(n);
}

Guard::Guard(QNetworkReply* reply, std::function<void(const QString&)> onRejection)
{
    if (!isPinnedHost(reply->url().host())) return;
    auto rejection = m_rejection;
    // Qt's own verification comes first; its failure on the pinned host is a
    // rejection too, never an ignored error.
    QObject::connect(
        reply, &QNetworkReply::sslErrors, reply, [rejection, reply, onRejection](const QList<QSslError>& errors) {
            // A handshake that trusted only the pinned roots fails for a chain
            // the system trusts without a pinned key: that is the reason given.
            const QList<QSslCertificate> sent = reply->sslConfiguration().peerCertificateChain();
            if (auto reason = rejectionFor(sent, settings().extraRoots);
                reason && !reason->startsWith(QStringLiteral("system trust")) && !sent.isEmpty()) {
                *rejection = std::move(reason);
            } else {
                QStringList texts;
                for (const QSslError& e : errors) texts << e.errorString();
                *rejection = QStringLiteral("system trust evaluation failed: ")
                             + (texts.isEmpty() ? QStringLiteral("unknown") : texts.join(QStringLiteral("; ")));
            }
            if (onRejection) onRejection(**rejection);
        });
    QObject::connect(reply, &QNetworkReply::encrypted, reply, [rejection, reply, onRejection] {
        const QSslConfiguration tls = reply->sslConfiguration();
        if (auto reason = rejectionFor(tls.peerCertificateChain(), tls.caCertificates())) {
            *rejection = std::move(reason);
            // Told before the abort, which finishes the reply at once and
            // resumes its caller.
            if (onRejection) onRejection(**rejection);
            reply->abort();
        }
    });
}

} // namespace kavri::cloud::CertificatePinning
