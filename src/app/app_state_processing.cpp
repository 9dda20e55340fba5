#include "app/app_state.h"

#include "app/user_facing_error.h"
#include "cloud/api_error.h"
#include "cloud/footage_uploader.h"
#include "model/job_pause.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

namespace kavri::app {

namespace {

// Every failure not taken over gets the one fixed note; its detail goes to
// the log.
const QString notFinishedNote = QStringLiteral("Processing didn\u2019t finish. Try again.");

} // namespace

void AppState::startProcessing(const QUuid& projectID, bool resume) { beginRun(projectID, resume); }

void AppState::beginRun(const QUuid& projectID, bool resume)
{
    // A project stored with the same footage twice is sent with it once.
    if (m_deps.processingRunner) removeDuplicateFootage(projectID);
    const auto stored = project(projectID);
    if (!stored || !m_deps.processingRunner) return;
    updateProject(projectID, [](Project& p) { p.status = ProjectStatus::processing; });
    updateProject(projectID, [](Project& p) { p.pause.reset(); });
    updateProject(projectID, [](Project& p) { p.failureNote.reset(); });
    updateProject(projectID, [](Project& p) { p.progressFraction = 0.0; });
    if (const auto old = m_processingTasks.take(projectID); old.isValid()) old.cancel();

    QPointer<AppState> self(this);
    const AccountRoot root = accountRoot();
    std::shared_ptr<ProcessingRunner> runner = m_deps.processingRunner(root);
    const Project fallback = *stored;
    auto work = [self, runner, projectID, fallback, resume,
                 generation = root.generation](CancellationToken cancel) -> QCoro::Task<void> {
        const Project started = self->project(projectID).value_or(fallback);
        // Reports may come from any thread: each one is its own turn of the
        // main thread, which holds the model weakly.
        ProcessingRunner::Progress progress = [self, projectID, generation](double fraction) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, projectID, generation, fraction] {
                    if (self && self->m_generation == generation) self->noteProgress(projectID, fraction);
                },
                Qt::QueuedConnection);
        };
        ProcessRunOutcome outcome;
        try {
            auto running = runner->runProcess(started, resume, progress, cancel);
            co_await std::move(running);
        } catch (const JobPausedError& paused) {
            outcome.pause = paused.pause();
        } catch (...) {
            outcome.error = std::current_exception();
        }
        if (!self) co_return;
        // Work of an account that is gone by now changes nothing here.
        if (self->m_generation != generation) co_return;
        if (cancel.isCancelled()) {
            self->abandonProcessing(projectID);
            co_return;
        }
        self->m_processingTasks.remove(projectID);
        self->finishRun(projectID, outcome, started);
    };
    m_processingTasks.insert(projectID, AppTask::start(this, std::move(work)));
}

void AppState::finishRun(const QUuid& projectID, const ProcessRunOutcome& outcome, const Project& started)
{
    if (outcome.pause) {
        updateProject(projectID, [&](Project& p) {
            p.status = ProjectStatus::paused;
            p.pause = outcome.pause;
        });
        note(*outcome.pause);
        return;
    }
    if (handleCloudError(outcome.error)) {
        const std::optional<QString> note = refusalNote(outcome.error);
        updateProject(projectID, [&](Project& p) {
            p.status = ProjectStatus::draft;
            p.progressFraction.reset();
            if (note) p.failureNote = note;
        });
        return;
    }
    if (!outcome.error) {
        updateProject(projectID, [](Project& p) {
            p.status = ProjectStatus::ready;
            p.progressFraction.reset();
            p.failureNote.reset();
        });
        // Also when the project was deleted meanwhile.
        m_deps.footage->recordProject(started);
        return;
    }
    UserFacingError::log(QStringLiteral("process"), outcome.error);
    updateProject(projectID, [](Project& p) {
        p.status = ProjectStatus::draft;
        p.progressFraction.reset();
        p.failureNote = notFinishedNote;
    });
}

void AppState::abandonProcessing(const QUuid& projectID)
{
    if (m_processingTasks.contains(projectID)) return; // another run owns it
    updateProject(projectID, [](Project& p) {
        if (p.status != ProjectStatus::processing) return;
        p.status = ProjectStatus::draft;
        p.progressFraction.reset();
    });
}

void AppState::noteProgress(const QUuid& projectID, double fraction)
{
    const auto stored = project(projectID);
    // A report queued before the run ended arrives after its end: it must
    // not put a fraction back on a finished project.
    if (!stored || stored->status != ProjectStatus::processing) return;
    // Progress never goes back, whatever order the reports come in.
    const double next = std::max(stored->progressFraction.value_or(0.0), fraction);
    updateProject(projectID, [&](Project& p) { p.progressFraction = next; });
}

} // namespace kavri::app
