#include "app/app_state.h"

#include "app/app_logging.h"
#include "app/cloud_processing_runner.h"
#include "cloud/account_partition.h"
#include "cloud/auth_session.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/profile_migration.h"
#include "export/export_preferences.h"
#include "model/json_coding.h"
#include "review/review_event_sink.h"
#include "review/review_state.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kavri::app {

using cloud::AccountPartition::active;

namespace {

ToolPreflight checkTools() { return ToolPreflight::check({QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}); }

// The tool check counts as changed only when what is missing or where a tool
// comes from changed.
bool sameTools(const ToolPreflight& a, const ToolPreflight& b) { return a == b; }

} // namespace

AppState::AppState(cloud::StateStore store, cloud::ProfileStore profileStore, Dependencies dependencies,
                   QObject* parent)
    : QObject(parent),
      m_store(std::move(store)),
      m_profileStore(std::move(profileStore)),
      m_deps(std::move(dependencies))
{
    if (!m_deps.subject) m_deps.subject = [] { return cloud::AuthSession::shared().sub(); };
    if (!m_deps.isSignedIn) m_deps.isSignedIn = [] { return cloud::AuthSession::shared().isSignedIn(); };
    if (!m_deps.toolCheck) m_deps.toolCheck = checkTools;
    if (!m_deps.footage) m_deps.footage = &cloud::FootageUploader::shared();
    if (!m_deps.events) m_deps.events = cloud::EventUploader::shared();
    if (!m_deps.processingRunner)
        m_deps.processingRunner =
            cloudProcessingRunners([] { return cloud::APIClient::fromConfig(&cloud::AuthSession::shared()); });
    // The review takes its event sink when it is made.
    ReviewEventSink::install(m_deps.events);
    m_tools = m_deps.toolCheck();
    m_includeRestorableCuts = ExportPreferences::includeRestorableCuts();
    m_review = new ReviewState(Transcript::empty(), this);
}

AppState::~AppState()
{
    // Running work holds the model weakly and ends on its own.
    m_writer.flush();
}

// ---- core ----

QCoro::Task<void> AppState::bootstrap()
{
    QPointer<AppState> self(this);
    refreshTools();
    auto syncing = syncAccount();
    co_await std::move(syncing);
    if (!self) co_return;
    if (m_isBooting) {
        m_isBooting = false;
        Q_EMIT isBootingChanged();
    }
    m_deps.footage->start();
}

QCoro::Task<void> AppState::syncAccount()
{
    const std::optional<QString> sub = m_deps.subject();
    const QString base = cloud::AccountPartition::base();
    if (sub) {
        const QString target = cloud::AccountPartition::root(*sub, base);
        const std::optional<QString> current = active();
        if (current && QDir::cleanPath(*current) == QDir::cleanPath(target)) co_return;
        if (current) tearDownAccountState();
        cloud::AccountPartition::activate(*sub);
        ActiveAccountFolder::activate(cloud::AccountPartition::storeRoot());
        loadAccountState();
    } else if (active()) {
        tearDownAccountState();
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
    } else {
        cloud::AccountPartition::parkLegacy(base);
    }
    Q_EMIT accountChanged();
}

AccountRoot AppState::accountRoot() const
{
    const QString folder = cloud::AccountPartition::storeRoot();
    ProjectWorkspace workspace;
    workspace.override = QDir(folder).filePath(QStringLiteral("projects"));
    return {m_generation, workspace, cloud::ProfileStore(folder), cloud::StateStore(folder)};
}

void AppState::loadAccountState()
{
    cloud::ProfileMigration::run(m_store, m_profileStore);
    PersistedState state = m_store.load();
    ++m_generation;
    m_projects = std::move(state.projects);
    m_newProjectStyle = state.newProjectStyle;
    m_styleState = {};
    m_styleState.profileSnapshot = std::move(state.profileSnapshot);
    m_styleState.videoDisplay = std::move(state.videoDisplay);
    m_styleState.selectedProfileID = state.selectedProfileID;
    // Videos the service lists come back through its snapshot.
    for (StyleVideo& video : state.styleVideos)
        if (!video.serverVideoID) m_styleState.styleVideos.push_back(std::move(video));
    m_accountActive = true;
    Q_EMIT projectsChanged();
    Q_EMIT newProjectStyleChanged();
    for (const Project& project : m_projects) refreshThumbnail(project.id);
}

void AppState::tearDownAccountState()
{
    m_accountActive = false;
    // A save handed over before the switch still lands in its own folder.
    m_writer.flush();
    ++m_generation;

    for (const AppTask& task : std::as_const(m_processingTasks)) task.cancel();
    for (const AppTask& task : std::as_const(m_validationTasks)) task.cancel();
    m_reviewLoadTask.cancel();
    m_renderTask.cancel();
    m_processingTasks.clear();
    m_validationTasks.clear();
    m_reviewLoadTask = {};
    m_renderTask = {};

    setProjects({});
    setNewProjectStyle(std::nullopt);
    m_styleState = {};
    setReviewedProjectID(std::nullopt);
    replaceReview();
    setLoadingReview(false);
    if (!m_projectThumbnails.isEmpty()) {
        m_projectThumbnails.clear();
        Q_EMIT projectThumbnailsChanged();
    }
    m_thumbnailsInFlight.clear();
    setExportState(ExportState::idle());
    setRenderState(RenderState::idle());
    setExportSourceSize(std::nullopt);
    setPauseAlert(std::nullopt);
    setMinutesAlert(std::nullopt);
    setProfileError(std::nullopt);
    setCreditError(std::nullopt);
}

void AppState::replaceReview()
{
    ReviewState* old = m_review;
    m_review = new ReviewState(Transcript::empty(), this);
    Q_EMIT reviewChanged();
    // Views let go of the old one first; its pending edits are written when
    // it is destroyed.
    if (old) old->deleteLater();
}

PersistedState AppState::persistedState() const
{
    PersistedState state;
    state.version = 3;
    state.projects = m_projects;
    state.newProjectStyle = m_newProjectStyle;
    state.styleVideos = m_styleState.styleVideos;
    state.profileSnapshot = m_styleState.profileSnapshot;
    state.videoDisplay = m_styleState.videoDisplay;
    state.selectedProfileID = m_styleState.selectedProfileID;
    return state;
}

void AppState::persist()
{
    if (!m_accountActive) return;
    m_writer.save(cloud::StateStore(QFileInfo(m_store.filePath()).path()), persistedState());
}

void AppState::flushPersist() { m_writer.flush(); }

void AppState::refreshTools()
{
    ToolPreflight result = m_deps.toolCheck();
    if (!result.missing.isEmpty()) setToolsNoticeDismissed(false);
    if (!sameTools(result, m_tools)) {
        m_tools = std::move(result);
        Q_EMIT toolsChanged();
    }
}

void AppState::setToolsNoticeDismissed(bool dismissed)
{
    if (m_toolsNoticeDismissed == dismissed) return;
    m_toolsNoticeDismissed = dismissed;
    Q_EMIT toolsNoticeDismissedChanged();
}

void AppState::setSelectedSection(AppSection section)
{
    if (m_selectedSection == section) return;
    m_selectedSection = section;
    Q_EMIT selectedSectionChanged();
}

std::optional<QUuid> AppState::resolveSelection(const std::optional<QUuid>& id, const std::vector<QUuid>& profiles)
{
    if (id && std::find(profiles.begin(), profiles.end(), *id) != profiles.end()) return id;
    if (!profiles.empty()) return profiles.front();
    return std::nullopt;
}

QString AppState::feedbackContext() const
{
    QString text;
    if (const auto project = reviewedProject()) {
        text = QStringLiteral("Review: ") + project->name + QStringLiteral(" (") + json::formatUuid(project->id)
               + QLatin1Char(')');
    } else if (m_selectedSection == AppSection::yourStyle) {
        text = QStringLiteral("Style profiles");
        if (const auto& id = m_styleState.selectedProfileID) {
            const auto& entries = m_styleState.profileSnapshot.profiles;
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *id; });
            if (entry != entries.end())
                text = QStringLiteral("Style profiles: ") + entry->name + QStringLiteral(" (") + json::formatUuid(*id)
                       + QLatin1Char(')');
        }
    } else {
        text = QStringLiteral("Projects list");
    }
    // Cut in characters: a surrogate pair is never split.
    constexpr qsizetype limit = 200;
    qsizetype units = 0;
    for (qsizetype chars = 0; units < text.size() && chars < limit; ++chars)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

bool AppState::isSignedIn() const { return m_deps.isSignedIn(); }

} // namespace kavri::app
