/*
 * Keeps small video frames in memory and decides which extraction runs next. want() and image()
 * fill two waiting lists, pump() moves requests from them into flight up to the concurrency limit,
 * and settle() stores the frame or counts the failure, signals the result and pumps again. The
 * cache, the lists and the counters are shared by all these steps without a lock, so they must
 * stay on one thread; with the default extractor the decoding alone happens elsewhere.
 */
#include "ui/timeline/thumbnail_store.h"

#include "media/background_work.h"
#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"
#include "model/logging.h"
#include "ui/timeline/frame_grabber.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <cmath>
#include <memory>

namespace kavri {

namespace {

// A free coroutine with its arguments by value, so it can outlive the store. `settle` captures the
// store as a raw pointer and may be called only after the QPointer check. The store's token fires
// in its destructor, so a cancelled run has no bookkeeping left to do.
QCoro::Task<void> runExtraction(QPointer<ThumbnailStore> store, ThumbnailStore::Extractor extractor,
                                ThumbnailRequest request, CancellationToken cancel,
                                std::function<void(const ThumbnailRequest&, std::optional<QImage>)> settle)
{
    std::optional<QImage> image;
    try {
        auto task = extractor(request.path, request.seconds(), cancel);
        image = co_await std::move(task);
    } catch (const Cancelled&) {
        co_return;
    } catch (const std::exception& e) {
        // The image stays empty, so settle() counts the error as a failure of this file.
        qCInfo(lcThumbnail, "no frame: %s", e.what());
    }
    if (!store) co_return;
    settle(request, std::move(image));
}

} // namespace

std::optional<ThumbnailRequest> ThumbnailRequest::of(const std::optional<QUrl>& url, double seconds)
{
    // Only local files: an address of another scheme never reaches ffmpeg.
    if (!url || !url->isLocalFile() || url->toLocalFile().isEmpty()) return std::nullopt;
    return ThumbnailRequest{url->toLocalFile(), bucketOf(seconds)};
}

qint64 ThumbnailRequest::bucketOf(double seconds)
{
    // 1.2 s / 0.75 = 1.6 rounds to bucket 2, whose frame is taken at 1.5 s.
    const double b = std::round(seconds / kBucketS);
    if (!std::isfinite(b)) return 0;
    // Converting a double outside the range of qint64 is undefined, hence the clamp before the
    // cast.
    return qint64(std::clamp(b, -1e15, 1e15));
}

ThumbnailStore& ThumbnailStore::shared()
{
    static auto* store = new ThumbnailStore({}, defaultConcurrency()); // lives for the process
    return *store;
}

// 6 threads give 3 and 16 give 4; a single core still gets 2.
int ThumbnailStore::defaultConcurrency() { return std::clamp(QThread::idealThreadCount() / 2, 2, 4); }

ThumbnailStore::ThumbnailStore(Extractor extractor, int concurrent, QObject* parent)
    : QObject(parent),
      m_extractor(extractor ? std::move(extractor) : Extractor(&ThumbnailStore::extractInProcess)),
      m_concurrent(std::max(1, concurrent))
{}

// Asks running extractions to stop; one that ends later finds its QPointer null and drops the
// frame.
ThumbnailStore::~ThumbnailStore() { m_cancel.cancel(); }

std::optional<QImage> ThumbnailStore::cached(const ThumbnailRequest& request) const
{
    const auto it = m_cache.constFind(request);
    if (it == m_cache.cend()) return std::nullopt;
    return *it;
}

bool ThumbnailStore::hasGivenUp(const QString& path) const { return m_failures.value(path) >= kFailureLimit; }

bool ThumbnailStore::shouldStart(const ThumbnailRequest& r) const
{
    // Asked both when a request is listed and when it is taken from a list, since it may have been
    // cached, started or given up in between.
    return !m_cache.contains(r) && !m_inFlight.contains(r) && !hasGivenUp(r.path);
}

void ThumbnailStore::want(const QList<ThumbnailRequest>& requests)
{
    m_wanted.clear();
    for (const auto& r : requests)
        if (shouldStart(r)) m_wanted.append(r);
    pump();
}

void ThumbnailStore::pump()
{
    const auto takeNext = [this](QList<ThumbnailRequest>& list) -> std::optional<ThumbnailRequest> {
        while (!list.isEmpty()) {
            // Taking a request out also sheds duplicates: the second copy finds the first in
            // flight or cached.
            const ThumbnailRequest r = list.takeFirst();
            if (shouldStart(r)) return r;
        }
        return std::nullopt;
    };
    // start() may settle at once and enter pump() again, so the free places and both lists are
    // read anew on each turn. Awaited requests go before those on screen.
    while (int(m_inFlight.size()) < m_concurrent) {
        auto next = takeNext(m_awaited);
        if (!next) next = takeNext(m_wanted);
        if (!next) return;
        start(*next);
    }
}

void ThumbnailStore::start(const ThumbnailRequest& r)
{
    // Must come before the extractor runs: one that answers at once removes the entry again in
    // settle().
    m_inFlight.insert(r);
    ++m_started;
    auto settleFn = [this](const ThumbnailRequest& req, std::optional<QImage> image) { settle(req, std::move(image)); };
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    runExtraction(QPointer<ThumbnailStore>(this), m_extractor, r, m_cancel.token(), std::move(settleFn));
}

void ThumbnailStore::settle(const ThumbnailRequest& r, std::optional<QImage> image)
{
    // An extractor that answers at once settles inside the pump of the
    // settle before: idle() comes from the outermost one only.
    ++m_settling;
    const auto leave = qScopeGuard([this] { --m_settling; });
    m_inFlight.remove(r);
    const bool has = image && !image->isNull();
    if (has) {
        // Checked before the insert, so the cache can reach 301 frames; the next one then empties
        // it first.
        if (m_cache.size() > kMaxEntries) m_cache.clear();
        // A 512 x 288 frame is stored at about 199 x 112.
        QImage stored = image->height() > kStoredHeight ? image->scaledToHeight(kStoredHeight, Qt::SmoothTransformation)
                                                        : std::move(*image);
        m_cache.insert(r, std::move(stored));
        m_failures[r.path] = 0;
    } else {
        ++m_failures[r.path];
    }
    Q_EMIT finished(r, has);
    pump();
    if (m_settling == 1 && isIdle()) Q_EMIT idle();
}

QCoro::Task<std::optional<QImage>> ThumbnailStore::image(ThumbnailRequest request)
{
    if (auto hit = cached(request)) co_return hit;
    if (hasGivenUp(request.path)) co_return std::nullopt;
    // A request already in flight is not queued again; this caller waits for the same extraction.
    if (!m_inFlight.contains(request)) {
        m_awaited.append(request);
        pump();
        // An extractor that answers at once has settled already.
        if (!m_inFlight.contains(request) && !m_awaited.contains(request)) co_return cached(request);
    }
    QPointer<ThumbnailStore> self(this);
    while (self) {
        auto waiting = qCoro(this, &ThumbnailStore::finished);
        // finished() reports every request, so the loop goes on until its own comes by. The store
        // may be gone after the wait, hence the check of `self` before any member is used.
        const auto [done, has] = co_await std::move(waiting);
        if (!self) break;
        if (done == request) co_return has ? cached(request) : std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QImage>> ThumbnailStore::extractInProcess(QString path, double seconds,
                                                                    CancellationToken cancel)
{
    auto decoding = BackgroundWork::run(BackgroundWork::Pool::cpu, cancel, [path, seconds, cancel] {
        // Runs on a pool thread, so it works on copies and touches nothing of the store.
        return FrameGrabber::grab(path, seconds, kExtractBound, cancel);
    });
    auto image = co_await std::move(decoding);
    co_return image;
}

QStringList ThumbnailStore::ffmpegArguments(const QString& path, double seconds)
{
    // Seeking before the input lets ffmpeg jump near the time instead of decoding everything up to
    // it. The scale repeats kExtractBound, so the two must change together.
    return {QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-ss"),
            QString::number(std::max(seconds, 0.0), 'f', 3),
            QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file,pipe"),
            QStringLiteral("-i"),
            FFmpegRunner::toolPath(path),
            QStringLiteral("-an"),
            QStringLiteral("-frames:v"),
            QStringLiteral("1"),
            QStringLiteral("-vf"),
            QStringLiteral("scale=w=512:h=288:force_original_aspect_ratio=decrease"),
            QStringLiteral("-f"),
            QStringLiteral("image2pipe"),
            QStringLiteral("-c:v"),
            QStringLiteral("ppm"),
            QStringLiteral("pipe:1")};
}

QCoro::Task<std::optional<QImage>> ThumbnailStore::extractWithFFmpeg(QString path, double seconds,
                                                                     CancellationToken cancel)
{
    const auto tool = FFmpegRunner::ffmpegPath();
    if (!tool) co_return std::nullopt;
    auto waiting = BackgroundWork::tools().acquire(cancel);
    // The slot is a local of the coroutine and so stays held until the run has ended.
    auto slot = co_await std::move(waiting);
    auto bytes = std::make_shared<QByteArray>();
    ProcessRunner::Handlers handlers;
    handlers.output = [bytes](QByteArrayView piece) { bytes->append(piece); };
    handlers.error = [](QByteArrayView) {};
    ProcessRunner::Options options;
    options.cancellation = cancel;
    options.qualityOfService = QualityOfService::utility;
    auto run = ProcessRunner::stream(*tool, ffmpegArguments(path, seconds), handlers, options);
    const qint32 status = co_await std::move(run);
    // ffmpeg can exit with 0 and write nothing, as for a time past the end of the video, so both
    // are checked.
    if (status != 0 || bytes->isEmpty()) co_return std::nullopt;
    QImage image;
    if (!image.loadFromData(*bytes, "PPM")) co_return std::nullopt;
    co_return image;
}

} // namespace kavri
