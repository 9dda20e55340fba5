#pragma once

#include "model/cancellation.h"
#include "model/json_coding.h"
#include "review/review_media.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace kavri {

// The loudness envelopes of the open review's audio sources: one per camera
// clip and one for the synced external recording, 50 normalised values per
// second. Measured once per project with ffmpeg and kept in the project's
// "waveform.json", so reopening a project does not decode its media again.
//
// Lives on the main thread. All envelopes are published together, once a
// load has them all.
class WaveformStore : public QObject {
    Q_OBJECT

public:
    // 32-bit floats from 0 to 1, one per 20 ms of the source's audio.
    using Envelope = std::vector<float>;
    // Track key (a clip id, or "external") to its envelope; empty when the
    // measurement failed.
    using Tracks = std::map<QString, Envelope>;

    static constexpr int kValuesPerSecond = 50;
    static inline const QString kExternalKey = QStringLiteral("external");

    struct TrackSource {
        QString key;
        QUrl url;

        bool operator==(const TrackSource&) const = default;
    };

    // The stored form of "waveform.json": each track is the base64 text of
    // its floats as little-endian binary32 values.
    struct CacheFile {
        qint64 version = 1;
        double rateHz = 50;
        std::map<QString, QString> tracks;

        bool operator==(const CacheFile&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("version", &CacheFile::version), required("rateHz", &CacheFile::rateHz),
                              required("tracks", &CacheFile::tracks)};
        }
    };

    explicit WaveformStore(QObject* parent = nullptr);

    const Tracks& tracks() const noexcept { return m_tracks; }

    // Clears the tracks and, when the media has clips, fills them in the
    // background from the cache at `cachePath` or by measuring (which writes
    // the cache). A newer load makes an older one drop its result; the older
    // measurement still runs to its end and writes its own cache. The token
    // stops the measurement itself (nothing is published or cached then).
    void load(ReviewMedia media, QString cachePath, CancellationToken cancellation = {});

    // True while the latest load has not published yet.
    bool isLoading() const noexcept;

    // Loads of every store whose work has not ended yet, including those of
    // stores already torn down (their measurement runs on and writes its
    // cache). Main thread only.
    static int runningLoads() noexcept;

    // The tracks to measure: every clip in order, then the external recording.
    static QList<TrackSource> keys(const ReviewMedia& media);

    // The cached tracks, or nothing when the file is missing or unusable or
    // lacks a track of `media`. Blocking: reads the file.
    static std::optional<Tracks> cached(const ReviewMedia& media, const QString& cachePath);

    // Measures every track one after another and writes the cache (write
    // errors are ignored). A track whose measurement failed is returned empty
    // but left out of the cache, so the next load measures again instead of
    // keeping the failure for good. Throws Cancelled when the token fires.
    static QCoro::Task<Tracks> measure(ReviewMedia media, QString cachePath, CancellationToken cancellation = {});

    // The envelope of one media file's audio; empty when it cannot be
    // measured (no ffmpeg, no temporary folder, decoding failed). Throws
    // Cancelled when the token fires.
    static QCoro::Task<Envelope> envelope(QUrl mediaURL, CancellationToken cancellation = {});

    // 200 values a second to 50: the largest of each group of 4, normalised.
    static Envelope downsample(const std::vector<float>& raw);

    // Divides by the value under which 98 % of the values lie, capped at 1.
    // Unchanged when empty or when that value is not above 0.
    static Envelope normalize(Envelope values);

    // A track's stored text and back; nothing for text that is not strict
    // base64 of a whole number of floats.
    static QString encodeTrack(const Envelope& values);
    static std::optional<Envelope> decodeTrack(const QString& text);

Q_SIGNALS:
    void tracksChanged();
    // The latest load published its tracks (also when they did not change).
    void loadFinished();

private:
    struct LoadHandle {
        CancellationSource superseded; // fired by a newer load: drop the result
        bool finished = false;
    };

    static QCoro::Task<void> runLoad(QPointer<WaveformStore> store, std::shared_ptr<LoadHandle> handle,
                                     ReviewMedia media, QString cachePath, CancellationToken cancellation);
    static QCoro::Task<std::optional<Envelope>> measureTrack(QUrl mediaURL, CancellationToken cancellation);
    void setTracks(Tracks tracks);

    Tracks m_tracks;
    std::shared_ptr<LoadHandle> m_load;
};

} // namespace kavri
