#pragma once

#include "service.h"
#include "service_util.h"

#include <httplib.h>

#include <QJsonDocument>

namespace kavri::local {

// One request on its way through the service.
struct Service::Call {
    const httplib::Request& req;
    httplib::Response& res;
    const httplib::ContentReader* reader;
    QString method;
    QString path;
    QStringList segments; // the path split at "/", without empty parts
    QByteArray body;
    qint64 bodyBytes = 0; // as received, for the log
    QString account;      // e-mail, for the log
    QString auth = QStringLiteral("none");

    QString header(const char* name) const { return QString::fromStdString(req.get_header_value(name)); }
    QString param(const char* name) const { return QString::fromStdString(req.get_param_value(name)); }
    bool hasParam(const char* name) const { return req.has_param(name); }

    // Reads the whole body, refusing more than `limit` bytes with 413.
    void readBody(qint64 limit);
    // Reads and drops the body, so the connection stays usable.
    void discardBody();
    // The body as a JSON object (400 when it is not one).
    QJsonObject jsonObject(qint64 limit = 1 << 20);
};

void sendJson(httplib::Response& res, int status, const QJsonValue& value);
void sendError(httplib::Response& res, int status, const QString& code, const QString& message,
               const QJsonObject& extras = {});
void sendHtml(httplib::Response& res, int status, const QString& title, const QString& bodyHtml);
void sendNoContent(httplib::Response& res, int status = 204);

} // namespace kavri::local
