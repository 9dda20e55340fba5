#include "review/process_pipeline.h"

#include "media/process_runner.h"
#include "review/process_pipeline_internal.h"

#include <QFileInfo>

#include <exception>

namespace kavri {

namespace {

QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }

// One file's check; its tools wait for slots of the one tool budget.
QCoro::Task<MediaValidator::Outcome> checkFile(MediaValidator validator, ProjectFile file, CancellationToken cancel)
{
    std::optional<QString> clipID;
    if (file.media) clipID = file.media->clipID;
    auto checking = validator.validate(file.url, file.role, clipID, cancel);
    co_return co_await checking;
}

} // namespace

C0Probe ProcessPipeline::probeDocument(const QUuid& projectID, const std::vector<ProjectFile>& files,
                                       const QDateTime& createdAt)
{
    C0Probe doc;
    doc.schemaVersion = C0Probe::currentSchemaVersion;
    doc.projectID = json::formatUuid(projectID);
    doc.createdAt = createdAt;
    qint64 unreadable = 0;
    for (const ProjectFile& f : files) {
        const QString path = localPath(f.url);
        const QString filename = QFileInfo(path).fileName();
        C0Probe::Clip clip;
        clip.clipID = f.media ? f.media->clipID : filename;
        clip.filename = filename;
        clip.path = path;
        clip.role = f.role;
        clip.state = f.state;
        clip.note = f.note;
        clip.media = f.media;
        doc.clips.push_back(std::move(clip));
        if (f.state == ProjectFileState::failed) ++unreadable;
    }

    using Signal = Extraction::Signal;
    using Status = Extraction::Status;
    Signal probe{QStringLiteral("ffprobe"), QStringLiteral("ffmpeg/8.1"), Status::ok, std::nullopt};
    if (unreadable > 0) {
        probe.status = Status::fallback;
        probe.note = QString::number(unreadable) + QStringLiteral(" clip(s) unreadable");
    }
    doc.extraction.signals = {
        {QStringLiteral("probe"), probe},
        {QStringLiteral("clip_id"),
         Signal{QStringLiteral("sha256"), QStringLiteral("sha256/1"), Status::ok, std::nullopt}},
        {QStringLiteral("validation"),
         Signal{QStringLiteral("media-validator"), QStringLiteral("media-validator/4"), Status::ok, std::nullopt}},
    };
    return doc;
}

QCoro::Task<ProcessPipeline::C0Result> ProcessPipeline::runC0(QUuid projectID, std::vector<ProjectFile> files,
                                                              CancellationToken cancel) const
{
    // Fixed before the first wait: the active account (and with it the
    // workspace root) may change while the checks run, and the document
    // belongs to the folder this run was started for.
    const QString target = workspace.artifactPath(QStringLiteral("c0_probe.json"), projectID);
    const MediaValidator check = validator;

    // Every check starts at once; the tool budget lets one tool per core
    // run, and the results are collected by position, whatever order they
    // finish in.
    std::vector<QCoro::Task<MediaValidator::Outcome>> running;
    running.reserve(files.size());
    for (const ProjectFile& f : files) running.push_back(checkFile(check, f, cancel));

    std::vector<std::optional<MediaValidator::Outcome>> outcomes(files.size());
    std::exception_ptr failure;
    for (std::size_t i = 0; i < running.size(); ++i) {
        // Every check is waited for, even after one failed, so none outlives
        // the frame it borrows.
        try {
            outcomes[i] = co_await running[i];
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);

    for (std::size_t i = 0; i < files.size(); ++i) {
        ProjectFile& f = files[i];
        const MediaValidator::Outcome& o = *outcomes[i];
        f.state = o.state;
        f.note = o.note;
        if (o.media) f.media = o.media;
    }

    C0Result result{probeDocument(projectID, files, pipeline_detail::nowToTheSecond()), std::move(files)};
    // A cancelled run leaves the folder as it was.
    cancel.throwIfCancelled();
    write(result.document, target, C0Probe::encoder);
    co_return result;
}

} // namespace kavri
