#include "support/scripted_server.h"

#include "../../tools/local_service/gzip_coding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavri::test {

struct ScriptedServer::State {
    Answer answer;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::thread> connections;
    std::thread acceptor;
};

namespace {

// Waits until the socket has something to read; false when the server
// stops, the socket fails or nothing came for 10 s.
bool readable(int fd, const std::atomic<bool>& stop)
{
    for (int waited = 0; waited < 10'000 && !stop; waited += 50) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r > 0) return true;
        if (r < 0) return false;
    }
    return false;
}

bool readExactly(int fd, char* into, size_t n, const std::atomic<bool>& stop)
{
    for (size_t got = 0; got < n;) {
        if (!readable(fd, stop)) return false;
        const ssize_t r = ::recv(fd, into + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    for (size_t left = size_t(bytes.size()); left > 0;) {
        const ssize_t r = ::send(fd, data, left, MSG_NOSIGNAL);
        if (r <= 0) return false;
        data += r;
        left -= size_t(r);
    }
    return true;
}

// A byte at a time, `trickle` apart, when it is set.
bool sendPaced(int fd, const QByteArray& bytes, std::chrono::milliseconds trickle, const std::atomic<bool>& stop)
{
    if (trickle.count() == 0) return sendAll(fd, bytes);
    for (const char c : bytes) {
        if (stop || !sendAll(fd, QByteArray(1, c))) return false;
        for (std::chrono::milliseconds slept{0}; slept < trickle && !stop; slept += std::chrono::milliseconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void serveHttp1(int fd, ScriptedServer::State& s, std::atomic<int>& requests)
{
    QByteArray request;
    char buffer[4096];
    while (!request.contains("\r\n\r\n")) {
        if (!readable(fd, s.stop)) return;
        const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0) return;
        request.append(buffer, qsizetype(r));
    }
    ++requests;
    const ScriptedServer::Answer& a = s.answer;
    if (!sendPaced(fd, a.bytes, a.trickle, s.stop)) return;
    const QByteArray piece = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, ' ') + "\r\n";
    for (qint64 sent = 0; sent < a.endlessChunked; sent += 64 * 1024)
        if (s.stop || !sendAll(fd, piece)) return;
    if (a.endlessChunked > 0) sendAll(fd, "0\r\n\r\n");
}

QByteArray frame(quint8 type, quint8 flags, quint32 stream, const QByteArray& payload)
{
    const auto n = quint32(payload.size());
    QByteArray f;
    for (const int shift : {16, 8, 0}) f.append(char((n >> shift) & 0xff));
    f.append(char(type));
    f.append(char(flags));
    for (const int shift : {24, 16, 8, 0}) f.append(char((stream >> shift) & (shift == 24 ? 0x7f : 0xff)));
    return f + payload;
}

// An HPACK string without Huffman coding (shorter than 127 bytes).
QByteArray hpackString(const QByteArray& s) { return char(s.size()) + s; }

void serveHttp2(int fd, ScriptedServer::State& s, std::atomic<int>& requests)
{
    constexpr quint8 kData = 0, kHeaders = 1, kReset = 3, kSettings = 4, kPing = 6;
    constexpr quint8 kEndStream = 1, kAck = 1, kEndHeaders = 4;
    char preface[24];
    if (!readExactly(fd, preface, sizeof preface, s.stop) || !sendAll(fd, frame(kSettings, 0, 0, {}))) return;
    const ScriptedServer::Answer& a = s.answer;
    for (;;) {
        char head[9];
        if (!readExactly(fd, head, sizeof head, s.stop)) return;
        const quint32 length = (quint32(quint8(head[0])) << 16) | (quint32(quint8(head[1])) << 8) | quint8(head[2]);
        const quint8 type = quint8(head[3]);
        const quint8 flags = quint8(head[4]);
        const quint32 stream = (quint32(quint8(head[5]) & 0x7f) << 24) | (quint32(quint8(head[6])) << 16)
                               | (quint32(quint8(head[7])) << 8) | quint8(head[8]);
        QByteArray payload(qsizetype(length), '\0');
        if (length > 0 && !readExactly(fd, payload.data(), length, s.stop)) return;
        if (type == kSettings && !(flags & kAck)) {
            if (!sendAll(fd, frame(kSettings, kAck, 0, {}))) return;
            continue;
        }
        if (type == kPing && !(flags & kAck)) {
            if (!sendAll(fd, frame(kPing, kAck, 0, payload))) return;
            continue;
        }
        if (type != kHeaders) continue;
        ++requests;
        QByteArray block;
        for (const auto& [name, value] : a.headers) block += char(0) + hpackString(name) + hpackString(value);
        const bool bare = a.bytes.isEmpty() && a.endlessChunked == 0 && !a.reset;
        if (!sendAll(fd, frame(kHeaders, kEndHeaders | (bare ? kEndStream : 0), stream, block))) return;
        for (qsizetype at = 0; at < a.bytes.size(); at += 16'384) {
            const bool last = at + 16'384 >= a.bytes.size() && !a.reset;
            if (!sendPaced(fd, frame(kData, last ? kEndStream : 0, stream, a.bytes.mid(at, 16'384)), a.trickle, s.stop))
                return;
        }
        // HTTP/2: the huge answer in DATA frames as fast as they go (the
        // client's window is never waited for: Qt 6.4 opens a huge one).
        const QByteArray piece(16'384, ' ');
        for (qint64 sent = 0; sent < a.endlessChunked; sent += piece.size()) {
            const bool last = sent + piece.size() >= a.endlessChunked && !a.reset;
            if (!sendAll(fd, frame(kData, last ? kEndStream : 0, stream, piece))) return;
        }
        if (a.reset) {
            QByteArray code;
            for (const int shift : {24, 16, 8, 0}) code.append(char((*a.reset >> shift) & 0xff));
            if (!sendAll(fd, frame(kReset, 0, stream, code))) return;
        }
    }
}

} // namespace

ScriptedServer::ScriptedServer(Answer answer)
    : m_state(std::make_shared<State>()), m_requests(std::make_shared<std::atomic<int>>(0))
{
    m_state->answer = std::move(answer);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("the scripted server could not listen");
    }
    m_port = ntohs(address.sin_port);
    m_state->listener = fd;
    m_state->acceptor = std::thread([state = m_state, requests = m_requests] {
        while (!state->stop) {
            pollfd p{state->listener, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept4(state->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            const std::lock_guard guard(state->lock);
            state->connections.emplace_back([state, requests, c] {
                if (state->answer.protocol == Protocol::http2)
                    serveHttp2(c, *state, *requests);
                else
                    serveHttp1(c, *state, *requests);
                ::shutdown(c, SHUT_WR);
                // What the client still sends is read, so closing sends no reset
                // that could overtake the answer.
                char rest[4096];
                while (readable(c, state->stop) && ::recv(c, rest, sizeof rest, 0) > 0) {}
                ::close(c);
            });
        }
    });
}

ScriptedServer::~ScriptedServer()
{
    m_state->stop = true;
    m_state->acceptor.join();
    const std::lock_guard guard(m_state->lock);
    for (std::thread& t : m_state->connections) t.join();
    ::close(m_state->listener);
}

QUrl ScriptedServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QByteArray ScriptedServer::http1(int status, const QList<QByteArray>& headers, const QByteArray& body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nConnection: close\r\n";
    for (const QByteArray& h : headers) out += h + "\r\n";
    return out + "\r\n" + body;
}

QByteArray ScriptedServer::gzip(const QByteArray& data) { return local::gzipCoded(data); }

} // namespace kavri::test
