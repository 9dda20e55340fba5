/*
 * Turns failures and pauses of cloud work into the notices AppState holds for the user. A caught
 * error goes through handleCloudError(), which wraps this object's setters and account callbacks
 * in hooks and lets the shared handler choose among them. Pauses and requests for more minutes
 * reach the same kind of setters directly. Work that can finish late captures the account
 * generation and compares it before writing.
 */
#include "app/app_state.h"

#include "app/style_library.h"
#include "app/user_facing_error.h"
#include "model/job_pause.h"

namespace kavri::app {

CloudErrorHooks AppState::cloudErrorHooks(bool dropAfterSwitch)
{
    // The hooks can be called after this object is destroyed, so each one tests this pointer
    // before using it.
    QPointer<AppState> self(this);
    const quint64 generation = m_generation;
    // A notice that lands after the account was switched is dropped.
    const auto current = [self, generation, dropAfterSwitch] {
        // With dropAfterSwitch set, hooks built at generation 4 stop raising the minutes alert
        // once a teardown makes it 5; without it, only the object's survival counts. The other
        // hooks do not consult this check.
        return self && (!dropAfterSwitch || self->m_generation == generation);
    };
    CloudErrorHooks hooks;
    hooks.context = this;
    hooks.setUpdateRequired = [self](UpdateRequirement requirement) {
        if (self) self->setUpdateRequired(std::move(requirement));
    };
    hooks.refreshMe = [self]() -> QCoro::Task<void> {
        if (!self || !self->m_deps.refreshMe) co_return;
        auto refreshing = self->m_deps.refreshMe();
        co_await std::move(refreshing);
    };
    hooks.heldBalance = [self]() -> std::optional<qint64> {
        if (!self || !self->m_deps.balance) return std::nullopt;
        return self->m_deps.balance();
    };
    hooks.setMinutesAlert = [self, current](MinutesAlert alert) {
        if (current()) self->setMinutesAlert(std::move(alert));
    };
    hooks.signOut = [self]() -> QCoro::Task<void> {
        if (self && self->m_deps.signOut) self->m_deps.signOut();
        co_return;
    };
    return hooks;
}

bool AppState::handleCloudError(const std::exception_ptr& error)
{
    return app::handleCloudError(error, cloudErrorHooks(true));
}

void AppState::note(const JobPause& pause)
{
    UserFacingError::log(QStringLiteral("job paused"), JobPausedError(pause));
    const QString name = pause.jobName.value_or(QStringLiteral("Untitled job"));
    // The alert already showing goes in with the new pause, and an equal result emits nothing.
    setPauseAlert(PauseAlert::raised(m_pauseAlert, name, pause.userMessage()));
}

void AppState::requestMoreMinutes()
{
    // Clears the previous failure first, so it disappears even when no request callback is set.
    setCreditError(std::nullopt);
    if (!m_deps.requestMoreMinutes) return;
    QPointer<AppState> self(this);
    const quint64 generation = m_generation;
    auto work = [self, generation](CancellationToken) -> QCoro::Task<void> {
        auto asking = self->m_deps.requestMoreMinutes();
        std::optional<QString> failure = co_await std::move(asking);
        // An empty result means there is no sentence to show, and leaves the error cleared.
        if (self && self->m_generation == generation) self->setCreditError(std::move(failure));
    };
    AppTask::start(this, std::move(work));
}

// Has no equality test, unlike the setters below, so repeating the same requirement signals again.
void AppState::setUpdateRequired(std::optional<UpdateRequirement> requirement)
{
    m_updateRequired = std::move(requirement);
    Q_EMIT updateRequiredChanged();
}

void AppState::setPauseAlert(std::optional<PauseAlert> alert)
{
    if (m_pauseAlert == alert) return;
    m_pauseAlert = std::move(alert);
    Q_EMIT pauseAlertChanged();
}

void AppState::setMinutesAlert(std::optional<MinutesAlert> alert)
{
    if (m_minutesAlert == alert) return;
    m_minutesAlert = std::move(alert);
    Q_EMIT minutesAlertChanged();
}

// The style library holds this error; no copy is kept here.
const std::optional<QString>& AppState::profileError() const { return m_styles->profileError(); }

void AppState::setProfileError(std::optional<QString> error) { m_styles->setProfileError(std::move(error)); }

void AppState::setCreditError(std::optional<QString> error)
{
    if (m_creditError == error) return;
    m_creditError = std::move(error);
    Q_EMIT creditErrorChanged();
}

void AppState::setReviewSaveError(std::optional<QString> error)
{
    if (m_reviewSaveError == error) return;
    m_reviewSaveError = std::move(error);
    Q_EMIT reviewSaveErrorChanged();
}

} // namespace kavri::app
