#pragma once

#include <QByteArray>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kavri::test {

// A loopback server that gives every request the same scripted answer, byte
// for byte, over HTTP/1.1 or HTTP/2 (cleartext, spoken from the first byte;
// a client that does not offer HTTP/2 gets the same answer over HTTP/1.1):
// the framings a real server makes when it fails and Qt hides, which the
// local service's HTTP library cannot make.
class ScriptedServer {
public:
    enum class Protocol { http1, http2 };

    struct Answer {
        Protocol protocol = Protocol::http1;
        // HTTP/1.1: everything sent, status line, headers and body as they
        // go on the wire (the connection is closed after it).
        // HTTP/2: the body, in DATA frames.
        QByteArray bytes;
        // HTTP/2: the header fields, ":status" first.
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        // HTTP/2: the stream ends with RST_STREAM of this code instead of
        // END_STREAM.
        std::optional<quint32> reset;
        // After `bytes`, this many more bytes of body made as they are sent
        // (a huge answer that costs no memory here): chunked in HTTP/1.1,
        // DATA frames in HTTP/2.
        qint64 endlessChunked = 0;
        // One byte at a time, this far apart.
        std::chrono::milliseconds trickle{0};
        // Each request is read whole, its body included, and then left
        // without a byte of answer: HTTP/1.1 closes the connection, HTTP/2
        // resets the stream with `reset`, or closes the connection when
        // there is none. The server's first `answered` requests get the
        // answer above instead (HTTP/1.1: `bytes`, which must leave the
        // connection open), so that a later one comes on a kept-alive
        // connection.
        bool drops = false;
        int answered = 0;
        // HTTP/1.1: each request on a fresh connection gets `bytes`, which
        // must leave it open; one that comes on a connection already
        // answered is read and left without an answer, the connection
        // closed: a server whose idle time ran out just as it came.
        bool closesKeptAlive = false;
    };

    explicit ScriptedServer(Answer answer);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    QUrl url(const QString& path = QStringLiteral("/doc")) const;
    // Requests answered so far.
    int requests() const { return m_requests->load(); }
    // Requests that came over `protocol` so far.
    int requestsOver(Protocol protocol) const;
    // Requests that came on a connection already answered.
    int requestsOnKeptAlive() const;
    // HTTP/2: the window the client granted the last stream it opened, before
    // any update.
    qint64 streamWindow() const;

    // An HTTP/1.1 answer with this status, headers (each "Name: value") and
    // body, as it goes on the wire.
    static QByteArray http1(int status, const QList<QByteArray>& headers, const QByteArray& body);
    // `data` in gzip.
    static QByteArray gzip(const QByteArray& data);

    struct State; // shared with the threads that answer

private:
    std::shared_ptr<State> m_state;
    std::shared_ptr<std::atomic<int>> m_requests;
    quint32 m_address = 0; // IPv4, host order
    int m_port = 0;
};

} // namespace kavri::test
