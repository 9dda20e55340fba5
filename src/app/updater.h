#pragma once

#include "app/update_controller.h"

#include <QLoggingCategory>
#include <QObject>

namespace kavri::app {

Q_DECLARE_LOGGING_CATEGORY(lcUpdater) // "kavri.updater"

// The application's one way to its update checker: owns the controller,
// starts it only when the build trusts a signing key, checks once at start
// when automatic checks are on, and republishes the two settings the menus
// and the settings window show. Main thread only.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates WRITE
                   setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
public:
    // The build's key and feed (KAVRI_UPDATE_PUBLIC_KEY, KAVRI_UPDATE_FEED_URL).
    static UpdateController::Config buildConfig();
    // The name of the build setting that holds the key.
    static QString signingKeyName();

    explicit Updater(UpdateController::Config config, QObject* parent = nullptr);
    // Made on first use with the build's settings.
    static Updater& shared();

    bool hasSigningKey() const { return m_hasKey; }
    // The build names a feed to check.
    bool hasFeed() const { return m_hasFeed; }
    // Once, after the window shows.
    void start();

    bool canCheckForUpdates() const { return m_canCheck; }
    bool automaticallyChecksForUpdates() const;
    // Notifies on every assignment.
    void setAutomaticallyChecksForUpdates(bool on);
    UpdateController& controller() { return m_controller; }

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();

private:
    void setCanCheck(bool on);

    UpdateController m_controller;
    bool m_hasKey;
    bool m_hasFeed;
    bool m_canCheck = false;
};

} // namespace kavri::app
