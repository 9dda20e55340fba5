#pragma once

#include "cloud/api_client.h"
#include "cloud/balance_events.h"
#include "cloud/sleeper.h"
#include "model/cancellation.h"
#include "model/error.h"
#include "model/ingest_progress.h"
#include "review/process_pipeline.h"
#include "review/project_workspace.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace kavri::cloud {

// Follows a cloud job until it ends and downloads its result documents into
// the project folder. Beside it stand the pure mappings of the service's
// step names onto progress, local stages and the sentence shown.
struct JobPoller {
    // The result documents could not be saved. A style video's analysis
    // lies in no project folder: its sentence names no place.
    class WriteError : public kavri::Error {
    public:
        // In a project folder.
        explicit WriteError(const QString& detail)
            : kavri::Error(QStringLiteral("The results of the cloud job could not be saved in the project folder."),
                           detail)
        {}
        static WriteError outsideProject(const QString& detail)
        {
            return WriteError(QStringLiteral("Something went wrong. Try again."), detail);
        }

    private:
        WriteError(const QString& sentence, const QString& detail) : kavri::Error(sentence, detail) {}
    };

    APIClient client;
    Sleeper sleep = sleepFor;
    // Called when a job ends done, failed or cancelled: its minutes changed.
    std::function<void()> balanceChanged = &BalanceEvents::changed;

    using JobProgress = std::function<void(const JobView&)>;

    // Asks at once, then every `every` seconds (at least 0.5) until the job is
    // done, failed, cancelled or paused; `progress` sees every job received.
    // Up to nine transport failures in a row (a refused connection
    // included) are retried; the tenth and any other failure end the poll, as
    // does a status request still failing at the transport's whole wait.
    QCoro::Task<JobView> poll(QString jobID, double every, JobProgress progress, CancellationToken cancel = {}) const;

    // Downloads every acceptable artifact at once, then writes them as
    // "<name>.json" into the project folder: each arrives in a temporary
    // file, and only when all are complete are they moved into place, one
    // after another. A failed download or `check` moves none; a move that
    // fails ends the call and keeps the documents moved before it. A download
    // whose connection fails, or whose document is not whole JSON, is tried
    // again after a wait, up to nine times in a row within the transport's
    // whole wait; a document is taken up to the size the review reads.
    // `check` sees each whole document before anything is moved. Returns the
    // file names written, sorted.
    using DocumentCheck = std::function<void(const QString& name, const QByteArray& bytes)>;
    QCoro::Task<QStringList> downloadArtifacts(JobView job, ProjectWorkspace workspace, QUuid projectID,
                                               CancellationToken cancel = {}, DocumentCheck check = {}) const;

    // Downloads one document as each artifact above is downloaded (retried,
    // capped, taken only as whole JSON) and stores it in `folder` under the
    // name `nameOf` gives for its bytes, replacing an older file of that name,
    // or stores nothing. What `nameOf` throws ends the call. A failed write
    // throws WriteError::outsideProject. Returns the name.
    using DocumentName = std::function<QString(const QByteArray& bytes)>;
    QCoro::Task<QString> downloadDocument(QUrl url, QString folder, DocumentName nameOf,
                                          CancellationToken cancel = {}) const;

    // Artifact name -> URL, for the entries whose URL this client may fetch.
    std::map<QString, QUrl> artifactURLs(const JobView& job) const;

    // Names the application itself writes in a project folder; never
    // replaced by a download.
    static const QSet<QString>& reservedNames();
    // Not empty, at most 64 ASCII letters, digits, "_" or "-", not reserved.
    static bool isArtifactName(const QString& name);

    static std::optional<double> stageFraction(const std::optional<QString>& stage,
                                               const std::optional<QString>& jobType);
    static std::optional<ProcessPipeline::Stage> processStage(const std::optional<QString>& stage);
    static std::optional<IngestStage> ingestStage(const std::optional<QString>& stage);
    static QString message(const std::optional<QString>& stage, const std::optional<QString>& jobType);
    // The whole run's progress: local work before the submission fills the
    // first 0.15, the job the rest.
    static double overallFraction(const JobView& job);
};

} // namespace kavri::cloud
