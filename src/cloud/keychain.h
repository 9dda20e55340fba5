#pragma once

#include "model/json_coding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <QCoroTask>

#include <functional>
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

// Where secrets go: the desktop's secret service, or a test double. Each call
// starts one job and reports its end through `done` on the main thread, at
// once or later from the event loop; none waits in an event loop of its own.
class SecretBackend {
public:
    virtual ~SecretBackend() = default;
    virtual void read(const QString& account, std::function<void(std::optional<QByteArray>)> done) = 0;
    // `done` gets 0 when stored, else the backend's error number.
    virtual void write(const QString& account, const QByteArray& data, std::function<void(int error)> done) = 0;
    virtual void remove(const QString& account, std::function<void()> done) = 0;
};

// The session's keychain item, with a memory copy for the rest of the run
// when the keychain refuses a write. Never stores secrets in plain files.
// Main thread only: the jobs run one after another in the order asked, each
// when the one before has ended, so a removal asked after a save is never
// overtaken by it.
namespace Keychain {

inline const QString sessionAccount = QStringLiteral("session");
// "<app id>.auth"
QString serviceName();

// The item's data, else the memory copy.
QCoro::Task<std::optional<QByteArray>> read(const QString& account);
// Replaces the item. `stillWanted`, when given, is asked when the job's turn
// comes and again right before the write: false writes nothing (the session
// the data belongs to has ended meanwhile).
void save(const QByteArray& data, const QString& account, std::function<bool()> stillWanted = {});
// Deletes the item and the memory copy.
void remove(const QString& account);
// Ends once every job asked for so far has ended.
QCoro::Task<void> settled();
bool isSettled();
std::optional<QByteArray> memoryCopy(const QString& account);

// Tests: replace the backend (nullptr restores the secret service); the
// memory copies and any jobs still waiting are dropped with it.
void setBackendForTesting(std::shared_ptr<SecretBackend> backend);

} // namespace Keychain
} // namespace kavri::cloud

template <>
struct kavri::json::Codec<kavri::cloud::ReferenceDate> {
    static QJsonValue encode(const kavri::cloud::ReferenceDate& v, const Context&);
    static kavri::cloud::ReferenceDate decode(const QJsonValue& v, const Context&);
};
