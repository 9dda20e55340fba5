#pragma once

#include "model/cancellation.h"
#include "model/stored_file.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace kavri::cloud {

// One HTTP exchange that reached a complete answer (any status).
struct HttpAnswer {
    int status = 0;
    QByteArray body; // empty when a 2xx body went to the request's sink
    // It came to its Content-Length: shown whole. Qt ends an answer without
    // a length (close-delimited, chunked, HTTP/2) the same way whole or cut.
    bool whole = false;
    // A 2xx body in a content coding that was not asked for: the failure a
    // caller that reads the body reports (empty for a plain body). A caller
    // that drops the body takes the answer as it is.
    QString unaskedCoding;

    // Throws that failure, if any: an unusable answer when it came whole,
    // else a transport failure (it may have been cut).
    void requirePlain() const;
};

// One request: the method, its headers and an optional body (bytes, or a
// device read as the transfer goes, open until the end).
struct HttpRequest {
    QNetworkRequest request;
    QByteArray method = "GET";
    std::optional<QByteArray> body;
    // Kept as long as the reply: Qt's thread may still ask for more of the
    // body after an abort has finished the exchange.
    std::shared_ptr<QIODevice> stream;
    // Where the body of a 2xx answer is written as it arrives instead of
    // being held (a download to its file); open until the end.
    QIODevice* sink = nullptr;
    // The exchange ends by then whatever its own limits allow: the bound of
    // a whole wait its caller retries within.
    std::optional<std::chrono::steady_clock::time_point> until;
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
    // The most of a 2xx answer written to a sink: what the review reads of
    // one stored document.
    qint64 maxStoredBytes = StoredFile::maxDocumentBytes;
    // One status request or one document, its retries and the waits between
    // them included, ends within this and one wait more: 10 min 3 s (without
    // it, ten answers trickled up to the deadline would be about 50 minutes).
    std::chrono::milliseconds wholeWait{600'000};
    // What Qt reads ahead of us at most: an answer larger than its cap is
    // refused with no more than this on top in memory. On HTTP/2 (API answers
    // only) it is the stream's window instead, which Qt renews as data arrives.
    qint64 readBuffer = qint64(1) << 20;
    // Tests only: plain http speaks HTTP/2 from its first byte (a server of
    // the tests' own).
    bool http2Cleartext = false;
};

TransportLimits transportLimits();
// Tests only.
void setTransportLimitsForTesting(TransportLimits limits);
void resetTransportLimitsForTesting();

// The shared network access of the process (main thread). Every request:
// only https (http to loopback), no redirects followed, the limits above,
// pinning on the API host (each of its requests on connections of its own).
// Every request asks for the answer as it is (no content coding); a request
// with a sink never asks for HTTP/2. A request other than a GET or HEAD goes
// on the wire once: a connection that closes after it went and before its
// answer fails the exchange (Qt would otherwise send it again by itself).
// An exchange either reaches a complete answer or
// throws: a failure of the connection, an answer cut off, shorter than its
// Content-Length, with an error of the connection after its status, or past a
// limit of time throws APIError (transport, or insecureConnection); an answer past its
// size limit throws APIError (decoding); a sink that cannot be written throws
// FileWriteError; a fired token aborts and throws Cancelled. `what` prefixes
// the texts ("download"). An answer that is not `whole` can still be cut
// where Qt does not tell (an HTTP/2 reset, a closed connection): callers check
// that what they take is whole.
QCoro::Task<HttpAnswer> exchange(HttpRequest request, CancellationToken cancel = {}, QString what = {});

// "https://host/path" of an address: never its query, which may hold
// signatures or codes.
QString redactedAddress(const QUrl& url);

QNetworkAccessManager& networkAccess();

} // namespace kavri::cloud
