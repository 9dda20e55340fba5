#pragma once

#include "model/cancellation.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroTask>

class QIODevice;
class QNetworkAccessManager;

namespace kavri::cloud {

// One HTTP exchange that reached an answer (any status).
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// One request: the method, its headers and an optional body (bytes, or a
// device read as the transfer goes, which must stay open until the end).
struct HttpRequest {
    QNetworkRequest request;
    QByteArray method = "GET";
    std::optional<QByteArray> body;
    QIODevice* stream = nullptr;
};

// The shared network access of the process (main thread). Every request:
// only https (http to loopback), no redirects followed, a 60 s idle timeout,
// pinning on the API host (each of its requests on connections of its own).
// Failures without an answer throw APIError (transport or
// insecureConnection); a fired token aborts and throws Cancelled. `what`
// prefixes transport texts ("download").
QCoro::Task<HttpAnswer> exchange(HttpRequest request, CancellationToken cancel = {}, QString what = {});

// "https://host/path" of an address: never its query, which may hold
// signatures or codes.
QString redactedAddress(const QUrl& url);

QNetworkAccessManager& networkAccess();

} // namespace kavri::cloud
