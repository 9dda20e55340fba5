#include "cloud/keychain.h"

#include "model/logging.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>

#include <qt6keychain/keychain.h>

#include <mutex>

namespace kavri::json {

namespace {
const QDateTime& referenceEpoch()
{
    static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}
} // namespace

QJsonValue Codec<cloud::ReferenceDate>::encode(const cloud::ReferenceDate& v, const Context&)
{
    return double(referenceEpoch().msecsTo(v.value)) / 1000.0;
}

cloud::ReferenceDate Codec<cloud::ReferenceDate>::decode(const QJsonValue& v, const Context&)
{
    if (!v.isDouble()) throwTypeMismatch("a number of seconds", v);
    const double seconds = v.toDouble();
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e11) throw DecodeError(QStringLiteral("date out of range"));
    return {referenceEpoch().addMSecs(qint64(std::llround(seconds * 1000.0)))};
}

} // namespace kavri::json

namespace kavri::cloud {

QByteArray StoredSession::encode() const
{
    // The stored form escapes slashes.
    static constexpr json::Encoder encoder{json::KeyStyle::PropertyNames, json::Layout::Compact, true};
    return encoder.encode(*this);
}

std::optional<StoredSession> StoredSession::decode(const QByteArray& bytes)
{
    try {
        return json::propertyDecoder.decode<StoredSession>(bytes);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

namespace {

// The desktop's secret service. Its jobs are asynchronous; each is waited
// for in a local loop, since callers need the answer in order.
class SecretServiceBackend : public SecretBackend {
public:
    std::optional<QByteArray> read(const QString& account) override
    {
        QKeychain::ReadPasswordJob job(Keychain::serviceName());
        job.setAutoDelete(false);
        job.setKey(account);
        run(job);
        if (job.error() != QKeychain::NoError) return std::nullopt;
        return job.binaryData();
    }
    int write(const QString& account, const QByteArray& data) override
    {
        QKeychain::WritePasswordJob job(Keychain::serviceName());
        job.setAutoDelete(false);
        job.setKey(account);
        job.setBinaryData(data);
        run(job);
        return int(job.error());
    }
    void remove(const QString& account) override
    {
        QKeychain::DeletePasswordJob job(Keychain::serviceName());
        job.setAutoDelete(false);
        job.setKey(account);
        run(job);
    }

private:
    static void run(QKeychain::Job& job)
    {
        QEventLoop loop;
        bool done = false;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
            done = true;
            loop.quit();
        });
        job.start();
        if (!done) loop.exec();
    }
};

std::mutex lock;
QHash<QString, QByteArray> memory;
std::shared_ptr<SecretBackend> testBackend;

std::shared_ptr<SecretBackend> backend()
{
    std::lock_guard guard(lock);
    if (testBackend) return testBackend;
    static const auto real = std::make_shared<SecretServiceBackend>();
    return real;
}

} // namespace

namespace Keychain {

QString serviceName()
{
    const QString id = QCoreApplication::organizationDomain().isEmpty() ? QStringLiteral("app.kavri")
                                                                        : QCoreApplication::organizationDomain();
    return id + QStringLiteral(".auth");
}

std::optional<QByteArray> read(const QString& account)
{
    if (auto data = backend()->read(account)) return data;
    return memoryCopy(account);
}

void save(const QByteArray& data, const QString& account)
{
    const auto b = backend();
    b->remove(account);
    const int error = b->write(account, data);
    if (error != 0) {
        {
            std::lock_guard guard(lock);
            memory.insert(account, data);
        }
        qCWarning(lcAccounts).noquote()
            << QStringLiteral("keychain: write refused (error %1); using memory for this run").arg(error);
        return;
    }
    std::lock_guard guard(lock);
    memory.remove(account);
}

void remove(const QString& account)
{
    backend()->remove(account);
    std::lock_guard guard(lock);
    memory.remove(account);
}

std::optional<QByteArray> memoryCopy(const QString& account)
{
    std::lock_guard guard(lock);
    const auto it = memory.constFind(account);
    if (it == memory.constEnd()) return std::nullopt;
    return *it;
}

void setBackendForTesting(std::shared_ptr<SecretBackend> b)
{
    std::lock_guard guard(lock);
    testBackend = std::move(b);
    memory.clear();
}

} // namespace Keychain
} // namespace kavri::cloud
