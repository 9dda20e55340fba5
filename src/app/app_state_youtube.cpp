/*
 * Fetches YouTube videos into the account's download folder and hands them on as style videos.
 * addYouTubeVideo checks the link at once and either returns a message or adds a row and starts a
 * task. That task, runYouTubeDownload, reads the metadata, waits for its turn on the target file,
 * downloads or reuses it, then swaps the row for a pending video and calls startIngest. The row in
 * m_youtubeDownloads and the handle in m_downloadTasks share one id, and dropping either doesn't
 * stop the work: only a cancel does.
 */
#include "app/app_state.h"

#include "app/download_folder_error.h"
#include "app/user_facing_error.h"
#include "media/process_runner.h"
#include "media/yt_dlp.h"
#include "model/filename_date.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <memory>

namespace kavri::app {

namespace {

// One download at a time into one file. The same video fetched for two
// profiles lands in the same file: the second waits for the first and then
// uses its file, so a failed or cancelled one never removes what the other
// wrote or already uses.
std::shared_ptr<ConcurrencyLimit> downloadGate(const QString& target)
{
    static QHash<QString, std::weak_ptr<ConcurrencyLimit>> gates; // main thread only
    // The map holds weak pointers, so a gate lives only as long as some run holds it. An unknown
    // target yields an empty pointer, which locks to null just like an expired one.
    std::shared_ptr<ConcurrencyLimit> gate = gates.value(target).lock();
    if (!gate) {
        // Dead entries are swept whenever a new gate is made, so the map doesn't grow with every
        // file ever fetched.
        for (auto it = gates.begin(); it != gates.end();) it = it.value().expired() ? gates.erase(it) : std::next(it);
        gate = std::make_shared<ConcurrencyLimit>(1);
        gates.insert(target, gate);
    }
    return gate;
}

} // namespace

QString AppState::youtubeDirectory() const
{
    // Each account has its own download folder, beside its state file.
    return QDir(QFileInfo(m_store.filePath()).path()).filePath(QStringLiteral("Downloads/youtube"));
}

void AppState::setYouTubeDownloads(std::vector<YouTubeDownload> downloads)
{
    m_youtubeDownloads = std::move(downloads);
    Q_EMIT youtubeDownloadsChanged();
}

// Changes a copy and puts it back through setYouTubeDownloads, so listeners are told. An unknown
// id emits nothing.
void AppState::updateDownload(const QUuid& id, const std::function<void(YouTubeDownload&)>& change)
{
    std::vector<YouTubeDownload> list = m_youtubeDownloads;
    const auto it = std::find_if(list.begin(), list.end(), [&](const YouTubeDownload& d) { return d.id == id; });
    // The row may have been dismissed while the download waited.
    if (it == list.end()) return;
    change(*it);
    setYouTubeDownloads(std::move(list));
}

std::vector<YouTubeDownload> AppState::selectedProfileDownloads() const
{
    std::vector<YouTubeDownload> out;
    const std::optional<QUuid>& selected = selectedProfileID();
    // Without a selection there are no downloads to show.
    if (!selected) return out;
    for (const YouTubeDownload& download : m_youtubeDownloads)
        if (download.profileID == *selected) out.push_back(download);
    return out;
}

// Returns the reason for a refusal, or nothing once the download has been started. Later failures
// appear on the row, not here.
std::optional<QString> AppState::addYouTubeVideo(const QString& link, std::optional<QUuid> profileID)
{
    QUuid target;
    if (profileID)
        target = *profileID;
    else if (const auto& selected = selectedProfileID())
        target = *selected;
    else
        target = m_profileStore.pinned().ensureDefault().id;

    const std::optional<QString> videoID = YtDlp::videoID(link);
    if (!videoID)
        return QStringLiteral("That doesn't look like a YouTube video link. Paste a youtube.com/watch?v=\u2026, "
                              "youtu.be/\u2026 or Shorts URL.");
    // The same video for a second profile passes this check; the two runs then meet at the gate
    // for their common file.
    if (auto duplicate = duplicateMessage(*videoID, target)) return duplicate;
    const auto tool = YtDlp::resolve();
    if (!tool)
        return QStringLiteral(
            "YouTube import isn\u2019t available in this copy of Kavri. Reinstall Kavri, or add the video as a file.");

    YouTubeDownload download;
    download.id = QUuid::createUuid();
    download.profileID = target;
    download.youtubeID = *videoID;
    std::vector<YouTubeDownload> list = m_youtubeDownloads;
    // The row goes in before the task starts, because updateDownload ignores an id that isn't
    // listed.
    list.push_back(download);
    setYouTubeDownloads(std::move(list));

    QPointer<AppState> self(this);
    const QString path = tool->path;
    // The folder of the account the download started in, whatever is active
    // when it ends.
    const QString folder = youtubeDirectory();
    const quint64 generation = m_generation;
    auto work = [self, download, path, folder, generation](CancellationToken cancel) -> QCoro::Task<void> {
        if (!self) co_return;
        auto running = self->runYouTubeDownload(download, path, folder, generation, cancel);
        co_await std::move(running);
    };
    m_downloadTasks.insert(download.id, AppTask::start(this, std::move(work)));
    return std::nullopt;
}

QCoro::Task<void> AppState::runYouTubeDownload(YouTubeDownload download, QString tool, QString folder,
                                               quint64 generation, CancellationToken cancel)
{
    QPointer<AppState> self(this);
    const QUuid id = download.id;
    // Has to be asked after an await before members are used: AppState may be gone or serve
    // another account by then.
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    std::optional<QString> target;
    std::shared_ptr<ConcurrencyLimit> gate;
    ConcurrencyLimit::Slot turn; // released before the gate goes
    bool downloading = false;
    std::exception_ptr failure;
    try {
        auto reading = YtDlp::metadata(download.youtubeID, tool, cancel);
        const YtDlp::Metadata metadata = co_await std::move(reading);
        if (!current()) co_return;
        updateDownload(id, [&](YouTubeDownload& d) { d.title = metadata.title; });

        if (!QDir().mkpath(folder)) throw DownloadFolderError(folder);
        target = QDir(folder).filePath(YtDlp::filename(metadata));
        gate = downloadGate(*target);
        // The turn is held until the coroutine ends, including the cleanup after a failure, so the
        // next run never sees a file that is about to be removed.
        auto waiting = gate->acquire(cancel);
        turn = co_await std::move(waiting);
        // Looked up only once the turn is held, since the run before may just have finished this
        // very file.
        if (QFileInfo::exists(*target)) {
            // The same video fetched before into this account is used again.
            cancel.throwIfCancelled();
        } else {
            // Set before the first byte is written. A run that fails in the metadata step or while
            // waiting leaves it false, and so removes nothing.
            downloading = true;
            std::function<void(double)> progress = [self, id, generation](double fraction) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, id, generation, fraction] {
                        if (self && self->m_generation == generation)
                            self->updateDownload(id, [&](YouTubeDownload& d) { d.progress = fraction; });
                    },
                    Qt::QueuedConnection);
            };
            auto fetching = YtDlp::download(download.youtubeID, *target, tool, progress, cancel);
            co_await std::move(fetching);
            // A download that returns normally after a cancel still counts as cancelled, and its
            // file is removed below.
            cancel.throwIfCancelled();
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // Only what this run was writing is removed; a finished file from
        // before stays.
        if (downloading && target) YtDlp::removeArtifacts(*target);
        if (!current()) co_return;
        m_downloadTasks.remove(id);
        // A cancel shows either in the token or as a Cancelled exception; the rethrow serves only
        // to find out the type.
        bool cancelled = cancel.isCancelled();
        try {
            std::rethrow_exception(failure);
        } catch (const Cancelled&) {
            cancelled = true;
        } catch (...) {}
        // No message is shown for a cancel; cancelYouTubeDownload has already taken the row away.
        if (cancelled) co_return;
        UserFacingError::log(QStringLiteral("youtube download"), failure);
        // The row stays in the list with its message until it is dismissed.
        updateDownload(id, [&](YouTubeDownload& d) {
            d.progress.reset();
            d.failure = UserFacingError::message(failure);
        });
        co_return;
    }

    if (!current()) co_return;
    m_downloadTasks.remove(id);
    std::vector<YouTubeDownload> list = m_youtubeDownloads;
    std::erase_if(list, [&](const YouTubeDownload& d) { return d.id == id; });
    setYouTubeDownloads(std::move(list));

    StyleVideo video;
    video.id = QUuid::createUuid();
    // Without a failure the target has been set, so it can be read here.
    video.filename = QFileInfo(*target).fileName();
    video.url = QUrl::fromLocalFile(*target);
    video.profileID = download.profileID;
    video.publishedAt = FilenameDate::publishedAt(video.filename);
    video.youtubeID = download.youtubeID;
    video.sourceURL = QUrl(YtDlp::watchAddress(download.youtubeID));
    std::vector<StyleVideo> videos = m_pendingVideos;
    videos.push_back(video);
    // As with added files, the video must be pending before startIngest can mark it as analyzing.
    setPendingVideos(std::move(videos));
    startIngest(video);
}

// Removes the row at once, without waiting for the run to stop; the run cleans up its own partial
// file. A failed download has no handle left, so for it this only dismisses the row.
void AppState::cancelYouTubeDownload(const QUuid& id)
{
    if (const auto task = m_downloadTasks.take(id); task.isValid()) task.cancel();
    std::vector<YouTubeDownload> list = m_youtubeDownloads;
    std::erase_if(list, [&](const YouTubeDownload& d) { return d.id == id; });
    setYouTubeDownloads(std::move(list));
}

} // namespace kavri::app
