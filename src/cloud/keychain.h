#pragma once

#include "model/json_coding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace kavri::cloud {

// A date stored as seconds since 2001-01-01 00:00:00 UTC, with fraction.
struct ReferenceDate {
    QDateTime value;
    bool operator==(const ReferenceDate&) const = default;
};

// The session as the keychain item holds it.
struct StoredSession {
    std::optional<QString> email;
    std::optional<QString> sub;
    QString refreshToken;
    std::optional<QString> idToken;
    std::optional<ReferenceDate> expiresAt;

    bool operator==(const StoredSession&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{optional("email", &StoredSession::email), optional("sub", &StoredSession::sub),
                          required("refreshToken", &StoredSession::refreshToken),
                          optional("idToken", &StoredSession::idToken),
                          optional("expiresAt", &StoredSession::expiresAt)};
    }

    // One compact object, property names, "/" escaped.
    QByteArray encode() const;
    static std::optional<StoredSession> decode(const QByteArray& bytes);
};

// Where secrets go: the desktop's secret service, or a test double.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual std::optional<QByteArray> read(const QString& account) = 0;
    // 0 when stored, else the backend's error number.
    virtual int write(const QString& account, const QByteArray& data) = 0;
    virtual void remove(const QString& account) = 0;
};

// The session's keychain item, with a memory copy for the rest of the run
// when the keychain refuses a write. Never stores secrets in plain files.
namespace Keychain {

inline const QString sessionAccount = QStringLiteral("session");
// "<app id>.auth"
QString serviceName();

std::optional<QByteArray> read(const QString& account);
void save(const QByteArray& data, const QString& account);
void remove(const QString& account);
std::optional<QByteArray> memoryCopy(const QString& account);

// Tests: replace the backend (nullptr restores the secret service); the
// memory copies are dropped with it.
void setBackendForTesting(std::shared_ptr<SecretBackend> backend);

} // namespace Keychain
} // namespace kavri::cloud

template <>
struct kavri::json::Codec<kavri::cloud::ReferenceDate> {
    static QJsonValue encode(const kavri::cloud::ReferenceDate& v, const Context&);
    static kavri::cloud::ReferenceDate decode(const QJsonValue& v, const Context&);
};
