#include "cloud/transport.h"

#include "cloud/api_error.h"
#include "cloud/backend_config.h"
#include "cloud/certificate_pinning.h"

#include <QCoroNetworkReply>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <memory>

namespace kavri::cloud {

namespace {

constexpr int kIdleTimeoutMs = 60'000;

QNetworkAccessManager* newNetworkAccess()
{
    auto* m = new QNetworkAccessManager();
    m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m->setTransferTimeout(kIdleTimeoutMs);
    return m;
}

// A short account of a failure without an answer. Qt's own text holds the
// full address with its query, so it is never used.
QString describe(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("the connection was refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("the connection was closed");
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

} // namespace

QString redactedAddress(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QNetworkAccessManager& networkAccess()
{
    static QNetworkAccessManager* manager = newNetworkAccess();
    return *manager;
}

QCoro::Task<HttpAnswer> exchange(HttpRequest r, CancellationToken cancel, QString what)
{
    const QUrl url = r.request.url();
    const QString prefix = what.isEmpty() ? QString() : what + QStringLiteral(": ");
    if (!BackendConfig::isAllowedServiceUrl(url))
        throw APIError::insecureConnection(QStringLiteral("not an https address"));
    cancel.throwIfCancelled();

    r.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.request.setTransferTimeout(kIdleTimeoutMs);
    if (const auto& roots = CertificatePinning::settings().extraRoots; !roots.isEmpty()) {
        QSslConfiguration tls = r.request.sslConfiguration();
        tls.addCaCertificates(roots);
        r.request.setSslConfiguration(tls);
    }

    // The guard judges a connection once, when it opens: a request to the
    // pinned host gets connections of its own, so none opened for another
    // request (or left open after a refusal) carries it unjudged.
    const std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> own(
        CertificatePinning::isPinnedHost(url.host()) ? newNetworkAccess() : nullptr,
        [](QNetworkAccessManager* m) { m->deleteLater(); });
    QNetworkAccessManager& nam = own ? *own : networkAccess();
    QNetworkReply* raw = nullptr;
    if (r.stream)
        raw = nam.sendCustomRequest(r.request, r.method, r.stream);
    else if (r.body)
        raw = nam.sendCustomRequest(r.request, r.method, *r.body);
    else if (r.method == "GET" || r.method == "HEAD")
        raw = nam.sendCustomRequest(r.request, r.method);
    else
        // An explicit empty body: a POST without Content-Length leaves the
        // server to guess where the request ends.
        raw = nam.sendCustomRequest(r.request, r.method, QByteArray());
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* p) { p->deleteLater(); });
    const CertificatePinning::Guard guard(raw);
    // The token may fire on any thread; the reply is aborted on its own.
    const CancellationCallback onCancel(cancel, [raw] {
        QMetaObject::invokeMethod(
            raw, [raw] { raw->abort(); }, Qt::QueuedConnection);
    });

    if (!raw->isFinished()) co_await raw;
    if (cancel.isCancelled()) throw Cancelled();
    if (const auto& rejection = guard.rejection()) throw APIError::insecureConnection(*rejection);

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        throw APIError::transport(prefix + describe(raw->error()) + QStringLiteral(" (") + redactedAddress(url)
                                  + QLatin1Char(')'));
    }
    co_return HttpAnswer{status.toInt(), raw->readAll()};
}

} // namespace kavri::cloud
