/*
 * Wraps OpenSSL hashing, HMAC and random generation in QByteArray helpers and adds unpadded
 * URL-safe Base64. OpenSSL failures become exceptions, while malformed Base64 text yields an empty
 * optional.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace kavri::local {

QByteArray sha256(const QByteArray& data)
{
    // A SHA-256 digest is exactly 32 bytes, so the buffer is sized up front and len needs no
    // check.
    QByteArray out(32, '\0');
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &len,
                   EVP_sha256(), nullptr)
        != 1)
        throw std::runtime_error("SHA-256 failed");
    return out;
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(32, '\0');
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &len))
        throw std::runtime_error("HMAC failed");
    return out;
}

QByteArray randomBytes(int count)
{
    QByteArray out(count, '\0');
    // Throwing here keeps the zero-filled buffer from being returned as if it were random.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), count) != 1)
        throw std::runtime_error("no random bytes");
    return out;
}

QByteArray base64Url(const QByteArray& data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> fromBase64Url(const QByteArray& text)
{
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                           | QByteArray::AbortOnBase64DecodingErrors);
    // Tests decoding status, not length, so empty input gives an empty array rather than nullopt.
    if (!result) return std::nullopt;
    return *result;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    // CRYPTO_memcmp takes one length for both buffers, so sizes must match first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// The argument counts raw bytes, not characters: 32 bytes become 43 characters.
QByteArray randomToken(int bytes) { return base64Url(randomBytes(bytes)); }

// Eight hex digits keep only the digest's first 4 bytes, so different secrets can share a value.
QString shortDigest(const QByteArray& secret) { return QString::fromLatin1(sha256(secret).toHex().left(8)); }

} // namespace kavri::local
