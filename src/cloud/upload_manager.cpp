#include "cloud/upload_manager.h"

#include "cloud/backend_config.h"
#include "cloud/transport.h"
#include "media/private_temp_folder.h"
#include "media/process_runner.h"
#include "model/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimeZone>

#include <memory>

namespace kavri::cloud {

namespace {

struct Entry {
    QString name;
    QString path;
    QString contentType;
    qint64 bytes = 0;
    QUrl put;
};

// Shared by the uploads of one send(); lives on the coordinating thread.
struct Window {
    std::unique_ptr<ConcurrencyLimit> limit = std::make_unique<ConcurrencyLimit>(UploadManager::maxUploadsInFlight);
    CancellationSource stop;
    std::exception_ptr firstError;
    qint64 total = 0;
    qint64 sent = 0;
    int completed = 0;
    int count = 0;
    UploadManager::Progress progress;
};

QCoro::Task<void> uploadOne(std::shared_ptr<Window> w, Entry e)
{
    try {
        auto slotTask = w->limit->acquire(w->stop.token());
        const ConcurrencyLimit::Slot slot = co_await std::move(slotTask);
        auto put = UploadManager::putFile(e.put, e.path, e.contentType, w->stop.token());
        co_await std::move(put);
        w->sent += e.bytes;
        ++w->completed;
        if (w->progress) {
            const double fraction = w->total < 1 ? 1.0 : double(w->sent) / double(w->total);
            w->progress(fraction, QStringLiteral("Uploading %1 of %2").arg(w->completed).arg(w->count));
        }
    } catch (...) {
        // The first failure ends the call; the rest are stopped by it.
        if (!w->firstError && !w->stop.isCancelled()) w->firstError = std::current_exception();
        w->stop.cancel();
    }
}

} // namespace

UploadManager::UploadError::UploadError(Kind kind, QString sentence, QString name, qint64 count)
    : Error(std::move(sentence)), m_kind(kind), m_name(std::move(name)), m_count(count)
{}

UploadManager::UploadError UploadManager::UploadError::tooManyClips(qint64 count)
{
    return {Kind::tooManyClips,
            QStringLiteral("%1 clips is over the %2-clip limit for one job.").arg(count).arg(maxClips),
            {},
            count};
}

UploadManager::UploadError UploadManager::UploadError::tooManyFiles(qint64 count)
{
    return {Kind::tooManyFiles,
            QStringLiteral("%1 files is over the %2-file limit for one upload.").arg(count).arg(maxFiles),
            {},
            count};
}

UploadManager::UploadError UploadManager::UploadError::fileTooLarge(QString name, qint64 bytes)
{
    const QString sentence =
        QStringLiteral("%1 is %2 MB, over the %3 MB limit.").arg(name).arg(bytes / 1048576).arg(maxFileBytes / 1048576);
    return {Kind::fileTooLarge, sentence, std::move(name), bytes};
}

UploadManager::UploadError UploadManager::UploadError::missingSlot(QString name)
{
    return {Kind::missingSlot, QStringLiteral("Upload failed. Check your connection and try again."), std::move(name),
            0};
}

UploadManager::UploadError UploadManager::UploadError::noTranscribableClips(Measurements::JobType jobType)
{
    return {Kind::noTranscribableClips,
            jobType == Measurements::JobType::ingest
                ? QStringLiteral("Nothing to transcribe — this video has no sound.")
                : QStringLiteral("Nothing to transcribe — this project has no A-roll with audio."),
            {},
            0};
}

QString UploadManager::stagingDirectory(const QString& id)
{
    return QDir(PrivateTempFolder::folder(QStringLiteral("kavri-upload"))).filePath(id);
}

void UploadManager::cleanup(const QString& path)
{
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QString UploadManager::day(const QDateTime& moment)
{
    return moment.toTimeZone(QTimeZone::utc()).date().toString(QStringLiteral("yyyy-MM-dd"));
}

std::vector<JobSubmission::Clip> UploadManager::manifest(const std::vector<Measurements::Clip>& clips,
                                                         std::optional<QDateTime> publishedAt,
                                                         std::optional<QString> sourceURL)
{
    std::vector<JobSubmission::Clip> out;
    for (const Measurements::Clip& m : clips) {
        if (!m.audioName) continue;
        if (m.clip.role != ProjectFileRole::aRoll) continue;
        if (!m.clip.media || !(m.clip.media->durationS > 0)) {
            writeStandardErrorLine(QStringLiteral("upload: ") + m.clip.filename
                                   + QStringLiteral(" has no measured duration — not submitted"));
            continue;
        }
        JobSubmission::Clip c;
        c.clipID = m.clip.clipID;
        c.filename = m.clip.filename;
        c.durationS = m.clip.media->durationS;
        c.audioName = *m.audioName;
        c.role = QStringLiteral("a_roll");
        if (const auto date = m.publishedAt ? m.publishedAt : publishedAt) c.publishedAt = day(*date);
        c.sourceUrl = sourceURL;
        out.push_back(std::move(c));
    }
    return out;
}

QCoro::Task<void> UploadManager::putFile(QUrl url, QString path, QString contentType, CancellationToken cancel)
{
    const QString fileName = QFileInfo(path).fileName();
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        throw APIError::transport(QStringLiteral("upload ") + fileName
                                  + QStringLiteral(": the file could not be read"));
    HttpRequest r;
    r.request = QNetworkRequest(url);
    r.request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    r.method = "PUT";
    r.stream = std::move(file);
    auto task = exchange(std::move(r), cancel, QStringLiteral("upload ") + fileName);
    const HttpAnswer answer = co_await std::move(task);
    if (answer.status < 200 || answer.status > 299)
        throw APIError::server(answer.status, QStringLiteral("s3_put"), APIError::bodyText(answer.body));
}

QCoro::Task<UploadManager::Uploaded> UploadManager::send(MeasurementsExporter::Result inputs,
                                                         std::optional<QDateTime> publishedAt,
                                                         std::optional<QString> sourceURL, Progress progress,
                                                         CancellationToken cancel) const
{
    const APIClient api = m_api;
    std::vector<JobSubmission::Clip> clips = manifest(inputs.document.clips, publishedAt, sourceURL);
    if (clips.empty()) throw UploadError::noTranscribableClips(inputs.document.jobType);
    if (qint64(clips.size()) > maxClips) throw UploadError::tooManyClips(qint64(clips.size()));

    QSet<QString> audioNames;
    for (const auto& c : clips) audioNames.insert(c.audioName);
    std::vector<Entry> entries;
    const QString measurementsName = QFileInfo(inputs.measurementsURL).fileName();
    entries.push_back(
        {measurementsName, inputs.measurementsURL, QStringLiteral("application/json"), inputs.measurementsBytes, {}});
    for (const MeasurementsExporter::AudioFile& a : inputs.audio)
        if (audioNames.contains(a.name)) entries.push_back({a.name, a.url, QStringLiteral("audio/mp4"), a.bytes, {}});

    if (qint64(entries.size()) > maxFiles) throw UploadError::tooManyFiles(qint64(entries.size()));
    for (const Entry& e : entries)
        if (e.bytes > maxFileBytes) throw UploadError::fileTooLarge(e.name, e.bytes);

    std::vector<UploadRequestFile> files;
    qint64 total = 0;
    for (const Entry& e : entries) {
        const QFileInfo info(e.path);
        const qint64 size = info.exists() ? info.size() : e.bytes;
        files.push_back({e.name, e.contentType, size});
        total += size;
    }

    if (progress) progress(0.0, QStringLiteral("Preparing upload"));
    cancel.throwIfCancelled();
    auto presign = api.presignUploads(std::move(files));
    const UploadBatch batch = co_await std::move(presign);
    cancel.throwIfCancelled();

    for (Entry& e : entries) {
        const auto slot = batch.slot(e.name);
        if (!slot) throw UploadError::missingSlot(e.name);
        const QUrl put(slot->putUrl, QUrl::StrictMode);
        if (!BackendConfig::isAllowedPresignedUrl(put, api.baseURL())) throw UploadError::missingSlot(e.name);
        e.put = put;
    }

    auto window = std::make_shared<Window>();
    window->total = total;
    window->count = int(entries.size());
    window->progress = std::move(progress);
    const CancellationCallback forward(cancel, [w = window.get()] { w->stop.cancel(); });
    std::vector<QCoro::Task<void>> running;
    running.reserve(entries.size());
    for (const Entry& e : entries) running.push_back(uploadOne(window, e));
    for (auto& t : running) co_await std::move(t);
    cancel.throwIfCancelled();
    if (window->firstError) std::rethrow_exception(window->firstError);

    co_return Uploaded{batch.uploadID, measurementsName, std::move(clips), window->sent};
}

} // namespace kavri::cloud
