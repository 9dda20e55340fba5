/*
 * Produces peak envelopes for a review's clips and external audio and publishes them as tracks.
 * load() clears the tracks and starts runLoad(), which tries the cache file first; on a miss,
 * measure() extracts the sources to WAV, reduces and normalises them and writes the cache. Each
 * load has its own handle, and starting another marks the earlier one superseded: it may finish
 * its work but not publish. Cache access and envelope computation run on BackgroundWork pools.
 */
#include "review/waveform_store.h"

#include "model/atomic_write.h"
#include "model/stored_file.h"

#include "media/audio_sync.h"
#include "media/background_work.h"
#include "media/ffmpeg_runner.h"

#include <QFile>
#include <QScopeGuard>
#include <QtEndian>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace kavri {

namespace {

// Turns any failure into no value, so that one unreadable WAV costs only its own track and not the
// whole load.
std::optional<WaveformStore::Envelope> envelopeOfWav(const QString& wavPath)
{
    try {
        return WaveformStore::downsample(AudioSync::rawEnvelope(wavPath));
    } catch (...) {
        return std::nullopt;
    }
}

void writeCache(const WaveformStore::CacheFile& file, const QString& path)
{
    try {
        writeAtomically(path, json::compactPropertyEncoder.encode(file));
    } catch (const Error&) {
        // An unwritable cache only means measuring again next time.
    }
}

} // namespace

WaveformStore::WaveformStore(QObject* parent) : QObject(parent) {}

bool WaveformStore::isLoading() const noexcept
{
    // After a load() without clips, m_load still points to the superseded handle; checking the
    // flag makes that count as not loading.
    return m_load && !m_load->superseded.isCancelled() && !m_load->finished;
}

namespace {
// Counts loads of all stores whose coroutine has not ended, superseded ones included, so it can be
// above zero while isLoading() is false.
int g_runningLoads = 0; // main thread only
} // namespace

int WaveformStore::runningLoads() noexcept { return g_runningLoads; }

void WaveformStore::setTracks(Tracks tracks)
{
    if (tracks == m_tracks) return;
    m_tracks = std::move(tracks);
    Q_EMIT tracksChanged();
}

void WaveformStore::load(ReviewMedia media, QString cachePath, CancellationToken cancellation)
{
    // Only the right to publish is withdrawn. The old load's own cancellation token is untouched,
    // so it can still complete its cache file.
    if (m_load) m_load->superseded.cancel();
    setTracks({});
    // Without clips nothing is measured, even when there is external audio.
    if (media.clips.isEmpty()) return;

    auto handle = std::make_shared<LoadHandle>();
    m_load = handle;
    // Runs on by itself; the handle tells it whether it may still publish.
    auto task =
        runLoad(QPointer<WaveformStore>(this), handle, std::move(media), std::move(cachePath), std::move(cancellation));
    Q_UNUSED(task);
}

QCoro::Task<void> WaveformStore::runLoad(QPointer<WaveformStore> store, std::shared_ptr<LoadHandle> handle,
                                         ReviewMedia media, QString cachePath, CancellationToken cancellation)
{
    // A QCoro task starts at once, so this runs inside load(); the guard counts down on each way
    // out, exceptions included.
    ++g_runningLoads;
    const auto ended = qScopeGuard([] { --g_runningLoads; });
    // Publishing always happens after load() has returned, even when the
    // cache is read before the first wait.
    auto turn = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await turn;
    std::optional<Tracks> tracks;
    try {
        // The job copies its inputs and calls a static function, so the store may be deleted while
        // it runs.
        auto lookup = BackgroundWork::run(BackgroundWork::Pool::files, cancellation,
                                          [media, cachePath] { return cached(media, cachePath); });
        tracks = co_await std::move(lookup);
        if (!tracks) {
            auto measuring = measure(media, cachePath, cancellation);
            tracks = co_await std::move(measuring);
        }
    } catch (const Cancelled&) {
        handle->finished = true;
        co_return; // stopped by its owner: nothing to publish
    }
    // Set before publishing, so that slots on tracksChanged already see isLoading() as false.
    handle->finished = true;
    // The QPointer is null once the store is deleted. The check comes after the last wait, as both
    // conditions can change during one.
    if (handle->superseded.isCancelled() || !store) co_return;
    store->setTracks(std::move(*tracks));
    Q_EMIT store->loadFinished();
}

// This list decides both what measure() works through and what a cache must contain to be used.
QList<WaveformStore::TrackSource> WaveformStore::keys(const ReviewMedia& media)
{
    QList<TrackSource> out;
    for (const auto& clip : media.clips) out.append({clip.clipID, clip.url});
    if (media.externalURL) out.append({kExternalKey, *media.externalURL});
    return out;
}

QString WaveformStore::encodeTrack(const Envelope& values)
{
    // Each float becomes four little-endian bytes, so the text is the same on every byte order.
    // For example, 1.0f has the bits 0x3F800000, is stored as 00 00 80 3F and reads "AACAPw==".
    QByteArray bytes(qsizetype(values.size() * 4), Qt::Uninitialized);
    for (std::size_t i = 0; i < values.size(); ++i) {
        quint32 bits;
        std::memcpy(&bits, &values[i], 4);
        qToLittleEndian(bits, bytes.data() + i * 4);
    }
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<WaveformStore::Envelope> WaveformStore::decodeTrack(const QString& text)
{
    // Strict: padded, nothing outside the alphabet (Qt would also take
    // unpadded text).
    if (text.size() % 4 != 0) return std::nullopt;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
                        || u == '/' || u == '=';
        if (!ok) return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray& bytes = *decoded;
    // Valid Base64 need not hold whole floats: "AAAA" decodes to three bytes and is refused here.
    if (bytes.size() % 4 != 0) return std::nullopt;
    Envelope out(std::size_t(bytes.size() / 4));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + i * 4);
        std::memcpy(&out[i], &bits, 4);
    }
    return out;
}

std::optional<WaveformStore::Tracks> WaveformStore::cached(const ReviewMedia& media, const QString& cachePath)
{
    const auto bytes = StoredFile::read(cachePath);
    if (!bytes) return std::nullopt;
    CacheFile file;
    try {
        file = json::propertyDecoder.decode<CacheFile>(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Another version or rate counts as no cache, so the tracks are measured anew.
    if (file.version != 1 || file.rateHz != 50.0) return std::nullopt;
    Tracks tracks;
    for (const auto& [key, text] : file.tracks) {
        auto values = decodeTrack(text);
        // One undecodable track rejects the whole file, even if its key is no longer among the
        // sources.
        if (!values) return std::nullopt;
        tracks.emplace(key, std::move(*values));
    }
    // Each current source needs an entry, while extra keys do no harm and are returned too. A
    // track that failed earlier was left out of the file, so it causes a miss here and all sources
    // are measured again.
    for (const auto& source : keys(media))
        if (!tracks.contains(source.key)) return std::nullopt;
    return tracks;
}

QCoro::Task<std::optional<WaveformStore::Envelope>> WaveformStore::measureTrack(QUrl mediaURL,
                                                                                CancellationToken cancellation)
{
    // The copy lives in a private folder of its own (mode 0700), removed
    // with its contents however the measurement ends.
    const FFmpegRunner::ScratchFolder scratch;
    if (!scratch.isValid()) co_return std::nullopt;
    std::optional<Envelope> result;
    try {
        // Finds ffmpeg and writes "track.wav": 16 kHz mono 16-bit PCM of the
        // whole audio, from local input only.
        auto extraction = FFmpegRunner::extractWAV(mediaURL.toLocalFile(), QStringLiteral("track"), scratch.path(),
                                                   std::nullopt, std::nullopt, cancellation);
        const QString written = co_await std::move(extraction);
        auto computing =
            BackgroundWork::run(BackgroundWork::Pool::cpu, cancellation, [written] { return envelopeOfWav(written); });
        result = co_await std::move(computing);
    } catch (const Cancelled&) {
        // Cancellation has to reach runLoad(), which then ends without publishing. Any other
        // failure below becomes a missing result for this track alone.
        throw;
    } catch (...) {
        result.reset();
    }
    co_return result;
}

QCoro::Task<WaveformStore::Envelope> WaveformStore::envelope(QUrl mediaURL, CancellationToken cancellation)
{
    auto measuring = measureTrack(std::move(mediaURL), std::move(cancellation));
    auto result = co_await measuring;
    // A failed measurement comes back as an empty envelope; cancellation still throws.
    co_return result.value_or(Envelope{});
}

QCoro::Task<WaveformStore::Tracks> WaveformStore::measure(ReviewMedia media, QString cachePath,
                                                          CancellationToken cancellation)
{
    Tracks tracks;
    CacheFile file;
    for (const auto& source : keys(media)) {
        if (tracks.contains(source.key)) continue; // a repeated clip id
        auto measuring = measureTrack(source.url, cancellation);
        std::optional<Envelope> values = co_await measuring;
        if (values) {
            file.tracks.emplace(source.key, encodeTrack(*values));
            tracks.emplace(source.key, std::move(*values));
        } else {
            // Published empty, but not cached: a failure may be passing (a
            // file still being copied, a missing tool) and must not stick.
            tracks.emplace(source.key, Envelope{});
        }
    }
    // Waited for, so the tracks are published only after the write was tried. A failed write is
    // swallowed in writeCache() and does not cost the measured tracks.
    auto writing = BackgroundWork::run(BackgroundWork::Pool::files, cancellation,
                                       [file, cachePath] { writeCache(file, cachePath); });
    co_await std::move(writing);
    co_return tracks;
}

// Keeps the largest of every four values, so short peaks survive. Ten values give groups of 4, 4
// and 2, hence three results; the rounded-up reserve (10 + 3) / 4 matches.
WaveformStore::Envelope WaveformStore::downsample(const std::vector<float>& raw)
{
    Envelope out;
    out.reserve((raw.size() + 3) / 4);
    for (std::size_t i = 0; i < raw.size(); i += 4) {
        const auto end = raw.begin() + std::ptrdiff_t(std::min(raw.size(), i + 4));
        out.push_back(*std::max_element(raw.begin() + std::ptrdiff_t(i), end));
    }
    return normalize(std::move(out));
}

// Scales by the value at 98 % of the sorted order instead of the maximum, so a few spikes do not
// flatten the rest. For 1 to 10 plus a spike of 100, the index is 10 * 0.98 cut to 9 and the
// reference 10: the results run from 0.1 to 1.0, and the spike is capped at 1.0.
WaveformStore::Envelope WaveformStore::normalize(Envelope values)
{
    if (values.empty()) return values;
    Envelope sorted = values;
    const auto index = std::size_t(double(sorted.size() - 1) * 0.98);
    // Works on the copy, because nth_element reorders its input and the values must keep their
    // order in time.
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(index), sorted.end());
    const float reference = sorted[index];
    // Silence, or audio silent but for rare peaks, gives a reference of zero and is returned
    // unscaled instead of dividing by it. Written as a negation, the test also catches NaN.
    if (!(reference > 0)) return values;
    for (float& v : values) v = std::min(v / reference, 1.0f);
    return values;
}

} // namespace kavri
