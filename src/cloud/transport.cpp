#include "cloud/transport.h"

#include "cloud/api_error.h"
#include "cloud/backend_config.h"
#include "cloud/certificate_pinning.h"
#include "model/atomic_write.h"

#include <QCoroNetworkReply>
#include <QHttp2Configuration>
#include <QLocale>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kavri::cloud {

namespace {

std::mutex limitsLock;
TransportLimits currentLimits;

QNetworkAccessManager* newNetworkAccess(QObject* parent)
{
    auto* m = new QNetworkAccessManager(parent);
    m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return m;
}

using SharedAccess = std::shared_ptr<QNetworkAccessManager>;

// Every other access is a child of the shared one, so one look there finds
// every request running.
SharedAccess ownAccess()
{
    QNetworkAccessManager* m = newNetworkAccess(&networkAccess());
    return SharedAccess(m, [](QNetworkAccessManager* p) { p->deleteLater(); });
}

// The pinned host's requests whose handshakes trust only the pinned roots:
// one network access of their own, so their connections are reused among
// them and never shared with requests to other hosts (Qt keys its pool by
// host and port, not by the trusted roots). It is replaced when the pins
// change and after any refusal, so nothing opened before is used again; a
// request still running keeps the old one until it ends.
struct PinnedAccess {
    SharedAccess access;
    QList<QSslCertificate> roots;
};

PinnedAccess& pinnedAccess()
{
    static PinnedAccess* pinned = new PinnedAccess();
    return *pinned;
}

SharedAccess pinnedAccessFor(const QList<QSslCertificate>& roots)
{
    PinnedAccess& p = pinnedAccess();
    if (!p.access || p.roots != roots) {
        p.access = ownAccess();
        p.roots = roots;
    }
    return p.access;
}

// Why the pinned access was retired, for the requests it stopped.
constexpr char kRefusal[] = "kavriPinningRefusal";

// After a refusal: no later request gets a connection of any of `retired`,
// and the requests waiting on them are stopped before anything is sent
// (HTTP/2 would carry them on the refused connection); they are refused for
// the same reason. Every access is out of use before the first abort: an
// abort finishes its reply at once, and the caller it resumes may send its
// next request from inside this call.
void retirePinnedAccesses(std::initializer_list<std::weak_ptr<QNetworkAccessManager>> retired, const QString& reason)
{
    std::vector<SharedAccess> accesses;
    for (const auto& weak : retired)
        if (SharedAccess access = weak.lock()) accesses.push_back(std::move(access));
    PinnedAccess& p = pinnedAccess();
    std::vector<QPointer<QNetworkReply>> running;
    for (const SharedAccess& access : accesses) {
        if (p.access == access) p.access.reset();
        if (!access->property(kRefusal).isValid()) access->setProperty(kRefusal, reason);
        for (QNetworkReply* reply : access->findChildren<QNetworkReply*>())
            if (!reply->isFinished()) running.emplace_back(reply);
    }
    for (const QPointer<QNetworkReply>& reply : running)
        if (reply && !reply->isFinished()) reply->abort();
}

// A request body that Qt can read once. Qt's HTTP/1.1 layer sends a request
// again by itself when its connection closes before an answer came (it takes
// the connection for a stale kept-alive one), whatever the method; it rewinds
// the body to do so. A body that cannot be rewound makes that a failure of
// the one exchange (ContentReSendError): a POST the service may have carried
// out is never sent twice. It reads `bytes`, or `source` as the transfer
// goes.
class SentOnceBody : public QIODevice {
public:
    SentOnceBody(QByteArray bytes, std::shared_ptr<QIODevice> source)
        : m_bytes(std::move(bytes)),
          m_source(std::move(source)),
          m_size(m_source ? std::max<qint64>(0, m_source->size() - m_source->pos()) : m_bytes.size())
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 size() const override { return m_size; }
    qint64 bytesAvailable() const override { return (m_size - m_read) + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        max = std::min(max, m_size - m_read);
        if (max <= 0) return m_read >= m_size ? -1 : 0;
        const qint64 n = m_source ? m_source->read(data, max) : max;
        // A source that ends short of its length fails the upload at once.
        if (n < 0 || (n == 0 && m_source->atEnd())) return -1;
        if (!m_source) std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    std::shared_ptr<QIODevice> m_source;
    qint64 m_size = 0;
    qint64 m_read = 0;
};

// A short account of a failure without an answer. Qt's own text holds the
// full address with its query, so it is never used.
QString describe(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the connection was refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the connection was closed");
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("the connection closed before the answer came");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("the server was not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("the request timed out");
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("the request was stopped");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("the network is not available");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return QStringLiteral("the proxy failed");
    default:
        break;
    }
    const char* key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("network error ") + (key ? QString::fromLatin1(key) : QString::number(int(error)));
}

// The errors Qt derives from an answer's status (404, 500, a proxy's 407);
// every other one is a failure of the connection, even after the status line.
bool comesFromStatus(QNetworkReply::NetworkError error)
{
    const int e = int(error);
    return error == QNetworkReply::NoError || error == QNetworkReply::ProxyAuthenticationRequiredError
           || (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError
               && error != QNetworkReply::ContentReSendError)
           || error == QNetworkReply::ProtocolInvalidOperationError
           || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

QString durationText(std::chrono::milliseconds d)
{
    if (d.count() % 1000 == 0) return QString::number(d.count() / 1000) + QStringLiteral(" s");
    return QString::number(d.count()) + QStringLiteral(" ms");
}

// What happens to an answer's body while it arrives.
struct Reading {
    enum class Stop { none, tooLarge, idle, deadline, bound, sinkFailed };

    QIODevice* sink = nullptr; // set once a 2xx answer is known to go there
    bool decided = false;
    qint64 cap = 0;
    QByteArray body;
    qint64 received = 0;
    Stop stop = Stop::none;
    QString sinkError;

    void decide(QNetworkReply* reply, QIODevice* wantedSink, const TransportLimits& limits)
    {
        if (decided) return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;
        decided = true;
        const bool success = status.toInt() >= 200 && status.toInt() <= 299;
        if (success && wantedSink) sink = wantedSink;
        cap = sink ? limits.maxStoredBytes : success ? limits.maxAnswerBytes : limits.maxErrorBytes;
    }

    // The answer says up front that it is too large to take.
    bool announcedTooLarge(QNetworkReply* reply) const
    {
        if (!decided) return false;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        return length.isValid() && length.toLongLong() > cap;
    }

    // Takes what has arrived; false when reading must stop.
    bool take(QNetworkReply* reply)
    {
        if (stop != Stop::none) return false;
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        if (sink) {
            if (received > cap) {
                stop = Stop::tooLarge;
                return false;
            }
            if (sink->write(chunk) != chunk.size()) {
                stop = Stop::sinkFailed;
                sinkError = sink->errorString();
                return false;
            }
            return true;
        }
        if (body.size() + chunk.size() > cap) {
            stop = Stop::tooLarge;
            return false;
        }
        body += chunk;
        return true;
    }
};

} // namespace

TransportLimits transportLimits()
{
    std::lock_guard lock(limitsLock);
    return currentLimits;
}

void setTransportLimitsForTesting(TransportLimits limits)
{
    std::lock_guard lock(limitsLock);
    currentLimits = limits;
}

void resetTransportLimitsForTesting() { setTransportLimitsForTesting(TransportLimits{}); }

QString redactedAddress(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QNetworkAccessManager& networkAccess()
{
    static QNetworkAccessManager* manager = newNetworkAccess(nullptr);
    return *manager;
}

QCoro::Task<HttpAnswer> exchange(HttpRequest r, CancellationToken cancel, QString what)
{
    const QUrl url = r.request.url();
    const QString prefix = what.isEmpty() ? QString() : what + QStringLiteral(": ");
    if (!BackendConfig::isAllowedServiceUrl(url))
        throw APIError::insecureConnection(QStringLiteral("not an https address"));
    cancel.throwIfCancelled();

    const TransportLimits limits = transportLimits();
    const QString address = QStringLiteral(" (") + redactedAddress(url) + QLatin1Char(')');
    r.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Qt inflates a coded answer itself and then neither keeps its length nor
    // says when the coded stream was cut or damaged: the answer comes as is.
    r.request.setRawHeader("Accept-Encoding", "identity");
    // Qt 6.4 bounds its read-ahead (below) on HTTP/1.1 only: on HTTP/2 its
    // thread takes a stream as fast as the server sends and grants the window
    // again as frames arrive, not as we read, so a flood is held whole. A
    // document, the answer meant to be large, never asks for HTTP/2. An API
    // answer is small: its stream window of the read-ahead only slows how far
    // a flood outruns our reading (no bound if this thread stalls).
    if (r.sink) {
        r.request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    } else {
        if (limits.readBuffer > 0) {
            QHttp2Configuration http2 = r.request.http2Configuration();
            http2.setStreamReceiveWindowSize(quint32(std::max<qint64>(limits.readBuffer, 65'535)));
            r.request.setHttp2Configuration(http2);
        }
        if (limits.http2Cleartext && url.scheme() == QLatin1String("http"))
            r.request.setAttribute(QNetworkRequest::Http2DirectAttribute, true);
    }
    // The guard judges a connection once, when it opens (the first request
    // on it). A request to the pinned host therefore travels on a connection
    // whose handshake itself trusted only the pinned roots, the guard a
    // second line; or, when the pins cannot be written as such roots, on
    // connections of its own. None opened for another request, or left open
    // after a refusal, carries it unjudged.
    const bool pinned = CertificatePinning::isPinnedHost(url.host());
    const std::optional<QList<QSslCertificate>> pinnedRoots = pinned ? CertificatePinning::pinnedRoots() : std::nullopt;
    if (pinnedRoots) {
        QSslConfiguration tls = r.request.sslConfiguration();
        tls.setCaCertificates(*pinnedRoots);
        r.request.setSslConfiguration(tls);
    } else if (const auto& roots = CertificatePinning::settings().extraRoots; !roots.isEmpty()) {
        QSslConfiguration tls = r.request.sslConfiguration();
        tls.addCaCertificates(roots);
        r.request.setSslConfiguration(tls);
    }
    // Every request but a GET or HEAD carries a body Qt cannot rewind (an
    // empty one included), read straight from its source with a known
    // length: Qt's own re-send after a connection closed before the answer
    // then fails the exchange instead. Such a request also goes on a
    // connection of its own: a kept-alive one the service may be closing as
    // it is reused would fail it for nothing. A GET goes without a body
    // (given an empty one, Qt can stop reading a large answer for a while)
    // and may share; Qt may send it again by itself, all within this one
    // exchange.
    const bool once = r.stream || r.body || (r.method != "GET" && r.method != "HEAD");
    const SharedAccess access = once || (pinned && !pinnedRoots) ? ownAccess()
                                : pinnedRoots                    ? pinnedAccessFor(*pinnedRoots)
                                                                 : SharedAccess();
    QNetworkAccessManager& nam = access ? *access : networkAccess();
    QNetworkReply* raw = nullptr;
    if (once) {
        auto* body = new SentOnceBody(r.stream ? QByteArray() : r.body.value_or(QByteArray()), r.stream);
        r.request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
        r.request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        raw = nam.sendCustomRequest(r.request, r.method, body);
        body->setParent(raw);
    } else {
        raw = nam.sendCustomRequest(r.request, r.method);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* p) { p->deleteLater(); });
    // Qt's own thread reads no further ahead than this, so an answer past its
    // cap is refused with little more than the cap in memory.
    raw->setReadBufferSize(limits.readBuffer);
    std::function<void(const QString&)> retire;
    if (pinnedRoots)
        retire = [own = std::weak_ptr(access), shared = std::weak_ptr(pinnedAccess().access)](const QString& reason) {
            retirePinnedAccesses({own, shared}, reason);
        };
    const CertificatePinning::Guard guard(raw, std::move(retire));
    // The token may fire on any thread; the reply is aborted on its own.
    const CancellationCallback onCancel(cancel, [raw] {
        QMetaObject::invokeMethod(
            raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
    });

    // Timers and reading belong to the reply, which outlives this frame.
    auto reading = std::make_shared<Reading>();
    QIODevice* const sink = r.sink;
    const auto stopWith = [raw, reading](Reading::Stop why) {
        if (reading->stop == Reading::Stop::none) reading->stop = why;
        // A reply that already failed is finishing on its own.
        if (raw->error() == QNetworkReply::NoError && !raw->isFinished()) raw->abort();
    };
    auto* idle = new QTimer(raw);
    idle->setSingleShot(true);
    QObject::connect(idle, &QTimer::timeout, raw, [stopWith] { stopWith(Reading::Stop::idle); });
    auto* deadline = new QTimer(raw);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, raw, [stopWith] { stopWith(Reading::Stop::deadline); });
    const auto alive = [idle] { idle->start(); };
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [alive, deadline] {
        alive();
        deadline->start();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, alive);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, reading, sink, limits, alive, stopWith] {
        alive();
        reading->decide(raw, sink, limits);
        if (reading->announcedTooLarge(raw)) stopWith(Reading::Stop::tooLarge);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, reading, sink, limits, alive, stopWith] {
        alive();
        reading->decide(raw, sink, limits);
        if (!reading->take(raw)) stopWith(reading->stop);
    });
    QObject::connect(raw, &QNetworkReply::finished, raw, [idle, deadline] {
        idle->stop();
        deadline->stop();
    });
    idle->start(int(limits.idle.count()));
    deadline->start(int(limits.deadline.count()));
    if (r.until) {
        // The caller takes this failure for the time being spent and tries no
        // more, so it fires no sooner than `until`: a coarse timer may fire 5 %
        // early, and a truncated interval a fraction of a millisecond early,
        // and each would leave the caller retrying in the time that is left.
        auto* bound = new QTimer(raw);
        bound->setSingleShot(true);
        bound->setTimerType(Qt::PreciseTimer);
        QObject::connect(bound, &QTimer::timeout, raw, [stopWith] { stopWith(Reading::Stop::bound); });
        QObject::connect(raw, &QNetworkReply::finished, bound, &QTimer::stop);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*r.until - std::chrono::steady_clock::now());
        bound->start(int(std::max<qint64>(0, left.count())));
    }

    if (!raw->isFinished()) co_await raw;
    if (cancel.isCancelled()) throw Cancelled();
    if (const auto& rejection = guard.rejection()) throw APIError::insecureConnection(*rejection);
    if (const QVariant refusal = pinnedRoots ? access->property(kRefusal) : QVariant();
        refusal.isValid() && raw->error() != QNetworkReply::NoError)
        throw APIError::insecureConnection(refusal.toString());
    reading->decide(raw, sink, limits);
    if (reading->stop == Reading::Stop::none && raw->bytesAvailable() > 0) reading->take(raw);

    switch (reading->stop) {
    case Reading::Stop::none:
        break;
    case Reading::Stop::tooLarge:
        throw APIError::decoding(prefix + QStringLiteral("the answer is larger than ")
                                 + QLocale::c().formattedDataSize(reading->cap, 0) + address);
    case Reading::Stop::idle:
        throw APIError::transport(prefix + QStringLiteral("nothing arrived for ") + durationText(limits.idle)
                                  + address);
    case Reading::Stop::deadline:
        throw APIError::transport(prefix + QStringLiteral("the answer took longer than ")
                                  + durationText(limits.deadline) + address);
    case Reading::Stop::bound:
        throw APIError::transport(prefix + QStringLiteral("no whole answer came in the time allowed") + address);
    case Reading::Stop::sinkFailed:
        throw FileWriteError(prefix + reading->sinkError);
    }

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool success = status.isValid() && status.toInt() >= 200 && status.toInt() <= 299;
    // Qt gives up on a request it wanted to send again, as its body goes
    // once. After a status line that is no failure: a redirect made it want
    // to, or the close that ended an answer without a length, which Qt can
    // take for a stale connection when it read the answer early.
    const QNetworkReply::NetworkError error =
        raw->error() == QNetworkReply::ContentReSendError && status.isValid() ? QNetworkReply::NoError : raw->error();
    // A success that Qt ended with an error (the connection closed mid-body,
    // a reset stream, a broken chunk) was cut on the way: a failure of the
    // network like a dropped connection, which says nothing of what the
    // service holds.
    if (!status.isValid() || (success && error != QNetworkReply::NoError) || !comesFromStatus(error))
        throw APIError::transport(prefix + describe(error) + address);
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (r.method != "HEAD" && length.isValid() && reading->received < length.toLongLong())
        throw APIError::transport(prefix + QStringLiteral("the answer was cut off") + address);
    // Qt ends a body whose connection closed under it as if it were whole,
    // chunked or not, unless it counts short of a Content-Length.
    const bool whole = length.isValid();
    HttpAnswer answer{status.toInt(), std::move(reading->body), whole, {}};
    const QByteArray coding = raw->rawHeader("Content-Encoding").trimmed().toLower();
    if (success && !coding.isEmpty() && coding != "identity")
        answer.unaskedCoding = prefix + QStringLiteral("the answer came coded as ") + QString::fromLatin1(coding)
                               + QStringLiteral(", which was not asked for") + address;
    co_return answer;
}

void HttpAnswer::requirePlain() const
{
    if (unaskedCoding.isEmpty()) return;
    throw whole ? APIError::unusableAnswer(unaskedCoding) : APIError::transport(unaskedCoding);
}

} // namespace kavri::cloud
