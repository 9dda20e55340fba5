#pragma once

#include "model/cancellation.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace kavri {

// One frame of one media file: its path and its time in steps of 0.75 s,
// so that neighbouring tiles and zoom levels share frames.
struct ThumbnailRequest {
    QString path; // a local file; remote addresses never get this far
    qint64 bucket = 0;

    static constexpr double kBucketS = 0.75;

    // The request of a tile: none without a local media file.
    static std::optional<ThumbnailRequest> of(const std::optional<QUrl>& url, double seconds);
    // Seconds ÷ 0.75 rounded, halves away from zero.
    static qint64 bucketOf(double seconds);
    // Where the frame is taken: the bucket's time, never before 0.
    double seconds() const noexcept { return bucket > 0 ? double(bucket) * kBucketS : 0; }

    bool operator==(const ThumbnailRequest&) const = default;
};

inline size_t qHash(const ThumbnailRequest& r, size_t seed = 0) noexcept { return qHashMulti(seed, r.path, r.bucket); }

// The process-wide memory of filmstrip frames. Frames are decoded in this
// process, one at a time per request and a few at once on the cpu pool, the
// tiles on screen first. A file
// that failed three times in a row is not tried again; more than 300 frames
// empty the memory. Frames are kept at twice the tile height, not at the
// extracted size: 300 full frames would take some 180 MB.
//
// Main thread only.
class ThumbnailStore : public QObject {
    Q_OBJECT

public:
    // Takes one frame; none when there is none (never throws but Cancelled).
    using Extractor =
        std::function<QCoro::Task<std::optional<QImage>>(QString path, double seconds, CancellationToken)>;

    static constexpr int kStoredHeight = 112;
    static constexpr qsizetype kMaxEntries = 300;
    static constexpr int kFailureLimit = 3;

    // The one store of the application, decoding in-process.
    static ThumbnailStore& shared();
    // How many frames the shared store decodes at once: half the cores, 2 to 4.
    static int defaultConcurrency();

    // Without an extractor, frames are decoded in-process.
    explicit ThumbnailStore(Extractor extractor = {}, int concurrent = 2, QObject* parent = nullptr);
    ~ThumbnailStore() override;

    std::optional<QImage> cached(const ThumbnailRequest& request) const;
    bool hasGivenUp(const QString& path) const;

    // The frames the screen shows now, most urgent first. Replaces the
    // previous list: frames no longer on screen are not started (running
    // ones finish and are kept).
    void want(const QList<ThumbnailRequest>& requests);

    // One frame, extracted once however many ask at the same time.
    QCoro::Task<std::optional<QImage>> image(ThumbnailRequest request);

    qsizetype cacheSize() const noexcept { return m_cache.size(); }
    int extractionsStarted() const noexcept { return m_started; }
    int running() const noexcept { return int(m_inFlight.size()); }
    // Nothing runs, so nothing asked for is left to start.
    bool isIdle() const noexcept { return m_inFlight.isEmpty(); }

    // Extracted frames fit into this; the store keeps them smaller still.
    static constexpr QSize kExtractBound{512, 288};

    // The default extractor: FrameGrabber on the cpu pool.
    static QCoro::Task<std::optional<QImage>> extractInProcess(QString path, double seconds, CancellationToken cancel);

    // The same frame from a run of the ffmpeg program (seek before the input,
    // written as a picture to standard output): what in-process decoding is
    // measured against.
    static QStringList ffmpegArguments(const QString& path, double seconds);
    static QCoro::Task<std::optional<QImage>> extractWithFFmpeg(QString path, double seconds, CancellationToken cancel);

Q_SIGNALS:
    // An extraction ended, with a frame or without.
    void finished(const kavri::ThumbnailRequest& request, bool hasImage);
    // The last extraction ended and nothing waits to start (after finished()).
    void idle();

private:
    bool shouldStart(const ThumbnailRequest& r) const;
    void pump();
    void start(const ThumbnailRequest& r);
    void settle(const ThumbnailRequest& r, std::optional<QImage> image);

    Extractor m_extractor;
    int m_concurrent;
    CancellationSource m_cancel;
    QHash<ThumbnailRequest, QImage> m_cache;
    QSet<ThumbnailRequest> m_inFlight;
    QHash<QString, int> m_failures;
    QList<ThumbnailRequest> m_awaited; // asked for through image(): never dropped
    QList<ThumbnailRequest> m_wanted;  // on screen now
    int m_started = 0;
    int m_settling = 0;
};

} // namespace kavri
