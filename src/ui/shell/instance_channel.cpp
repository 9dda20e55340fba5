/*
 * Carries one request from a later process to the listening one over a Unix socket. The sender
 * builds the text with message() and passes it to forward(), which works with plain system calls
 * and needs no event loop. The receiver lives on Qt's event loop: accept() ties each connection to
 * read(), which gathers bytes up to the closing empty line, checks them with parse(), answers and
 * only then emits its signals. Both sides share the header, the raise word, the answer and the
 * size limit, so a change to one side must fit the other.
 */
#include "ui/shell/instance_channel.h"

#include "media/private_temp_folder.h"
#include "ui/kit/theme.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavri::shell {

namespace {

const QByteArray kHeader = QByteArrayLiteral("kavri 1\n");
const QByteArray kRaise = QByteArrayLiteral("raise");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// lstat() does not follow a symbolic link, so a link is refused even when it leads to a good
// folder. Mode 0700 passes; 0750 fails, since 0750 & 077 leaves 050.
bool usableRuntimeFolder(const QByteArray& path)
{
    if (path.isEmpty() || !path.startsWith('/')) return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// A file descriptor closed on every way out.
struct Fd {
    // A negative value means there is nothing to close. Don't copy an Fd: both copies would close
    // the same descriptor.
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0) ::close(fd);
    }
};

// True also when poll() reports an error or a hang-up; the send() or recv() that follows turns
// that into a failure. The time left is worked out anew each round, so a signal does not lengthen
// the wait.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll() wait without end. Zero still gets one look without
        // blocking.
        if (left.count() < 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, int(left.count()));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

} // namespace

QString InstanceChannel::folder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (usableRuntimeFolder(runtime)) return QString::fromLocal8Bit(runtime);
    return PrivateTempFolder::root();
}

QString InstanceChannel::socketPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("kavri.sock"));
}

QString InstanceChannel::lockPath(const QString& folder) { return QDir(folder).filePath(QStringLiteral("kavri.lock")); }

bool InstanceChannel::isKavriLink(const QString& text)
{
    return text.startsWith(QLatin1String("kavri:"), Qt::CaseInsensitive);
}

QByteArray InstanceChannel::message(const QStringList& links)
{
    QByteArray body;
    for (const QString& link : links) {
        if (!isKavriLink(link)) continue;
        // A line break would end the link early; an encoded form has none.
        const QByteArray line = QUrl(link).toEncoded() + '\n';
        if (line.contains('\r') || line.size() == 1) continue;
        // The extra 1 is the line feed of the closing empty line. With the header's 8 bytes, 8183
        // of the 8192 are left for links. A link that is too long is skipped, and a shorter one
        // after it may still fit.
        if (kHeader.size() + body.size() + line.size() + 1 > kMaxMessage) continue;
        body += line;
    }
    if (body.isEmpty()) body = kRaise + '\n';
    return kHeader + body + '\n';
}

std::optional<InstanceChannel::Request> InstanceChannel::parse(const QByteArray& message)
{
    if (message.size() > kMaxMessage || !message.startsWith(kHeader) || !message.endsWith("\n\n")) return std::nullopt;
    // Drops the header and the last line feed: "kavri 1\nraise\n\n" is 15 bytes and leaves the 6
    // of "raise\n". The shortest message let through has 9 bytes, so the length is never negative.
    const QByteArray body = message.mid(kHeader.size(), message.size() - kHeader.size() - 1);
    Request request;
    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty()) continue;
        if (line == kRaise) {
            request.raise = true;
            continue;
        }
        const QString text = QString::fromUtf8(line);
        if (!isKavriLink(text)) continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        // A line that is no valid link is passed over without spoiling the rest. The request may
        // thus end up empty, which read() still answers, without a signal.
        if (url.isValid()) request.links.append(url);
    }
    return request;
}

bool InstanceChannel::forward(const QString& socketPath, const QByteArray& message, std::chrono::milliseconds wait)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // The zeroed address supplies the closing NUL, so the path must be at least one byte shorter
    // than the field.
    if (path.size() >= qsizetype(sizeof(address.sun_path))) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));

    Fd sock{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (sock.fd < 0) return false;
    if (::connect(sock.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
    // One deadline covers both the sending and the answer, not each step anew.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    qsizetype sent = 0;
    while (sent < message.size()) {
        if (!waitFor(sock.fd, POLLOUT, deadline)) return false;
        // May take only part of the message; the loop sends the rest. MSG_NOSIGNAL makes a
        // vanished receiver an error here instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(sock.fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += n;
    }
    QByteArray answer;
    while (!answer.endsWith('\n')) {
        if (!waitFor(sock.fd, POLLIN, deadline)) return false;
        char buffer[16];
        const ssize_t n = ::recv(sock.fd, buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        answer.append(buffer, n);
        // The answer may come in pieces, but four bytes are already too many for "ok\n".
        if (answer.size() > kAnswer.size()) return false;
    }
    return answer == kAnswer;
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    // Has to be set before listen(), which creates the socket with these rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &InstanceChannel::accept);
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::listen(const QString& socketPath)
{
    // listen() fails while the file exists. The removal does not ask whether a process still
    // listens there, hence the need for the lock.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString InstanceChannel::errorString() const { return m_server->errorString(); }

void InstanceChannel::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Only the message may come: a link is small, a larger one is refused.
        socket->setReadBufferSize(kMaxMessage + 1);
    }
}

void InstanceChannel::read(QLocalSocket* socket)
{
    // The unfinished message is kept on its own socket, so connections don't mix and it goes when
    // the socket goes. "kavri 1\nra" waits here until "ise\n\n" completes it.
    QByteArray buffer = socket->property("kavriBuffer").toByteArray();
    buffer += socket->readAll();
    if (buffer.size() > kMaxMessage) {
        qCWarning(lcUi) << "dropped a forwarded message of more than" << kMaxMessage << "bytes";
        // The sender gets no answer, so its forward() returns false.
        socket->abort();
        return;
    }
    if (!buffer.endsWith("\n\n")) {
        socket->setProperty("kavriBuffer", buffer);
        return;
    }
    socket->setProperty("kavriBuffer", QByteArray());
    const std::optional<Request> request = parse(buffer);
    if (!request) {
        qCWarning(lcUi) << "dropped a forwarded message that is not ours";
        socket->abort();
        return;
    }
    // Answered before the signals, so the sender need not wait for what their slots do.
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    if (request->raise || !request->links.isEmpty()) Q_EMIT raiseRequested();
    if (!request->links.isEmpty()) Q_EMIT linksArrived(request->links);
}

} // namespace kavri::shell
