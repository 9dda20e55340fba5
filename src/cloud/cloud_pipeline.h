#pragma once

#include "cloud/api_client.h"
#include "cloud/cloud_job_store.h"
#include "cloud/job_poller.h"
#include "cloud/profile_store.h"
#include "cloud/upload_manager.h"
#include "model/cancellation.h"
#include "model/error.h"
#include "model/ingest_progress.h"
#include "model/job_pause.h"
#include "model/project.h"
#include "review/process_pipeline.h"
#include "review/project_workspace.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace kavri::cloud {

// A cloud job ended neither done nor paused.
class CloudPipelineError : public Error {
public:
    enum class Kind { jobStopped };

    static CloudPipelineError jobStopped(QString jobID, QString status, std::optional<QString> message = {});

    Kind kind() const noexcept { return Kind::jobStopped; }
    const QString& jobID() const noexcept { return m_jobID; }
    // The job's final status, as the service wrote it.
    const QString& status() const noexcept { return m_status; }
    const std::optional<QString>& message() const noexcept { return m_message; }

private:
    CloudPipelineError(QString sentence, QString jobID, QString status, std::optional<QString> message);
    QString m_jobID;
    QString m_status;
    std::optional<QString> m_message;
};

// A done job whose results the service gave whole but unusable, or no
// longer has, or whose transcript does not decode. When the job was already
// done as the run took it up, its record is gone: another try of the same
// results would end the same way, so the next Start runs afresh.
class ResultsUnusableError : public Error {
public:
    ResultsUnusableError(bool recordDropped, const QString& detail);
    bool recordDropped() const noexcept { return m_recordDropped; }

private:
    bool m_recordDropped;
};

// Runs a cloud job from the footage (or a style video) to its stored
// results: local stages, measurement pass, upload, submission, polling and
// download, or reattaches to a job recorded before the application quit. A
// plain value built anew for every run; a run copies what it needs before
// its first wait.
//
// Each run ends in one of three ways: a CloudResult (the job is done and its
// documents are stored), a thrown JobPausedError (the job is paused; its
// resume record stays), or any other error.
struct CloudPipeline {
    struct CloudResult {
        QString jobID;
        double costUSD = 0;
        QStringList artifacts; // file names written, sorted
        std::optional<JobView::Usage> usage;
        JobView job; // as last polled
        // A fresh process run: the project's files after the local stages.
        std::optional<std::vector<ProjectFile>> files;
        QStringList warnings; // sentences for the user

        bool operator==(const CloudResult&) const = default;
    };

    using ProcessProgress = std::function<void(const ProcessPipeline::Progress&)>;
    using IngestProgressFn = std::function<void(const IngestProgress&)>;
    // (service step name, overall fraction, the polled job or none).
    using Reporter = std::function<void(const std::optional<QString>& stage, double fraction, const JobView* job)>;

    APIClient client;
    JobPoller poller;
    UploadManager uploads;
    ProjectWorkspace workspace;
    ProfileStore profiles;
    CloudJobStore jobs;
    double pollSeconds = 3.0;

    // One project's "process" job, fresh or reattached from "cloud_job.json"
    // (a paused one is asked to resume when `resume` is set). `progress` may
    // be called from any thread.
    QCoro::Task<CloudResult> runProcess(Project project, bool resume, ProcessProgress progress,
                                        CancellationToken cancel = {}) const;

    // One style video's "ingest" job; a job recorded for the same video is
    // taken up first.
    QCoro::Task<CloudResult> runIngest(QString videoPath, QUuid profileID, std::optional<QUuid> videoID,
                                       std::optional<QDateTime> publishedAt, std::optional<QString> sourceURL,
                                       IngestProgressFn progress, CancellationToken cancel = {}) const;

    // Settles the job of one ingest resume record. Nothing when there was no
    // job to follow; the record is then gone (or was never usable).
    QCoro::Task<std::optional<CloudResult>>
    reattachIngest(CloudJobRecord record, bool resume, IngestProgressFn progress, CancellationToken cancel = {}) const;

    // <private temp>/"kavri-upload"/<new UUID>; the folder itself is not
    // made. Throws PrivateTempFolderError.
    static QString makeStaging();
    // The job's own pause (named `name` when it has no name), or one made up
    // when the service sent none.
    static JobPause pause(const JobView& job, const QString& name);
    // "pause.json" of the project; errors ignored.
    void writePause(const JobPause& pause, const QUuid& projectID) const;
    void clearPause(const QUuid& projectID) const;

    // Turn (step name, fraction, job) into a finished progress report. A
    // step that maps to no local stage repeats the last one that did. May be
    // called from any thread; without a callable they do nothing.
    static Reporter processReporter(ProcessProgress progress);
    static Reporter ingestReporter(IngestProgressFn progress);

    // Whether the local probe document may stand for the project's footage:
    // its clips are exactly the project's files, by path and role.
    static bool probeMatches(const C0Probe& probe, const std::vector<ProjectFile>& files);
    // The name an analysis document is stored under: the document's video id
    // when it is a plain name, else the job id.
    static QString analysisFileName(const std::optional<QString>& videoID, const QString& jobID);

private:
    QCoro::Task<std::optional<JobView>> attach(std::optional<CloudJobRecord> record, bool resume,
                                               CancellationToken cancel) const;
    QCoro::Task<std::vector<ProjectFile>> runLocalPerception(Project project, ProcessProgress progress,
                                                             CancellationToken cancel) const;
    QCoro::Task<JobView> poll(QString jobID, Reporter report, CancellationToken cancel) const;
    QCoro::Task<CloudResult> followProcess(JobView attached, Project project, Reporter report,
                                           CancellationToken cancel) const;
    // `wasDone`: the job was done already when the run took it up.
    QCoro::Task<CloudResult> finishProcess(JobView job, Project project, std::optional<std::vector<ProjectFile>> files,
                                           bool wasDone, CancellationToken cancel) const;
    QCoro::Task<CloudResult> finishIngest(JobView job, QUuid profileID, QString name, bool wasDone,
                                          CancellationToken cancel) const;
};

} // namespace kavri::cloud
