/*
 * Fetches a signed update feed, proves its signature and reports whether it offers a version newer
 * than the running one. A quiet check is skipped when the last one ended less than a day ago,
 * while a requested check always goes ahead if the updater is started and idle. Both meet in one
 * coroutine that downloads, hands the bytes to a static reader and ends with one of three outcome
 * signals. startUpdater must come first, because checks return at once until then. The running
 * flag keeps two checks from overlapping, and the time of the last check lives in the settings, so
 * it outlasts the process.
 */
#include "app/update_controller.h"

#include "app/updater.h"

#include "cloud/transport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>

#include <openssl/evp.h>

#include <memory>

namespace kavri::app {

namespace {

const QString kAutomaticKey = QStringLiteral("updates/automaticallyCheck");
const QString kLastCheckKey = QStringLiteral("updates/lastCheck");
constexpr qint64 kDaySeconds = 24 * 60 * 60;
// In bytes: 1 << 20 is 1,048,576. The limit applies to the whole envelope, before any JSON or
// base64 is decoded.
constexpr qsizetype kMaxFeed = 1 << 20;

// Runs the exchange and turns its Error, or one from requirePlain, into unreachable, keeping the
// original sentence only as the detail. A redirect status or a 204 is a failure too, since nothing
// but 200 yields a body.
QCoro::Task<QByteArray> httpsGet(QUrl url)
{
    cloud::HttpRequest request;
    request.request = QNetworkRequest(url);
    cloud::HttpAnswer answer;
    try {
        auto exchanging = cloud::exchange(std::move(request), {}, QStringLiteral("update feed"));
        answer = co_await std::move(exchanging);
        answer.requirePlain();
    } catch (const Error& e) {
        throw UpdateCheckError::unreachable(e.userMessage());
    }
    if (answer.status != 200)
        throw UpdateCheckError::unreachable(QStringLiteral("status ") + QString::number(answer.status));
    co_return answer.body;
}

// Cuts the version at the first '-' or '+' and reads the rest as dotted numbers: "1.4.0-beta2"
// becomes 1, 4, 0. A part that is not a number reads as 0, because toInt returns 0 on failure.
QList<int> versionParts(const QString& version)
{
    QString core = version.trimmed();
    const qsizetype cut = core.indexOf(QRegularExpression(QStringLiteral("[-+]")));
    if (cut >= 0) core.truncate(cut);
    QList<int> parts;
    for (const QString& part : core.split(QLatin1Char('.'))) parts.append(part.toInt());
    return parts;
}

} // namespace

UpdateCheckError UpdateCheckError::unreachable(const QString& detail)
{
    return UpdateCheckError(
        QStringLiteral("Kavri couldn\u2019t reach its update server. Check your connection and try again."), detail);
}

UpdateCheckError UpdateCheckError::untrusted(const QString& detail)
{
    return UpdateCheckError(
        QStringLiteral("The update information isn\u2019t signed by Kavri, so it was ignored. Try again later."),
        detail);
}

UpdateCheckError UpdateCheckError::unreadable(const QString& detail)
{
    return UpdateCheckError(QStringLiteral("The update information couldn\u2019t be read. Try again later."), detail);
}

UpdateController::UpdateController(Config config, QObject* parent) : QObject(parent), m_config(std::move(config))
{
    // From here on fetch is never empty, so check can call it without a test.
    if (!m_config.fetch) m_config.fetch = httpsGet;
}

UpdateController::~UpdateController() = default;

void UpdateController::startUpdater()
{
    if (m_started) return;
    m_started = true;
    setCanCheck(!m_checking);
}

// Read from the settings on each call with no cached copy, so a value written elsewhere takes
// effect at once.
bool UpdateController::automaticallyChecksForUpdates() const { return QSettings().value(kAutomaticKey, true).toBool(); }

void UpdateController::setAutomaticallyChecksForUpdates(bool on)
{
    QSettings().setValue(kAutomaticKey, on);
    Q_EMIT automaticallyChecksForUpdatesChanged();
}

std::optional<QDateTime> UpdateController::lastCheck() const
{
    const QDateTime at = QSettings().value(kLastCheckKey).toDateTime();
    // A key that was never written, or holds something that is no date, gives an invalid QDateTime
    // and counts as "never checked".
    if (!at.isValid()) return std::nullopt;
    return at;
}

QDateTime UpdateController::now() const { return m_config.clock ? m_config.clock() : QDateTime::currentDateTimeUtc(); }

void UpdateController::checkForUpdatesInBackground()
{
    if (!m_started || m_checking) return;
    const std::optional<QDateTime> last = lastCheck();
    // With a last check 23 hours ago the difference is 82,800 seconds, below 86,400, so nothing
    // runs; after 25 hours it is 90,000 and the check goes ahead. A negative difference means the
    // clock was set back since then; without the second test, a stored time far in the future
    // would hold off checks until it passed.
    if (last && last->secsTo(now()) < kDaySeconds && last->secsTo(now()) >= 0) return;
    check(false);
}

void UpdateController::checkForUpdates()
{
    if (!m_started || m_checking) return;
    check(true);
}

void UpdateController::setCanCheck(bool on)
{
    if (m_canCheck == on) return;
    m_canCheck = on;
    Q_EMIT canCheckForUpdatesChanged();
}

QCoro::Task<void> UpdateController::check(bool userInitiated)
{
    // Tested again here because check is public and can be called without going through the two
    // methods above.
    if (!m_started || m_checking) co_return;
    // Set before the first suspension, so a call that arrives while the download is pending sees
    // it and returns.
    m_checking = true;
    setCanCheck(false);
    // The controller can be destroyed while the download is awaited. After each resumption, no
    // member may be touched until this pointer has been tested, and that includes the path through
    // the catch block.
    QPointer<UpdateController> self(this);
    std::optional<UpdateOffer> offer;
    std::optional<QString> failure;
    try {
        auto fetching = m_config.fetch(m_config.feedUrl);
        const QByteArray feed = co_await std::move(fetching);
        if (!self) co_return;
        // An empty offer without an exception means the feed was genuine but not newer, which is
        // reported below as up to date.
        offer = read(feed, m_config.publicKey, m_config.currentVersion);
    } catch (const Error& e) {
        failure = e.userMessage();
        if (self) qCWarning(lcUpdater) << "update check failed:" << e.detail();
    }
    if (!self) co_return;
    // Written after a failure too, so a failed check also holds back the quiet ones for a day.
    QSettings().setValue(kLastCheckKey, now());
    // Cleared before the outcome is emitted, so a slot that reacts to it may start another check.
    m_checking = false;
    setCanCheck(true);
    if (failure)
        Q_EMIT checkFailed(*failure, userInitiated);
    else if (offer)
        Q_EMIT updateAvailable(*offer, userInitiated);
    else
        Q_EMIT upToDate(userInitiated);
}

bool UpdateController::verify(const QByteArray& data, const QByteArray& signature, const QByteArray& rawPublicKey)
{
    // An Ed25519 public key is 32 bytes and its signature 64. Other sizes are refused before
    // OpenSSL sees the buffers, and the key call below relies on this for its fixed length.
    if (rawPublicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(rawPublicKey.constData()), 32),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument has to be null and the data must go
    // through the one-shot EVP_DigestVerify, not through update calls.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match; OpenSSL reports a mismatch as 0 and may return negative values for
    // other errors, so the result must not be used as a plain truth value.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                            size_t(data.size()))
           == 1;
}

std::optional<UpdateOffer> UpdateController::read(const QByteArray& feed, const QByteArray& publicKey,
                                                  const QString& currentVersion)
{
    if (feed.size() > kMaxFeed) throw UpdateCheckError::unreadable(QStringLiteral("feed too large"));
    // Malformed JSON gives an empty object, whose missing fields decode to empty bytes and end in
    // the "no payload or signature" error.
    const QJsonObject envelope = QJsonDocument::fromJson(feed).object();
    const auto base64 = [](const QJsonValue& v) {
        // Strict decoding: a stray character makes the result false instead of being skipped.
        return QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto payload = base64(envelope.value(QStringLiteral("payload")));
    const auto signature = base64(envelope.value(QStringLiteral("signature")));
    if (!payload || !signature || (*payload).isEmpty() || (*signature).isEmpty())
        throw UpdateCheckError::unreadable(QStringLiteral("no payload or signature"));
    const auto key = QByteArray::fromBase64Encoding(publicKey, QByteArray::AbortOnBase64DecodingErrors);
    // Nothing of the payload is read before its signature is checked.
    if (!key || !verify(*payload, *signature, *key)) throw UpdateCheckError::untrusted(QStringLiteral("bad signature"));

    const QJsonObject body = QJsonDocument::fromJson(*payload).object();
    UpdateOffer offer;
    offer.version = body.value(QStringLiteral("version")).toString();
    offer.downloadPage = QUrl(body.value(QStringLiteral("download_page")).toString(), QUrl::StrictMode);
    offer.notes = body.value(QStringLiteral("notes")).toString();
    if (offer.version.isEmpty() || versionParts(offer.version).isEmpty())
        throw UpdateCheckError::unreadable(QStringLiteral("no version"));
    if (!offer.downloadPage.isValid() || offer.downloadPage.scheme() != QLatin1String("https")
        || offer.downloadPage.host().isEmpty())
        throw UpdateCheckError::unreadable(QStringLiteral("download page is not an https address"));
    // Equal and older versions are both dropped, so a genuine but outdated feed cannot offer a
    // downgrade.
    if (compareVersions(offer.version, currentVersion) <= 0) return std::nullopt;
    return offer;
}

// Compares part by part as numbers, not as text: for "1.10" and "1.9.3" the first parts match,
// then 10 beats 9 and the result is 1. "2.0" and "2" are equal, because the shorter list is padded
// with zeros.
int UpdateController::compareVersions(const QString& a, const QString& b)
{
    const QList<int> x = versionParts(a), y = versionParts(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const int l = i < x.size() ? x[i] : 0, r = i < y.size() ? y[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

} // namespace kavri::app
