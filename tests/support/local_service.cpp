#include "support/local_service.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrl>

#include <stdexcept>

namespace kavri::test {

QJsonValue LocalService::Reply::json() const
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An empty body is a parse error too, so a reply with status 0 also gives null.
    if (error.error != QJsonParseError::NoError) return QJsonValue();
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

QString LocalService::Reply::header(const char* name) const
{
    for (const auto& [k, v] : headers)
        if (QString::fromStdString(k).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QString::fromStdString(v);
    return {};
}

LocalService::LocalService(const QStringList& extraArguments) : m_process(std::make_unique<QProcess>())
{
    m_process->setProgram(QStringLiteral(KAVRI_LOCAL_SERVICE_PATH));
    m_process->setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                        QStringLiteral("--exit-on-eof"), QStringLiteral("--pace"),
                                        QStringLiteral("request")}
                            + extraArguments);
    // The child's error output goes straight to the test's own, which leaves standard output for
    // the start-up line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start();
    if (!m_process->waitForStarted(10000)) throw std::runtime_error("the local service did not start");
    // No deadline of our own: making TLS keys can take long on a loaded machine, and ctest's timeout is the guard.
    while (!m_process->canReadLine()) {
        if (m_process->state() != QProcess::Running) {
            // The destructor does not run for an object whose constructor throws, so the child is
            // ended here first.
            stop();
            throw std::runtime_error("the local service printed no start-up line");
        }
        m_process->waitForReadyRead(1000);
    }
    m_line = QJsonDocument::fromJson(m_process->readLine()).object();
    if (m_line.isEmpty()) {
        stop();
        throw std::runtime_error("the local service's start-up line is not JSON");
    }
}

LocalService::~LocalService() { stop(); }

int LocalService::port() const { return QUrl(origin()).port(); }

void LocalService::stop()
{
    if (!m_process || m_process->state() == QProcess::NotRunning) return;
    // With --exit-on-eof the child takes the closed input as its signal to end; the second wait
    // below collects it after a kill.
    m_process->closeWriteChannel();
    if (!m_process->waitForFinished(2000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

LocalService::Reply LocalService::request(const QString& method, const QString& target, const QByteArray& body,
                                          const std::map<std::string, std::string>& headers)
{
    QUrl url(target);
    QString base = origin();
    QString pathAndQuery = target;
    // A full URL brings its own scheme and authority. A bare path such as "/_admin/log" has no
    // scheme and goes to origin() unchanged.
    if (url.isValid() && !url.scheme().isEmpty()) {
        base = url.scheme() + QStringLiteral("://") + url.authority();
        pathAndQuery = url.path(QUrl::FullyEncoded)
                       + (url.hasQuery() ? QLatin1Char('?') + url.query(QUrl::FullyEncoded) : QString());
    }
    httplib::Client client(base.toStdString());
    if (!caFile().isEmpty()) client.set_ca_cert_path(caFile().toStdString().c_str());
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(20, 0);
    httplib::Headers h;
    std::string contentType;
    for (const auto& [k, v] : headers) {
        // Matched in any letter case and set once below. If the map holds two spellings, the later
        // one in key order wins.
        if (QString::fromStdString(k).compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            contentType = v;
        else
            h.emplace(k, v);
    }
    httplib::Request req;
    req.method = method.toStdString();
    req.path = pathAndQuery.toStdString();
    req.headers = h;
    req.body = body.toStdString();
    if (!contentType.empty()) req.set_header("Content-Type", contentType);
    const httplib::Result result = client.send(req);
    Reply reply;
    // Without an HTTP answer (refused, timed out, TLS failure) the reply keeps status 0, so
    // callers check the status instead of catching an exception.
    if (!result) return reply;
    reply.status = result->status;
    reply.body = QByteArray::fromStdString(result->body);
    for (const auto& [k, v] : result->headers) reply.headers.emplace(k, v);
    return reply;
}

LocalService::Reply LocalService::admin(const QString& method, const QString& path, const QJsonValue& body)
{
    // A value that is neither array nor object is sent as "{}", like the default body; GET sends
    // no body.
    const QByteArray bytes = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return request(method, QStringLiteral("/_admin/") + path, method == QLatin1String("GET") ? QByteArray() : bytes,
                   {{"X-Admin-Token", adminToken().toStdString()}, {"Content-Type", "application/json"}});
}

void LocalService::reset()
{
    const Reply r = admin(QStringLiteral("POST"), QStringLiteral("reset"));
    if (r.status != 200) throw std::runtime_error("the local service did not reset");
}

QList<QJsonObject> LocalService::log()
{
    QList<QJsonObject> entries;
    const Reply r = admin(QStringLiteral("GET"), QStringLiteral("log"));
    // The log comes as one JSON object per line; the empty piece after the last line break is
    // skipped.
    for (const QByteArray& line : r.body.split('\n'))
        if (!line.trimmed().isEmpty()) entries.append(QJsonDocument::fromJson(line).object());
    return entries;
}

} // namespace kavri::test
