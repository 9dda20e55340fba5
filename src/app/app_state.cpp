/*
 * Keeps the state of one account in memory at a time and swaps it when the sign-in changes.
 * syncAccount compares the signed-in subject with the active folder, empties the old state,
 * switches folders and loads the new state, in that order. Saves pass through a writer and are
 * accepted only while an account is loaded. Loading and teardown both move a generation counter,
 * so work begun earlier can tell that its account is gone. Services arrive as dependencies, and
 * the constructor fills in defaults.
 */
#include "app/app_state.h"
#include "app/restorable_cuts_preference.h"

#include "app/app_logging.h"
#include "app/auth_model.h"
#include "app/cloud_processing_runner.h"
#include "app/style_library.h"
#include "cloud/account_partition.h"
#include "cloud/auth_session.h"
#include "cloud/cloud_profile_store.h"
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

// The account calls the account model answers, where the caller set none.
void takeAccountCalls(AppState::Dependencies& deps)
{
    // The calls hold the account model weakly, since they may outlive it. Once it is gone they
    // answer as if signed out: no subject, no balance, nothing to refresh.
    const QPointer<AuthModel> auth = deps.auth;
    if (!deps.subject)
        deps.subject = [auth]() -> std::optional<QString> {
            if (!auth) return std::nullopt;
            return auth->session().sub();
        };
    if (!deps.isSignedIn) deps.isSignedIn = [auth] { return auth && auth->isSignedIn(); };
    if (!deps.refreshMe)
        deps.refreshMe = [auth]() -> QCoro::Task<void> {
            // A lambda's captures live in the closure, not in the coroutine's frame, so auth is
            // read before the wait and not after it.
            if (!auth) co_return;
            auto refreshing = auth->refreshMe();
            co_await std::move(refreshing);
        };
    if (!deps.balance)
        deps.balance = [auth]() -> std::optional<qint64> {
            // No value means the balance is not known yet, which differs from a known balance of 0
            // minutes.
            if (!auth || !auth->me()) return std::nullopt;
            return auth->me()->balanceMinutes;
        };
    if (!deps.signOut)
        deps.signOut = [auth] {
            if (auth) auth->signOut();
        };
    if (!deps.requestMoreMinutes)
        deps.requestMoreMinutes = [auth]() -> QCoro::Task<std::optional<QString>> {
            if (!auth) co_return std::nullopt;
            auto asking = auth->requestMoreMinutes();
            co_return co_await std::move(asking);
        };
}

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
    // The account model fills the gaps first; the shared session's defaults below then take what
    // is still unset. In the other order the shared session would answer even when a model was
    // given.
    if (m_deps.auth) takeAccountCalls(m_deps);
    if (!m_deps.subject) m_deps.subject = [] { return cloud::AuthSession::shared().sub(); };
    if (!m_deps.isSignedIn) m_deps.isSignedIn = [] { return cloud::AuthSession::shared().isSignedIn(); };
    if (!m_deps.toolCheck) m_deps.toolCheck = checkTools;
    if (!m_deps.now) m_deps.now = [] { return std::chrono::steady_clock::now(); };
    if (!m_deps.footage) m_deps.footage = &cloud::FootageUploader::shared();
    if (!m_deps.events) m_deps.events = cloud::EventUploader::shared();
    const auto sharedClient = [] { return cloud::APIClient::fromConfig(&cloud::AuthSession::shared()); };
    if (!m_deps.processingRunner) m_deps.processingRunner = cloudProcessingRunners(sharedClient);
    if (!m_deps.ingestPipeline) m_deps.ingestPipeline = cloudPipelines(sharedClient);
    if (!m_deps.profileService) m_deps.profileService = &cloud::CloudProfileStore::shared();

    StyleLibrary::Hooks hooks;
    hooks.isSignedIn = [this] { return isSignedIn(); };
    // The library drops answers of a gone account itself.
    hooks.cloudErrors = cloudErrorHooks(false);
    // A new snapshot changes the shown videos; a save follows every change.
    hooks.persist = [this] {
        reconcileVideos();
        persist();
    };
    m_styles = new StyleLibrary(*m_deps.profileService, std::move(hooks), this);
    connect(m_styles, &StyleLibrary::profilesChanged, this, &AppState::profilesChanged);
    connect(m_styles, &StyleLibrary::profileSnapshotChanged, this, &AppState::profileSnapshotChanged);
    connect(m_styles, &StyleLibrary::selectedProfileIDChanged, this, &AppState::selectedProfileIDChanged);
    connect(m_styles, &StyleLibrary::selectedProfileChanged, this, &AppState::selectedProfileChanged);
    connect(m_styles, &StyleLibrary::profileErrorChanged, this, &AppState::profileErrorChanged);
    // The review takes its event sink when it is made.
    ReviewEventSink::install(m_deps.events);
    m_tools = m_deps.toolCheck();
    m_includeRestorableCuts = ExportPreferences::includeRestorableCuts();
    connect(&RestorableCutsPreference::shared(), &RestorableCutsPreference::valueChanged, this, [this](bool on) {
        // A value already held is not announced again.
        if (m_includeRestorableCuts == on) return;
        m_includeRestorableCuts = on;
        Q_EMIT includeRestorableCutsChanged();
    });
    // An empty review exists from the start, so m_review can be used before a project is opened.
    // Each new review needs its own watchSaves call, as in replaceReview.
    m_review = new ReviewState(Transcript::empty(), this);
    watchSaves(m_review);
}

AppState::~AppState()
{
    // Running work holds the model weakly and ends on its own.
    m_writer.flush();
    // Reviews made from now on do not keep the uploader past its owner.
    ReviewEventSink::uninstall(m_deps.events.get());
}

// ---- core ----

QCoro::Task<void> AppState::bootstrap()
{
    // The model may be destroyed during a wait, so self is checked after each co_await before a
    // member is touched.
    QPointer<AppState> self(this);
    refreshTools();
    // The window may have restored the session already.
    if (m_deps.auth && m_deps.auth->isRestoring()) {
        auto restoring = m_deps.auth->restore();
        co_await std::move(restoring);
        if (!self) co_return;
    }
    auto syncing = syncAccount();
    co_await std::move(syncing);
    if (!self) co_return;
    // Booting ends once the account is settled and before the profiles load, so a slow load does
    // not hold it up. A second call emits nothing.
    if (m_isBooting) {
        m_isBooting = false;
        Q_EMIT isBootingChanged();
    }
    auto loading = loadProfiles();
    co_await std::move(loading);
    if (!self) co_return;
    auto reattaching = reattachIngests();
    co_await std::move(reattaching);
    if (!self) co_return;
    m_deps.footage->start();
}

QCoro::Task<void> AppState::followSignIn()
{
    QPointer<AppState> self(this);
    auto syncing = syncAccount();
    co_await std::move(syncing);
    // The user may have signed out during the wait, and then there is no account to load profiles
    // for.
    if (!self || !isSignedIn()) co_return;
    auto loading = loadProfiles();
    co_await std::move(loading);
}

void AppState::signOut()
{
    // Unlike isSignedIn, this call has no default when no account model is given, hence the check.
    // The account's state is not dropped here; syncAccount does that when it finds no subject.
    if (m_deps.signOut) m_deps.signOut();
}

void AppState::signOutIncludingWebSession()
{
    if (m_deps.auth) {
        m_deps.auth->signOutIncludingWebSession();
        return;
    }
    signOut();
}

QCoro::Task<void> AppState::syncAccount()
{
    // With account A active, subject A changes nothing and emits nothing; subject B tears down A
    // and loads B; no subject tears down A and leaves no account active. There is no co_await
    // inside, so a switch is not suspended halfway.
    const std::optional<QString> sub = m_deps.subject();
    const QString base = cloud::AccountPartition::base();
    if (sub) {
        const QString target = cloud::AccountPartition::root(*sub, base);
        const std::optional<QString> current = active();
        // Paths are compared in clean form, so "/data/a/" and "/data/a" count as the same account
        // and do not cause a needless reload.
        if (current && QDir::cleanPath(*current) == QDir::cleanPath(target)) co_return;
        // The old state goes while its folder is still the active one; loading waits until both
        // folder settings name the new account.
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
    // The folder is read once and used for all three stores, so they cannot point to different
    // accounts.
    const QString folder = cloud::AccountPartition::storeRoot();
    ProjectWorkspace workspace;
    workspace.override = QDir(folder).filePath(QStringLiteral("projects"));
    return {m_generation, workspace, cloud::ProfileStore(folder), cloud::StateStore(folder)};
}

void AppState::loadAccountState()
{
    // Migration comes before the load, so that the load reads what it left behind.
    cloud::ProfileMigration::run(m_store, m_profileStore);
    PersistedState state = m_store.load();
    // The counter moves here as well as in teardown: a switch from generation 4 passes 5 and ends
    // at 6, and work that noted 4 no longer matches.
    ++m_generation;
    m_projects = std::move(state.projects);
    m_newProjectStyle = state.newProjectStyle;
    m_videoDisplay = std::move(state.videoDisplay);
    // Videos the service lists come back through its snapshot.
    m_pendingVideos.clear();
    for (StyleVideo& video : state.styleVideos)
        if (!video.serverVideoID) m_pendingVideos.push_back(std::move(video));
    m_styles->loadAccount(m_profileStore.pinned(), std::move(state.profileSnapshot), state.selectedProfileID);
    reconcileVideos();
    // Set after the fields are filled: a save asked for during loading, such as through the
    // library's persist hook, returns without writing a half-loaded state.
    m_accountActive = true;
    Q_EMIT projectsChanged();
    Q_EMIT newProjectStyleChanged();
    Q_EMIT pendingVideosChanged();
    Q_EMIT videoDisplayChanged();
    for (const Project& project : m_projects) refreshThumbnail(project.id);
}

void AppState::tearDownAccountState()
{
    // Cleared first, because emptying the lists below may ask for a save, which would overwrite
    // the account's file with an empty state.
    m_accountActive = false;
    // A save handed over before the switch still lands in its own folder.
    m_writer.flush();
    // Moved before the tasks are cancelled, so one that still runs on finds its generation
    // outdated.
    ++m_generation;

    for (const AppTask& task : std::as_const(m_processingTasks)) task.cancel();
    for (const AppTask& task : std::as_const(m_validationTasks)) task.cancel();
    for (const AppTask& task : std::as_const(m_ingestTasks)) task.cancel();
    for (const AppTask& task : std::as_const(m_downloadTasks)) task.cancel();
    m_reviewLoadTask.cancel();
    m_renderTask.cancel();
    m_processingTasks.clear();
    m_validationTasks.clear();
    m_ingestTasks.clear();
    m_downloadTasks.clear();
    m_reviewLoadTask = {};
    m_renderTask = {};

    setProjects({});
    setNewProjectStyle(std::nullopt);
    // Profile calls still running are cancelled with the library's state.
    m_styles->tearDown();
    m_pendingVideos.clear();
    Q_EMIT pendingVideosChanged();
    if (m_videoDisplay != VideoDisplayCache()) {
        m_videoDisplay = {};
        Q_EMIT videoDisplayChanged();
    }
    if (!m_styleVideos.empty()) {
        m_styleVideos.clear();
        Q_EMIT styleVideosChanged();
    }
    setYouTubeDownloads({});
    // The project's ID is cleared before the review is replaced, so slots on reviewChanged do not
    // find the old ID beside an empty review.
    setReviewedProjectID(std::nullopt);
    replaceReview();
    setLoadingReview(false);
    if (!m_projectThumbnails.isEmpty()) {
        m_projectThumbnails.clear();
        Q_EMIT projectThumbnailsChanged();
    }
    m_thumbnailTasks.clear();
    setExportState(ExportState::idle());
    setRenderState(RenderState::idle());
    setExportSourceSize(std::nullopt);
    setPauseAlert(std::nullopt);
    setMinutesAlert(std::nullopt);
    setCreditError(std::nullopt);
    setReviewSaveError(std::nullopt);
}

void AppState::replaceReview()
{
    ReviewState* old = m_review;
    m_review = new ReviewState(Transcript::empty(), this);
    watchSaves(m_review);
    Q_EMIT reviewChanged();
    // Views let go of the old one first; its pending edits are written when
    // it is destroyed.
    if (old) old->deleteLater();
}

// Copies what a save holds. loadAccountState reads the same fields back, so a field added here
// needs its counterpart there.
PersistedState AppState::persistedState() const
{
    PersistedState state;
    state.version = 3;
    state.projects = m_projects;
    state.newProjectStyle = m_newProjectStyle;
    state.styleVideos = m_pendingVideos;
    state.profileSnapshot = m_styles->profileSnapshot();
    state.videoDisplay = m_videoDisplay;
    state.selectedProfileID = m_styles->selectedProfileID();
    return state;
}

void AppState::persist()
{
    if (!m_accountActive) return;
    // The folder is worked out now and passed along with a copy of the state, so a later write
    // does not depend on which account is active by then.
    m_writer.save(cloud::StateStore(QFileInfo(m_store.filePath()).path()), persistedState());
}

void AppState::flushPersist() { m_writer.flush(); }

void AppState::refreshTools()
{
    ToolPreflight result = m_deps.toolCheck();
    // A missing tool brings a dismissed notice back at each refresh, even when the result is
    // unchanged and toolsChanged stays silent.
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

// Keeps a selection that still exists, else falls back to the first profile. With profiles A and
// B, B stays B, while a deleted C or no selection gives A; an empty list gives none.
std::optional<QUuid> AppState::resolveSelection(const std::optional<QUuid>& id, const std::vector<QUuid>& profiles)
{
    if (id && std::find(profiles.begin(), profiles.end(), *id) != profiles.end()) return id;
    if (!profiles.empty()) return profiles.front();
    return std::nullopt;
}

QString AppState::feedbackContext() const
{
    QString text;
    // An open review wins over the selected section.
    if (const auto project = reviewedProject()) {
        text = QStringLiteral("Review: ") + project->name + QStringLiteral(" (") + json::formatUuid(project->id)
               + QLatin1Char(')');
    } else if (m_selectedSection == AppSection::yourStyle) {
        // The profile as the list shows it: local profiles are not in the
        // service's snapshot.
        if (const auto profile = m_styles->selectedProfile())
            text = QStringLiteral("Style profiles: ") + profile->name + QStringLiteral(" (")
                   + json::formatUuid(profile->id) + QLatin1Char(')');
        else
            text = QStringLiteral("Style profiles");
    } else {
        text = QStringLiteral("Projects list");
    }
    // Cut in characters: a surrogate pair is never split.
    constexpr qsizetype limit = 200;
    // Counts characters but advances in UTF-16 units: 199 letters and an emoji make 200 characters
    // and 201 units, all kept. A high surrogate at the very end counts as one unit, so the index
    // stays within the text.
    qsizetype units = 0;
    for (qsizetype chars = 0; units < text.size() && chars < limit; ++chars)
        units += text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

// Asked afresh each time, with no copy kept here; the constructor made sure the call is set.
bool AppState::isSignedIn() const { return m_deps.isSignedIn(); }

} // namespace kavri::app
