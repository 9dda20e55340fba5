#pragma once

#include "app/account_root.h"
#include "app/app_task.h"
#include "app/cloud_alerts.h"
#include "app/cloud_processing_runner.h"
#include "app/export_status.h"
#include "app/fcpxml_editor.h"
#include "app/processing_runner.h"
#include "app/state_writer.h"
#include "cloud/cloud_pipeline.h"
#include "export/export_plan.h"
#include "export/export_resolution.h"
#include "media/process_runner.h"
#include "model/creator_profile.h"
#include "model/kept_ranges.h"
#include "model/profile_snapshot.h"
#include "model/project.h"
#include "model/style_video.h"
#include "review/media_validator.h"

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kavri {
class ReviewState;
namespace cloud {
class CloudProfileStore;
class EventUploader;
class FootageUploader;
class UrlOpener;
} // namespace cloud
} // namespace kavri

namespace kavri::app {

class AuthModel;
class FileChooser;
class StyleLibrary;

// The main tab of the window.
enum class AppSection { projects, yourStyle };

// The plan of the open review and its kept ranges, for the player.
struct ReviewPlayback {
    std::optional<ExportPlan> plan;
    KeptRanges ranges;
};

// One YouTube video being fetched for a style profile. Fetching its
// information: no progress, no failure; downloading: a progress; failed: a
// failure sentence. Only in memory.
struct YouTubeDownload {
    QUuid id;
    QUuid profileID;
    QString youtubeID;
    std::optional<QString> title;
    std::optional<double> progress;
    std::optional<QString> failure;
};

// The root model of the application: the projects of the signed-in account,
// the open review, the exports and every long-running task. Main thread only.
//
// Every observed field has a getter and a "<field>Changed" signal that fires
// only on a real change, except `updateRequired` (every assignment). A change
// of one project emits `projectChanged(id)` besides `projectsChanged()`.
class AppState : public QObject {
    Q_OBJECT

public:
    // What the shell (or a test) supplies.
    struct Dependencies {
        cloud::UrlOpener* opener = nullptr;
        // The desktop's editor of FCPXML documents; none offers no "Open in".
        FcpxmlEditor* fcpxmlEditor = nullptr;
        FileChooser* chooser = nullptr;
        // The shared instances when not given.
        cloud::FootageUploader* footage = nullptr;
        std::shared_ptr<cloud::EventUploader> events;
        // The subject of the signed-in user; the token session's by default.
        std::function<std::optional<QString>()> subject;
        std::function<bool()> isSignedIn;
        // The account model's part in the account-wide answers: refresh the
        // account record, its balance in minutes (none without a record),
        // sign out, and ask for more minutes (the sentence to show, or none).
        std::function<QCoro::Task<void>()> refreshMe;
        std::function<std::optional<qint64>()> balance;
        std::function<void()> signOut;
        std::function<QCoro::Task<std::optional<QString>>()> requestMoreMinutes;
        // Builds the cloud runner of one processing run.
        ProcessingRunnerFactory processingRunner;
        // Builds the cloud pipeline of one style-video ingest.
        CloudPipelineFactory ingestPipeline;
        // The account model of the shell. When given, it answers the
        // account calls above that are not set, `bootstrap()` restores its
        // session first, and every change of its signed-in flag syncs the
        // account (and loads the profiles when someone is signed in).
        AuthModel* auth = nullptr;
        // The service's profile list and calls; the shared one when not given.
        cloud::CloudProfileStore* profileService = nullptr;
        // The required outside tools; "ffmpeg" and "ffprobe" looked up by
        // default.
        std::function<ToolPreflight()> toolCheck;
        // Monotonic time, for how long an export took; the steady clock
        // when not given.
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    AppState(cloud::StateStore store, cloud::ProfileStore profileStore, Dependencies dependencies,
             QObject* parent = nullptr);
    ~AppState() override;

    // ---- core ----

    QCoro::Task<void> bootstrap();
    QCoro::Task<void> syncAccount();
    // What the window root runs each time the signed-in flag changes: sync
    // the account, then load the profiles when someone is signed in.
    QCoro::Task<void> followSignIn();
    AuthModel* auth() const { return m_deps.auth; }
    // The sign-outs of the account model; the account's state goes with the
    // sync that the change of the signed-in flag starts.
    void signOut();
    void signOutIncludingWebSession();
    void refreshTools();
    // Saves the state file (only while an account is loaded). The write
    // happens on a writer thread; flushPersist() waits for it.
    void persist();
    void flushPersist();

    static std::optional<QUuid> resolveSelection(const std::optional<QUuid>& id, const std::vector<QUuid>& profiles);
    QString feedbackContext() const;

    bool isBooting() const { return m_isBooting; }
    bool isAccountActive() const { return m_accountActive; }
    // Bumped by every teardown and load.
    quint64 accountGeneration() const { return m_generation; }
    AccountRoot accountRoot() const;

    const ToolPreflight& tools() const { return m_tools; }
    bool toolsNoticeDismissed() const { return m_toolsNoticeDismissed; }
    void setToolsNoticeDismissed(bool dismissed);
    AppSection selectedSection() const { return m_selectedSection; }
    void setSelectedSection(AppSection section);

    // ---- notices ----

    // Takes over the failures that concern the whole account; true when it did.
    bool handleCloudError(const std::exception_ptr& error);
    // Announces a paused cloud job.
    void note(const JobPause& pause);
    void requestMoreMinutes();

    const std::optional<UpdateRequirement>& updateRequired() const { return m_updateRequired; }
    void setUpdateRequired(std::optional<UpdateRequirement> requirement); // notifies on every assignment
    const std::optional<PauseAlert>& pauseAlert() const { return m_pauseAlert; }
    void setPauseAlert(std::optional<PauseAlert> alert);
    const std::optional<MinutesAlert>& minutesAlert() const { return m_minutesAlert; }
    void setMinutesAlert(std::optional<MinutesAlert> alert);
    const std::optional<QString>& profileError() const;
    void setProfileError(std::optional<QString> error);
    const std::optional<QString>& creditError() const { return m_creditError; }
    void setCreditError(std::optional<QString> error);
    // The last save of the review's edits that failed, until dismissed or
    // another review opens.
    const std::optional<QString>& reviewSaveError() const { return m_reviewSaveError; }
    void setReviewSaveError(std::optional<QString> error);

    // ---- projects and footage files ----

    const std::vector<Project>& projects() const { return m_projects; }
    void setProjects(std::vector<Project> projects);
    std::optional<Project> project(const QUuid& id) const;
    // Creates the project's folder and puts it at the top of the list.
    void insertProject(const Project& project);

    void addFiles(const QList<QUrl>& urls, ProjectFileRole role, const QUuid& projectID);
    void removeFile(const QUuid& fileID, const QUuid& projectID);
    void confirmFile(const QUuid& fileID, const QUuid& projectID);
    void refreshThumbnail(const QUuid& projectID);
    void rename(const QUuid& projectID, const QString& name);
    void deleteProject(const QUuid& projectID);

    static std::optional<ProjectFile> thumbnailSource(const Project& project);
    // Whether a file of this name may be added under the role; from its
    // extension alone.
    static bool acceptsFile(const QUrl& url, ProjectFileRole role);

    const QHash<QUuid, QImage>& projectThumbnails() const { return m_projectThumbnails; }
    const std::optional<StyleChoice>& newProjectStyle() const { return m_newProjectStyle; }
    void setNewProjectStyle(std::optional<StyleChoice> style);
    // What the next new project starts with: the profile selected on the
    // style screen, else the last choice (none before the first project).
    std::optional<StyleChoice> newProjectStyleDefault() const;

    // ---- processing ----

    void startProcessing(const QUuid& projectID, bool resume);
    bool isProcessing(const QUuid& projectID) const { return m_processingTasks.contains(projectID); }

    // ---- style profiles ----

    StyleLibrary& styles() const { return *m_styles; }
    const std::vector<CreatorProfile>& profiles() const;
    const ProfileSnapshot& profileSnapshot() const;
    const std::optional<QUuid>& selectedProfileID() const;
    std::optional<CreatorProfile> selectedProfile() const;
    // At least one reference video of the account has been analysed.
    bool hasStyleProfile() const;
    bool profileIsMissing(const std::optional<QUuid>& id) const;
    QString name(const QUuid& ofProfile) const;
    QCoro::Task<void> loadProfiles();
    QCoro::Task<void> refreshSnapshot();
    void select(std::optional<QUuid> profile);
    void createProfile(const QString& name);
    // Drops the profile's pending videos and their analyses at once, then
    // deletes the profile at the service and here.
    void deleteProfile(const QUuid& id);

    // ---- style videos ----

    // The videos added on this machine that the service does not list yet;
    // every assignment rebuilds `styleVideos` and saves.
    const std::vector<StyleVideo>& pendingVideos() const { return m_pendingVideos; }
    void setPendingVideos(std::vector<StyleVideo> videos);
    std::optional<StyleVideo> pending(const QUuid& id) const;
    // The service's videos, then the pending ones it does not cover yet.
    const std::vector<StyleVideo>& styleVideos() const { return m_styleVideos; }
    const VideoDisplayCache& videoDisplay() const { return m_videoDisplay; }
    std::vector<StyleVideo> selectedProfileVideos() const;
    qsizetype analyzedVideoCount() const;

    // Adds the files new to the profile (the given one, else the selected
    // one, else the default) and starts their analysis.
    void addStyleVideos(const QList<QUrl>& urls, std::optional<QUuid> profileID = std::nullopt);
    // Why this YouTube video may not be added to the profile again, or none.
    std::optional<QString> duplicateMessage(const QString& videoID, const QUuid& profileID) const;

    // ---- style-video analysis ----

    using IngestResult = std::optional<cloud::CloudPipeline::CloudResult>;
    using IngestWork = std::function<QCoro::Task<IngestResult>(cloud::CloudPipeline::IngestProgressFn)>;

    // Starts (or restarts) the analysis of one pending video.
    void startIngest(const StyleVideo& video);
    // Runs `work` and records its outcome on the video; an outcome that
    // arrives after `cancel` fired or after the account changed is dropped.
    QCoro::Task<void> settleIngest(QUuid id, QUuid profileID, std::optional<QString> warning, IngestWork work,
                                   CancellationToken cancel);
    // Takes up the analyses recorded before the application quit.
    QCoro::Task<void> reattachIngests();
    bool isIngesting(const QUuid& videoID) const { return m_ingestTasks.contains(videoID); }

    // ---- YouTube downloads ----

    const std::vector<YouTubeDownload>& youtubeDownloads() const { return m_youtubeDownloads; }
    std::vector<YouTubeDownload> selectedProfileDownloads() const;
    // The sentence to show, or none when the download started.
    std::optional<QString> addYouTubeVideo(const QString& link, std::optional<QUuid> profileID = std::nullopt);
    void cancelYouTubeDownload(const QUuid& id);
    bool isDownloading(const QUuid& id) const { return m_downloadTasks.contains(id); }

    // ---- review ----

    void openReview(const QUuid& projectID);
    void closeReview();
    std::optional<ExportPlan> makeReviewPlan() const;
    ReviewPlayback makeReviewPlayback();

    ReviewState* review() const;
    const std::optional<QUuid>& reviewedProjectID() const { return m_reviewedProjectID; }
    std::optional<Project> reviewedProject() const;
    bool isLoadingReview() const { return m_isLoadingReview; }
    const std::optional<QSizeF>& exportSourceSize() const { return m_exportSourceSize; }

    // ---- export and rating ----

    // Returns at once; the export goes on in a task that cannot be cancelled.
    void exportToFinalCut(bool chooseLocation, bool openInFinalCut);
    // The application "Open in" hands the document to; none offers nothing.
    std::optional<DesktopApplication> fcpxmlEditor() const;
    // Returns once the render is started (after the file chooser).
    QCoro::Task<void> exportMP4(ExportResolution resolution);
    void cancelRender();
    // Cancels the render and ends when it has stopped and taken away its
    // unfinished file (the application is about to quit).
    QCoro::Task<void> stopRender();
    // The application is about to quit: the render stops as above, and the
    // footage copy under way stops with its item left queued for the next
    // start. Ends when both have stopped.
    QCoro::Task<void> stopLocalWork();

    const ExportState& exportState() const { return m_exportState; }
    void setExportState(ExportState state);
    const RenderState& renderState() const { return m_renderState; }
    void setRenderState(RenderState state);
    const std::optional<RatingPrompt>& ratingPrompt() const { return m_ratingPrompt; }
    void setRatingPrompt(std::optional<RatingPrompt> prompt);
    void askForRating(const Project& project, const QString& exportType);

    // The FCPXML export keeps the removed segments as restorable clips.
    bool includeRestorableCuts() const { return m_includeRestorableCuts; }
    void setIncludeRestorableCuts(bool include);

Q_SIGNALS:
    void isBootingChanged();
    void updateRequiredChanged();
    void pauseAlertChanged();
    void minutesAlertChanged();
    void profileErrorChanged();
    void creditErrorChanged();
    void reviewSaveErrorChanged();
    void toolsChanged();
    void toolsNoticeDismissedChanged();
    void selectedSectionChanged();
    void projectsChanged();
    void projectChanged(const QUuid& id);
    void projectThumbnailsChanged();
    void newProjectStyleChanged();
    void reviewChanged();
    void reviewedProjectChanged();
    void isLoadingReviewChanged();
    void exportSourceSizeChanged();
    void exportStateChanged();
    void renderStateChanged();
    // A render's work ended, however it ended.
    void renderEnded();
    // A checked file turned out to hold the same footage as one listed before
    // it in the project, and was taken out again.
    void duplicateFootageRemoved(const QUuid& projectID, const QString& duplicateName, const QString& keptName);
    void ratingPromptChanged();
    void includeRestorableCutsChanged();
    void profilesChanged();
    void profileSnapshotChanged();
    void selectedProfileIDChanged();
    void selectedProfileChanged();
    void pendingVideosChanged();
    void styleVideosChanged();
    void videoDisplayChanged();
    // On every assignment.
    void youtubeDownloadsChanged();
    // The account's state was torn down or loaded.
    void accountChanged();

private:
    void loadAccountState();
    void tearDownAccountState();
    PersistedState persistedState() const;

    // Applies `change` to the project `id` in place (one save, one
    // notification); false when it is not in the list.
    bool updateProject(const QUuid& id, const std::function<void(Project&)>& change);
    void updateFile(const QUuid& fileID, const QUuid& projectID, const std::function<void(ProjectFile&)>& change);
    void projectsReplaced(const std::vector<QUuid>& changed);
    void validate(const ProjectFile& file, const QUuid& projectID);
    void removeDuplicateFootage(const QUuid& projectID);
    // The review stops writing into the folder of a deleted project, which
    // would otherwise be made again.
    void releaseReviewFrom(const QUuid& projectID);
    void setReviewedProjectID(std::optional<QUuid> id);
    void setLoadingReview(bool loading);
    void setExportSourceSize(std::optional<QSizeF> size);
    void replaceReview();
    // Tells the user when the review's edits cannot be saved.
    void watchSaves(ReviewState* review);
    // Why the reviewed project has no plan: its folder is gone, or its probe
    // document cannot be used.
    std::exception_ptr missingPlanFailure(const Project& project) const;
    bool isSignedIn() const;
    // Where an export records itself, taken when it starts: by its end the
    // review may show another project, or none.
    struct ExportRecord;
    ExportRecord exportRecord(const QUuid& projectID) const;
    void logExport(const ExportRecord& record, const QString& reason, double endS);

    CloudErrorHooks cloudErrorHooks(bool dropAfterSwitch);

    // Style videos and their analyses
    void reconcileVideos();
    bool updatePending(const QUuid& id, const std::function<void(StyleVideo&)>& change);
    void markAnalyzing(const QUuid& id);
    void abandonIngest(const QUuid& id);
    void noteIngestProgress(const QUuid& id, double fraction);
    void reattachIngest(const StyleVideo& video, const cloud::CloudJobRecord& record);
    cloud::CloudPipeline ingestPipeline(const AccountRoot& root) const;

    // YouTube downloads
    QCoro::Task<void> runYouTubeDownload(YouTubeDownload download, QString tool, QString folder, quint64 generation,
                                         CancellationToken cancel);
    void setYouTubeDownloads(std::vector<YouTubeDownload> downloads);
    void updateDownload(const QUuid& id, const std::function<void(YouTubeDownload&)>& change);
    QString youtubeDirectory() const;

    // Processing
    void beginRun(const QUuid& projectID, bool resume);
    void finishRun(const QUuid& projectID, const ProcessRunOutcome& outcome, const Project& started);
    void abandonProcessing(const QUuid& projectID);
    void noteProgress(const QUuid& projectID, double fraction);

    cloud::StateStore m_store;
    cloud::ProfileStore m_profileStore;
    Dependencies m_deps;
    StateWriter m_writer;

    bool m_isBooting = true;
    bool m_accountActive = false;
    quint64 m_generation = 0;
    ToolPreflight m_tools;
    bool m_toolsNoticeDismissed = false;
    AppSection m_selectedSection = AppSection::projects;

    std::optional<UpdateRequirement> m_updateRequired;
    std::optional<PauseAlert> m_pauseAlert;
    std::optional<MinutesAlert> m_minutesAlert;
    std::optional<QString> m_creditError;
    std::optional<QString> m_reviewSaveError;

    // The profiles, the snapshot and the selection.
    StyleLibrary* m_styles = nullptr;
    std::vector<StyleVideo> m_pendingVideos;
    std::vector<StyleVideo> m_styleVideos;
    VideoDisplayCache m_videoDisplay;
    std::vector<YouTubeDownload> m_youtubeDownloads;

    std::vector<Project> m_projects;
    std::optional<StyleChoice> m_newProjectStyle;
    QHash<QUuid, QImage> m_projectThumbnails;
    // The grab in flight per project; a deleted project's is cancelled.
    QHash<QUuid, AppTask> m_thumbnailTasks;

    QHash<QUuid, AppTask> m_processingTasks;
    QHash<QUuid, AppTask> m_validationTasks;
    QHash<QUuid, AppTask> m_ingestTasks;
    QHash<QUuid, AppTask> m_downloadTasks;
    AppTask m_reviewLoadTask;
    AppTask m_renderTask;
    int m_rendersRunning = 0; // render works started and not yet ended

    QPointer<ReviewState> m_review;
    std::optional<QUuid> m_reviewedProjectID;
    bool m_isLoadingReview = false;
    std::optional<QSizeF> m_exportSourceSize;

    // The stage documents the plan of the open review reads.
    struct ReviewDocuments;
    mutable std::shared_ptr<ReviewDocuments> m_reviewDocuments;

    ExportState m_exportState;
    RenderState m_renderState;
    std::optional<RatingPrompt> m_ratingPrompt;
    // Asked in this run; never saved, so a later run may ask again.
    QSet<QUuid> m_ratingAskedProjects;
    bool m_includeRestorableCuts = true;
};

} // namespace kavri::app
