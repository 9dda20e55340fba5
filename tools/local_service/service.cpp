/*
 * Sets up the HTTP server, gives each request to a handler and spoils answers on demand, so a
 * client's handling of failures can be tested. start() must come before serve(), because it
 * creates the server and binds the port. dispatch() checks the Host, takes a matching fault, calls
 * route(), turns exceptions into error answers and passes the result to deliver() or deliverRaw().
 * Handler threads share m_state, the log and the faults under m_mutex. storage() accepts the links
 * that presign() signs, while admin() changes the same state and queues the faults that
 * takeFault() hands out.
 */
#include "service.h"

#include "crypto.h"
#include "gzip_coding.h"
#include "service_call.h"

#include "model/atomic_write.h"
#include "model/job_pause.h"
#include "model/json_coding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>

namespace kavri::local {

// ---- answers ---------------------------------------------------------------

void sendJson(httplib::Response& res, int status, const QJsonValue& value)
{
    res.status = status;
    QByteArray bytes;
    if (value.isObject())
        bytes = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        bytes = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    res.set_content(bytes.toStdString(), "application/json");
}

void sendError(httplib::Response& res, int status, const QString& code, const QString& message,
               const QJsonObject& extras)
{
    QJsonObject o = extras;
    o.insert(QStringLiteral("error"), code);
    o.insert(QStringLiteral("message"), message);
    sendJson(res, status, o);
}

void sendHtml(httplib::Response& res, int status, const QString& title, const QString& bodyHtml)
{
    res.status = status;
    // Both values go into one arg() call, which replaces in a single pass, so a %2 inside the
    // title stays text. The title is escaped here, but bodyHtml is inserted as it is: callers must
    // escape what they put in it.
    const QString page = QStringLiteral("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                        "<title>%1</title></head>\n<body>\n<h1>%1</h1>\n%2\n</body></html>\n")
                             .arg(htmlEscape(title), bodyHtml);
    // The sign-in form's answer redirects to the app's own scheme.
    res.set_header("Content-Security-Policy", "default-src 'none'; form-action 'self' kavri:");
    res.set_content(page.toStdString(), "text/html; charset=utf-8");
}

void sendNoContent(httplib::Response& res, int status)
{
    res.status = status;
    res.body.clear();
}

void Service::Call::readBody(qint64 limit)
{
    // Reads at most limit bytes, the limit itself included. Returning false stops the reader at
    // the first piece that would go past it, so body never holds more, and the 413 is thrown only
    // after the reader has returned. A request without a reader, such as a GET, leaves the body
    // empty.
    body.clear();
    if (!reader) return;
    bool over = false;
    (*reader)([&](const char* data, size_t len) {
        if (body.size() + qint64(len) > limit) {
            over = true;
            return false;
        }
        body.append(data, qsizetype(len));
        return true;
    });
    bodyBytes = body.size();
    if (over) throw ApiError(413, QStringLiteral("payload_too_large"), QStringLiteral("The request is too large."));
}

void Service::Call::discardBody()
{
    // Takes in the body of a request that a fault answers without looking at it. Unread bytes
    // would otherwise be left on a kept-alive connection, where the next request is expected; the
    // count still goes into the log.
    if (!reader) return;
    (*reader)([&](const char*, size_t len) {
        bodyBytes += qint64(len);
        return true;
    });
}

QJsonObject Service::Call::jsonObject(qint64 limit)
{
    readBody(limit);
    const QString type = header("Content-Type");
    if (!type.startsWith(QLatin1String("application/json")))
        badRequest(QStringLiteral("The request body must be JSON."));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        badRequest(QStringLiteral("The request body is not a JSON object."));
    return doc.object();
}

// ---- options ---------------------------------------------------------------

bool isLoopbackHost(const QString& host)
{
    if (host == QLatin1String("localhost")) return true;
    // Besides localhost only literal addresses count; no name is looked up. inet_pton() stores the
    // address in network order, so after ntohl() the top byte is its first number: 127 passes
    // whatever follows it, 10 does not. IPv6 has the single loopback address ::1.
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Reads the arguments from left to right over the defaults of Options, so a value given twice
// keeps the last one. fail() throws std::invalid_argument, which main() reports before a service
// exists.
Options parseOptions(const QStringList& args)
{
    Options o;
    const auto fail = [](const QString& what) { throw std::invalid_argument(what.toStdString()); };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument and moves the loop on past it, so a branch must call it just
        // once. The name in a still refers to the option itself, which the messages need.
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size()) fail(a + QStringLiteral(" needs a value"));
            return args[++i];
        };
        const auto whole = [&](const QString& v) {
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            if (!ok) fail(a + QStringLiteral(" needs a whole number"));
            return n;
        };
        if (a == QLatin1String("--listen")) {
            const QString v = value();
            // The last colon splits host from port, since an IPv6 host has colons of its own:
            // [::1]:0 gives [::1] and 0. The brackets are then taken off because inet_pton() wants
            // the bare address.
            const qsizetype colon = v.lastIndexOf(QLatin1Char(':'));
            if (colon < 0) fail(QStringLiteral("--listen needs host:port"));
            QString host = v.left(colon);
            if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
                host = host.mid(1, host.size() - 2);
            if (!isLoopbackHost(host)) fail(QStringLiteral("refusing to listen on a non-loopback address: ") + host);
            o.listenHost = host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host;
            const qint64 port = whole(v.mid(colon + 1));
            if (port < 0 || port > 65535) fail(QStringLiteral("--listen: port out of range"));
            o.listenPort = int(port);
        } else if (a == QLatin1String("--tls")) {
            o.tls = true;
        } else if (a == QLatin1String("--data")) {
            o.dataDir = value();
        } else if (a == QLatin1String("--pace")) {
            const QString v = value();
            if (v == QLatin1String("request")) {
                o.pace = Pace::request;
            } else if (v == QLatin1String("manual")) {
                o.pace = Pace::manual;
            } else {
                bool ok = false;
                o.paceSeconds = v.toDouble(&ok);
                if (!ok || !(o.paceSeconds > 0)) fail(QStringLiteral("--pace: request, manual or seconds"));
                o.pace = Pace::seconds;
            }
        } else if (a == QLatin1String("--exit-on-eof")) {
            o.exitOnEof = true;
        } else if (a == QLatin1String("--min-version")) {
            o.minVersion = value();
            if (!compareVersions(o.minVersion, o.minVersion)) fail(QStringLiteral("--min-version: MAJOR.MINOR.PATCH"));
        } else if (a == QLatin1String("--id-token-seconds")) {
            o.idTokenSeconds = whole(value());
        } else if (a == QLatin1String("--no-rotate")) {
            o.rotate = false;
        } else if (a == QLatin1String("--initial-minutes")) {
            o.initialMinutes = whole(value());
        } else if (a == QLatin1String("--max-jobs")) {
            o.maxJobs = whole(value());
        } else if (a == QLatin1String("--client-id")) {
            o.clientID = value();
        } else if (a == QLatin1String("--progress")) {
            if (value() != QLatin1String("stage-only")) fail(QStringLiteral("--progress: stage-only"));
            o.progressStageOnly = true;
        } else if (a == QLatin1String("--sample-manifest")) {
            o.sampleManifest = value();
        } else if (a == QLatin1String("--tls-keys")) {
            o.tlsKeys = parseKeyKinds(value());
        } else if (a == QLatin1String("--tls-send-root")) {
            o.tlsSendRoot = true;
        } else if (a == QLatin1String("--tls-expired-leaf")) {
            o.tlsExpiredLeaf = true;
        } else {
            fail(QStringLiteral("unknown option: ") + a);
        }
    }
    return o;
}

// ---- life ------------------------------------------------------------------

namespace {

void makePrivateDir(const QString& path)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

void writePrivateFile(const QString& path, const QByteArray& bytes)
{
    writeAtomically(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The socket a request came on. The library does not hand it out, so it is
// found by its two ports; -1 when it is not there.
int connectionSocket(const httplib::Request& req)
{
    if (req.ssl) return SSL_get_fd(req.ssl);
    // Starts after the three standard streams. Descriptors that are not sockets fail
    // getsockname(), and the listening socket fails getpeername(). The local port is the same for
    // all connections of this server, so the client's port must match too.
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        const auto port = [](const sockaddr_storage& s) {
            if (s.ss_family == AF_INET) return int(ntohs(reinterpret_cast<const sockaddr_in&>(s).sin_port));
            if (s.ss_family == AF_INET6) return int(ntohs(reinterpret_cast<const sockaddr_in6&>(s).sin6_port));
            return -1;
        };
        if (port(local) == req.local_port && port(peer) == req.remote_port) return fd;
    }
    return -1;
}

// Closes the connection a request came on without an answer.
void dropConnection(const httplib::Request& req)
{
    const int fd = connectionSocket(req);
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

// Chooses between the two ways to spoil an answer. Compression, an oversized body and the framings
// close and bad-chunk are written by deliverRaw(), past the library; plain chunked framing, cuts
// and trickling are left to deliver().
bool isRawFault(const Fault& fault)
{
    return !fault.coding.isEmpty() || fault.bombBytes || fault.framing == QLatin1String("close")
           || fault.framing == QLatin1String("bad-chunk");
}

// Writes the prepared answer straight to the socket in the coding and
// framing the fault asks for, then closes the connection; the library's own
// answer after it finds the socket closed.
void deliverRaw(const httplib::Request& req, const httplib::Response& res, const Fault& fault)
{
    QByteArray body = QByteArray::fromStdString(res.body);
    if (fault.bombBytes) body = QByteArray(qsizetype(*fault.bombBytes), ' ');
    const bool coded = !fault.coding.isEmpty() || fault.bombBytes;
    if (coded) body = gzipCoded(body);
    // Inverts eight bytes from the middle, in a body of 100 bytes those at 50 to 57. The start
    // stays intact, and with it a gzip header, so the damage shows only while the data is being
    // decompressed. Bodies of 24 bytes or fewer are left alone.
    if (fault.corrupt && body.size() > 24)
        for (qsizetype i = body.size() / 2; i < body.size() / 2 + 8; ++i) body[i] = char(~body[i]);
    // Only this much is written, while the Content-Length below still names the whole body. With a
    // body of 100 bytes and dropAfterBytes 30, the client is promised 100, gets 30 and then sees
    // the connection close. Negative values count as 0.
    const qsizetype sent = fault.dropAfterBytes
                               ? std::min(body.size(), qsizetype(std::max<qint64>(0, *fault.dropAfterBytes)))
                               : body.size();

    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/json";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(res.status) + (res.status == 200 ? " OK" : " Answer")
                      + "\r\nContent-Type: " + QByteArray::fromStdString(type) + "\r\nConnection: close\r\n";
    if (coded) head += "Content-Encoding: gzip\r\n";
    QByteArray framed;
    if (fault.framing == QLatin1String("chunked") || fault.framing == QLatin1String("bad-chunk")) {
        head += "Transfer-Encoding: chunked\r\n";
        // For bad-chunk the first half goes out as a valid chunk and the second behind zz, which
        // is not a hexadecimal size. With 10 bytes to send, the client reads a chunk of 5 and then
        // fails on the next size line.
        const qsizetype first = fault.framing == QLatin1String("bad-chunk") ? sent / 2 : sent;
        if (first > 0) framed += QByteArray::number(first, 16) + "\r\n" + body.left(first) + "\r\n";
        // The closing 0 chunk follows only a whole body; one cut by dropAfterBytes ends without
        // it, which tells the client that something is missing.
        if (fault.framing == QLatin1String("bad-chunk"))
            framed += "zz\r\n" + body.mid(first, sent - first) + "\r\n";
        else if (sent == body.size())
            framed += "0\r\n\r\n";
    } else {
        if (fault.framing != QLatin1String("close"))
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        framed = body.left(sent);
    }
    const QByteArray bytes = head + "\r\n" + framed;
    const int fd = connectionSocket(req);
    if (fd < 0) return;
    // A socket may take less than it is offered, so the loop goes on from what was taken. An error
    // or a client that has gone ends it quietly, since dispatch() has already logged the request.
    for (qsizetype done = 0; done < bytes.size();) {
        const int n = req.ssl ? SSL_write(const_cast<SSL*>(req.ssl), bytes.constData() + done, int(bytes.size() - done))
                              : int(::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL));
        if (n <= 0) break;
        done += n;
    }
    ::shutdown(fd, SHUT_RDWR);
}

// Sends the prepared answer as a fault asks: padded to a huge length,
// cut off after some bytes (then closed), a byte at a time, or without a
// length. Each piece is written as the client takes it, so a client that
// gives up stops the answer.
void deliver(httplib::Response& res, const Fault& fault)
{
    if (!fault.dropAfterBytes && !fault.trickleMs && !fault.hugeBodyBytes && !fault.chunked) return;
    // The library calls the provider after this function and dispatch() have returned, so the body
    // moves into shared storage that the lambdas keep alive. They must not capture res or fault by
    // reference.
    auto body = std::make_shared<std::string>(std::move(res.body));
    std::string type = res.get_header_value("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    res.body.clear();
    res.headers.erase("Content-Type"); // the provider sets it again
    // length is what the client is told, limit is where the writing stops. With a body of 100
    // bytes, hugeBodyBytes 1000000 and dropAfterBytes 500, the length is 1000000 and the client
    // gets the 100 bytes, then 400 spaces, then a closed connection.
    const size_t length = std::max(body->size(), size_t(std::max<qint64>(0, fault.hugeBodyBytes.value_or(0))));
    const size_t limit =
        fault.dropAfterBytes ? std::min(length, size_t(std::max<qint64>(0, *fault.dropAfterBytes))) : length;
    const auto pause = std::chrono::milliseconds(fault.trickleMs);
    // One byte per pause when trickling, so a body of 100 bytes with trickleMs 20 takes at least
    // two seconds. Otherwise pieces of at most 64 KiB, so a huge length needs no buffer of that
    // size.
    const size_t piece = fault.trickleMs > 0 ? 1 : 64 * 1024;
    // Bytes [offset, offset + n) of the answer; false when it must end here.
    const auto write = [body, length, limit, pause, piece](size_t offset, httplib::DataSink& sink) {
        if (offset >= limit) return false;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        const size_t n = std::min(piece, limit - offset);
        std::string bytes;
        if (offset < body->size()) bytes = body->substr(offset, n);
        bytes.resize(n, ' ');
        return sink.write(bytes.data(), bytes.size());
    };
    if (fault.chunked) {
        // A chunked answer has no length to end it, so the provider itself must call done(). When
        // limit is below length, write() returns false before that point and the client gets no
        // final chunk.
        res.set_chunked_content_provider(type, [write, length](size_t offset, httplib::DataSink& sink) {
            if (offset >= length) {
                sink.done();
                return true;
            }
            return write(offset, sink);
        });
    } else {
        res.set_content_provider(
            length, type, [write](size_t offset, size_t, httplib::DataSink& sink) { return write(offset, sink); });
    }
}

bool pathMatches(const QString& pattern, const QString& path)
{
    const QStringList p = pattern.split(QLatin1Char('/'));
    const QStringList s = path.split(QLatin1Char('/'));
    if (p.size() != s.size()) return false;
    for (qsizetype i = 0; i < p.size(); ++i)
        if (p[i] != QLatin1String("*") && p[i] != s[i]) return false;
    return true;
}

} // namespace

// The order matters: the folders must exist before the key is written, and load() reads from
// m_dataDir and checks files in the objects folder. Settings that test control may change are
// copied out of m_options, so a reset can go back to the originals.
Service::Service(Options options) : m_options(std::move(options))
{
    m_minVersion = m_options.minVersion;
    m_maxJobs = m_options.maxJobs;
    m_adminToken = randomToken(24);

    if (m_options.dataDir.isEmpty()) {
        // Without --data the state lives in a folder with a random name, so several instances can
        // run side by side. m_ownsDataDir makes the destructor delete it and makes load() and
        // persist() do nothing.
        m_dataDir = QDir::tempPath() + QStringLiteral("/kavri-local-service-") + QString::fromLatin1(randomToken(9));
        m_ownsDataDir = true;
    } else {
        m_dataDir = QFileInfo(m_options.dataDir).absoluteFilePath();
    }
    makePrivateDir(m_dataDir);
    makePrivateDir(m_dataDir + QStringLiteral("/objects"));

    const QString keyFile = m_dataDir + QStringLiteral("/service.key");
    QFile existing(keyFile);
    // A saved key is reused so that links signed before a restart still verify. A file that is not
    // exactly 32 bytes long is replaced by a new key, and links signed with the former one then
    // fail.
    if (!m_ownsDataDir && existing.open(QIODevice::ReadOnly) && existing.size() == 32) {
        m_key = existing.readAll();
    } else {
        m_key = randomBytes(32);
        writePrivateFile(keyFile, m_key);
    }

    if (!m_options.sampleManifest.isEmpty()) {
        QFile f(m_options.sampleManifest);
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the sample manifest");
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
        for (const QJsonValue& v : doc.object().value(QStringLiteral("clips")).toArray()) {
            const QJsonObject o = v.toObject();
            SampleClip c{o.value(QStringLiteral("clip_id")).toString(), o.value(QStringLiteral("filename")).toString(),
                         o};
            if (!c.clipID.isEmpty()) m_sample.emplace(c.clipID, c);
            if (!c.filename.isEmpty()) m_sample.emplace(c.filename, c);
        }
    }
    load();
}

Service::~Service()
{
    if (m_ownsDataDir) QDir(m_dataDir).removeRecursively();
}

// Right only after start() has set m_port. A URL needs brackets round an IPv6 address, so the
// listen host ::1 becomes [::1] here.
QString Service::origin() const
{
    if (m_options.tls) return QStringLiteral("https://localhost:%1").arg(m_port);
    const QString host = m_options.listenHost.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + m_options.listenHost + QLatin1Char(']')
                             : m_options.listenHost;
    return QStringLiteral("http://%1:%2").arg(host).arg(m_port);
}

QString Service::objectPath(const StoredObject& object) const
{
    return m_dataDir + QStringLiteral("/objects/") + object.fileName;
}

QString Service::storageOrigin() const
{
    // Storage is never the pinned API host.
    if (m_options.tls) return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
    return origin();
}

void Service::start()
{
    // Creates the server, sets its handlers, binds the port and prints the line of JSON, but
    // leaves the serving of requests to serve(). The line cannot be printed earlier, because with
    // port 0 the real port is known only after the bind.
    QJsonObject line;
    if (m_options.tls) {
        m_chain = TlsChain::generate(m_options.tlsKeys, m_options.tlsExpiredLeaf);
        const TlsChain* chain = &*m_chain;
        const bool sendRoot = m_options.tlsSendRoot;
        m_server = std::make_unique<httplib::SSLServer>(
            [chain, sendRoot](SSL_CTX& ctx) { return chain->configure(ctx, sendRoot); });
        const QString caFile = m_dataDir + QStringLiteral("/ca.pem");
        writePrivateFile(caFile, TlsChain::pem(m_chain->root.get()));
        line.insert(QStringLiteral("ca_file"), caFile);
        line.insert(QStringLiteral("pins"),
                    QJsonObject{{QStringLiteral("root"), TlsChain::spkiPin(m_chain->root.get())},
                                {QStringLiteral("intermediate"), TlsChain::spkiPin(m_chain->intermediate.get())},
                                {QStringLiteral("leaf"), TlsChain::spkiPin(m_chain->leaf.get())}});
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid()) throw std::runtime_error("the server could not be set up");

    // Keep-alive connections hold a thread each.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(64); };
    // Set to 64 GiB so that the library's own limit stays out of the way: the routes bound what
    // they read themselves, through the limit of readBody() or the length checks in storage().
    m_server->set_payload_max_length(size_t(64) << 30);
    m_server->set_read_timeout(30, 0);
    m_server->set_write_timeout(30, 0);
    // An answer's headers and body go out in separate writes: with Nagle's
    // algorithm the second waits for the client's delayed ACK (about 40 ms)
    // on a kept-alive connection. Set on the listening socket, which the
    // accepted ones inherit it from on Linux.
    m_server->set_tcp_nodelay(true);
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res, nullptr); };
    const auto handleBody = [this](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { dispatch(req, res, &reader); };
    m_server->Get(".*", handle);
    m_server->Post(".*", handleBody);
    m_server->Put(".*", handleBody);
    m_server->Patch(".*", handleBody);
    m_server->Delete(".*", handleBody);
    m_server->Options(".*", handle);
    // Bodies are read only where a route streams them with its own bound; the
    // library would otherwise buffer a GET's body whole.
    m_server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        const bool streamed =
            req.method == "POST" || req.method == "PUT" || req.method == "PATCH" || req.method == "DELETE";
        const bool hasBody = req.get_header_value("Transfer-Encoding") == "chunked"
                             || req.get_header_value_count("Content-Length") > 1
                             || std::atoll(req.get_header_value("Content-Length").c_str()) > 0;
        if (streamed || !hasBody) return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, 400, QStringLiteral("bad_request"), QStringLiteral("This request cannot carry a body."));
        // The refused body stays unread on the connection; if that were kept open, its bytes would
        // be taken for the next request.
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // An answer of its own, whole or streamed by a fault, stays as it is.
        if (!res.body.empty() || res.content_provider_) return;
        if (res.status == 413)
            sendError(res, 413, QStringLiteral("payload_too_large"), QStringLiteral("The request is too large."));
        else
            sendError(res, res.status, QStringLiteral("bad_request"), QStringLiteral("The request could not be read."));
    });

    if (m_options.listenPort == 0) {
        m_port = m_server->bind_to_any_port(m_options.listenHost.toStdString());
        if (m_port < 0) throw std::runtime_error("could not bind to a port");
    } else {
        if (!m_server->bind_to_port(m_options.listenHost.toStdString(), m_options.listenPort))
            throw std::runtime_error("could not bind to the port");
        m_port = m_options.listenPort;
    }

    line.insert(QStringLiteral("admin_token"), QString::fromLatin1(m_adminToken));
    line.insert(QStringLiteral("api"), origin() + QStringLiteral("/v1"));
    line.insert(QStringLiteral("auth"), origin());
    line.insert(QStringLiteral("origin"), origin());
    line.insert(QStringLiteral("storage"), storageOrigin());
    line.insert(QStringLiteral("website"), origin());
    const QByteArray out = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Standard output to a pipe is buffered in full and serve() blocks, so without the flush a
    // reader would wait for the line in vain.
    std::fflush(stdout);
}

// Blocks the calling thread until stop() is called from another one.
void Service::serve() { m_server->listen_after_bind(); }

void Service::stop()
{
    if (m_server) m_server->stop();
}

// There are three clocks: this one is wall time for expiry and dates, nowMs() is monotonic time
// for the log, and paceMs() is monotonic time for the pace of jobs. Test control's clock moves the
// first and the last only, so durations in the log stay true: after advance_s 60, nowS() is 60
// higher, paceMs() 60000 higher and nowMs() unchanged.
qint64 Service::nowS() const { return QDateTime::currentSecsSinceEpoch() + m_clockOffset.load(); }

qint64 Service::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_started).count();
}

qint64 Service::paceMs() const { return nowMs() + m_clockOffset.load() * 1000; }

QString Service::nowText() const { return isoDate(nowS()); }

qint64 Service::urlSeconds(qint64 fallback) const { return m_urlSeconds.value_or(fallback); }

// ---- dispatch --------------------------------------------------------------

void Service::dispatch(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader)
{
    // Runs one request from the Host check to its log entry. Exceptions become JSON errors before
    // the fault shapes the answer, so an error can be cut, slowed or compressed just like a good
    // answer.
    const qint64 start = nowMs();
    Call call{req, res, reader, QString::fromStdString(req.method), QString::fromStdString(req.path)};
    call.segments = call.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool isAdmin = call.path.startsWith(QLatin1String("/_admin/"));
    bool dropped = false;
    std::optional<Fault> fault;
    // Each request is logged once, before the client can see how it ended: a
    // client that goes on at once (and a test that reads the log then) finds
    // it there, and never in the log of what comes after a reset.
    bool logged = false;
    const auto record = [&](int status) {
        // Test control stays out of the log it is used to read. The flag lets some paths record
        // early, before they touch the socket; the call at the end then does nothing.
        if (isAdmin || logged) return;
        logged = true;
        QJsonArray queryKeys;
        // A set sorts the names and drops repeats. Values are left out, since they may be secrets
        // such as the sig of a signed link.
        std::set<QString> keys;
        for (const auto& [k, v] : req.params) keys.insert(QString::fromStdString(k));
        for (const QString& k : keys) queryKeys.append(k);
        QJsonObject entry{
            {QStringLiteral("seq"), ++m_seq},
            {QStringLiteral("start_ms"), start},
            {QStringLiteral("end_ms"), nowMs()},
            {QStringLiteral("method"), call.method},
            {QStringLiteral("path"), call.path},
            {QStringLiteral("query_keys"), queryKeys},
            {QStringLiteral("status"), status},
            {QStringLiteral("account"), call.account.isEmpty() ? QJsonValue() : QJsonValue(call.account)},
            {QStringLiteral("client_version"), req.has_header("X-Kavri-Client-Version")
                                                   ? QJsonValue(call.header("X-Kavri-Client-Version"))
                                                   : QJsonValue()},
            {QStringLiteral("auth"), call.auth},
            {QStringLiteral("content_type"),
             req.has_header("Content-Type") ? QJsonValue(call.header("Content-Type")) : QJsonValue()},
            {QStringLiteral("body_bytes"), call.bodyBytes},
            // Which of the client's connections it came on.
            {QStringLiteral("peer_port"), req.remote_port},
        };
        // No body: it may hold what the user wrote, names or credentials.
        std::lock_guard lock(m_mutex);
        // A long trial run keeps the latest requests only.
        if (m_log.size() >= 200'000) m_log.erase(m_log.begin(), m_log.begin() + 20'000);
        // At 200,000 entries the oldest 20,000 go in one step and 180,000 stay, so the trimming
        // runs once in 20,000 requests and not for each new one.
        m_log.push_back(entry);
    };
    try {
        // Only our own loopback names: a page in a browser that rebinds a
        // foreign name to 127.0.0.1 gets nothing.
        const QString host = call.header("Host");
        // The port must match as well, and a missing Host is refused. This comes before
        // takeFault(), so a refused request does not use up a fault.
        const QString port = QStringLiteral(":%1").arg(m_port);
        if (host != QLatin1String("127.0.0.1") + port && host != QLatin1String("localhost") + port
            && host != QLatin1String("[::1]") + port)
            throw ApiError(421, QStringLiteral("misdirected_request"),
                           QStringLiteral("This service answers only on its own loopback address."));

        // Test control is never faulted, so a broad pattern cannot keep a test from its own reset.
        if (!isAdmin) fault = takeFault(call.method, call.path);
        if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (fault && fault->drop) {
            record(0);
            dropConnection(req);
            dropped = true;
            res.status = 500;
        } else if (fault && (fault->status || fault->body)) {
            // A fault with a status or a body takes the place of the route, which then does not
            // run and changes no state. A fault with neither lets the route do its work and only
            // spoils how the answer travels, so a client that tries again meets the change already
            // made.
            call.discardBody();
            res.status = fault->status.value_or(200);
            const QByteArray body = fault->body.value_or(QByteArray());
            std::string type = "application/json";
            for (const auto& [k, v] : fault->headers) {
                if (QString::fromStdString(k).compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
                    type = v;
                else
                    res.set_header(k.c_str(), v);
            }
            res.set_content(body.toStdString(), type);
        } else {
            route(call);
        }
    } catch (const ApiError& e) {
        sendError(res, e.status, e.code, e.userMessage(), e.extras);
    } catch (const std::exception& e) {
        sendError(res, 500, QStringLiteral("internal"), QStringLiteral("The service failed to answer."));
    }
    // Raw delivery writes to the socket itself, so the entry is recorded before the first byte
    // goes out. deliver() only installs a provider that the library runs after this function
    // returns, so for it the record() at the end is early enough.
    if (fault && !dropped && isRawFault(*fault)) {
        record(0);
        deliverRaw(req, res, *fault);
        dropped = true;
        res.status = 500;
    } else if (fault && !dropped) {
        deliver(res, *fault);
    }
    record(dropped ? 0 : res.status);
}

// Hands out the first fault in queue order that fits. One with times 2 is used twice and erased on
// the second use; one without times stays until a reset. The copy is made before the erase, which
// makes the iterator invalid.
std::optional<Fault> Service::takeFault(const QString& method, const QString& path)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->method != QLatin1String("*") && it->method.compare(method, Qt::CaseInsensitive) != 0) continue;
        if (!pathMatches(it->path, path)) continue;
        Fault f = *it;
        if (it->times && --*it->times <= 0) m_faults.erase(it);
        return f;
    }
    return std::nullopt;
}

void Service::route(Call& call)
{
    const QString& p = call.path;
    if (p.startsWith(QLatin1String("/_admin/"))) return admin(call);
    if (p.startsWith(QLatin1String("/storage/"))) return storage(call);
    if (p == QLatin1String("/v1") || p.startsWith(QLatin1String("/v1/"))) return api(call);
    return pages(call);
}

// ---- storage ---------------------------------------------------------------

QString Service::presign(const QString& method, const QString& path, const QString& contentType, qint64 seconds,
                         QString* expiresAt)
{
    // The signed text is the method, path and expiry, and for PUT the content type, joined by line
    // breaks. A PUT link for 600 seconds made at second 1000 signs PUT, the path, 1600 and, say,
    // video/mp4. The host is not part of it. checkSignature() must build the same text byte for
    // byte, so the two change together.
    const qint64 expires = nowS() + seconds;
    const QByteArray message = (method + QLatin1Char('\n') + path + QLatin1Char('\n') + QString::number(expires)
                                + (method == QLatin1String("PUT") ? QLatin1Char('\n') + contentType : QString()))
                                   .toUtf8();
    if (expiresAt) *expiresAt = isoDate(expires);
    return storageOrigin() + path
           + QStringLiteral("?expires=%1&sig=%2")
                 .arg(expires)
                 .arg(QString::fromLatin1(hmacSha256(m_key, message).toHex()));
}

bool Service::checkSignature(const QString& method, const QString& path, const QString& contentType,
                             const QString& expires, const QString& sig) const
{
    // The text is rebuilt from what the request sent, so a changed path, expiry or upload type
    // gives another signature. An expiry that is not a number is refused at once, and the
    // comparison takes constant time so that its duration tells nothing about the right value.
    bool ok = false;
    const qint64 e = expires.toLongLong(&ok);
    if (!ok) return false;
    const QByteArray message = (method + QLatin1Char('\n') + path + QLatin1Char('\n') + expires
                                + (method == QLatin1String("PUT") ? QLatin1Char('\n') + contentType : QString()))
                                   .toUtf8();
    const bool valid = constantTimeEqual(hmacSha256(m_key, message).toHex(), sig.toLatin1());
    // Valid up to, not in, the second it names: a link issued to expire now
    // is already expired.
    return valid && e > nowS();
}

// Serves job artifacts by GET and takes uploads by PUT, with a signed link as the credential. A
// PUT goes through fixed steps: signature, owner and limit, length header, streaming to a part
// file, rename, then the entry in m_state. The mutex is held for the lookups and the entry but not
// while bytes arrive, so a slow upload does not stop other requests.
void Service::storage(Call& call)
{
    const QStringList& s = call.segments; // "storage", area, …
    const auto refused = [] {
        return ApiError(403, QStringLiteral("forbidden"), QStringLiteral("The signed address is not valid."));
    };
    for (const QString& part : s.mid(1))
        if (!isSafeName(part)) throw ApiError(400, QStringLiteral("bad_request"), QStringLiteral("Bad object name."));

    if (call.method == QLatin1String("GET")) {
        if (s.size() != 4 || s[1] != QLatin1String("jobs") || !s[3].endsWith(QLatin1String(".json")))
            throw ApiError(404, QStringLiteral("no_route"), QStringLiteral("There is no such object."));
        if (!checkSignature(call.method, call.path, {}, call.param("expires"), call.param("sig"))) throw refused();
        std::lock_guard lock(m_mutex);
        const auto job = m_state.jobs.find(s[2]);
        const QString name = s[3].chopped(5);
        if (job == m_state.jobs.end() || !job->second.artifacts.count(name))
            throw ApiError(404, QStringLiteral("not_found"), QStringLiteral("There is no such object."));
        call.res.status = 200;
        call.res.set_content(job->second.artifacts.at(name).toStdString(), "application/json");
        return;
    }
    if (call.method != QLatin1String("PUT"))
        throw ApiError(405, QStringLiteral("method_not_allowed"), QStringLiteral("Storage takes PUT and GET."));

    const QString type = call.header("Content-Type");
    if (!checkSignature(call.method, call.path, type, call.param("expires"), call.param("sig"))) throw refused();

    QString key = call.path.mid(QStringLiteral("/storage/").size());
    QString email;
    // A size of -1 means none was declared, as for footage, where only the upper limit applies. A
    // batch upload has its size on record and must match it exactly.
    qint64 declared = -1;
    qint64 limit = 0;
    if (s.size() == 4 && s[1] == QLatin1String("uploads")) {
        std::lock_guard lock(m_mutex);
        const auto batch = m_state.batches.find(s[2]);
        if (batch == m_state.batches.end() || !batch->second.files.count(s[3])) throw refused();
        email = batch->second.email;
        declared = batch->second.files.at(s[3]).size;
        limit = declared;
    } else if (s.size() == 4 && s[1] == QLatin1String("footage")) {
        std::lock_guard lock(m_mutex);
        for (const auto& [e, a] : m_state.accounts)
            if (a.id == s[2]) email = e;
        if (email.isEmpty()) throw refused();
        limit = qint64(8) << 30;
    } else {
        throw ApiError(404, QStringLiteral("no_route"), QStringLiteral("There is no such storage area."));
    }
    call.account = email;

    if (!call.req.has_header("Content-Length"))
        throw ApiError(400, QStringLiteral("bad_request"), QStringLiteral("The upload needs a length."));
    const qint64 length = call.header("Content-Length").toLongLong();
    // Footage over 8 GiB gets 413 here. A batch file of the wrong length, longer or shorter, gets
    // 400 from the next test, before a byte is stored.
    if (length > limit && declared < 0)
        throw ApiError(413, QStringLiteral("payload_too_large"), QStringLiteral("The upload is too large."));
    if (declared >= 0 && length != declared)
        throw ApiError(400, QStringLiteral("bad_request"),
                       QStringLiteral("The upload's length is not the one declared."));

    // Streamed to a file beside its final place; only a complete body is kept.
    const qint64 putStart = nowMs();
    // The hash turns the key, which holds slashes, into 64 hexadecimal characters that fit one
    // flat folder. The same key gives the same name, so a second upload to it replaces the first.
    const QString fileName = QString::fromLatin1(sha256(key.toUtf8()).toHex());
    const QString file = m_dataDir + QStringLiteral("/objects/") + fileName;
    // The random ending keeps simultaneous uploads of the same key apart, and NewOnly refuses to
    // open a file that already exists.
    const QString part = file + QStringLiteral(".part-") + QString::fromLatin1(randomToken(6));
    QFile out(part);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw ApiError(500, QStringLiteral("internal"), QStringLiteral("Storage failed."));
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
    qint64 received = 0;
    bool writeFailed = false;
    const bool complete = (*call.reader)([&](const char* data, size_t len) {
        // Counted before writing, so a body longer than its header is stopped at the first excess
        // piece. writeFailed tells a full disk from a client that broke off: the first gives 500,
        // the second 400.
        received += qint64(len);
        if (received > length) return false;
        EVP_DigestUpdate(digest, data, len);
        if (out.write(data, qint64(len)) != qint64(len)) writeFailed = true;
        return !writeFailed;
    });
    unsigned char md[32];
    unsigned int mdLen = 0;
    EVP_DigestFinal_ex(digest, md, &mdLen);
    EVP_MD_CTX_free(digest);
    out.close();
    call.bodyBytes = received;
    if (!complete || writeFailed || received != length) {
        QFile::remove(part);
        if (writeFailed) throw ApiError(500, QStringLiteral("internal"), QStringLiteral("Storage failed."));
        throw ApiError(400, QStringLiteral("bad_request"),
                       QStringLiteral("The upload's length is not the one declared."));
    }
    // QFile::rename() does not overwrite, so when the key was uploaded before, the old file is
    // removed and the rename tried again.
    if (!QFile::rename(part, file)) {
        QFile::remove(file);
        QFile::rename(part, file);
    }

    StoredObject o{key,      email,
                   fileName, received,
                   type,     QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(mdLen)).toHex()),
                   putStart, nowMs()};
    std::lock_guard lock(m_mutex);
    // Entered after the rename because load() throws out entries whose file is not there. The
    // stored flag marks the file in its batch, and persist() runs under the same lock, so the
    // snapshot holds both changes.
    m_state.objects[key] = o;
    if (s[1] == QLatin1String("uploads")) m_state.batches[s[2]].files[s[3]].stored = true;
    persist();
    call.res.status = 200;
}

// ---- test control ----------------------------------------------------------

void Service::admin(Call& call)
{
    // Tested before the body is read or the path looked at, so a caller without the token learns
    // nothing about the routes.
    if (!constantTimeEqual(call.header("X-Admin-Token").toLatin1(), m_adminToken))
        throw ApiError(401, QStringLiteral("unauthorized"), QStringLiteral("The admin token is missing or wrong."));
    const QStringList s = call.segments.mid(1);
    const QString& m = call.method;
    const auto ok = [&] { sendJson(call.res, 200, QJsonObject{{QStringLiteral("ok"), true}}); };
    // An empty body counts as an empty object, so controls without arguments need none. Arrays are
    // let through for the sake of faults; where an object is expected, toObject() turns an array
    // into an empty one.
    const auto body = [&]() -> QJsonValue {
        call.readBody(16 << 20);
        if (call.body.trimmed().isEmpty()) return QJsonObject();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(call.body, &error);
        if (error.error != QJsonParseError::NoError) badRequest(QStringLiteral("The body is not JSON."));
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    };
    // Lets everything through when no account is given. The name is trimmed and put in lower case
    // before the comparison; an empty account parameter picks the entries that have none.
    const auto filter = [&](const QJsonObject& o) {
        return !call.hasParam("account")
               || o.value(QStringLiteral("account")).toString() == call.param("account").trimmed().toLower();
    };

    if (m == QLatin1String("GET") && s == QStringList{QStringLiteral("log")}) {
        std::lock_guard lock(m_mutex);
        std::string out;
        for (const auto& e : m_log)
            if (filter(e)) out += QJsonDocument(e).toJson(QJsonDocument::Compact).toStdString() + '\n';
        call.res.status = 200;
        call.res.set_content(out, "application/x-ndjson");
        return;
    }
    if (m == QLatin1String("GET") && s == QStringList{QStringLiteral("objects")}) {
        std::lock_guard lock(m_mutex);
        QJsonArray list;
        for (const auto& [key, o] : m_state.objects) {
            const QJsonObject j{{QStringLiteral("key"), o.key},
                                {QStringLiteral("account"), o.email},
                                {QStringLiteral("size"), o.size},
                                {QStringLiteral("content_type"), o.contentType},
                                {QStringLiteral("sha256"), o.sha256},
                                {QStringLiteral("put_start_ms"), o.putStartMs},
                                {QStringLiteral("put_end_ms"), o.putEndMs}};
            if (filter(j)) list.append(j);
        }
        return sendJson(call.res, 200, QJsonObject{{QStringLiteral("objects"), list}});
    }
    // Feedback and ratings as they were sent, for tests to read byte for byte.
    for (const auto& [name, sent] :
         {std::pair{QStringLiteral("feedback"), &m_feedback}, std::pair{QStringLiteral("ratings"), &m_ratings}}) {
        if (m != QLatin1String("GET") || s != QStringList{name}) continue;
        std::lock_guard lock(m_mutex);
        QJsonArray list;
        for (const auto& e : *sent)
            if (filter(e)) list.append(e);
        return sendJson(call.res, 200, QJsonObject{{name, list}});
    }
    if (m == QLatin1String("GET") && s == QStringList{QStringLiteral("events")}) {
        std::lock_guard lock(m_mutex);
        QJsonArray list;
        for (const auto& e : m_state.events)
            if (filter(e)) list.append(e);
        return sendJson(call.res, 200, QJsonObject{{QStringLiteral("events"), list}});
    }
    if (m != QLatin1String("POST"))
        throw ApiError(405, QStringLiteral("method_not_allowed"), QStringLiteral("Test control takes POST."));

    // Read before the lock is taken: a client that sends slowly would otherwise hold up every
    // request that needs the mutex. The rest of the function runs under it.
    const QJsonValue b = body();
    const QJsonObject o = b.toObject();
    std::lock_guard lock(m_mutex);
    if (s.size() == 3 && s[0] == QLatin1String("jobs")) {
        const auto it = m_state.jobs.find(s[1]);
        if (it == m_state.jobs.end())
            throw ApiError(404, QStringLiteral("not_found"), QStringLiteral("There is no such job."));
        Job& job = it->second;
        const QString& what = s[2];
        const bool ended = job.status == QLatin1String("done") || job.status == QLatin1String("failed")
                           || job.status == QLatin1String("cancelled");
        // A job still under way is cancelled through finish() before it is erased. The reference
        // job is dead after the erase, so the answer is a plain ok and not view(job).
        if (what == QLatin1String("forget")) {
            if (!ended) finish(job, QStringLiteral("cancelled"));
            m_state.jobs.erase(it);
            persist();
            return ok();
        }
        // Hold and release work on an ended job too. The branch after them refuses everything else
        // with 409, so step, pause, fail, cancel and finish see only a job that has not ended.
        if (what == QLatin1String("hold")) {
            job.hold = true;
        } else if (what == QLatin1String("release")) {
            job.hold = false;
            job.lastMoveMs = paceMs();
        } else if (ended) {
            throw ApiError(409, QStringLiteral("conflict"), QStringLiteral("The job has ended."),
                           {{QStringLiteral("status"), job.status}});
        } else if (what == QLatin1String("step")) {
            moveOn(job);
        } else if (what == QLatin1String("pause")) {
            job.status = QStringLiteral("paused");
            // An earlier record is dropped first, so with_record false gives a paused job without
            // one. Left out, with_record counts as true.
            job.pause.reset();
            if (o.value(QStringLiteral("with_record")).toBool(true)) {
                JobPause p;
                p.schemaVersion = 2;
                p.stage = stagesOf(job).at(job.stage);
                p.provider = QStringLiteral("local");
                p.model = QStringLiteral("stand-in");
                p.failedRequests = 3;
                p.message = o.value(QStringLiteral("message"))
                                .toString(QStringLiteral("The speech service is busy right now. Resume the job in a "
                                                         "few minutes; nothing is charged twice."));
                p.pausedAt = QDateTime::fromSecsSinceEpoch(nowS(), Qt::UTC);
                job.pause = json::documentEncoder.toJson(p).toObject();
            }
        } else if (what == QLatin1String("fail")) {
            finish(job, QStringLiteral("failed"));
        } else if (what == QLatin1String("cancel")) {
            finish(job, QStringLiteral("cancelled"));
        } else if (what == QLatin1String("finish")) {
            finish(job, QStringLiteral("done"));
        } else {
            throw ApiError(404, QStringLiteral("no_route"), QStringLiteral("Unknown job control."));
        }
        job.updatedAt = nowText();
        persist();
        return sendJson(call.res, 200, view(job));
    }
    if (s == QStringList{QStringLiteral("accounts")}) {
        Account& a = accountFor(o.value(QStringLiteral("email")).toString());
        if (o.contains(QStringLiteral("balance_minutes")))
            a.balance = o.value(QStringLiteral("balance_minutes")).toInteger();
        if (o.contains(QStringLiteral("held_minutes"))) a.held = o.value(QStringLiteral("held_minutes")).toInteger();
        if (o.contains(QStringLiteral("role"))) a.role = o.value(QStringLiteral("role")).toString();
        if (o.contains(QStringLiteral("unconfirmed"))) a.unconfirmed = o.value(QStringLiteral("unconfirmed")).toBool();
        persist();
        return sendJson(call.res, 200,
                        QJsonObject{{QStringLiteral("user_id"), a.id}, {QStringLiteral("email"), a.email}});
    }
    if (s.size() == 2 && s[0] == QLatin1String("tokens")) {
        Account& a = accountFor(o.value(QStringLiteral("email")).toString());
        if (s[1] == QLatin1String("mint")) {
            const QJsonObject tokens = issueTokens(a, true);
            persist();
            return sendJson(call.res, 200, tokens);
        }
        if (s[1] == QLatin1String("expire")) {
            // The tokens move to the refused set before the list is cleared, which would lose
            // them. Expire leaves refresh tokens alone and revoke marks only those, so a test can
            // bring about either case by itself.
            m_state.refusedIdTokens.insert(a.liveIdTokens.begin(), a.liveIdTokens.end());
            a.liveIdTokens.clear();
        } else if (s[1] == QLatin1String("revoke")) {
            for (auto& [digest, t] : m_state.refreshTokens)
                if (t.email == a.email) t.revoked = true;
        } else {
            throw ApiError(404, QStringLiteral("no_route"), QStringLiteral("Unknown token control."));
        }
        persist();
        return ok();
    }
    if (s == QStringList{QStringLiteral("settings")}) {
        // None of these settings is saved: they last until a reset or a restart. The version is
        // tested first, so a bad one leaves the others unchanged too.
        if (o.contains(QStringLiteral("min_version"))) {
            const QString v = o.value(QStringLiteral("min_version")).toString();
            if (!compareVersions(v, v)) badRequest(QStringLiteral("min_version must be MAJOR.MINOR.PATCH."));
            m_minVersion = v;
        }
        if (o.contains(QStringLiteral("max_jobs"))) m_maxJobs = o.value(QStringLiteral("max_jobs")).toInteger();
        if (o.contains(QStringLiteral("url_seconds"))) {
            if (o.value(QStringLiteral("url_seconds")).isNull())
                m_urlSeconds.reset();
            else
                m_urlSeconds = o.value(QStringLiteral("url_seconds")).toInteger();
        }
        if (o.contains(QStringLiteral("sign_in_as"))) m_signInAs = o.value(QStringLiteral("sign_in_as")).toString();
        if (o.contains(QStringLiteral("sign_in_error")))
            m_signInError = o.value(QStringLiteral("sign_in_error")).toString();
        if (o.contains(QStringLiteral("create_missing_profiles")))
            m_createMissingProfiles = o.value(QStringLiteral("create_missing_profiles")).toBool();
        return ok();
    }
    if (s == QStringList{QStringLiteral("clock")}) {
        // Moves the service's clock on, so expiry is tested without waiting.
        m_clockOffset += o.value(QStringLiteral("advance_s")).toInteger();
        return ok();
    }
    if (s == QStringList{QStringLiteral("faults")}) {
        // One fault may be sent bare, or several in an array. They join the end of the queue and
        // takeFault() prefers the earlier ones, so a narrow pattern must be sent before a broad
        // one to have an effect.
        const QJsonArray list = b.isArray() ? b.toArray() : QJsonArray{o};
        for (const QJsonValue& v : list) {
            const QJsonObject f = v.toObject();
            Fault fault;
            fault.method = f.value(QStringLiteral("method")).toString(QStringLiteral("*"));
            fault.path = f.value(QStringLiteral("path")).toString();
            if (!fault.path.startsWith(QLatin1Char('/'))) badRequest(QStringLiteral("A fault needs a path."));
            if (f.contains(QStringLiteral("times"))) {
                fault.times = f.value(QStringLiteral("times")).toInteger();
                // takeFault() hands out a fault before it counts down, so one with times 0 would
                // still hit once if it were queued.
                if (*fault.times <= 0) continue;
            }
            if (f.contains(QStringLiteral("status"))) fault.status = f.value(QStringLiteral("status")).toInt();
            const QJsonObject headers = f.value(QStringLiteral("headers")).toObject();
            for (auto h = headers.begin(); h != headers.end(); ++h)
                fault.headers[h.key().toStdString()] = h.value().toString().toStdString();
            if (f.contains(QStringLiteral("body_base64"))) {
                // Bytes that are not text: a torn answer, a binary body.
                fault.body = QByteArray::fromBase64(f.value(QStringLiteral("body_base64")).toString().toLatin1());
            } else if (f.contains(QStringLiteral("body"))) {
                const QJsonValue body = f.value(QStringLiteral("body"));
                // A JSON string is sent as its bare text, without quotes, which allows a body that
                // is not JSON. Arrays and objects are written out compactly; another value, a
                // number for instance, comes out as {}.
                fault.body = body.isString()  ? body.toString().toUtf8()
                             : body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
            }
            fault.delayMs = f.value(QStringLiteral("delay_ms")).toInteger(0);
            if (f.contains(QStringLiteral("drop_after_bytes")))
                fault.dropAfterBytes = f.value(QStringLiteral("drop_after_bytes")).toInteger();
            fault.drop = f.value(QStringLiteral("drop")).toBool(false);
            fault.trickleMs = f.value(QStringLiteral("trickle_ms")).toInteger(0);
            if (f.contains(QStringLiteral("huge_body_bytes")))
                fault.hugeBodyBytes = f.value(QStringLiteral("huge_body_bytes")).toInteger();
            fault.chunked = f.value(QStringLiteral("chunked")).toBool(false);
            fault.coding = f.value(QStringLiteral("coding")).toString();
            if (!fault.coding.isEmpty() && fault.coding != QLatin1String("gzip"))
                badRequest(QStringLiteral("The only coding is gzip."));
            fault.corrupt = f.value(QStringLiteral("corrupt")).toBool(false);
            if (f.contains(QStringLiteral("bomb_bytes")))
                fault.bombBytes = f.value(QStringLiteral("bomb_bytes")).toInteger();
            fault.framing = f.value(QStringLiteral("framing")).toString(QStringLiteral("length"));
            if (!QStringList{"length", "chunked", "close", "bad-chunk"}.contains(fault.framing))
                badRequest(QStringLiteral("A framing is length, chunked, close or bad-chunk."));
            // Sets the same switch as the chunked field, so deliver() handles this framing when
            // nothing else calls for raw delivery. With gzip coding, deliverRaw() reads the
            // framing itself.
            if (fault.framing == QLatin1String("chunked")) fault.chunked = true;
            m_faults.push_back(fault);
        }
        return ok();
    }
    if (s == QStringList{QStringLiteral("reset")}) {
        m_codes.clear();
        m_creditTickets.clear();
        // The files go first, while m_state still holds their names. The signing key, the admin
        // token and the log's running number are left alone, so a test can go on with the same
        // token and seq keeps counting.
        for (const auto& [key, obj] : m_state.objects) QFile::remove(objectPath(obj));
        m_state = State();
        m_feedback.clear();
        m_ratings.clear();
        m_faults.clear();
        m_log.clear();
        m_minVersion = m_options.minVersion;
        m_maxJobs = m_options.maxJobs;
        m_urlSeconds.reset();
        m_signInAs.clear();
        m_signInError.clear();
        m_createMissingProfiles = false;
        m_clockOffset = 0;
        // Saves the emptied state, so a restart with --data does not bring the old one back.
        persist();
        return ok();
    }
    throw ApiError(404, QStringLiteral("no_route"), QStringLiteral("Unknown test control."));
}

} // namespace kavri::local
