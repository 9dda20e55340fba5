#pragma once

#include "model/cancellation.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace kavri {

// Finds where a camera clip lies in a separate microphone recording: both
// sound tracks become loudness envelopes of 200 values a second, which are
// normalized and cross-correlated through a real FFT.
class AudioSync {
public:
    // One root-mean-square value per window of round(sample rate / 200)
    // frames of the first channel.
    using Envelope = std::vector<float>;

    static constexpr int kValuesPerSecond = 200;

    // Confidence is the best correlation over the best competing one more
    // than a second away. It is capped at this finite value, which is also
    // what a match reports when no competing value is above zero (digital
    // silence around the match, or a lag window too short to compete in):
    // such a match counts as confident and can still be written to a
    // document, which refuses infinite numbers.
    static constexpr double kMaxConfidence = 1000.0;

    struct Match {
        double offsetS = 0;    // start of the clip in the reference; a multiple of 5 ms, never negative
        double confidence = 0; // at least 1, at most kMaxConfidence
        double peak = 0;       // best correlation; in (0, 1] for normalized envelopes

        bool operator==(const Match&) const = default;
    };

    // The detail names the file and what is wrong with it.
    class ReadError : public Error {
    public:
        explicit ReadError(const QString& detail)
            : Error(QStringLiteral("Kavri couldn\u2019t compare the sound of a clip."), detail)
        {}
    };

    // The envelope of a WAV file. Throws ReadError when the file cannot be opened
    // or is not a WAV file; a read that fails part-way ends the envelope
    // early. Sample rates under 100 Hz give an empty envelope. Throws
    // Cancelled when the token fires.
    static Envelope rawEnvelope(const QString& wavPath, const CancellationToken& cancel = {});

    // Zero mean and unit norm; a constant envelope becomes all zeros.
    static Envelope normalize(Envelope envelope);

    // The best place of `clip` in `reference` (both normalized), with the
    // clip starting inside the reference and more than half of it covered.
    // Nothing for empty input or when no lag correlates above zero.
    static std::optional<Match> match(const Envelope& clip, const Envelope& reference);

    // The same work on the CPU pool, for callers on the main thread. Both
    // throw Cancelled when the token fires.
    static QCoro::Task<Envelope> rawEnvelopeAsync(QString wavPath, CancellationToken cancel = {});
    static QCoro::Task<std::optional<Match>> matchAsync(Envelope clip, Envelope reference,
                                                        CancellationToken cancel = {});
};

} // namespace kavri
