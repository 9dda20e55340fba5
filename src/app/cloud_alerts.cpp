/*
 * Sorts service errors that concern the whole account from those a caller must report itself, and
 * words the notices for paused jobs and missing minutes. handleCloudError acts only through the
 * hooks it is given: an update demand is passed on at once, while the minutes notice and the
 * sign-out run as tasks after it has returned. refusalNote supplies the sentence for the one
 * refusal that is taken over without a notice.
 */
#include "app/cloud_alerts.h"

#include "app/app_task.h"
#include "app/user_facing_error.h"
#include "cloud/api_error.h"

namespace kavri::app {

QString PauseAlert::title() const
{
    // A single job is named; two give "2 jobs are paused".
    if (jobs.size() == 1) return QStringLiteral("\u201c") + jobs.front() + QStringLiteral("\u201d is paused");
    return QString::number(jobs.size()) + QStringLiteral(" jobs are paused");
}

// Once an alert is shown, its id and message stay and the new message is dropped; a job already
// listed changes nothing.
PauseAlert PauseAlert::raised(const std::optional<PauseAlert>& shown, const QString& job, const QString& message)
{
    if (!shown) return PauseAlert{QUuid::createUuid(), QStringList{job}, message};
    PauseAlert next = *shown;
    if (!next.jobs.contains(job)) next.jobs << job;
    return next;
}

// With 12 needed, 1 available and a balance of 5: "This run needs 12 minutes and 1 is available
// (balance 5)."
QString MinutesAlert::body() const
{
    const QString minutes = needed == 1 ? QStringLiteral(" minute") : QStringLiteral(" minutes");
    const QString verb = available == 1 ? QStringLiteral("is") : QStringLiteral("are");
    // The run's audio and measurements went up before the service refused
    // it: only the charge did not happen.
    return QStringLiteral("This run needs ") + QString::number(needed) + minutes + QStringLiteral(" and ")
           + QString::number(available) + QLatin1Char(' ') + verb + QStringLiteral(" available (balance ")
           + QString::number(balance) + QStringLiteral(").\n\n") + message + QStringLiteral("\n\nNothing was charged.");
}

bool handleCloudError(const std::exception* error, const CloudErrorHooks& hooks)
{
    // A null pointer or another type of exception gives null here and is left to the caller.
    const auto* api = dynamic_cast<const cloud::APIError*>(error);
    if (!api) return false;
    using K = cloud::APIError::Kind;
    switch (api->kind()) {
    case K::UpdateRequired:
        if (hooks.setUpdateRequired) hooks.setUpdateRequired({api->minVersion(), api->updateURL(), api->text()});
        return true;
    case K::InsufficientMinutes: {
        // Copied out now, because the error may be gone when the task runs on a later turn.
        const qint64 needed = api->needed();
        const qint64 available = api->available();
        const QString message = api->text();
        AppTask::start(hooks.context, [hooks, needed, available, message](CancellationToken) -> QCoro::Task<void> {
            if (hooks.refreshMe) {
                auto refreshing = hooks.refreshMe();
                co_await std::move(refreshing);
            }
            // Read after the refresh, to show the new balance. Without a record the available
            // minutes stand in: 3 available is shown as balance 3.
            const auto held = hooks.heldBalance ? hooks.heldBalance() : std::nullopt;
            if (hooks.setMinutesAlert)
                hooks.setMinutesAlert(
                    MinutesAlert{QUuid::createUuid(), needed, available, held.value_or(available), message});
        });
        return true;
    }
    case K::TooManyJobs:
        return true;
    case K::Unauthorized:
        // Refused for an account that went before the answer came: the
        // session signed in now is not the one refused.
        if (api->isForGoneAccount()) return true;
        // Started as a task so that the caller finishes its own handling before the account is
        // torn down.
        AppTask::start(hooks.context, [hooks](CancellationToken) -> QCoro::Task<void> {
            if (!hooks.signOut) co_return;
            auto signingOut = hooks.signOut();
            co_await std::move(signingOut);
        });
        return true;
    default:
        return false;
    }
}

bool handleCloudError(const std::exception_ptr& error, const CloudErrorHooks& hooks)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // The exception is only borrowed for this call, which suffices because the tasks above
        // capture copies.
        return handleCloudError(&e, hooks);
    } catch (...) {
        return false;
    }
}

// Rethrows to read the type, and swallows whatever is not the one kind it words.
std::optional<QString> refusalNote(const std::exception_ptr& error)
{
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const cloud::APIError& e) {
        if (e.kind() == cloud::APIError::Kind::TooManyJobs) return UserFacingError::message(e);
    } catch (...) {}
    return std::nullopt;
}

} // namespace kavri::app
