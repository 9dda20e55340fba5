/*
 * Makes a fresh chain of three certificates with OpenSSL and installs it on a TLS server context.
 * parseKeyKinds turns the option text into a key kind for each certificate; generate then makes
 * the keys and signs from the root down, because each certificate needs its issuer's name and key.
 * configure hands the result to the server, while pem and spkiPin give text forms of a
 * certificate. Each call of generate makes new keys, so pins taken from an earlier chain no longer
 * match.
 */
#include "tls_chain.h"

#include "crypto.h"

#include <QStringList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace kavri::local {
namespace {

KeyKind keyKind(const QString& text)
{
    static const std::pair<const char*, KeyKind> table[] = {
        {"rsa2048", KeyKind::rsa2048}, {"rsa3072", KeyKind::rsa3072}, {"rsa4096", KeyKind::rsa4096},
        {"ec256", KeyKind::ec256},     {"ec384", KeyKind::ec384},
    };
    for (const auto& [name, kind] : table)
        if (text == QLatin1String(name)) return kind;
    // The match is exact and case-sensitive, so "EC256" ends here too.
    throw TlsError("unknown key kind: " + text.toStdString());
}

TlsChain::Key makeKey(KeyKind kind)
{
    EVP_PKEY* key = nullptr;
    switch (kind) {
    case KeyKind::rsa2048:
        key = EVP_RSA_gen(2048);
        break;
    case KeyKind::rsa3072:
        key = EVP_RSA_gen(3072);
        break;
    case KeyKind::rsa4096:
        key = EVP_RSA_gen(4096);
        break;
    case KeyKind::ec256:
        key = EVP_EC_gen("P-256");
        break;
    case KeyKind::ec384:
        key = EVP_EC_gen("P-384");
        break;
    }
    // OpenSSL returns null on failure. The same test catches a kind that no case above handles,
    // since `key` then keeps its first value.
    if (!key) throw TlsError("could not generate a key");
    return TlsChain::Key(key);
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context gives the extension code both certificates: "hash" reads the subject's public
    // key and "keyid" reads the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw TlsError("could not make a certificate extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed. -1 appends it
    // after the others.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

enum class Role { root, intermediate, leaf };

// `issuer` and `issuerKey` belong together: both null makes a self-signed certificate, both set
// makes one signed by that issuer. The order of the steps matters, because later ones read what
// earlier ones put into the certificate.
TlsChain::Cert makeCert(Role role, const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                        bool expired)
{
    TlsChain::Cert cert(X509_new());
    X509* c = cert.get();
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(c, 2);
    // 16 bytes give 128 random bits. Clearing bit 127, the top one, leaves 127 and keeps the
    // encoded number within 16 bytes.
    const QByteArray serial = randomBytes(16);
    BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.constData()), 16, nullptr);
    BN_clear_bit(bn, 127); // a positive serial
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c));
    BN_free(bn);
    constexpr long day = 24 * 3600;
    if (expired) {
        X509_gmtime_adj(X509_getm_notBefore(c), -30 * day);
        X509_gmtime_adj(X509_getm_notAfter(c), -day);
    } else {
        // Starting a day back lets a client whose clock runs some hours behind accept the
        // certificate. A leaf thus spans 31 days in all, from one day ago to 30 days ahead.
        X509_gmtime_adj(X509_getm_notBefore(c), -day);
        X509_gmtime_adj(X509_getm_notAfter(c), role == Role::leaf ? 30 * day : 365 * day);
    }
    // This pointer leads into the certificate itself, so the entries added below take effect
    // without setting the name again.
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Kavri local service"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCert = issuer ? issuer : c;
    // For the root this copies its own subject, which therefore has to be filled in before this
    // line.
    X509_set_issuer_name(c, X509_get_subject_name(issuerCert));
    X509_set_pubkey(c, key);

    // Needs the public key set just above, as the identifier is a hash of it. The next certificate
    // down copies this identifier as its authority key identifier.
    addExtension(c, issuerCert, NID_subject_key_identifier, "hash");
    if (issuer) addExtension(c, issuerCert, NID_authority_key_identifier, "keyid:always");
    switch (role) {
    case Role::root:
        addExtension(c, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(c, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case Role::intermediate:
        // pathlen:0 lets the intermediate sign leaves but no further CA below it.
        addExtension(c, issuerCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        addExtension(c, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case Role::leaf:
        addExtension(c, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        // An RSA key can also encrypt the secret in TLS 1.2's RSA key exchange, which needs
        // keyEncipherment. EC keys only sign here.
        addExtension(c, issuerCert, NID_key_usage,
                     EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA ? "critical,digitalSignature,keyEncipherment"
                                                               : "critical,digitalSignature");
        addExtension(c, issuerCert, NID_ext_key_usage, "serverAuth");
        // Clients match the host they connect to against these entries, so a further host name or
        // address has to be added here.
        addExtension(c, issuerCert, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
        break;
    }
    // Signing comes last because the signature covers everything set above; a later change would
    // make it invalid.
    if (X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) throw TlsError("could not sign a certificate");
    return cert;
}

} // namespace

TlsKeyKinds parseKeyKinds(const QString& text)
{
    // Certificates that are not named keep ec256: "root=rsa4096,leaf=ec384" leaves the
    // intermediate at ec256. If a name comes twice, the last one wins.
    TlsKeyKinds kinds;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        if (eq < 0) throw TlsError("expected name=kind in --tls-keys");
        const QString which = part.left(eq).trimmed();
        const KeyKind kind = keyKind(part.mid(eq + 1).trimmed());
        if (which == QLatin1String("root"))
            kinds.root = kind;
        else if (which == QLatin1String("intermediate"))
            kinds.intermediate = kind;
        else if (which == QLatin1String("leaf"))
            kinds.leaf = kind;
        else
            throw TlsError("unknown certificate in --tls-keys: " + which.toStdString());
    }
    return kinds;
}

TlsChain TlsChain::generate(const TlsKeyKinds& kinds, bool expiredLeaf)
{
    // The smart pointers own each part as soon as it is made, so a TlsError halfway frees the
    // earlier ones.
    TlsChain chain;
    chain.rootKey = makeKey(kinds.root);
    chain.intermediateKey = makeKey(kinds.intermediate);
    chain.leafKey = makeKey(kinds.leaf);
    chain.root = makeCert(Role::root, "Kavri Local Root", chain.rootKey.get(), nullptr, nullptr, false);
    chain.intermediate = makeCert(Role::intermediate, "Kavri Local Intermediate", chain.intermediateKey.get(),
                                  chain.root.get(), chain.rootKey.get(), false);
    chain.leaf = makeCert(Role::leaf, "localhost", chain.leafKey.get(), chain.intermediate.get(),
                          chain.intermediateKey.get(), expiredLeaf);
    return chain;
}

bool TlsChain::configure(SSL_CTX& ctx, bool sendRoot) const
{
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(&ctx, leaf.get()) != 1) return false;
    if (SSL_CTX_use_PrivateKey(&ctx, leafKey.get()) != 1) return false;
    // add1 takes its own reference, so the chain keeps owning its certificates.
    if (SSL_CTX_add1_chain_cert(&ctx, intermediate.get()) != 1) return false;
    // Certificates go out in the order they are added after the leaf, so the root has to follow
    // the intermediate.
    if (sendRoot && SSL_CTX_add1_chain_cert(&ctx, root.get()) != 1) return false;
    return SSL_CTX_check_private_key(&ctx) == 1;
}

QByteArray TlsChain::pem(X509* cert)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own memory and has no closing zero, so it is copied by length
    // before the BIO is freed.
    QByteArray out(data, int(len));
    BIO_free(bio);
    return out;
}

QString TlsChain::spkiPin(X509* cert)
{
    // Starting from null makes OpenSSL allocate the buffer, which is why it is freed below once
    // copied. The pin depends on the public key alone: 32 digest bytes become 44 Base64
    // characters.
    unsigned char* der = nullptr;
    const int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (len <= 0) throw TlsError("could not encode a public key");
    const QByteArray spki(reinterpret_cast<const char*>(der), len);
    OPENSSL_free(der);
    return QString::fromLatin1(sha256(spki).toBase64());
}

} // namespace kavri::local
