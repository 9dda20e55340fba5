#include "support/scripted_server.h"

#include "../../tools/local_service/gzip_coding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace kavri::test {

struct ScriptedServer::State {
    Answer answer;
    int listener = -1;
    std::atomic<bool> stop{false};
    std::atomic<int> overHttp1{0};
    std::atomic<int> overHttp2{0};
    std::atomic<qint64> streamWindow{0};
    // Requests a dropping server has answered.
    std::atomic<int> answered{0};
    std::atomic<int> onKeptAlive{0};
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

// Reads one HTTP/1.1 request whole, its Content-Length body included, as a
// server does before it answers; `pending` holds what was read already and
// keeps what follows the request.
bool readRequest(int fd, const std::atomic<bool>& stop, QByteArray& pending)
{
    char buffer[4096];
    const auto readMore = [&] {
        if (!readable(fd, stop)) return false;
        const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0) return false;
        pending.append(buffer, qsizetype(r));
        return true;
    };
    while (!pending.contains("\r\n\r\n"))
        if (!readMore()) return false;
    const qsizetype headEnd = pending.indexOf("\r\n\r\n") + 4;
    qsizetype length = 0;
    for (const QByteArray& line : pending.left(headEnd).split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    while (pending.size() < headEnd + length)
        if (!readMore()) return false;
    pending.remove(0, headEnd + length);
    return true;
}

// Reads one request (`request` holds what was read of it already), then
// sends `wire` and the endless chunks, and the last chunk when `lastChunk`.
void serveHttp1(int fd, ScriptedServer::State& s, std::atomic<int>& requests, QByteArray request,
                const QByteArray& wire, bool lastChunk)
{
    if (!readRequest(fd, s.stop, request)) return;
    ++requests;
    ++s.overHttp1;
    const ScriptedServer::Answer& a = s.answer;
    if (!sendPaced(fd, wire, a.trickle, s.stop)) return;
    const QByteArray piece = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, ' ') + "\r\n";
    for (qint64 sent = 0; sent < a.endlessChunked; sent += 64 * 1024)
        if (s.stop || !sendAll(fd, piece)) return;
    if (lastChunk) sendAll(fd, "0\r\n\r\n");
}

// Requests read whole, Content-Length bodies included: the server's first
// `answered` get `bytes` on the open connection, any other is dropped.
void serveDropping(int fd, ScriptedServer::State& s, std::atomic<int>& requests, QByteArray pending = {})
{
    for (;;) {
        if (!readRequest(fd, s.stop, pending)) return;
        ++requests;
        ++s.overHttp1;
        if (s.answered++ >= s.answer.answered) return;
        if (!sendAll(fd, s.answer.bytes)) return;
    }
}

// Requests read whole: the first on the connection gets `bytes`, a later
// one is left unanswered and the connection closed.
void serveClosingKeptAlive(int fd, ScriptedServer::State& s, std::atomic<int>& requests)
{
    QByteArray pending;
    for (bool answered = false;; answered = true) {
        if (!readRequest(fd, s.stop, pending)) return;
        ++requests;
        ++s.overHttp1;
        if (answered) {
            ++s.onKeptAlive;
            return;
        }
        if (!sendAll(fd, s.answer.bytes)) return;
    }
}

// An HTTP/2 answer as a server that speaks both protocols sends it over
// HTTP/1.1: chunked, a reset stream cut before the last chunk.
QByteArray http1Form(const ScriptedServer::Answer& a)
{
    QByteArray wire;
    for (const auto& [name, value] : a.headers)
        if (name == ":status")
            wire.prepend("HTTP/1.1 " + value + " Answer\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n");
        else
            wire += name + ": " + value + "\r\n";
    wire += "\r\n";
    if (!a.bytes.isEmpty()) wire += QByteArray::number(a.bytes.size(), 16) + "\r\n" + a.bytes + "\r\n";
    return wire;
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

// One HTTP/2 connection: answers its streams in turn and sends DATA only
// within the windows the client grants, as a real server does, so a client
// that grants little is sent little.
class Http2Connection {
public:
    Http2Connection(int fd, ScriptedServer::State& s, std::atomic<int>& requests)
        : m_fd(fd), m_s(s), m_requests(requests)
    {}

    void serve()
    {
        QByteArray preface(24, '\0');
        if (!readExactly(m_fd, preface.data(), 24, m_s.stop)) return;
        // A client that does not offer HTTP/2 is answered over HTTP/1.1.
        if (preface != "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") {
            if (m_s.answer.drops)
                serveDropping(m_fd, m_s, m_requests, preface);
            else
                serveHttp1(m_fd, m_s, m_requests, preface, http1Form(m_s.answer), !m_s.answer.reset);
            return;
        }
        if (!sendAll(m_fd, frame(kSettings, 0, 0, {}))) return;
        for (;;) {
            while (m_waiting.empty())
                if (!takeFrame()) return;
            const quint32 stream = m_waiting.front();
            m_waiting.pop_front();
            if (m_s.answer.drops && m_s.answered++ >= m_s.answer.answered) {
                if (!m_s.answer.reset) return;
                m_windows.erase(stream);
                if (!sendAll(m_fd, frame(kReset, 0, stream, code(*m_s.answer.reset)))) return;
                continue;
            }
            if (!answer(stream)) return;
        }
    }

private:
    static constexpr quint8 kData = 0, kHeaders = 1, kReset = 3, kSettings = 4, kPing = 6, kGoAway = 7,
                            kWindowUpdate = 8;
    static constexpr quint8 kEndStream = 1, kAck = 1, kEndHeaders = 4;
    static constexpr qint64 kDefaultWindow = 65'535;

    static QByteArray code(quint32 error)
    {
        QByteArray out;
        for (const int shift : {24, 16, 8, 0}) out.append(char((error >> shift) & 0xff));
        return out;
    }

    static quint32 number(const QByteArray& b, qsizetype at, int bytes)
    {
        quint32 n = 0;
        for (int i = 0; i < bytes; ++i) n = (n << 8) | quint8(b[at + i]);
        return n;
    }

    // Reads one frame from the client and acts on it; false when the
    // connection ends.
    bool takeFrame()
    {
        QByteArray head(9, '\0');
        if (!readExactly(m_fd, head.data(), 9, m_s.stop)) return false;
        const quint32 length = number(head, 0, 3);
        const auto type = quint8(head[3]);
        const auto flags = quint8(head[4]);
        const quint32 stream = number(head, 5, 4) & 0x7fffffff;
        QByteArray payload(qsizetype(length), '\0');
        if (length > 0 && !readExactly(m_fd, payload.data(), length, m_s.stop)) return false;
        switch (type) {
        case kSettings:
            if (flags & kAck) return true;
            for (qsizetype at = 0; at + 6 <= payload.size(); at += 6) {
                if (number(payload, at, 2) != 4 /* INITIAL_WINDOW_SIZE */) continue;
                const qint64 initial = number(payload, at + 2, 4);
                for (auto& [id, window] : m_windows) window += initial - m_initialWindow;
                m_initialWindow = initial;
            }
            return sendAll(m_fd, frame(kSettings, kAck, 0, {}));
        case kPing:
            return (flags & kAck) || sendAll(m_fd, frame(kPing, kAck, 0, payload));
        case kWindowUpdate: {
            if (payload.size() != 4) return true;
            const quint32 more = number(payload, 0, 4) & 0x7fffffff;
            if (stream == 0)
                m_connectionWindow += more;
            else if (const auto open = m_windows.find(stream); open != m_windows.end())
                open->second += more;
            return true;
        }
        case kReset:
            m_windows.erase(stream);
            return true;
        case kGoAway:
            return false;
        case kHeaders:
            ++m_requests;
            ++m_s.overHttp2;
            m_s.streamWindow = m_initialWindow;
            m_windows[stream] = m_initialWindow;
            // A server that drops requests reads each whole first.
            if (!m_s.answer.drops || (flags & kEndStream))
                m_waiting.push_back(stream);
            else
                m_reading.insert(stream);
            return true;
        case kData:
            // What was read is granted again, so a body of any size comes.
            if (length > 0) {
                const QByteArray more = code(length);
                if (!sendAll(m_fd, frame(kWindowUpdate, 0, 0, more) + frame(kWindowUpdate, 0, stream, more)))
                    return false;
            }
            if ((flags & kEndStream) && m_reading.erase(stream) > 0) m_waiting.push_back(stream);
            return true;
        default:
            return true;
        }
    }

    // Sends `body` as DATA, each frame once the windows allow it; false when
    // the connection ends, or the stream when the client reset it.
    bool sendData(quint32 stream, const QByteArray& body, bool last)
    {
        for (;;) {
            const auto window = m_windows.find(stream);
            if (window == m_windows.end()) return false;
            if (std::min(window->second, m_connectionWindow) >= body.size()) {
                window->second -= body.size();
                m_connectionWindow -= body.size();
                return sendPaced(m_fd, frame(kData, last ? kEndStream : 0, stream, body), m_s.answer.trickle, m_s.stop);
            }
            if (!takeFrame()) return false;
        }
    }

    // False when the connection ends; a stream the client reset just ends.
    bool answer(quint32 stream)
    {
        const ScriptedServer::Answer& a = m_s.answer;
        QByteArray block;
        for (const auto& [name, value] : a.headers) block += char(0) + hpackString(name) + hpackString(value);
        // A server that drops requests resets only those it drops.
        const bool resets = a.reset && !a.drops;
        const bool bare = a.bytes.isEmpty() && a.endlessChunked == 0 && !resets;
        if (!sendAll(m_fd, frame(kHeaders, kEndHeaders | (bare ? kEndStream : 0), stream, block))) return false;
        for (qsizetype at = 0; at < a.bytes.size(); at += 16'384) {
            const bool last = at + 16'384 >= a.bytes.size() && a.endlessChunked == 0 && !resets;
            if (!sendData(stream, a.bytes.mid(at, 16'384), last)) return m_windows.count(stream) == 0;
        }
        // The huge answer in DATA frames as fast as the client's windows let
        // them go.
        const QByteArray piece(16'384, ' ');
        for (qint64 sent = 0; sent < a.endlessChunked; sent += piece.size()) {
            const bool last = sent + piece.size() >= a.endlessChunked && !resets;
            if (!sendData(stream, piece, last)) return m_windows.count(stream) == 0;
        }
        if (resets && !sendAll(m_fd, frame(kReset, 0, stream, code(*a.reset)))) return false;
        m_windows.erase(stream);
        return true;
    }

    int m_fd;
    ScriptedServer::State& m_s;
    std::atomic<int>& m_requests;
    qint64 m_initialWindow = kDefaultWindow;
    qint64 m_connectionWindow = kDefaultWindow;
    std::map<quint32, qint64> m_windows; // the streams open, and their windows
    std::deque<quint32> m_waiting;       // asked, not yet answered
    std::set<quint32> m_reading;         // asked, the body still coming
};

} // namespace

ScriptedServer::ScriptedServer(Answer answer)
    : m_state(std::make_shared<State>()), m_requests(std::make_shared<std::atomic<int>>(0))
{
    m_state->answer = std::move(answer);
    // An address of its own, never one an earlier server of this process had
    // (until some sixteen million later): Qt keeps an idle connection to a
    // server a while, and would take a new one at the same address and port
    // for the old one (its protocol included). Any free port of it will do.
    static std::atomic<quint32> servers{0};
    constexpr quint32 kFirst = 0x7F010001; // 127.1.0.1
    constexpr quint32 kAddresses = 0x7FFFFFFE - kFirst;
    m_address = kFirst + servers++ % kAddresses;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(m_address);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::listen(fd, 16) != 0) {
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
            // As a server does: a small frame is not held back for the ACK of
            // the one before.
            const int one = 1;
            ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const std::lock_guard guard(state->lock);
            state->connections.emplace_back([state, requests, c] {
                if (state->answer.protocol == Protocol::http2)
                    Http2Connection(c, *state, *requests).serve();
                else if (state->answer.drops)
                    serveDropping(c, *state, *requests);
                else if (state->answer.closesKeptAlive)
                    serveClosingKeptAlive(c, *state, *requests);
                else
                    serveHttp1(c, *state, *requests, {}, state->answer.bytes, state->answer.endlessChunked > 0);
                // A dropped request: the connection goes at once.
                if (state->answer.drops || state->answer.closesKeptAlive) {
                    ::close(c);
                    return;
                }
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

int ScriptedServer::requestsOver(Protocol protocol) const
{
    return protocol == Protocol::http2 ? m_state->overHttp2.load() : m_state->overHttp1.load();
}

int ScriptedServer::requestsOnKeptAlive() const { return m_state->onKeptAlive; }

qint64 ScriptedServer::streamWindow() const { return m_state->streamWindow; }

QUrl ScriptedServer::url(const QString& path) const
{
    in_addr address{htonl(m_address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return QUrl(QStringLiteral("http://%1:%2%3").arg(QLatin1String(text)).arg(m_port).arg(path));
}

QByteArray ScriptedServer::http1(int status, const QList<QByteArray>& headers, const QByteArray& body)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\nConnection: close\r\n";
    for (const QByteArray& h : headers) out += h + "\r\n";
    return out + "\r\n" + body;
}

QByteArray ScriptedServer::gzip(const QByteArray& data) { return local::gzipCoded(data); }

} // namespace kavri::test
