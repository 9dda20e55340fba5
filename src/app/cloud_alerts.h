#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace kavri::app {

// The service refused this version of the application: the update wall.
struct UpdateRequirement {
    QString minVersion;
    QString updateURL;
    QString message;
    bool operator==(const UpdateRequirement&) const = default;
};

// Paused cloud jobs, one notice for all of them.
struct PauseAlert {
    QUuid id;
    QStringList jobs; // in the order they paused, each once
    QString message;  // of the first pause
    bool operator==(const PauseAlert&) const = default;

    // "“name” is paused", or "3 jobs are paused".
    QString title() const;

    // The alert after `job` paused: a new one (new id) when none is shown,
    // else the shown one with the job added once.
    static PauseAlert raised(const std::optional<PauseAlert>& shown, const QString& job, const QString& message);
};

// A run the service refused for lack of minutes.
struct MinutesAlert {
    QUuid id;
    qint64 needed = 0;
    qint64 available = 0;
    qint64 balance = 0; // after refreshing the account record
    QString message;    // the service's own
    bool operator==(const MinutesAlert&) const = default;

    QString body() const;
};

// What the account-wide reactions act on; the application model supplies
// them. Every callback runs on the main thread. A callback that lands after
// the account was torn down is the caller's to drop (compare the account
// generation captured when the hooks were made).
struct CloudErrorHooks {
    // Tasks started here live while this object does.
    QObject* context = nullptr;
    std::function<void(UpdateRequirement)> setUpdateRequired;
    // Refreshes the account record; then `heldBalance` answers its balance,
    // or none when no record is held.
    std::function<QCoro::Task<void>()> refreshMe;
    std::function<std::optional<qint64>()> heldBalance;
    std::function<void(MinutesAlert)> setMinutesAlert;
    std::function<QCoro::Task<void>()> signOut;
};

// Takes over the service answers that concern the whole account: an update
// demand (update wall), too few minutes (the minutes notice after a refresh
// of the account record), too many jobs (nothing here: see refusalNote), an
// unauthorized answer (sign-out, unless it was for an account that has gone
// since: then nothing). Returns at once; true means the caller logs nothing
// and shows nothing of its own but refusalNote. Never logs.
bool handleCloudError(const std::exception* error, const CloudErrorHooks& hooks);
bool handleCloudError(const std::exception_ptr& error, const CloudErrorHooks& hooks);

// The sentence a project or style video refused for too many jobs running
// carries: no notice tells of that refusal, and a Start that silently falls
// back reads as if nothing happened. None for every other error.
std::optional<QString> refusalNote(const std::exception_ptr& error);

} // namespace kavri::app
