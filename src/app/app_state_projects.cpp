/*
 * Keeps the project list and the files in it, with their checks, thumbnails and removal. The list
 * is replaced through setProjects and one entry is changed through updateProject; both emit only
 * for a real change but persist either way. A file from addFiles is checked in its own task, whose
 * result goes back through updateFile, after which duplicate footage is taken out and the
 * thumbnail refreshed. Running tasks are held in maps by file or project id, so removing a file or
 * a project can cancel the work that belongs to it.
 */
#include "app/app_state.h"

#include "app/app_logging.h"
#include "cloud/footage_uploader.h"
#include "media/thumbnails.h"
#include "model/json_coding.h"
#include "model/stored_file.h"
#include "review/review_state.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace kavri::app {

namespace {

// Far above a grabbed picture (480 pixels wide, a few dozen KB).
constexpr qint64 kMaxThumbnailBytes = qint64(16) * 1024 * 1024;

// The kind of a file from its extension alone; the content is not read.
bool hasMediaType(const QUrl& url, const QString& family)
{
    const QString name = url.fileName();
    if (QFileInfo(name).suffix().isEmpty()) return false;
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return false;
    // The slash makes the whole family name match, not just the start of a longer one.
    const QString prefix = family + QLatin1Char('/');
    if (type.name().startsWith(prefix)) return true;
    // Some media types are not named after their family but inherit from one that is, so an
    // application/ type derived from a video/ type counts as video.
    const QStringList parents = type.allAncestors();
    return std::any_of(parents.begin(), parents.end(), [&](const QString& p) { return p.startsWith(prefix); });
}

} // namespace

// Every role except external audio needs a video file, so a sound file is refused as camera
// footage and a video as external audio.
bool AppState::acceptsFile(const QUrl& url, ProjectFileRole role)
{
    if (role == ProjectFileRole::externalAudio) return hasMediaType(url, QStringLiteral("audio"));
    return hasMediaType(url, QStringLiteral("video"));
}

// Hands out a copy: later changes to the list do not show in it, and changing it alters nothing.
// Changes go through updateProject.
std::optional<Project> AppState::project(const QUuid& id) const
{
    const auto it = std::find_if(m_projects.begin(), m_projects.end(), [&](const Project& p) { return p.id == id; });
    if (it == m_projects.end()) return std::nullopt;
    return *it;
}

void AppState::setProjects(std::vector<Project> projects)
{
    // Compared before the move, which replaces the old list.
    const bool changed = projects != m_projects;
    m_projects = std::move(projects);
    if (changed) {
        Q_EMIT projectsChanged();
        // The id stays set while its project has left the list, so reviewedProject() now gives
        // nothing and its followers must hear of it.
        if (m_reviewedProjectID && !project(*m_reviewedProjectID)) Q_EMIT reviewedProjectChanged();
    }
    persist();
}

// Returns false for an unknown id, and then nothing is changed or saved. The change runs on the
// entry inside m_projects, so it must not add or remove projects: that would invalidate the
// iterator used after it.
bool AppState::updateProject(const QUuid& id, const std::function<void(Project&)>& change)
{
    const auto it = std::find_if(m_projects.begin(), m_projects.end(), [&](const Project& p) { return p.id == id; });
    if (it == m_projects.end()) return false;
    const Project before = *it;
    change(*it);
    if (*it != before) {
        Q_EMIT projectChanged(id);
        Q_EMIT projectsChanged();
    }
    persist();
    return true;
}

void AppState::insertProject(const Project& project)
{
    // The folder is created before the project is announced, so listeners that react to the signal
    // can already use it. The new project goes to the front of the list.
    accountRoot().workspace.create(project.id);
    std::vector<Project> list;
    list.reserve(m_projects.size() + 1);
    list.push_back(project);
    list.insert(list.end(), m_projects.begin(), m_projects.end());
    setProjects(std::move(list));
}

void AppState::setNewProjectStyle(std::optional<StyleChoice> style)
{
    if (style != m_newProjectStyle) {
        m_newProjectStyle = std::move(style);
        Q_EMIT newProjectStyleChanged();
    }
    persist();
}

void AppState::addFiles(const QList<QUrl>& urls, ProjectFileRole role, const QUuid& projectID)
{
    refreshTools();
    const auto stored = project(projectID);
    if (!stored) return;
    QSet<QUrl> existing;
    for (const ProjectFile& file : stored->files) existing.insert(file.url);

    std::vector<ProjectFile> added;
    for (const QUrl& url : urls) {
        if (!acceptsFile(url, role) || existing.contains(url)) continue;
        ProjectFile file;
        file.id = QUuid::createUuid();
        file.url = url;
        file.role = role;
        added.push_back(file);
    }
    // One update for the whole batch, so listeners are told once rather than for each file. It has
    // to come before the checks start, because updateFile drops a result whose file is not in the
    // list.
    updateProject(projectID, [&](Project& p) { p.files.insert(p.files.end(), added.begin(), added.end()); });
    for (const ProjectFile& file : added) validate(file, projectID);
}

void AppState::validate(const ProjectFile& file, const QUuid& projectID)
{
    QPointer<AppState> self(this);
    // Copied out of the reference, which may no longer be valid when the coroutine resumes.
    const QUuid fileID = file.id;
    const QUrl url = file.url;
    const ProjectFileRole role = file.role;
    const quint64 generation = m_generation;
    const MediaValidator validator;
    auto work = [self, fileID, projectID, url, role, generation,
                 validator](CancellationToken cancel) -> QCoro::Task<void> {
        auto checking = validator.validate(url, role, std::nullopt, cancel);
        const MediaValidator::Outcome outcome = co_await std::move(checking);
        if (!self || cancel.isCancelled() || self->m_generation != generation) co_return;
        // Taken out before duplicates are handled: if this very file is the duplicate, removeFile
        // would otherwise find and cancel the task that is running here.
        self->m_validationTasks.remove(fileID);
        self->updateFile(fileID, projectID, [&](ProjectFile& f) {
            f.state = outcome.state;
            f.note = outcome.note;
            f.media = outcome.media;
        });
        self->removeDuplicateFootage(projectID);
        self->refreshThumbnail(projectID);
    };
    m_validationTasks.insert(fileID, AppTask::start(this, std::move(work)));
}

void AppState::removeDuplicateFootage(const QUuid& projectID)
{
    // The clip id is the content's hash: two files with one id would be one
    // clip to every later stage, which keeps only one of them. The file
    // listed first stays, whichever check finished first.
    const auto stored = project(projectID);
    if (!stored) return;
    QHash<QString, QString> firstByClip;
    std::vector<std::pair<QUuid, QString>> duplicates;
    for (const ProjectFile& f : stored->files) {
        // A file that has no media information yet cannot be compared; it gets its turn when its
        // own check ends. With clip ids x, y, x the third file is recorded as a duplicate of the
        // first.
        if (!f.media) continue;
        const auto first = firstByClip.constFind(f.media->clipID);
        if (first == firstByClip.constEnd())
            firstByClip.insert(f.media->clipID, f.url.fileName());
        else
            duplicates.emplace_back(f.id, first.value());
    }
    for (const auto& [fileID, keptName] : duplicates) {
        // Looks in the copy taken at the start, which still holds every file although removeFile
        // shortens the real list during this loop. The id came from the same copy, so the search
        // finds it.
        const auto it = std::find_if(stored->files.begin(), stored->files.end(),
                                     [&](const ProjectFile& f) { return f.id == fileID; });
        qCInfo(lcApp).noquote() << "the same footage as" << keptName << "added again as" << it->url.toLocalFile()
                                << "- taken out";
        removeFile(fileID, projectID);
        Q_EMIT duplicateFootageRemoved(projectID, it->url.fileName(), keptName);
    }
}

void AppState::updateFile(const QUuid& fileID, const QUuid& projectID, const std::function<void(ProjectFile&)>& change)
{
    const auto stored = project(projectID);
    if (!stored) return;
    // updateProject saves even when nothing changed, so a result for a file removed meanwhile ends
    // here instead.
    if (std::none_of(stored->files.begin(), stored->files.end(), [&](const ProjectFile& f) { return f.id == fileID; }))
        return;
    updateProject(projectID, [&](Project& p) {
        for (ProjectFile& f : p.files)
            if (f.id == fileID) {
                change(f);
                break;
            }
    });
}

void AppState::confirmFile(const QUuid& fileID, const QUuid& projectID)
{
    updateFile(fileID, projectID, [](ProjectFile& f) { f.isConfirmed = true; });
}

void AppState::removeFile(const QUuid& fileID, const QUuid& projectID)
{
    if (const auto task = m_validationTasks.take(fileID); task.isValid()) task.cancel();
    if (!project(projectID)) return;
    updateProject(projectID,
                  [&](Project& p) { std::erase_if(p.files, [&](const ProjectFile& f) { return f.id == fileID; }); });
    // The removed file may have been the source of the picture.
    refreshThumbnail(projectID);
}

// The first usable A-roll file wins wherever it stands; otherwise the first usable file that is
// not external audio. For another video that is ok, a failed A-roll and an A-roll with a warning,
// the third is taken; without the third, the first.
std::optional<ProjectFile> AppState::thumbnailSource(const Project& project)
{
    std::optional<ProjectFile> firstUsable;
    for (const ProjectFile& file : project.files) {
        if (file.role == ProjectFileRole::externalAudio) continue;
        if (file.state != ProjectFileState::ok && file.state != ProjectFileState::warning) continue;
        if (file.role == ProjectFileRole::aRoll) return file;
        if (!firstUsable) firstUsable = file;
    }
    return firstUsable;
}

void AppState::refreshThumbnail(const QUuid& projectID)
{
    const auto stored = project(projectID);
    if (!stored) return;
    const auto source = thumbnailSource(*stored);
    if (!source) {
        if (m_projectThumbnails.remove(projectID) > 0) Q_EMIT projectThumbnailsChanged();
        return;
    }
    // One grab at a time for a project: a running one is left to finish and no second is started
    // beside it.
    if (m_thumbnailTasks.contains(projectID)) return;

    QPointer<AppState> self(this);
    const QString path = source->url.toLocalFile();
    const std::optional<double> duration =
        source->media ? std::optional<double>(source->media->durationS) : std::nullopt;
    const QString folder = accountRoot().workspace.folder(projectID);
    const quint64 generation = m_generation;
    auto work = [self, projectID, path, duration, folder, generation](CancellationToken cancel) -> QCoro::Task<void> {
        auto grabbing = ThumbnailService::thumbnail(path, duration, folder, cancel);
        const std::optional<QString> picture = co_await std::move(grabbing);
        if (!self || self->m_generation != generation) co_return;
        // Removed before the early exits below, so a grab that brought no picture does not block a
        // later refresh. Those exits keep the picture shown so far.
        self->m_thumbnailTasks.remove(projectID);
        if (!picture) co_return;
        // Whatever stands at the picture's name is read only if it is a
        // plain file of a picture's size.
        const auto bytes = StoredFile::read(*picture, kMaxThumbnailBytes);
        if (!bytes) co_return;
        const QImage image = QImage::fromData(*bytes);
        if (image.isNull()) co_return;
        self->m_projectThumbnails.insert(projectID, image);
        Q_EMIT self->projectThumbnailsChanged();
    };
    m_thumbnailTasks.insert(projectID, AppTask::start(this, std::move(work)));
}

// Cuts the review's event log and saved edits loose from a project's folder, so neither writes
// into it after its removal. Stores that lie elsewhere are left alone.
void AppState::releaseReviewFrom(const QUuid& projectID)
{
    // With the closing slash a folder ending in "ab" does not match paths inside one ending in
    // "abc".
    const QString folder = accountRoot().workspace.folder(projectID) + QLatin1Char('/');
    const auto inside = [&](const std::optional<QUrl>& url) { return url && url->toLocalFile().startsWith(folder); };
    if (inside(m_review->events().eventLog().url)) m_review->events().setEventLog(EventLog{});
    if (inside(m_review->savedEdits().editsStore().url)) m_review->savedEdits().stopSaving();
}

void AppState::rename(const QUuid& projectID, const QString& name)
{
    // " Cut 2 " becomes "Cut 2"; a name of blanks only leaves the old one in place.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return;
    // By id: a project whose progress moved on since the copy was taken is
    // still the same project.
    updateProject(projectID, [&](Project& p) { p.name = trimmed; });
}

// The order matters: running work is cancelled and the review let go before the folder is removed,
// so they do not go on writing there. The project leaves the list last, because its files are
// needed to find their validation tasks.
void AppState::deleteProject(const QUuid& projectID)
{
    if (const auto task = m_processingTasks.take(projectID); task.isValid()) task.cancel();
    const auto stored = project(projectID);
    if (stored)
        for (const ProjectFile& file : stored->files)
            if (const auto task = m_validationTasks.take(file.id); task.isValid()) task.cancel();
    if (const auto task = m_thumbnailTasks.take(projectID); task.isValid()) task.cancel();
    releaseReviewFrom(projectID);
    accountRoot().workspace.remove(projectID);
    // Queued footage copies of a deleted project are not wanted any more.
    m_deps.footage->forgetProject(projectID);
    if (m_projectThumbnails.remove(projectID) > 0) Q_EMIT projectThumbnailsChanged();
    // Cleared before the list changes, so setProjects does not announce the reviewed project a
    // second time.
    if (m_reviewedProjectID == projectID) setReviewedProjectID(std::nullopt);
    std::vector<Project> list = m_projects;
    std::erase_if(list, [&](const Project& p) { return p.id == projectID; });
    setProjects(std::move(list));
}

} // namespace kavri::app
