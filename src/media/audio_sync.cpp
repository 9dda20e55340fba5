/*
 * Reduces WAV sound to loudness envelopes and finds the lag at which one envelope best fits
 * another. The steps build on each other: rawEnvelope reads a file, normalize centres and scales
 * the result, and match correlates two normalized envelopes. match does not normalize its input,
 * so the caller must. Plans and buffers are local to each call, so the async forms can run the
 * same functions on pool threads without locking.
 */
#include "media/audio_sync.h"

#include "media/background_work.h"
#include "media/wav_reader.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace kavri {

namespace {

struct FftrDeleter {
    void operator()(kiss_fftr_cfg c) const { kiss_fftr_free(c); }
};
using Fftr = std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, FftrDeleter>;

} // namespace

AudioSync::Envelope AudioSync::rawEnvelope(const QString& wavPath, const CancellationToken& cancel)
{
    std::optional<WavReader> reader;
    try {
        reader.emplace(wavPath);
    } catch (const WavReader::FormatError& e) {
        throw ReadError(e.detail());
    }
    // 48000 Hz gives windows of 240 frames; a rate of 99 Hz rounds to 0 and leaves the envelope
    // empty.
    const long window = std::lround(double(reader->sampleRate()) / kValuesPerSecond);
    Envelope envelope;
    if (window < 1) return envelope;
    envelope.reserve(std::size_t(std::max<qint64>(0, reader->frameCount() / window)));

    const int channels = reader->channels();
    std::vector<float> block;
    // Kept across blocks, so a window may span two reads; a last window that never fills is
    // dropped.
    std::vector<float> pending; // first-channel samples of an unfinished window
    pending.reserve(std::size_t(window));
    for (;;) {
        cancel.throwIfCancelled();
        const qint64 frames = reader->read(block, qint64(window) * 512);
        if (frames <= 0) break;
        for (qint64 i = 0; i < frames; ++i) {
            pending.push_back(block[std::size_t(i * channels)]);
            if (qsizetype(pending.size()) == window) {
                double sum = 0;
                for (float s : pending) sum += double(s) * double(s);
                envelope.push_back(float(std::sqrt(sum / double(window))));
                pending.clear();
            }
        }
    }
    return envelope;
}

AudioSync::Envelope AudioSync::normalize(Envelope envelope)
{
    if (envelope.empty()) return envelope;
    double mean = 0;
    for (float v : envelope) mean += v;
    mean /= double(envelope.size());
    double energy = 0;
    for (float& v : envelope) {
        v = float(double(v) - mean);
        energy += double(v) * double(v);
    }
    // Zero energy must skip the division, which would turn the zeros into NaN.
    if (energy > 0 && std::isfinite(energy)) {
        const float norm = float(std::sqrt(energy));
        for (float& v : envelope) v /= norm;
    }
    return envelope;
}

std::optional<AudioSync::Match> AudioSync::match(const Envelope& clip, const Envelope& reference)
{
    const std::size_t n = clip.size();
    const std::size_t m = reference.size();
    if (n == 0 || m == 0) return std::nullopt;

    // Room for n + m values, padded with zeros, keeps the circular correlation from wrapping one
    // end onto the other: 3000 and 20000 values need 32768.
    std::size_t size = 2; // kissfft's real transform wants an even length
    while (size < n + m) size <<= 1;
    const Fftr forward(kiss_fftr_alloc(int(size), 0, nullptr, nullptr));
    const Fftr inverse(kiss_fftr_alloc(int(size), 1, nullptr, nullptr));
    if (!forward || !inverse) return std::nullopt;

    const std::size_t bins = size / 2 + 1;
    std::vector<float> buffer(size, 0.0f);
    std::vector<kiss_fft_cpx> r(bins), c(bins);
    std::copy(reference.begin(), reference.end(), buffer.begin());
    kiss_fftr(forward.get(), buffer.data(), r.data());
    // Without this, the tail of a longer reference would stay behind the clip's values.
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    std::copy(clip.begin(), clip.end(), buffer.begin());
    kiss_fftr(forward.get(), buffer.data(), c.data());
    // R · conj(C): the correlation of the reference against the clip.
    for (std::size_t k = 0; k < bins; ++k) {
        const float re = r[k].r * c[k].r + r[k].i * c[k].i;
        const float im = r[k].i * c[k].r - r[k].r * c[k].i;
        r[k].r = re;
        r[k].i = im;
    }
    // From here buffer[k] is the correlation with the clip starting k values into the reference;
    // negative lags land at the far end and are not searched.
    kiss_fftri(inverse.get(), r.data(), buffer.data());

    // Lags that keep the clip's start inside the reference and more than
    // half of the clip covered.
    const std::size_t lags = std::max<std::ptrdiff_t>(std::ptrdiff_t(m) - std::ptrdiff_t(n / 2), 1);
    // kissfft leaves its inverse multiplied by the transform length.
    const float scale = 1.0f / float(size);
    for (std::size_t k = 0; k < lags; ++k) buffer[k] *= scale;

    // The strict comparison keeps the earliest of equal peaks.
    std::size_t best = 0;
    for (std::size_t k = 1; k < lags; ++k)
        if (buffer[k] > buffer[best]) best = k;
    const float peak = buffer[best];
    // Written as a negation so that NaN is rejected too.
    if (!(peak > 0.0f)) return std::nullopt;

    constexpr std::size_t kMinDistance = kValuesPerSecond; // one second of lags
    float competitor = 0.0f;
    for (std::size_t k = 0; k < lags; ++k) {
        // Lags near the peak correlate almost as well as the peak itself, so they don't count as
        // competitors. The subtraction is ordered because the indices are unsigned.
        const std::size_t distance = k > best ? k - best : best - k;
        if (distance > kMinDistance && buffer[k] >= competitor) competitor = buffer[k];
    }
    double confidence = kMaxConfidence;
    // A peak of 0.6 against a competitor of 0.2 gives a confidence of 3.
    if (competitor > 0.0f) confidence = std::min(double(peak / competitor), kMaxConfidence);

    // Lag 250 becomes 1.25 s.
    return Match{double(best) / double(kValuesPerSecond), confidence, double(peak)};
}

QCoro::Task<AudioSync::Envelope> AudioSync::rawEnvelopeAsync(QString wavPath, CancellationToken cancel)
{
    // The task is made in its own statement: g++ 12 mishandles temporaries
    // that live inside a co_await expression.
    auto task = BackgroundWork::run(BackgroundWork::Pool::cpu, cancel,
                                    [path = std::move(wavPath), cancel] { return rawEnvelope(path, cancel); });
    co_return co_await std::move(task);
}

QCoro::Task<std::optional<AudioSync::Match>> AudioSync::matchAsync(Envelope clip, Envelope reference,
                                                                   CancellationToken cancel)
{
    auto task = BackgroundWork::run(
        BackgroundWork::Pool::cpu, cancel,
        [clip = std::move(clip), reference = std::move(reference)] { return match(clip, reference); });
    std::optional<Match> result = co_await std::move(task);
    // match takes no token, so this catches a cancel that came after the result was settled but
    // before this coroutine resumed.
    cancel.throwIfCancelled();
    co_return result;
}

} // namespace kavri
