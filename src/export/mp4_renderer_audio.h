#pragma once

// The sound of a render: every audio piece of the composition copied
// sample-exact from its decoded source into one continuous WAV, with the
// splice fades applied, so the encoder turns it into AAC once.

#include "export/composition.h"
#include "model/cancellation.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavri::render_detail {

// The render's sound: 48 kHz, stereo, 16-bit.
inline constexpr int kSampleRate = 48000;
inline constexpr int kChannels = 2;
inline constexpr int kBytesPerFrame = kChannels * 2;

// The sample a time falls on: the nearest, halves away from zero. Piece
// bounds are taken from their exact composition times, so the sample counts
// of many pieces add up to the whole without drift.
qint64 sampleAt(RationalTime time);

// The stretch of a source's sound a render reads, in the source's seconds,
// with some slack on both sides; `from` is on a whole 10 ms.
struct DecodeSpan {
    qsizetype source = 0;
    RationalTime from;
    RationalTime to;

    bool operator==(const DecodeSpan&) const = default;
};
// One per source that an audio piece reads, in source order.
QList<DecodeSpan> decodeSpans(const Composition& composition);

// ffmpeg arguments that decode a span of a source's first sound stream to
// raw 48 kHz stereo 16-bit samples at `outputPath`; its first sample is the
// span's start. A mono source plays on both sides at its own level.
QStringList decodeArguments(const Composition::Source& source, const DecodeSpan& span, const QString& outputPath);

// A decoded span: raw samples as above, the first one at `origin` of the source.
struct DecodedSound {
    QString path;
    RationalTime origin;
};

// Writes the whole sound of the composition to `wavPath`: each audio piece
// from its source's decoded samples (silence where they run out), silence
// between pieces, the composition's fades applied. Memory stays small however long
// the composition is. Throws Error when a file cannot be read or written,
// Cancelled when the token fires.
void writeSoundtrack(const Composition& composition, const QHash<qsizetype, DecodedSound>& decoded,
                     const QString& wavPath, const CancellationToken& cancellation = {});

} // namespace kavri::render_detail
