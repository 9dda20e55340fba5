#pragma once

#include "model/cancellation.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class QIODevice;
class QNetworkAccessManager;

namespace kavri::cloud {

// One HTTP exchange that reached a complete answer (any status).
struct HttpAnswer {
    int status = 0;
    QByteArray body; // empty when a 2xx body went to the request's sink
};

// One request: the method, its headers and an optional body (bytes, or a
// device read as the transfer goes, which must stay open until the end).
struct HttpRequest {
    QNetworkRequest request;
    QByteArray method = "GET";
    std::optional<QByteArray> body;
    QIODevice* stream = nullptr;
    // Where the body of a 2xx answer is written as it arrives instead of
    // being held (a download to its file); open until the end.
    QIODevice* sink = nullptr;
};

// How long and how large one exchange may be. No honest answer of the
// service comes near them; tests shorten them.
struct TransportLimits {
    // Nothing sent or received for this long ends the exchange.
    std::chrono::milliseconds idle{60'000};
    // The answer, counted from the last byte of the request to its own last
    // byte: a server trickling bytes is stopped here.
    std::chrono::milliseconds deadline{300'000};
    // The most of an answer held in memory: a 2xx answer without a sink, and
    // any other answer.
    qint64 maxAnswerBytes = qint64(64) << 20;
    qint64 maxErrorBytes = qint64(1) << 20;
};

TransportLimits transportLimits();
// Tests only.
void setTransportLimitsForTesting(TransportLimits limits);
void resetTransportLimitsForTesting();

// The shared network access of the process (main thread). Every request:
// only https (http to loopback), no redirects followed, the limits above,
// pinning on the API host (each of its requests on connections of its own).
// An exchange either reaches a complete answer or
// throws: a failure of the connection, an answer cut off, shorter than its
// Content-Length, or past a limit of time throws APIError (transport, or
// insecureConnection); an answer past its size limit throws APIError
// (decoding); a sink that cannot be written throws FileWriteError; a fired
// token aborts and throws Cancelled. `what` prefixes the texts ("download").
QCoro::Task<HttpAnswer> exchange(HttpRequest request, CancellationToken cancel = {}, QString what = {});

// "https://host/path" of an address: never its query, which may hold
// signatures or codes.
QString redactedAddress(const QUrl& url);

QNetworkAccessManager& networkAccess();

} // namespace kavri::cloud
