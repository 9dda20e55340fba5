#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

class QProcess;

// The local stand-in of the cloud service, run as a child process for a test
// suite:
//
//   static void SetUpTestSuite() { service = new LocalService(); }
//   void SetUp() override { service->reset(); }
//
// It listens on a free loopback port (so suites run side by side), moves a
// job one stage per status request, and ends when this process closes its
// standard input, so a crashed test leaves nothing behind.
namespace kavri::test {

class LocalService {
public:
    struct Reply {
        int status = 0; // 0: no HTTP answer
        QByteArray body;
        std::multimap<std::string, std::string> headers;
        QJsonValue json() const; // null when the body is not JSON
        QString header(const char* name) const;
    };

    // Starts the service with `--listen 127.0.0.1:0 --exit-on-eof --pace
    // request` and the extra arguments; throws std::runtime_error when it
    // does not print its start-up line within 10 s.
    explicit LocalService(const QStringList& extraArguments = {});
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // From the start-up line.
    QString api() const { return m_line.value(QStringLiteral("api")).toString(); }
    QString website() const { return m_line.value(QStringLiteral("website")).toString(); }
    QString auth() const { return m_line.value(QStringLiteral("auth")).toString(); }
    QString origin() const { return m_line.value(QStringLiteral("origin")).toString(); }
    QString storage() const { return m_line.value(QStringLiteral("storage")).toString(); }
    QString caFile() const { return m_line.value(QStringLiteral("ca_file")).toString(); }
    QJsonObject pins() const { return m_line.value(QStringLiteral("pins")).toObject(); }
    QString adminToken() const { return m_line.value(QStringLiteral("admin_token")).toString(); }
    int port() const;

    // A test-control call: `path` below "/_admin/" ("jobs/ID/step").
    Reply admin(const QString& method, const QString& path, const QJsonValue& body = QJsonObject());
    // Forgets every account, job, object, fault and log entry.
    void reset();
    // The request log, one object per request.
    QList<QJsonObject> log();

    // A plain request to the service's origin (or any of its URLs): `target`
    // is a path with query, or a full URL of the service.
    Reply request(const QString& method, const QString& target, const QByteArray& body = {},
                  const std::map<std::string, std::string>& headers = {});

    // Closes standard input, waits 2 s, then kills.
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
    QJsonObject m_line;
};

} // namespace kavri::test
