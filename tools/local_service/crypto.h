#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Hashes, signatures and random values of the local service (OpenSSL).
namespace kavri::local {

QByteArray sha256(const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);
QByteArray randomBytes(int count);

// Base64url without padding, as tokens and proof keys use it.
QByteArray base64Url(const QByteArray& data);
std::optional<QByteArray> fromBase64Url(const QByteArray& text);

// Compares secrets without leaking where they first differ.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

// A random token of `bytes` random bytes in base64url.
QByteArray randomToken(int bytes = 32);

// The first 8 hex digits of a value's SHA-256: names a secret in the log.
QString shortDigest(const QByteArray& secret);

} // namespace kavri::local
