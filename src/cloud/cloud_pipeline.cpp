/*
 * Runs a project's processing or a video's ingest on the cloud service and stores what comes back.
 * Each run first looks for a saved job record and takes up that job if it can; otherwise it
 * measures the footage into a staging folder, uploads, submits, and saves a record before it
 * starts polling. The finishing steps turn the last job state into stored documents, a pause error
 * or a stop error. They also decide whether the record survives: while it does, the next start
 * returns to the same job instead of submitting another.
 */
#include "cloud/cloud_pipeline.h"

#include "cloud/balance_events.h"
#include "model/analysis.h"
#include "model/atomic_write.h"
#include "model/json_coding.h"
#include "model/logging.h"
#include "model/stored_file.h"
#include "model/transcript_document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace kavri::cloud {
namespace {

using Stage = ProcessPipeline::Stage;

double clamped(double fraction)
{
    // Comparisons with NaN are false, so the negated test catches it, where a test for fraction <=
    // 0 would let it through. An input of 1.7 gives 1.
    if (!(fraction > 0)) return 0; // not a number included
    return std::min(fraction, 1.0);
}

bool isStatus(const QString& status, const char* word) { return status == QLatin1String(word); }

// The last stage a step mapped to, shared by the calls of one reporter.
template <typename S>
struct StageMemo {
    // Copies of a reporter share one memo, so the lock guards the value against calls that
    // overlap.
    std::mutex lock;
    S value;
};

// Adapts a typed progress function to the reporter that polling calls. A step that map does not
// know keeps the stage of the last known step, or first when there was none yet, so the display
// does not jump back on an unfamiliar step name.
template <typename S, typename Report>
CloudPipeline::Reporter makeReporter(std::function<void(const Report&)> progress, S first,
                                     std::optional<S> (*map)(const std::optional<QString>&), const char* defaultType)
{
    // Without a progress function the reporter does nothing but can still be called, which
    // followProcess relies on when it reports without a check.
    if (!progress) return [](const std::optional<QString>&, double, const JobView*) {};
    auto memo = std::make_shared<StageMemo<S>>();
    memo->value = first;
    return [progress = std::move(progress), memo, map, defaultType](const std::optional<QString>& step, double fraction,
                                                                    const JobView* job) {
        const std::optional<S> mapped = map(step);
        S stage;
        {
            std::lock_guard guard(memo->lock);
            if (mapped) memo->value = *mapped;
            // Copied out so that progress runs after the lock is released; a progress function
            // that came back into the reporter would otherwise block on it.
            stage = memo->value;
        }
        const std::optional<QString> type =
            job && job->jobType ? job->jobType : std::optional<QString>(QString::fromLatin1(defaultType));
        progress(Report{stage, clamped(fraction), JobPoller::message(step, type)});
    };
}

// Removes a staging folder on every way out of the scope that named it.
struct StagingGuard {
    QString path;
    ~StagingGuard() { UploadManager::cleanup(path); }
};

// The reports of the upload between 0 and 0.15 of the whole run.
UploadManager::Progress uploadReporter(std::function<void(double, const QString&)> report)
{
    // The empty function is passed on, so callers test the result before they call it themselves.
    if (!report) return {};
    return [report = std::move(report)](double f, const QString& m) {
        // An upload that is half done, 0.5, is reported as 0.075 of the run.
        report(0.15 * clamped(f), m.isEmpty() ? QStringLiteral("Uploading your footage") : m);
    };
}

CloudJobRecord newRecord(const QString& jobID, const QString& type)
{
    // The time is taken in UTC at the moment of the call, and ingest records are later ordered by
    // it. The fields only an ingest has are left empty for the caller to fill.
    CloudJobRecord r;
    r.schemaVersion = 1;
    r.jobID = jobID;
    r.jobType = type;
    r.submittedAt = QDateTime::currentDateTimeUtc();
    return r;
}

// Whether a done process job offers, among the artifacts this client may
// fetch, the transcript without which the project cannot be reviewed.
bool deliversReview(const std::map<QString, QUrl>& artifacts)
{
    return artifacts.count(QStringLiteral("c1_transcript")) > 0;
}

void say(const QString& line) { writeStandardErrorLine(QStringLiteral("cloud: ") + line); }

// The one document the review cannot open a project without.
void checkNeededDocument(const QString& name, const QByteArray& bytes)
{
    // Other documents pass without a look. The transcript is decoded only to learn whether it can
    // be, and the result is thrown away.
    if (name != QLatin1String("c1_transcript")) return;
    try {
        (void)C1Transcript::decoder.decode<C1Transcript>(bytes);
    } catch (const Error& e) {
        // The flag is false because the record still exists at this point; finishProcess replaces
        // this error with a dropped one if it clears the record.
        throw ResultsUnusableError(false, QStringLiteral("c1_transcript does not decode: ") + e.detail());
    }
}

// The service answered whole and what it gave stays unusable: the results
// are gone or damaged at the service. A service out of reach, or an answer
// cut or reset on the way, says nothing of them.
bool leavesResultsUnusable(const Error& e)
{
    if (dynamic_cast<const ResultsUnusableError*>(&e)) return true;
    const auto* api = dynamic_cast<const APIError*>(&e);
    if (!api) return false;
    // A missing document can arrive as the NotFound kind or as a Server error that carries 404 or
    // 410, so both forms count as gone. A 500 does not, and leaves the record in place.
    const bool gone = api->kind() == APIError::Kind::NotFound
                      || (api->kind() == APIError::Kind::Server && (api->status() == 404 || api->status() == 410));
    return gone || api->kind() == APIError::Kind::Decoding || api->isUnusableAnswer();
}

// Call this only after the record was cleared, since the flag makes the error tell the user to run
// afresh. The text of the original error is kept as detail, or its user sentence when it has no
// detail.
ResultsUnusableError droppedResults(const QString& jobID, const Error& e)
{
    return ResultsUnusableError(true, QStringLiteral("job %1: ").arg(jobID)
                                          + (e.detail().isEmpty() ? e.userMessage() : e.detail()));
}

} // namespace

// ---- errors and small pieces ------------------------------------------------

CloudPipelineError::CloudPipelineError(QString sentence, QString jobID, QString status, std::optional<QString> message)
    : Error(std::move(sentence), QStringLiteral("job %1 ended %2").arg(jobID, status)),
      m_jobID(std::move(jobID)),
      m_status(std::move(status)),
      m_message(std::move(message))
{}

// The flag chooses between two promises: with the record dropped the next start is a new run, with
// the record kept it fetches the same results. It must therefore match what was done to the
// record.
ResultsUnusableError::ResultsUnusableError(bool recordDropped, const QString& detail)
    : Error(
        recordDropped
            ? QStringLiteral("Kavri couldn\u2019t get usable results for that run. Start it again to run it afresh.")
            : QStringLiteral("Kavri couldn\u2019t get usable results for that run yet. Start it again to fetch them."),
        detail),
      m_recordDropped(recordDropped)
{}

// Only "cancelled" has a sentence of its own. "failed" and any status not known here share the
// other one, and the raw status stays readable in the error's detail.
CloudPipelineError CloudPipelineError::jobStopped(QString jobID, QString status, std::optional<QString> message)
{
    QString sentence = status == QLatin1String("cancelled")
                           ? QStringLiteral("That run was cancelled. Start it again when you\u2019re ready.")
                           : QStringLiteral("That run didn\u2019t finish. Try running it again.");
    return {std::move(sentence), std::move(jobID), std::move(status), std::move(message)};
}

QString CloudPipeline::makeStaging()
{
    // A new UUID for each call gives every run its own folder, so one run's cleanup cannot remove
    // what another has staged.
    return UploadManager::stagingDirectory(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

JobPause CloudPipeline::pause(const JobView& job, const QString& name)
{
    if (job.pause) {
        JobPause p = *job.pause;
        if (!p.jobName || p.jobName->isEmpty()) p.jobName = name;
        return p;
    }
    JobPause p;
    p.schemaVersion = 2;
    p.stage = job.stage.value_or(QStringLiteral("unknown"));
    p.provider = QStringLiteral("kavri");
    p.model = QStringLiteral("server");
    p.failedRequests = 1;
    p.message = QStringLiteral("Kavri stopped partway through. Resume to try again.");
    p.detail = QStringLiteral("the job reported status=paused with no pause object");
    p.pausedAt = QDateTime::currentDateTimeUtc();
    p.jobName = name;
    return p;
}

void CloudPipeline::writePause(const JobPause& pause, const QUuid& projectID) const
{
    try {
        workspace.create(projectID);
        writeAtomically(workspace.artifactPath(QStringLiteral("pause.json"), projectID),
                        JobPause::encoder.encode(pause));
    } catch (const Error&) {
        // The pause travels in the thrown error; the file is a courtesy.
    }
}

// Having no pause file is the usual case, so the result of the removal is ignored.
void CloudPipeline::clearPause(const QUuid& projectID) const
{
    QFile::remove(workspace.artifactPath(QStringLiteral("pause.json"), projectID));
}

CloudPipeline::Reporter CloudPipeline::processReporter(ProcessProgress progress)
{
    return makeReporter<Stage, ProcessPipeline::Progress>(std::move(progress), Stage::c0, &JobPoller::processStage,
                                                          "process");
}

CloudPipeline::Reporter CloudPipeline::ingestReporter(IngestProgressFn progress)
{
    return makeReporter<IngestStage, IngestProgress>(std::move(progress), IngestStage::probe, &JobPoller::ingestStage,
                                                     "ingest");
}

// Compares path and role pairs after sorting both lists, so the order of clips does not matter but
// their number does: one file listed twice does not match the same file listed once. A file whose
// role changed no longer matches either.
bool CloudPipeline::probeMatches(const C0Probe& probe, const std::vector<ProjectFile>& files)
{
    using Key = std::pair<QString, int>;
    std::vector<Key> have, want;
    for (const C0Probe::Clip& c : probe.clips) have.emplace_back(c.path, int(c.role));
    for (const ProjectFile& f : files)
        want.emplace_back(f.url.isLocalFile() ? f.url.toLocalFile() : f.url.path(), int(f.role));
    std::sort(have.begin(), have.end());
    std::sort(want.begin(), want.end());
    return have == want;
}

// A video id "v7" gives "v7.json"; a missing id, or one that is no plain name, gives the job id
// with ".json". finishIngest compares against that second form to learn whether the job id was
// used.
QString CloudPipeline::analysisFileName(const std::optional<QString>& videoID, const QString& jobID)
{
    // The id comes from the service: it names a file only when it is a plain name.
    if (videoID && JobPoller::isArtifactName(*videoID)) return *videoID + QStringLiteral(".json");
    return jobID + QStringLiteral(".json");
}

// ---- process run ------------------------------------------------------------

QCoro::Task<JobView> CloudPipeline::poll(QString jobID, Reporter report, CancellationToken cancel) const
{
    // The copy lives in the coroutine's frame, so polling does not depend on this pipeline object
    // staying alive while it is suspended.
    const JobPoller p = poller;
    auto task = p.poll(
        jobID, pollSeconds,
        [report](const JobView& job) {
            if (report) report(job.stage, JobPoller::overallFraction(job), &job);
        },
        cancel);
    co_return co_await std::move(task);
}

// Answers with the job to follow, or with nothing when the caller should submit a new one. Errors
// other than a job that is not found are thrown, so that an outage does not lead to a second
// submission of a job that still exists.
QCoro::Task<std::optional<JobView>> CloudPipeline::attach(std::optional<CloudJobRecord> record, bool resume,
                                                          CancellationToken cancel) const
{
    if (!record) co_return std::nullopt;
    const APIClient c = client;
    JobView job;
    try {
        auto request = c.job(record->jobID, cancel);
        job = co_await std::move(request);
    } catch (const APIError& e) {
        if (e.kind() == APIError::Kind::NotFound) co_return std::nullopt;
        throw;
    }
    if (isStatus(job.status, "paused")) {
        // Without leave to resume, the paused job is handed back as it is and the service is not
        // asked to continue it.
        if (!resume) co_return job;
        try {
            auto request = c.resumeJob(record->jobID);
            co_await std::move(request);
        } catch (const APIError& e) {
            // What the answer says is not used, so an odd answer is no failure.
            if (e.kind() != APIError::Kind::Decoding) throw;
        }
        // The state read earlier still says paused, so the job is read again after the resume.
        auto again = c.job(record->jobID, cancel);
        co_return co_await std::move(again);
    }
    // A job that finished while the application was closed is taken in as it
    // is: its results are paid for.
    if (isStatus(job.status, "queued") || isStatus(job.status, "running") || isStatus(job.status, "done"))
        co_return job;
    // Failed, cancelled and unknown statuses end here. The caller then clears the record and
    // starts a new run.
    co_return std::nullopt;
}

// Runs the two local stages, each only when its document on disk cannot be reused, and returns the
// project's files as the probe left them.
QCoro::Task<std::vector<ProjectFile>> CloudPipeline::runLocalPerception(Project project, ProcessProgress progress,
                                                                        CancellationToken cancel) const
{
    const ProcessPipeline stages{workspace, MediaValidator{}};
    // Holding progress by reference is fine here: it is a parameter kept in this coroutine's
    // frame, and the lambda does not leave the function.
    const auto report = [&progress](Stage stage, double fraction, const char* message) {
        if (progress) progress({stage, fraction, QString::fromUtf8(message)});
    };

    std::optional<C0Probe> probe;
    // Set only when a readable probe describes other footage. A missing or undecodable probe is
    // made again too, but says nothing against the sync document, which may then still be used.
    bool probeWasStale = false;
    if (const auto bytes = StoredFile::read(workspace.artifactPath(QStringLiteral("c0_probe.json"), project.id))) {
        try {
            C0Probe read = C0Probe::decoder.decode<C0Probe>(*bytes);
            if (read.schemaVersion == 2) {
                // Footage added or removed since the probe makes it stale.
                if (probeMatches(read, project.files))
                    probe = std::move(read);
                else
                    probeWasStale = true;
            }
        } catch (const Error&) {}
    }
    // These are the project's own files when the probe is reused; a new probe run replaces them
    // with the list it returns.
    std::vector<ProjectFile> files = project.files;
    if (!probe) {
        report(Stage::c0, 0.01, "Reading your footage");
        auto c0 = stages.runC0(project.id, project.files, cancel);
        ProcessPipeline::C0Result result = co_await std::move(c0);
        probe = std::move(result.document);
        files = std::move(result.files);
    }

    bool syncUsable = false;
    // A sync document of other footage is as stale as its probe.
    if (!probeWasStale) {
        if (const auto bytes = StoredFile::read(workspace.artifactPath(QStringLiteral("c05_sync.json"), project.id))) {
            try {
                (void)C05Sync::decoder.decode<C05Sync>(*bytes);
                syncUsable = true;
            } catch (const Error&) {}
        }
    }
    // By now the probe has a value, either from disk or from the run above, so it can be
    // dereferenced.
    if (!syncUsable) {
        report(Stage::c05, 0.04, "Syncing your external mic");
        auto c05 = stages.runC05(project.id, *probe, cancel);
        co_await std::move(c05);
    }
    co_return files;
}

QCoro::Task<CloudPipeline::CloudResult>
CloudPipeline::runProcess(Project project, bool resume, ProcessProgress progress, CancellationToken cancel) const
{
    // The copy keeps the stores, client and poller in this coroutine's frame across every wait
    // below, whatever happens to the object it was called on.
    const CloudPipeline self = *this;
    const Reporter reporter = processReporter(progress);

    auto attaching = self.attach(self.jobs.processRecord(project.id), resume, cancel);
    const std::optional<JobView> attached = co_await std::move(attaching);

    // A job that was taken up skips measuring, upload and submission, so nothing is submitted
    // twice.
    if (attached) {
        auto following = self.followProcess(*attached, std::move(project), reporter, cancel);
        co_return co_await std::move(following);
    }

    // Any record still here names a job that cannot be continued. It goes before the long local
    // work, so a failure there does not leave it behind.
    self.jobs.clearProcess(project.id);
    auto local = self.runLocalPerception(project, progress, cancel);
    std::vector<ProjectFile> files = co_await std::move(local);
    if (progress) progress({Stage::c05, 0.06, QStringLiteral("Uploading your footage")});

    const StagingGuard staging{makeStaging()};
    std::function<void(double, const QString&)> toRun;
    if (progress) toRun = [progress](double f, const QString& m) { progress({Stage::c0, f, m}); };
    const UploadManager::Progress upload = uploadReporter(toRun);
    if (upload) upload(0, QStringLiteral("Measuring footage"));

    auto measuring = self.uploads.exporter().exportProject(project, staging.path, cancel);
    MeasurementsExporter::Result measured = co_await std::move(measuring);
    auto sending = self.uploads.send(std::move(measured), std::nullopt, std::nullopt, upload, cancel);
    const UploadManager::Uploaded uploaded = co_await std::move(sending);

    JobSubmission submission;
    submission.jobType = QStringLiteral("process");
    submission.projectID = json::formatUuid(project.id);
    if (project.profileID) submission.profileID = json::formatUuid(*project.profileID);
    submission.uploadID = uploaded.uploadID;
    submission.measurementsName = uploaded.measurementsName;
    submission.clips = uploaded.clips;
    // A policy equal to the default is left out, so the submission carries one only when the
    // project differs from it.
    if (project.cutPolicy && !(*project.cutPolicy == CutPolicy{})) submission.cutPolicy = project.cutPolicy;
    auto submitting = self.client.submitJob(std::move(submission), cancel);
    const JobAccepted accepted = co_await std::move(submitting);

    BalanceEvents::changed();
    // The guard would keep the staged files until this coroutine ends, which is after all the
    // polling, so they are removed as soon as the job is accepted. The guard still covers every
    // exit before this line.
    UploadManager::cleanup(staging.path);
    // Saved once there is a job id and before the first poll, so closing the application while the
    // job runs leaves a way back to it.
    self.jobs.save(newRecord(accepted.jobID, QStringLiteral("process")), project.id);

    auto polling = self.poll(accepted.jobID, reporter, cancel);
    const JobView final = co_await std::move(polling);
    auto finishing = self.finishProcess(final, project, std::move(files), false, cancel);
    co_return co_await std::move(finishing);
}

// Takes a job found by attach to its end. The files stay empty in the result, because no local
// stage ran in this call.
QCoro::Task<CloudPipeline::CloudResult> CloudPipeline::followProcess(JobView attached, Project project, Reporter report,
                                                                     CancellationToken cancel) const
{
    const CloudPipeline self = *this;
    report(attached.stage, JobPoller::overallFraction(attached), &attached);
    JobView final = attached;
    // Read before polling on purpose. A job that finishes while it is being followed counts as
    // finished in this run and keeps its record if the download fails; only one that was done
    // already can lose it.
    const bool wasDone = isStatus(final.status, "done");
    if (wasDone) {
        // This job is not polled, so the notice that goes with the end of a polled job has to be
        // given here.
        BalanceEvents::changed();
    } else {
        auto polling = self.poll(final.jobID, report, cancel);
        final = co_await std::move(polling);
    }
    auto finishing = self.finishProcess(final, std::move(project), std::nullopt, wasDone, cancel);
    co_return co_await std::move(finishing);
}

// Ends a process run in one of three ways: a paused job stores its pause and throws it, one that
// is neither paused nor done throws a stop error, and a done job has its documents stored. The
// first two leave the record in place, so the next start looks at that job again through attach.
QCoro::Task<CloudPipeline::CloudResult> CloudPipeline::finishProcess(JobView job, Project project,
                                                                     std::optional<std::vector<ProjectFile>> files,
                                                                     bool wasDone, CancellationToken cancel) const
{
    const CloudPipeline self = *this;
    if (isStatus(job.status, "paused")) {
        // The documents the paused job already has are taken as a bonus.
        try {
            auto download = self.poller.downloadArtifacts(job, self.workspace, project.id, cancel);
            co_await std::move(download);
        } catch (const Cancelled&) {
            // Passed on ahead of the general handler, so that a cancel is not taken for a failed
            // bonus download and reported as a pause.
            throw;
        } catch (const Error&) {}
        const JobPause p = pause(job, project.name);
        self.writePause(p, project.id);
        throw JobPausedError(p);
    }
    if (!isStatus(job.status, "done")) throw CloudPipelineError::jobStopped(job.jobID, job.status);

    // Nothing is stored unless it is whole and the review can open it. A job
    // that finished in this run keeps its record, so the next Start takes up
    // the paid-for results again; one that was done already when taken up
    // has had that second try.
    self.clearPause(project.id);
    QStringList names;
    try {
        // Checked before anything is fetched. The error thrown here lands in the handler below, so
        // a job that was done already loses its record over a missing transcript too.
        if (!deliversReview(self.poller.artifactURLs(job)))
            throw ResultsUnusableError(false, QStringLiteral("no transcript this client may download"));
        auto download = self.poller.downloadArtifacts(job, self.workspace, project.id, cancel, checkNeededDocument);
        names = co_await std::move(download);
    } catch (const Error& e) {
        // A local write failure, a cancel or a service out of reach keep it.
        if (!wasDone || !leavesResultsUnusable(e)) throw;
        // Both conditions hold here: the job was done when it was taken up, and its results are
        // unusable at the service. Keeping the record would bring every later start back to the
        // same failure.
        self.jobs.clearProcess(project.id);
        throw droppedResults(job.jobID, e);
    }
    // Stamped only after the whole download succeeded. The record is cleared last, so an error
    // thrown before that leaves the results within reach of the next start.
    ProcessPipeline{self.workspace, MediaValidator{}}.stampArtifactsJob(job.jobID, project.id);
    self.jobs.clearProcess(project.id);
    co_return CloudResult{job.jobID, job.costUsd.value_or(0), names, job.usage, job, std::move(files), {}};
}

// ---- ingest run ---------------------------------------------------------------

QCoro::Task<CloudPipeline::CloudResult>
CloudPipeline::runIngest(QString videoPath, QUuid profileID, std::optional<QUuid> videoID,
                         std::optional<QDateTime> publishedAt, std::optional<QString> sourceURL,
                         IngestProgressFn progress, CancellationToken cancel) const
{
    const CloudPipeline self = *this;
    const QString name = QFileInfo(videoPath).fileName();

    // The video id is tried first and the file name second, so a video without an id is found
    // again only under the same name.
    if (const auto record = self.jobs.ingestRecord(videoID, name, profileID)) {
        auto reattaching = self.reattachIngest(*record, true, progress, cancel);
        std::optional<CloudResult> result = co_await std::move(reattaching);
        // No result means the earlier job is of no use any more, and the run goes on with a new
        // upload.
        if (result) co_return std::move(*result);
    }

    if (progress) progress({IngestStage::probe, 0.01, QStringLiteral("Uploading your footage")});
    JobAccepted accepted;
    {
        // The block ends the staging folder's life before polling starts, and accepted is declared
        // outside it because it is needed afterwards.
        const StagingGuard staging{makeStaging()};
        std::function<void(double, const QString&)> toRun;
        if (progress) toRun = [progress](double f, const QString& m) { progress({IngestStage::audio, f, m}); };
        const UploadManager::Progress upload = uploadReporter(toRun);
        if (upload) upload(0, QStringLiteral("Measuring ") + name);

        auto measuring = self.uploads.exporter().exportIngest(videoPath, publishedAt, staging.path, cancel);
        MeasurementsExporter::Result measured = co_await std::move(measuring);
        std::optional<QDateTime> firstPublished;
        // Read before measured is moved into the upload below. With no clips the date stays unset.
        if (!measured.document.clips.empty()) firstPublished = measured.document.clips.front().publishedAt;
        auto sending = self.uploads.send(std::move(measured), firstPublished, sourceURL, upload, cancel);
        const UploadManager::Uploaded uploaded = co_await std::move(sending);

        JobSubmission submission;
        submission.jobType = QStringLiteral("ingest");
        submission.profileID = json::formatUuid(profileID);
        submission.uploadID = uploaded.uploadID;
        submission.measurementsName = uploaded.measurementsName;
        submission.clips = uploaded.clips;
        auto submitting = self.client.submitJob(std::move(submission), cancel);
        accepted = co_await std::move(submitting);
        BalanceEvents::changed();
    }

    CloudJobRecord record = newRecord(accepted.jobID, QStringLiteral("ingest"));
    // The subject and the video id are what a later run searches by, so both are stored although
    // polling needs only the job id.
    record.subject = name;
    record.profileID = profileID;
    record.videoID = videoID;
    // An id that cannot serve as a file name is skipped without a word; such a job is still polled
    // here but cannot be found again after a restart.
    self.jobs.saveIngest(record, profileID);

    auto polling = self.poll(accepted.jobID, ingestReporter(progress), cancel);
    const JobView final = co_await std::move(polling);
    auto finishing = self.finishIngest(final, profileID, name, false, cancel);
    co_return co_await std::move(finishing);
}

// Takes up a recorded ingest job and returns its result, or nothing when the job is of no use and
// its record was dealt with. A service that cannot be reached throws instead and leaves the record
// alone.
QCoro::Task<std::optional<CloudPipeline::CloudResult>> CloudPipeline::reattachIngest(CloudJobRecord record, bool resume,
                                                                                     IngestProgressFn progress,
                                                                                     CancellationToken cancel) const
{
    const CloudPipeline self = *this;
    if (record.jobType != QLatin1String("ingest") || !record.profileID) {
        // Records are filed by profile, so without a profile there is no folder to clear this one
        // from.
        if (record.profileID) self.jobs.clearIngest(record.jobID, *record.profileID);
        co_return std::nullopt;
    }
    const QUuid profileID = *record.profileID;
    const QString name = record.subject.value_or(record.jobID);
    const Reporter reporter = ingestReporter(progress);
    const APIClient c = self.client;

    JobView job;
    try {
        auto request = c.job(record.jobID, cancel);
        job = co_await std::move(request);
    } catch (const APIError& e) {
        if (e.kind() != APIError::Kind::NotFound) throw;
        say(QStringLiteral("job %1 (%2) is gone from the server \u2014 dropping its resume record")
                .arg(record.jobID, name));
        self.jobs.clearIngest(record.jobID, profileID);
        co_return std::nullopt;
    }
    if (isStatus(job.status, "paused") && resume) {
        try {
            auto request = c.resumeJob(record.jobID);
            co_await std::move(request);
        } catch (const APIError& e) {
            if (e.kind() != APIError::Kind::Decoding) throw;
        }
        // Reads the state anew, since the one above dates from before the resume.
        auto again = c.job(record.jobID, cancel);
        job = co_await std::move(again);
    }
    // Fixed before any polling, so a job that finishes while being polled below still counts as
    // finished in this run.
    const bool wasDone = isStatus(job.status, "done");
    // A job that is paused at this point was either not to be resumed or is paused again. It
    // counts as ended and goes on to finishIngest, which throws the pause.
    const bool ended = wasDone || isStatus(job.status, "failed") || isStatus(job.status, "cancelled")
                       || isStatus(job.status, "paused");
    if (!ended) {
        // Shows the job's present progress at once instead of waiting for the first poll.
        reporter(job.stage, JobPoller::overallFraction(job), &job);
        auto polling = self.poll(record.jobID, reporter, cancel);
        job = co_await std::move(polling);
    }
    if (isStatus(job.status, "failed") || isStatus(job.status, "cancelled")) {
        say(QStringLiteral("job %1 (%2) ended %3 while the app was closed").arg(record.jobID, name, job.status));
        // The record goes before nothing is returned, so the new run that runIngest then starts
        // does not leave the dead job to be found again.
        self.jobs.clearIngest(record.jobID, profileID);
        co_return std::nullopt;
    }
    auto finishing = self.finishIngest(job, profileID, name, wasDone, cancel);
    co_return co_await std::move(finishing);
}

// Stores the analysis of a done ingest job and clears its record. A paused job throws and keeps
// the record for a later resume; any other unfinished end clears it, since there is nothing to
// come back to.
QCoro::Task<CloudPipeline::CloudResult> CloudPipeline::finishIngest(JobView job, QUuid profileID, QString name,
                                                                    bool wasDone, CancellationToken cancel) const
{
    const CloudPipeline self = *this;
    if (isStatus(job.status, "paused")) throw JobPausedError(pause(job, name));
    if (!isStatus(job.status, "done")) {
        self.jobs.clearIngest(job.jobID, profileID);
        throw CloudPipelineError::jobStopped(job.jobID, job.status);
    }

    const QString folder = self.profiles.analysisDirectory(profileID);
    try {
        ProjectWorkspace::makeFolder(folder);
    } catch (const Error& e) {
        // Its sentence speaks of a project folder.
        throw JobPoller::WriteError::outsideProject(e.detail());
    }
    CloudResult result{job.jobID, job.costUsd.value_or(0), {}, job.usage, job, std::nullopt, {}};
    // Records the problem as a warning in the result instead of throwing, so the caller still gets
    // the job's cost and usage. It holds result by reference, so warnings added during the
    // download show in what is returned.
    const auto unreadable = [&] {
        say(QStringLiteral("analysis for %1 does not match this build's schema").arg(name));
        result.warnings
            << QStringLiteral("Kavri couldn\u2019t read the results for %1. Try analysing it again.").arg(name);
    };

    const std::map<QString, QUrl> urls = self.poller.artifactURLs(job);
    const auto it = urls.find(QStringLiteral("analysis"));
    if (it == urls.end()) {
        // A finished ingest always carries its analysis; without one the
        // results are as lost as an unreadable one.
        unreadable();
        self.jobs.clearIngest(job.jobID, profileID);
        co_return result;
    }

    // Stored only whole and as JSON, as the process run's documents are. A
    // job that was done already when taken up has had its second try.
    const auto nameOf = [&](const QByteArray& bytes) {
        // The video id inside the document decides its file name. An analysis that does not decode
        // leaves the id empty, adds the warning, and is named after the job.
        std::optional<QString> videoID;
        try {
            videoID = Analysis::decoder.decode<Analysis>(bytes).videoID;
        } catch (const Error&) {
            unreadable();
        }
        const QString fileName = analysisFileName(videoID, job.jobID);
        // The job id matters only when the name falls back to it. With no usable video id, a job
        // "a/b" would give "a/b.json", a path into another folder, and is refused; with video id
        // "v7" the same job is stored as "v7.json".
        if (!CloudJobStore::isFileSafe(job.jobID) && fileName == job.jobID + QStringLiteral(".json"))
            throw FileWriteError(QStringLiteral("the job id %1 names no file").arg(job.jobID));
        return fileName;
    };
    QString fileName;
    try {
        auto download = self.poller.downloadDocument(it->second, folder, nameOf, cancel);
        fileName = co_await std::move(download);
    } catch (const Error& e) {
        // Rethrowing leaves the record, so a cancel, a local write failure or a first failed try
        // can be repeated by the next run.
        if (!wasDone || !leavesResultsUnusable(e)) throw;
        self.jobs.clearIngest(job.jobID, profileID);
        throw droppedResults(job.jobID, e);
    }
    // Reached only when the download has returned a file name, so an error on the way here cannot
    // cost the record by this line.
    self.jobs.clearIngest(job.jobID, profileID);
    result.artifacts << fileName;
    co_return result;
}

} // namespace kavri::cloud
