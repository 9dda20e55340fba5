#pragma once

#include "model/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kavri::app {

// A newer version, as the signed feed describes it.
struct UpdateOffer {
    QString version;
    QUrl downloadPage; // https only
    QString notes;
    bool operator==(const UpdateOffer&) const = default;
};

// The feed could not be fetched, was not signed with our key, or could not
// be read.
class UpdateCheckError : public Error {
public:
    using Error::Error;
    static UpdateCheckError unreachable(const QString& detail);
    static UpdateCheckError untrusted(const QString& detail);
    static UpdateCheckError unreadable(const QString& detail);
};

// Our own update checker. The feed is one JSON document over HTTPS:
// {"payload": base64, "signature": base64}, the signature an Ed25519
// signature over the payload's bytes made with the key the build trusts.
// Only a verified payload is read: {"version", "download_page", "notes"}.
// It never installs anything (the system's packages do that); a newer
// version is offered with its download page. Main thread only.
class UpdateController : public QObject {
    Q_OBJECT
public:
    // Throws UpdateCheckError::unreachable on any failure.
    using Fetch = std::function<QCoro::Task<QByteArray>(QUrl)>;
    using Clock = std::function<QDateTime()>;

    struct Config {
        QByteArray publicKey; // base64 of the 32 raw key bytes; empty: off
        QUrl feedUrl;
        QString currentVersion;
        Fetch fetch; // HTTPS GET by default
        Clock clock; // the wall clock by default
    };

    explicit UpdateController(Config config, QObject* parent = nullptr);
    ~UpdateController() override;

    // Checks may run from now on.
    void startUpdater();
    bool isStarted() const { return m_started; }
    // Started and no check running.
    bool canCheckForUpdates() const { return m_canCheck; }

    // Stored in the settings ("updates/automaticallyCheck", on unless set).
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool on);
    // When the last check ended; stored in the settings.
    std::optional<QDateTime> lastCheck() const;

    // A check unless one ran in the last day. Quiet: only an offer shows.
    void checkForUpdatesInBackground();
    // A check the user asked for: every outcome is reported.
    void checkForUpdates();
    // The running check, for tests and the quit path; a finished task when
    // none runs.
    QCoro::Task<void> check(bool userInitiated);

    // The offer in a verified feed, or none when it is not newer than
    // `currentVersion`. Throws UpdateCheckError.
    static std::optional<UpdateOffer> read(const QByteArray& feed, const QByteArray& publicKey,
                                           const QString& currentVersion);
    static bool verify(const QByteArray& data, const QByteArray& signature, const QByteArray& rawPublicKey);
    // <0, 0, >0 as `a` is older, the same, newer than `b` (dotted numbers;
    // a missing part counts as 0, anything after a '-' or '+' is ignored).
    static int compareVersions(const QString& a, const QString& b);

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
    void updateAvailable(const kavri::app::UpdateOffer& offer, bool userInitiated);
    void upToDate(bool userInitiated);
    void checkFailed(const QString& message, bool userInitiated);

private:
    void setCanCheck(bool on);
    QDateTime now() const;

    Config m_config;
    bool m_started = false;
    bool m_canCheck = false;
    bool m_checking = false;
};

} // namespace kavri::app

Q_DECLARE_METATYPE(kavri::app::UpdateOffer)
