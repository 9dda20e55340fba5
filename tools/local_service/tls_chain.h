#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

#include <openssl/ssl.h>
#include <openssl/x509.h>

// A root → intermediate → leaf certificate chain made at start-up, so the
// client's verification and pinning run against a real chain.
namespace kavri::local {

class TlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class KeyKind { rsa2048, rsa3072, rsa4096, ec256, ec384 };

struct TlsKeyKinds {
    KeyKind root = KeyKind::ec256;
    KeyKind intermediate = KeyKind::ec256;
    KeyKind leaf = KeyKind::ec256;
};

// Reads "root=…,intermediate=…,leaf=…" (any subset); throws TlsError.
TlsKeyKinds parseKeyKinds(const QString& text);

struct TlsChain {
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };
    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Cert = std::unique_ptr<X509, CertFree>;

    Key rootKey, intermediateKey, leafKey;
    Cert root, intermediate, leaf;

    // Leaf for localhost, 127.0.0.1 and ::1; `expiredLeaf` makes a leaf whose
    // validity ended yesterday.
    static TlsChain generate(const TlsKeyKinds& kinds, bool expiredLeaf);

    // Installs leaf, key and the chain to send on a server context.
    bool configure(SSL_CTX& ctx, bool sendRoot) const;

    static QByteArray pem(X509* cert);
    // Standard Base64 of the SHA-256 of the certificate's DER SubjectPublicKeyInfo.
    static QString spkiPin(X509* cert);
};

} // namespace kavri::local
