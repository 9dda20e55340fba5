/*
 * Opens and closes the review of one project and builds the plan that playback and export share.
 * openReview loads in a task, which a later open or close cancels. makeReviewPlan combines the
 * transcript held by m_review with the stage documents on disk, which are cached until their files
 * change, and gives nothing without a usable probe. makeReviewPlayback then falls back to the
 * transcript's own kept ranges, while the exports turn to missingPlanFailure for a reason to show.
 */
#include "app/app_state.h"

#include "app/user_facing_error.h"

#include "cloud/event_uploader.h"
#include "export/export_planner.h"
#include "export/kept_ranges_from_plan.h"
#include "model/json_coding.h"
#include "model/probe_document.h"
#include "model/stored_file.h"
#include "model/sync_document.h"
#include "review/review_opening.h"
#include "review/review_state.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

namespace kavri::app {

namespace {

// A missing file, an unreadable one and one that does not decode all give nullopt; the reason is
// lost here.
template <typename T>
std::optional<T> readStageDocument(const QString& path, const json::Decoder& decoder)
{
    const auto bytes = StoredFile::read(path);
    if (!bytes) return std::nullopt;
    try {
        return decoder.decode<T>(*bytes);
    } catch (...) {
        return std::nullopt;
    }
}

// The last decoded copy of one stage document, read again only when the
// file's size or modification time changed: the player asks for a plan on
// every edit, and the documents stay as processing left them.
template <typename T>
struct CachedStageDocument {
    QString path;
    QDateTime modified;
    // -1 stands for no file, which no real size equals, so a file that appears later is noticed.
    qint64 size = -1;
    std::optional<T> document;

    // The reference points into the cache and holds only until the next read replaces the
    // document.
    const std::optional<T>& read(const QString& file, const json::Decoder& decoder)
    {
        const QFileInfo info(file);
        const bool exists = info.exists();
        const QDateTime stamp = exists ? info.lastModified() : QDateTime();
        const qint64 bytes = exists ? info.size() : -1;
        // A failed decode is remembered like a good one and tried again only when the path or the
        // file's stamp changes. The path is part of the test because another project has its own
        // file.
        if (file != path || stamp != modified || bytes != size) {
            path = file;
            modified = stamp;
            size = bytes;
            document = exists ? readStageDocument<T>(file, decoder) : std::nullopt;
        }
        return document;
    }
};

} // namespace

// One slot for each document, so switching to another project replaces what was cached for the
// last.
struct AppState::ReviewDocuments {
    CachedStageDocument<C0Probe> probe;
    CachedStageDocument<C05Sync> sync;
};

ReviewState* AppState::review() const { return m_review; }

// Empty also when an id is set but its project is no longer in the list.
std::optional<Project> AppState::reviewedProject() const
{
    if (!m_reviewedProjectID) return std::nullopt;
    return project(*m_reviewedProjectID);
}

void AppState::setReviewedProjectID(std::optional<QUuid> id)
{
    if (m_reviewedProjectID == id) return;
    m_reviewedProjectID = id;
    Q_EMIT reviewedProjectChanged();
}

void AppState::setLoadingReview(bool loading)
{
    if (m_isLoadingReview == loading) return;
    m_isLoadingReview = loading;
    Q_EMIT isLoadingReviewChanged();
}

void AppState::setExportSourceSize(std::optional<QSizeF> size)
{
    if (m_exportSourceSize == size) return;
    m_exportSourceSize = size;
    Q_EMIT exportSourceSizeChanged();
}

void AppState::watchSaves(ReviewState* review)
{
    // With this as the context object, Qt drops the connection when the model is destroyed.
    // Calling watchSaves twice for one review would connect the handlers twice.
    connect(&review->savedEdits(), &SavedEdits::editsWriteFailed, this, [this](const std::exception_ptr& error) {
        UserFacingError::log(QStringLiteral("save edits"), error);
        setReviewSaveError(UserFacingError::message(error));
    });
    // The edits reach the disk again (the folder is back): the failure is over.
    connect(&review->savedEdits(), &SavedEdits::editsWritten, this, [this] { setReviewSaveError(std::nullopt); });
}

// Only builds the error and throws nothing. The folder is tested first, since without it the probe
// is missing too and blaming the probe would mislead.
std::exception_ptr AppState::missingPlanFailure(const Project& project) const
{
    const QString folder = accountRoot().workspace.folder(project.id);
    if (!QFileInfo(folder).isDir()) return std::make_exception_ptr(ProjectWorkspace::FolderGone(folder));
    return std::make_exception_ptr(json::DecodeError(QStringLiteral("missing, unreadable or not of schema version 2"),
                                                     QStringLiteral("c0_probe.json")));
}

void AppState::openReview(const QUuid& projectID)
{
    setReviewSaveError(std::nullopt);
    // Waiting edits belong to the review open until now and must be written before another project
    // is loaded into the same m_review.
    m_review->savedEdits().flushEdits();
    setReviewedProjectID(projectID);
    setLoadingReview(true);
    setExportSourceSize(std::nullopt);
    m_reviewLoadTask.cancel();

    QPointer<AppState> self(this);
    QPointer<ReviewState> review(m_review);
    const ProcessPipeline pipeline{accountRoot().workspace, MediaValidator{}};
    const quint64 generation = m_generation;
    auto work = [self, review, pipeline, projectID, generation](CancellationToken cancel) -> QCoro::Task<void> {
        auto opening = ReviewOpening::open(review, pipeline, projectID, cancel);
        const bool opened = co_await std::move(opening);
        // A cancelled load leaves before it clears the loading flag, which by then may belong to
        // the load that replaced it.
        if (!self || !opened || cancel.isCancelled() || self->m_generation != generation) co_return;
        // Deleted while it loaded: the review shows what it loaded but writes
        // nothing into the removed folder.
        if (!self->project(projectID)) self->releaseReviewFrom(projectID);
        self->setLoadingReview(false);
    };
    m_reviewLoadTask = AppTask::start(this, std::move(work));
}

void AppState::closeReview()
{
    m_reviewLoadTask.cancel();
    m_reviewLoadTask = {};
    // The load cancelled above will not clear the flag, so it is done here.
    setLoadingReview(false);
    if (!m_review->selection().selection().isEmpty()) {
        m_review->selection().setAnchorID(std::nullopt);
        m_review->selection().apply({}, ReviewState::SelectionOrigin::program);
    }
    setReviewedProjectID(std::nullopt);
    // Every waiting review event goes now, not after the idle delay. The
    // task does not keep the uploader: its owner may stop and drop it
    // meanwhile, and the send then ends on its own.
    std::weak_ptr<cloud::EventUploader> uploader = m_deps.events;
    auto work = [uploader](CancellationToken) -> QCoro::Task<void> {
        std::shared_ptr<cloud::EventUploader> events = uploader.lock();
        if (!events) co_return;
        auto flushing = events->flush();
        events.reset();
        co_await std::move(flushing);
    };
    AppTask::start(this, std::move(work));
}

std::optional<ExportPlan> AppState::makeReviewPlan() const
{
    const auto reviewed = reviewedProject();
    if (!reviewed) return std::nullopt;
    const ProjectWorkspace workspace = accountRoot().workspace;
    if (!m_reviewDocuments) m_reviewDocuments = std::make_shared<ReviewDocuments>();
    const auto& probe = m_reviewDocuments->probe.read(
        workspace.artifactPath(QStringLiteral("c0_probe.json"), reviewed->id), C0Probe::decoder);
    // The probe is required and must have schema version 2. The sync document is optional: without
    // one the planner gets a null pointer.
    if (!probe || probe->schemaVersion != 2) return std::nullopt;
    const auto& sync = m_reviewDocuments->sync.read(
        workspace.artifactPath(QStringLiteral("c05_sync.json"), reviewed->id), C05Sync::decoder);
    // Transcript and boundary overrides come from the open review, not from disk, so the plan
    // follows edits as they are made.
    return ExportPlanner::plan(reviewed->name, m_review->document().transcript(), m_review->document().media(), *probe,
                               sync ? &*sync : nullptr, m_review->document().boundaryOverrides());
}

ReviewPlayback AppState::makeReviewPlayback()
{
    std::optional<ExportPlan> plan = makeReviewPlan();
    if (!plan) {
        setExportSourceSize(std::nullopt);
        // Without a plan the player still gets the transcript's kept ranges.
        return {std::nullopt, m_review->document().transcript().keptRanges()};
    }
    setExportSourceSize(plan->dominantVideoSize());
    // Worked out before the plan is moved into the result.
    KeptRanges ranges = keptRangesFromPlan(*plan, m_review->document().media().clipStarts());
    return {std::move(plan), std::move(ranges)};
}

} // namespace kavri::app
