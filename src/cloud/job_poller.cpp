#include "cloud/job_poller.h"

#include "cloud/backend_config.h"
#include "model/atomic_write.h"
#include "model/json_coding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <system_error>
#include <vector>

namespace kavri::cloud {
namespace {

using Stage = ProcessPipeline::Stage;

struct StepRow {
    const char* step;
    std::optional<double> processFraction;
    std::optional<Stage> processStage;
    std::optional<double> ingestFraction;
    std::optional<IngestStage> ingestStage;
    const char* processMessage;
    const char* ingestMessage;
};

// The service's step names; a step not listed here has no fraction and no stage.
const StepRow steps[] = {
    {"queued", 0.0, Stage::c0, 0.0, IngestStage::probe, "Queued", "Queued"},
    {"transcribe", 0.1, Stage::c1, 0.1, IngestStage::asr, "Transcribing", "Transcribing"},
    {"plan", 0.3, std::nullopt, std::nullopt, std::nullopt, "Working on your cut", "Analysing your video"},
    {"order", 0.3, Stage::order, std::nullopt, std::nullopt, "Working out the running order",
     "Working out the running order"},
    {"outline", 0.35, Stage::outline, std::nullopt, std::nullopt, "Working out what the video is about",
     "Working out what the video is about"},
    {"labels", 0.4, Stage::labels, 0.4, IngestStage::fillers, "Reading what you said", "Labelling fillers"},
    {"structure", std::nullopt, std::nullopt, 0.6, IngestStage::structure, "Reading the structure",
     "Reading the structure"},
    {"takes", 0.65, Stage::c2, std::nullopt, std::nullopt, "Finding retakes", "Finding retakes"},
    {"cuts", 0.75, Stage::c3, std::nullopt, std::nullopt, "Cleaning up silences and fillers",
     "Cleaning up silences and fillers"},
    {"analysis", std::nullopt, std::nullopt, 0.8, IngestStage::metrics, "Measuring pauses and pacing",
     "Measuring pauses and pacing"},
    {"suggestions", 0.85, Stage::c4, std::nullopt, std::nullopt, "Comparing against your style",
     "Comparing against your style"},
    {"profile_build", std::nullopt, std::nullopt, 0.9, IngestStage::write, "Rebuilding your style profile",
     "Rebuilding your style profile"},
    {"scorecard", 0.95, Stage::c5, std::nullopt, std::nullopt, "Checking the cut against your style",
     "Checking the cut against your style"},
};

const StepRow* rowOf(const std::optional<QString>& stage)
{
    if (!stage) return nullptr;
    for (const StepRow& r : steps)
        if (*stage == QLatin1String(r.step)) return &r;
    return nullptr;
}

bool isIngest(const std::optional<QString>& jobType) { return jobType && *jobType == QLatin1String("ingest"); }

// Between two tries of a download that failed on the way.
constexpr std::chrono::seconds kDownloadRetryWait{3};
// Failed tries in a row that end a download or the status requests. A try is
// one request of ours, whatever Qt sends again by itself inside it.
constexpr int kTransportTries = 10;

// The downloads of one call: each into its own temporary file beside its
// document; the first failure is kept and stops the others.
struct Batch {
    std::vector<std::pair<QString, std::shared_ptr<AtomicFile>>> finished; // in the order they finished
    std::exception_ptr failure;
    CancellationSource cancel;
};

// One document into `file`. A failure of the connection, or a document that
// is not JSON (cut where Qt could not tell, or unusable as the service sent
// it), is tried again up to nine times in a row, all within the transport's
// whole wait. Returns the whole document.
QCoro::Task<QByteArray> fetchWhole(QString name, QUrl url, QFile* file, Sleeper wait, CancellationToken cancel)
{
    const auto until = std::chrono::steady_clock::now() + transportLimits().wholeWait;
    for (int failures = 0;;) {
        if (!file->resize(0) || !file->seek(0)) throw JobPoller::WriteError(file->errorString());
        std::optional<APIError> failed;
        bool whole = false;
        try {
            auto task = APIClient::download(url, file, cancel, until);
            whole = co_await std::move(task);
        } catch (const APIError& e) {
            if (e.kind() != APIError::Kind::Transport) throw;
            failed = e;
        }
        if (!failed) {
            if (!file->flush() || !file->seek(0)) throw JobPoller::WriteError(file->errorString());
            QByteArray bytes = file->readAll();
            try {
                (void)json::parse(bytes);
                co_return bytes;
            } catch (const json::DecodeError& e) {
                // Only an answer come to its length is the service's word on
                // the document; any other may have been cut on the way.
                const QString what = whole ? QStringLiteral(" is not JSON (") : QStringLiteral(" arrived incomplete (");
                const QString text = QStringLiteral("download: ") + name + what + e.reason() + QLatin1Char(')');
                failed = whole ? APIError::unusableAnswer(text) : APIError::transport(text);
            }
        }
        ++failures;
        if (failures >= kTransportTries || std::chrono::steady_clock::now() >= until) throw *failed;
        auto pause = wait(kDownloadRetryWait, cancel);
        co_await std::move(pause);
        cancel.throwIfCancelled();
    }
}

// One download of a batch; never throws.
QCoro::Task<void> fetchInto(std::shared_ptr<Batch> batch, QString name, QUrl url, std::shared_ptr<AtomicFile> document,
                            Sleeper wait, JobPoller::DocumentCheck check)
{
    try {
        QFile* file = &document->device();
        auto fetching = fetchWhole(name, url, file, wait, batch->cancel.token());
        const QByteArray bytes = co_await std::move(fetching);
        if (check) check(name, bytes);
        batch->finished.emplace_back(std::move(name), std::move(document));
    } catch (const FileWriteError& e) {
        if (!batch->failure) batch->failure = std::make_exception_ptr(JobPoller::WriteError(e.detail()));
        batch->cancel.cancel();
    } catch (...) {
        if (!batch->failure) batch->failure = std::current_exception();
        batch->cancel.cancel();
    }
}

} // namespace

const QSet<QString>& JobPoller::reservedNames()
{
    // Every document the application writes in a project folder itself.
    static const QSet<QString> names{
        QStringLiteral("pause"),        QStringLiteral("events"),        QStringLiteral("suggestion_decisions"),
        QStringLiteral("review_edits"), QStringLiteral("artifacts_job"), QStringLiteral("cloud_job"),
        QStringLiteral("c0_probe"),     QStringLiteral("c05_sync"),      QStringLiteral("waveform"),
    };
    return names;
}

bool JobPoller::isArtifactName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64 || reservedNames().contains(name)) return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_'
               || u == u'-';
    });
}

std::optional<double> JobPoller::stageFraction(const std::optional<QString>& stage,
                                               const std::optional<QString>& jobType)
{
    const StepRow* row = rowOf(stage);
    if (!row) return std::nullopt;
    return isIngest(jobType) ? row->ingestFraction : row->processFraction;
}

std::optional<ProcessPipeline::Stage> JobPoller::processStage(const std::optional<QString>& stage)
{
    const StepRow* row = rowOf(stage);
    return row ? row->processStage : std::nullopt;
}

std::optional<IngestStage> JobPoller::ingestStage(const std::optional<QString>& stage)
{
    const StepRow* row = rowOf(stage);
    return row ? row->ingestStage : std::nullopt;
}

QString JobPoller::message(const std::optional<QString>& stage, const std::optional<QString>& jobType)
{
    if (!stage) return QStringLiteral("Queued");
    const bool ingest = isIngest(jobType);
    if (const StepRow* row = rowOf(stage)) return QString::fromUtf8(ingest ? row->ingestMessage : row->processMessage);
    return ingest ? QStringLiteral("Analysing your video") : QStringLiteral("Working on your cut");
}

double JobPoller::overallFraction(const JobView& job)
{
    if (job.status == QLatin1String("done")) return 1;
    if (job.progress > 0) return job.progress > 1 ? 1 : 0.15 + 0.85 * job.progress;
    const auto stage = stageFraction(job.stage, job.jobType);
    if (!stage || !(*stage > 0)) return 0.15;
    return 0.15 + 0.85 * std::min(*stage, 1.0);
}

QCoro::Task<JobView> JobPoller::poll(QString jobID, double every, JobProgress progress, CancellationToken cancel) const
{
    cancel.throwIfCancelled();
    // A request at most every half second, whatever the caller asks.
    const auto interval = std::chrono::milliseconds(qint64(std::llround((every >= 0.5 ? every : 0.5) * 1000)));
    const APIClient c = client;
    const Sleeper wait = sleep;
    const auto balance = balanceChanged;
    const auto wholeWait = transportLimits().wholeWait;
    int transportFailures = 0;
    // One status request with its retries ends by then.
    std::optional<std::chrono::steady_clock::time_point> until;
    for (;;) {
        if (!until) until = std::chrono::steady_clock::now() + wholeWait;
        std::optional<JobView> job;
        try {
            auto request = c.job(jobID, cancel, until);
            job = co_await std::move(request);
        } catch (const APIError& e) {
            if (e.kind() != APIError::Kind::Transport) throw;
            ++transportFailures;
            if (transportFailures >= kTransportTries || std::chrono::steady_clock::now() >= *until) throw;
        }
        if (job) {
            if (progress) progress(*job);
            const QString& status = job->status;
            if (status == QLatin1String("done") || status == QLatin1String("failed")
                || status == QLatin1String("cancelled")) {
                if (balance) balance();
                co_return *job;
            }
            if (status == QLatin1String("paused")) co_return *job;
            transportFailures = 0;
            until.reset();
        }
        auto pause = wait(interval, cancel);
        co_await std::move(pause);
        cancel.throwIfCancelled();
    }
}

std::map<QString, QUrl> JobPoller::artifactURLs(const JobView& job) const
{
    std::map<QString, QUrl> out;
    if (!job.artifacts) return out;
    for (const auto& [name, artifact] : *job.artifacts) {
        const QUrl url(artifact.url, QUrl::StrictMode);
        if (BackendConfig::isAllowedPresignedUrl(url, client.baseURL())) out.emplace(name, url);
    }
    return out;
}

QCoro::Task<QStringList> JobPoller::downloadArtifacts(JobView job, ProjectWorkspace workspace, QUuid projectID,
                                                      CancellationToken cancel, DocumentCheck check) const
{
    std::map<QString, QUrl> wanted;
    for (auto& [name, url] : artifactURLs(job))
        if (isArtifactName(name)) wanted.emplace(name, url);
    if (wanted.empty()) co_return QStringList();
    workspace.create(projectID);

    // Each document arrives in a temporary file of its own, so a failed
    // download leaves the older documents as they were.
    std::vector<std::shared_ptr<AtomicFile>> files;
    try {
        for (const auto& [name, url] : wanted)
            files.push_back(
                std::make_shared<AtomicFile>(workspace.artifactPath(name + QStringLiteral(".json"), projectID)));
    } catch (const FileWriteError& e) {
        throw WriteError(e.detail());
    }

    auto batch = std::make_shared<Batch>();
    const CancellationCallback forward(cancel, [batch] { batch->cancel.cancel(); });
    const Sleeper wait = sleep;
    std::vector<QCoro::Task<void>> children;
    children.reserve(wanted.size());
    std::size_t i = 0;
    for (const auto& [name, url] : wanted) {
        children.push_back(fetchInto(batch, name, url, files[i], wait, check));
        ++i;
    }
    for (auto& child : children) co_await std::move(child);
    files.clear();
    if (batch->failure) std::rethrow_exception(batch->failure);
    cancel.throwIfCancelled();

    // A folder in a document's place cannot be replaced: refuse before
    // anything moves.
    for (const auto& [name, document] : batch->finished) {
        if (QFileInfo(document->path()).isDir())
            throw WriteError(QFileInfo(document->path()).fileName() + QStringLiteral(" is a folder"));
    }
    // One after another: a move that fails keeps those moved before it.
    try {
        for (const auto& [name, document] : batch->finished) document->commit();
    } catch (const FileWriteError& e) {
        throw WriteError(e.detail());
    }

    QStringList written;
    for (const auto& [name, document] : batch->finished) written << name + QStringLiteral(".json");
    written.sort();
    co_return written;
}

QCoro::Task<QString> JobPoller::downloadDocument(QUrl url, QString folder, DocumentName nameOf,
                                                 CancellationToken cancel) const
{
    // The folder is no project's: a failed write names no place.
    // Written under a name of the writer's own until the document, whole,
    // gives its name; removed on every way out but the last.
    std::shared_ptr<AtomicFile> document;
    try {
        document = std::make_shared<AtomicFile>(QDir(folder).filePath(QStringLiteral("download.json")));
    } catch (const FileWriteError& e) {
        throw WriteError::outsideProject(e.detail());
    }
    QByteArray bytes;
    try {
        auto fetching = fetchWhole(url.fileName(), url, &document->device(), sleep, cancel);
        bytes = co_await std::move(fetching);
    } catch (const WriteError& e) {
        throw WriteError::outsideProject(e.detail());
    }
    const QString name = nameOf(bytes);
    const QString target = QDir(folder).filePath(name);
    if (QFileInfo(target).isDir()) throw WriteError::outsideProject(name + QStringLiteral(" is a folder"));
    try {
        document->commit(target);
    } catch (const FileWriteError& e) {
        throw WriteError::outsideProject(e.detail());
    }
    co_return name;
}

} // namespace kavri::cloud
