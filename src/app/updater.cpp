/*
 * Wraps one UpdateController in the settings compiled into the build and mirrors its state for the
 * interface. The controller's signals are forwarded, with the can-check flag kept as a copy here.
 * Starting goes through the key test first, then the controller, then an optional quiet check.
 */
#include "app/updater.h"
#include "model/logging.h"

#include <QCoreApplication>

namespace kavri::app {

KAVRI_LOGGING_CATEGORY(lcUpdater, "kavri.updater")

#ifndef KAVRI_UPDATE_PUBLIC_KEY
#define KAVRI_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KAVRI_UPDATE_FEED_URL
#define KAVRI_UPDATE_FEED_URL ""
#endif

UpdateController::Config Updater::buildConfig()
{
    UpdateController::Config config;
    config.publicKey = QByteArrayLiteral(KAVRI_UPDATE_PUBLIC_KEY);
    config.feedUrl = QUrl(QStringLiteral(KAVRI_UPDATE_FEED_URL));
    config.currentVersion = QCoreApplication::applicationVersion();
    return config;
}

QString Updater::signingKeyName() { return QStringLiteral("KAVRI_UPDATE_PUBLIC_KEY"); }

// The config is copied into the controller, not moved, because the two flags after it still read
// its key and feed.
Updater::Updater(UpdateController::Config config, QObject* parent)
    : QObject(parent),
      m_controller(config),
      m_hasKey(!config.publicKey.isEmpty()),
      m_hasFeed(config.feedUrl.isValid() && !config.feedUrl.isEmpty())
{
    connect(&m_controller, &UpdateController::canCheckForUpdatesChanged, this,
            [this] { setCanCheck(m_controller.canCheckForUpdates()); });
    connect(&m_controller, &UpdateController::automaticallyChecksForUpdatesChanged, this,
            &Updater::automaticallyChecksForUpdatesChanged);
    // The signal fires only on a change, so the starting value has to be copied once by hand.
    setCanCheck(m_controller.canCheckForUpdates());
}

Updater& Updater::shared()
{
    // The application object must exist by the first call: it becomes the parent that deletes the
    // updater, and buildConfig reads its version.
    static Updater* updater = new Updater(buildConfig(), QCoreApplication::instance());
    return *updater;
}

void Updater::start()
{
    if (!m_hasKey) {
        qCCritical(lcUpdater).noquote() << QStringLiteral("no ") + signingKeyName()
                                               + QStringLiteral(" in this build \u2014 the updater stays off");
        return;
    }
    if (m_controller.isStarted()) return;
    // Must come before the quiet check, which does nothing on a controller that has not started.
    m_controller.startUpdater();
    if (m_controller.automaticallyChecksForUpdates()) m_controller.checkForUpdatesInBackground();
}

bool Updater::automaticallyChecksForUpdates() const { return m_controller.automaticallyChecksForUpdates(); }

void Updater::setAutomaticallyChecksForUpdates(bool on) { m_controller.setAutomaticallyChecksForUpdates(on); }

void Updater::setCanCheck(bool on)
{
    if (m_canCheck == on) return;
    m_canCheck = on;
    Q_EMIT canCheckForUpdatesChanged();
}

} // namespace kavri::app
