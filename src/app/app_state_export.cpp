/*
 * Turns the reviewed project into an FCPXML document or an MP4 file and shows how that goes
 * through m_exportState and m_renderState. Both paths get their plan from makeReviewPlan and do
 * the slow part in an AppTask. After a suspension they touch the state only if the model still
 * exists and m_generation is the number they began with. A finished export is logged from an
 * ExportRecord taken before the file was written, and may then raise the rating prompt. Renders
 * are counted in m_rendersRunning, and renderEnded lets stopRender wait until cancelled ones have
 * wound down.
 */
#include "app/app_state.h"
#include "app/restorable_cuts_preference.h"

#include "app/file_chooser.h"
#include "app/user_facing_error.h"
#include "cloud/footage_uploader.h"
#include "cloud/web_sign_in.h"
#include "export/export_preferences.h"
#include "export/fcpxml_write_step.h"
#include "export/missing_media.h"
#include "export/mp4_renderer.h"
#include "model/logging.h"
#include "review/review_state.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>

#include <QCoroSignal>

#include <algorithm>

namespace kavri::app {

namespace {

// The files a render failed without; none for any other failure.
QStringList missingFootage(const std::exception_ptr& error)
{
    // An exception_ptr can only be looked into by rethrowing it. A null one throws nothing, and a
    // Failure of another kind leaves its handler without returning, so both end at the empty list.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const MP4Renderer::Failure& failure) {
        if (failure.kind() == MP4Renderer::Failure::Kind::sourceMissing) return failure.paths();
    } catch (...) {}
    return {};
}

} // namespace

// What logExport needs besides the outcome, gathered before the write or render suspends. If
// another review is opened meanwhile, the project, log path and word count still belong to the
// export that was started.
struct AppState::ExportRecord {
    QUuid projectID;
    EventLog log;
    qint64 keptWords = 0;
};

// A state equal to the present one emits nothing. The argument is moved from early on, so the
// check on the failed render reads m_exportState instead.
void AppState::setExportState(ExportState state)
{
    if (m_exportState == state) return;
    m_exportState = std::move(state);
    Q_EMIT exportStateChanged();
    // A render that failed for want of files that are back now says nothing
    // true any more beside the new result.
    if (m_exportState.kind == ExportState::Kind::done && m_renderState.kind == RenderState::Kind::failed
        && !m_renderState.missing.isEmpty()
        && std::all_of(m_renderState.missing.begin(), m_renderState.missing.end(), [](const QString& path) {
               // Every listed file must be a readable regular file again: with one of two still
               // gone, the failure stays. all_of is true for an empty list, hence the isEmpty test
               // before it, which keeps failures of another kind on show.
               const QFileInfo file(path);
               return file.isFile() && file.isReadable();
           }))
        setRenderState(RenderState::idle());
}

void AppState::setRenderState(RenderState state)
{
    if (m_renderState == state) return;
    m_renderState = std::move(state);
    Q_EMIT renderStateChanged();
}

void AppState::setRatingPrompt(std::optional<RatingPrompt> prompt)
{
    if (m_ratingPrompt == prompt) return;
    m_ratingPrompt = std::move(prompt);
    Q_EMIT ratingPromptChanged();
}

void AppState::setIncludeRestorableCuts(bool include)
{
    // Through the shared preference, so the settings window and every other
    // follower see the change too.
    RestorableCutsPreference::shared().setValue(include);
    // Tested after the preference is written, so the shared value is set even when this field
    // already agrees, while the signal is sent only for a change of the field.
    if (m_includeRestorableCuts == include) return;
    m_includeRestorableCuts = include;
    Q_EMIT includeRestorableCutsChanged();
}

// Asks once for a project, whichever export type comes first: an MP4 after an FCPXML of the same
// project raises no second prompt. A signed-out export is not remembered, so a later one can still
// ask.
void AppState::askForRating(const Project& project, const QString& exportType)
{
    if (!isSignedIn() || m_ratingAskedProjects.contains(project.id)) return;
    m_ratingAskedProjects.insert(project.id);
    setRatingPrompt(RatingPrompt{QUuid::createUuid(), project.id, project.name, exportType});
}

// Reads the words from the open review, so projectID must be the reviewed project when this is
// called. Words without a cut reason count as kept: 10 words with 3 cut give 7, whether or not
// restorable cuts are exported.
AppState::ExportRecord AppState::exportRecord(const QUuid& projectID) const
{
    const QList<TranscriptWord>& words = m_review->document().transcript().words();
    const QString log = accountRoot().workspace.artifactPath(QStringLiteral("events.jsonl"), projectID);
    return {
        projectID, EventLog{QUrl::fromLocalFile(log)},
        std::count_if(words.begin(), words.end(), [](const TranscriptWord& w) { return !w.cutReason.has_value(); })};
}

void AppState::logExport(const ExportRecord& record, const QString& reason, double endS)
{
    // A deleted project's folder is not made again for its history.
    if (!project(record.projectID)) return;
    ReviewEvent event;
    event.timestamp = QDateTime::currentDateTimeUtc();
    event.action = ReviewEvent::Action::exported;
    event.source = ReviewEvent::Source::user;
    // Carries the outcome: "valid" or "validation_failed" for FCPXML, "mp4" for a render. The span
    // from 0 to endS is the length of the exported result.
    event.reason = reason;
    event.startS = 0;
    event.endS = endS;
    event.wordCount = record.keptWords;
    m_review->events().logEvent(event, record.log);
}

std::optional<DesktopApplication> AppState::fcpxmlEditor() const
{
    // No editor service and a service that finds no editor look the same to the caller: the file
    // is then saved without being opened.
    return m_deps.fcpxmlEditor ? m_deps.fcpxmlEditor->application() : std::nullopt;
}

// Returns as soon as the task is started; the outcome arrives through m_exportState. The steps are
// the optional save dialog, plan, write, log entry, optional editor start and result.
void AppState::exportToFinalCut(bool chooseLocation, bool openInFinalCut)
{
    const auto reviewed = reviewedProject();
    if (!reviewed) return;
    // Set before the dialog opens, so each way out of the task for a live model of the same
    // generation has to replace it, a dismissed dialog included.
    setExportState(ExportState::working());
    // Read now, so flipping the setting while the dialog is open does not change this export.
    const bool includeCuts = m_includeRestorableCuts;

    QPointer<AppState> self(this);
    const Project project = *reviewed;
    // A different m_generation after a suspension means the work belongs to an account that is
    // gone, and its result must not reach the present state.
    const quint64 generation = m_generation;
    auto work = [self, project, chooseLocation, openInFinalCut, includeCuts,
                 generation](CancellationToken cancel) -> QCoro::Task<void> {
        // The time the save dialog stands open counts too.
        const auto started = self->m_deps.now();
        QUrl target;
        if (chooseLocation) {
            std::optional<QString> chosen;
            // Without a chooser nothing is chosen, and the export ends like a dismissed dialog.
            if (self->m_deps.chooser) {
                FileChoice choice;
                choice.kind = FileChoice::Kind::Save;
                choice.suggestedName = project.name + QStringLiteral(".fcpxml");
                choice.extension = QStringLiteral("fcpxml");
                auto choosing = self->m_deps.chooser->choose(choice);
                chosen = co_await std::move(choosing);
            }
            if (!self || self->m_generation != generation) co_return;
            if (!chosen || chosen->isEmpty()) {
                self->setExportState(ExportState::idle());
                co_return;
            }
            target = QUrl::fromLocalFile(*chosen);
        }

        std::optional<ExportPlan> plan = self->makeReviewPlan();
        if (!plan) {
            const std::exception_ptr missing = self->missingPlanFailure(project);
            UserFacingError::log(QStringLiteral("export"), missing);
            self->setExportState(ExportState::failed(UserFacingError::message(missing)));
            co_return;
        }
        const ExportRecord record = self->exportRecord(project.id);
        // The plan still holds the restorable cuts; unless they were asked for, only its kept part
        // is written.
        if (!includeCuts) plan = plan->keptOnly();
        // Still empty when no dialog was asked for: the document then goes into the project's own
        // folder under a fixed name, so a repeated export has the same target.
        if (target.isEmpty())
            target = QUrl::fromLocalFile(
                self->accountRoot().workspace.artifactPath(QStringLiteral("output.fcpxml"), project.id));

        FCPXMLWriteStep::ExportResult result;
        try {
            // The plan is given away here; later steps must use result.plan.
            auto writing = FCPXMLWriteStep::writeAsync(std::move(*plan), target, cancel);
            result = co_await std::move(writing);
        } catch (const Cancelled&) {
            if (self && self->m_generation == generation) self->setExportState(ExportState::idle());
            co_return;
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!self || self->m_generation != generation) co_return;
            UserFacingError::log(QStringLiteral("export"), error);
            self->setExportState(ExportState::failed(UserFacingError::message(error)));
            co_return;
        }
        if (!self || self->m_generation != generation) co_return;

        // Taken before the editor is started, so its launch time is not part of the figure.
        const double seconds = std::chrono::duration<double>(self->m_deps.now() - started).count();
        // A failed validation is not a failed export: the file exists, so the state becomes done
        // with valid set to false, and the log tells the two apart.
        const bool valid = result.report.allPassed();
        self->logExport(record, valid ? QStringLiteral("valid") : QStringLiteral("validation_failed"),
                        result.plan.keptDuration());
        if (!valid)
            writeStandardErrorLine(QStringLiteral("kavri: export: FCPXML validation failed for ")
                                   + QFileInfo(result.url.toLocalFile()).fileName());
        // Open only the file that was written, in the editor the desktop
        // names, and say so only when it started.
        const std::optional<DesktopApplication> editor =
            openInFinalCut ? self->fcpxmlEditor() : std::optional<DesktopApplication>();
        // Stays true when no editor is to be started, so the failure branch below needs an actual
        // failed launch.
        bool launched = true;
        if (editor) {
            auto launching = self->m_deps.fcpxmlEditor->launch(*editor, result.url.toLocalFile());
            launched = co_await std::move(launching);
            if (!self || self->m_generation != generation) co_return;
        }
        if (editor && !launched) {
            writeStandardErrorLine(QStringLiteral("kavri: export: could not start ") + editor->entryPath);
            // The file is already written and logged at this point, so the message names its path
            // for the user to open by hand.
            self->setExportState(
                ExportState::failed(QStringLiteral("%1 didn\u2019t start. The FCPXML was saved as %2.")
                                        .arg(editor->name, QDir::toNativeSeparators(result.url.toLocalFile()))));
            co_return;
        }
        // Media missing from the plan does not fail the export; the list travels with the done
        // state.
        self->setExportState(ExportState::done(result.url, valid, seconds, editor.has_value(),
                                               editor ? editor->name : QString(), missingMediaFiles(result.plan)));
        self->askForRating(project, QStringLiteral("fcpxml"));
    };
    // Not kept: an FCPXML export cannot be cancelled.
    AppTask::start(this, std::move(work));
}

// Completes once the render task is started, or earlier if there is nothing to do; it does not
// wait for the finished file.
QCoro::Task<void> AppState::exportMP4(ExportResolution resolution)
{
    const auto reviewed = reviewedProject();
    if (!reviewed) co_return;
    // Made before the dialog opens, so edits made while it is open are not in this render.
    std::optional<ExportPlan> plan = makeReviewPlan();
    if (!plan) {
        // Said, not dropped: the folder went away, or the probe did.
        const std::exception_ptr missing = missingPlanFailure(*reviewed);
        UserFacingError::log(QStringLiteral("render"), missing);
        setRenderState(RenderState::failed(UserFacingError::message(missing)));
        co_return;
    }
    // True for a plan without clips as well as for one whose clips have no segments. Either way
    // there is nothing to render, and no dialog appears.
    if (std::all_of(plan->clips.begin(), plan->clips.end(), [](const auto& c) { return c.segments.isEmpty(); }))
        co_return;
    if (!m_deps.chooser) co_return;

    QPointer<AppState> self(this);
    const Project project = *reviewed;
    const ExportRecord record = exportRecord(project.id);
    const quint64 generation = m_generation;
    FileChoice choice;
    choice.kind = FileChoice::Kind::Save;
    choice.suggestedName = project.name + QStringLiteral(".mp4");
    choice.extension = QStringLiteral("mp4");
    auto choosing = m_deps.chooser->choose(choice);
    const std::optional<QString> chosen = co_await std::move(choosing);
    // A dismissed dialog leaves the earlier render state on show, because working is only set
    // after this.
    if (!self || self->m_generation != generation || !chosen || chosen->isEmpty()) co_return;

    self->setRenderState(RenderState::working(0));
    const QUrl target = QUrl::fromLocalFile(*chosen);
    auto work = [self, project, plan = std::move(*plan), target, resolution, generation,
                 record](CancellationToken cancel) -> QCoro::Task<void> {
        // Counted while it runs, so quitting can wait for its clean-up.
        struct Running {
            QPointer<AppState> state;
            explicit Running(QPointer<AppState> s) : state(std::move(s))
            {
                if (state) ++state->m_rendersRunning;
            }
            // Runs on every way out of the coroutine, including failure and cancellation, so the
            // count cannot stay raised.
            ~Running()
            {
                if (!state) return;
                // Lowered before the signal: stopRender reads the count again when renderEnded
                // wakes it.
                --state->m_rendersRunning;
                Q_EMIT state->renderEnded();
            }
        } running(self);
        // Reports come on the awaiting thread; a late one never turns a
        // finished render back into a running one.
        auto progress = [self, cancel](double fraction) {
            // The kind alone is not enough: after a cancel and a new start the state is working
            // again, and the cancelled token keeps the old render from moving the new one's bar.
            if (!self || cancel.isCancelled() || self->m_renderState.kind != RenderState::Kind::working) return;
            // The bar never goes back: at 0.6, a report of 0.5 gives 0.6 again, and setRenderState
            // then emits nothing.
            self->setRenderState(RenderState::working(std::max(self->m_renderState.fraction, fraction)));
        };
        std::optional<MP4Renderer::Result> result;
        std::exception_ptr error;
        try {
            auto rendering = MP4Renderer::render(plan, target, resolution, progress, cancel);
            result = co_await std::move(rendering);
        } catch (...) {
            // Kept until after the checks below. A cancellation can end up here too, and is told
            // apart by the token, not by the type of the exception.
            error = std::current_exception();
        }
        if (!self || self->m_generation != generation) co_return;
        const bool cancelled = cancel.isCancelled();
        if (result) {
            if (cancelled) co_return;
            self->logExport(record, QStringLiteral("mp4"), result->durationS);
            self->setRenderState(
                RenderState::done(result->url, result->renderSeconds, result->bytes, result->renderSize));
            self->askForRating(project, QStringLiteral("mp4"));
            co_return;
        }
        if (cancelled) {
            self->setRenderState(RenderState::idle());
            co_return;
        }
        UserFacingError::log(QStringLiteral("render"), error);
        // The paths stored here are what setExportState later looks for to clear this failure once
        // the footage is back.
        self->setRenderState(RenderState::failed(UserFacingError::message(error), missingFootage(error)));
    };
    // Replaced without cancelling the render it held.
    m_renderTask = AppTask::start(this, std::move(work));
}

void AppState::cancelRender()
{
    // Only asks the render to stop and does not wait. The coroutine may still be cleaning up after
    // this returns, which m_rendersRunning keeps track of.
    m_renderTask.cancel();
    m_renderTask = {};
    // A Cancel that lands after the render finished is too late: the file
    // is written and its export logged, so the result stays on show.
    if (m_renderState.kind == RenderState::Kind::working) setRenderState(RenderState::idle());
}

// Waits in a loop because more than one render can be counted, such as a cancelled one still
// cleaning up beside its successor: with two running, the first signal leaves 1 and the wait goes
// on. The model may go away during a wait, so the pointer is tested each time.
QCoro::Task<void> AppState::stopRender()
{
    QPointer<AppState> self(this);
    cancelRender();
    while (self && self->m_rendersRunning > 0) co_await qCoro(self.data(), &AppState::renderEnded);
}

QCoro::Task<void> AppState::stopLocalWork()
{
    // The uploader outlives the model; its drain resumes on it, not here.
    cloud::FootageUploader* footage = m_deps.footage;
    // Told to stop before the render is awaited, so the uploader can wind down meanwhile. The
    // local pointer is used from here on, since m_deps may be gone after the first suspension.
    footage->stop();
    auto rendering = stopRender();
    co_await std::move(rendering);
    auto uploading = footage->idle();
    co_await std::move(uploading);
}

} // namespace kavri::app
