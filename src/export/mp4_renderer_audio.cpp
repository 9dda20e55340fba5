/*
 * Turns a composition's audio pieces into one WAV in stages, with ffmpeg run by the caller in
 * between. decodeSpans reduces the pieces to one stretch per source, and decodeArguments builds
 * the command that decodes such a stretch to a raw file. writeSoundtrack then takes those files as
 * DecodedSound entries, whose origin must be the start of the decoded span because every read
 * position is counted from it. Positions are whole samples at kSampleRate, so pieces, fades and
 * file offsets share one grid.
 */
#include "export/mp4_renderer_audio.h"

#include "export/mp4_renderer.h"
#include "export/mp4_renderer_graph.h"
#include "media/ffmpeg_runner.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace kavri::render_detail {

namespace {

// Sound decoded around what a render reads, so a seek that lands a little
// early or late still covers every piece.
constexpr qint64 kDecodeSlackS = 1;

// Samples written per step: one second keeps memory small and writes large.
constexpr qint64 kChunkFrames = kSampleRate;

// Builds the 44 bytes that precede the samples. One second of sound gives 48000 * 4 = 192000 data
// bytes and a RIFF size of 192036; the 32-bit limit is reached after about 6.2 hours.
QByteArray wavHeader(qint64 frames)
{
    const quint64 dataBytes = quint64(frames) * kBytesPerFrame;
    // A sound too long for the format's 32-bit sizes says so with the
    // largest size; ffmpeg then reads to the end of the file.
    const quint32 data = dataBytes > 0xFFFFFFFFull - 36 ? 0xFFFFFFFFu : quint32(dataBytes);
    // The RIFF size counts what follows its own field: the 36 header bytes still to come, then the
    // samples.
    const quint32 riff = data == 0xFFFFFFFFu ? 0xFFFFFFFFu : data + 36;
    QByteArray h;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        h.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        h.append(b, 2);
    };
    h.append("RIFF", 4);
    u32(riff);
    h.append("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(kChannels);
    u32(kSampleRate);
    u32(kSampleRate * kBytesPerFrame);
    u16(kBytesPerFrame);
    u16(16);
    h.append("data", 4);
    u32(data);
    return h;
}

// `sourceFirst` is negative when the piece starts before the decoded sound does; writeSoundtrack
// turns that part into silence.
struct PlacedPiece {
    qsizetype source = 0;
    qint64 begin = 0;       // output sample
    qint64 end = 0;         // output sample, exclusive
    qint64 sourceFirst = 0; // sample of the decoded source at `begin`
};

// The gain runs in a straight line from `from` to `to` over [begin, end); samples outside every
// ramp keep their level.
struct PlacedRamp {
    qint64 begin = 0;
    qint64 end = 0;
    float from = 1;
    float to = 1;
};

} // namespace

qint64 sampleAt(RationalTime time) { return time.framesRounded(FCPXMLFrameRate(1, kSampleRate)); }

// Pieces at 10–12 s and 50–55 s of one source give a single span from 9 s to 56 s, so the unused
// middle is decoded too. The map's key order gives the source order of the result.
QList<DecodeSpan> decodeSpans(const Composition& composition)
{
    std::map<qsizetype, std::pair<RationalTime, RationalTime>> extent;
    for (const Composition::Piece& p : composition.audio.pieces) {
        const RationalTime end = p.sourceStart + p.duration;
        auto it = extent.find(p.source);
        if (it == extent.end())
            extent.emplace(p.source, std::pair{p.sourceStart, end});
        else
            it->second = {std::min(it->second.first, p.sourceStart), std::max(it->second.second, end)};
    }
    QList<DecodeSpan> spans;
    for (const auto& [source, range] : extent) {
        // On a whole 10 ms: a whole number of samples at every common rate
        // (48, 44.1, 32, 16 kHz), so where the decoded sound starts is exact.
        const double from = std::max(0.0, std::floor((range.first.seconds() - double(kDecodeSlackS)) * 100));
        // A first piece at 3.337 s starts its span at 2.33 s. The end may lie past the end of the
        // source; ffmpeg then just stops early.
        spans.append(
            DecodeSpan{source, RationalTime(qint64(from), 100), range.second + RationalTime(kDecodeSlackS, 1)});
    }
    return spans;
}

QStringList decodeArguments(const Composition::Source& source, const DecodeSpan& span, const QString& outputPath)
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y")};
    // Standing before -i, both -ss and -t act on the input: a span from 9 s to 56 s seeks to 9 and
    // reads 47 seconds.
    if (span.from > RationalTime()) args += {QStringLiteral("-ss"), decimal(span.from.seconds())};
    args += {QStringLiteral("-t"),
             decimal((span.to - span.from).seconds()),
             QStringLiteral("-protocol_whitelist"),
             QStringLiteral("file,pipe"),
             QStringLiteral("-i"),
             FFmpegRunner::toolPath(source.path),
             QStringLiteral("-map"),
             QStringLiteral("0:a:0"),
             QStringLiteral("-vn"),
             QStringLiteral("-sn"),
             QStringLiteral("-dn")};
    // ffmpeg's own upmix puts a mono channel on both sides at 1/sqrt(2), 3 dB
    // below the level the FCPXML plays the same clip at.
    if (source.audioChannels == 1) args += {QStringLiteral("-af"), QStringLiteral("pan=stereo|c0=c0|c1=c0")};
    // The output has no header, so frame n sits at byte n * kBytesPerFrame, which the seeks in
    // writeSoundtrack rely on.
    args += {QStringLiteral("-ac"),        QString::number(kChannels), QStringLiteral("-ar"),
             QString::number(kSampleRate), QStringLiteral("-c:a"),     QStringLiteral("pcm_s16le"),
             QStringLiteral("-f"),         QStringLiteral("s16le"),    FFmpegRunner::toolPath(outputPath)};
    return args;
}

void writeSoundtrack(const Composition& composition, const QHash<qsizetype, DecodedSound>& decoded,
                     const QString& wavPath, const CancellationToken& cancellation)
{
    const qint64 total = std::max<qint64>(0, sampleAt(composition.duration));

    std::vector<PlacedPiece> pieces;
    for (const Composition::Piece& p : composition.audio.pieces) {
        const auto it = decoded.constFind(p.source);
        if (it == decoded.constEnd()) continue; // nothing decoded: silence
        // Both ends are rounded from composition times, so two pieces that meet share the same
        // sample, with neither gap nor overlap.
        const qint64 begin = std::clamp<qint64>(sampleAt(p.start), 0, total);
        const qint64 end = std::clamp<qint64>(sampleAt(p.end()), begin, total);
        pieces.push_back(PlacedPiece{p.source, begin, end, sampleAt(p.sourceStart - it->origin)});
    }
    // The copy loop stops at the first piece that begins after the chunk, which is only right in
    // order of begin.
    std::sort(pieces.begin(), pieces.end(),
              [](const PlacedPiece& a, const PlacedPiece& b) { return a.begin < b.begin; });

    std::vector<PlacedRamp> ramps;
    for (const Composition::FadeRamp& r : composition.fades) {
        const qint64 begin = std::llround(r.startS * kSampleRate), end = std::llround(r.endS * kSampleRate);
        // A ramp that rounds to no samples is dropped, which also keeps the division by its span
        // away from zero.
        if (end > begin) ramps.push_back(PlacedRamp{begin, end, r.fromVolume, r.toVolume});
    }
    std::sort(ramps.begin(), ramps.end(), [](const PlacedRamp& a, const PlacedRamp& b) { return a.begin < b.begin; });

    std::map<qsizetype, std::unique_ptr<QFile>> inputs;
    // Opens a decoded file when a piece first needs it and keeps it open for later chunks. Pieces
    // without a decoded entry were left out above, so the lookup finds a path.
    const auto input = [&](qsizetype source) -> QFile& {
        auto& f = inputs[source];
        if (!f) {
            f = std::make_unique<QFile>(decoded.value(source).path);
            if (!f->open(QIODevice::ReadOnly))
                throw MP4Renderer::Failure::failed(QStringLiteral("cannot read decoded sound: ") + f->errorString());
        }
        return *f;
    };

    QFile out(wavPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw MP4Renderer::Failure::failed(QStringLiteral("cannot write the sound: ") + out.errorString());
    const QByteArray header = wavHeader(total);
    if (out.write(header) != header.size())
        throw MP4Renderer::Failure::failed(QStringLiteral("cannot write the sound: ") + out.errorString());

    std::vector<qint16> buffer;
    QByteArray bytes;
    size_t nextPiece = 0, nextRamp = 0;
    for (qint64 chunk = 0; chunk < total; chunk += kChunkFrames) {
        cancellation.throwIfCancelled();
        const qint64 len = std::min(kChunkFrames, total - chunk);
        const qint64 chunkEnd = chunk + len;
        // Starting from zeros makes silence the default wherever no piece writes.
        buffer.assign(size_t(len * kChannels), 0);

        while (nextPiece < pieces.size() && pieces[nextPiece].end <= chunk) ++nextPiece;
        for (size_t i = nextPiece; i < pieces.size() && pieces[i].begin < chunkEnd; ++i) {
            const PlacedPiece& p = pieces[i];
            qint64 from = std::max(p.begin, chunk);
            const qint64 to = std::min(p.end, chunkEnd);
            if (from >= to) continue;
            // A piece that spans chunks is met again in each. With begin 30000 and sourceFirst
            // 48000, the chunk at 48000 reads from source sample 66000.
            qint64 src = p.sourceFirst + (from - p.begin);
            if (src < 0) { // before the decoded sound: silence
                from += -src;
                src = 0;
                if (from >= to) continue;
            }
            QFile& f = input(p.source);
            if (!f.seek(src * kBytesPerFrame)) continue; // past the end: silence
            bytes = f.read((to - from) * kBytesPerFrame);
            // Only whole frames count; after a short read the rest of the stretch stays silent.
            const qint64 got = bytes.size() / kBytesPerFrame;
            const auto* raw = reinterpret_cast<const uchar*>(bytes.constData());
            qint16* dst = buffer.data() + (from - chunk) * kChannels;
            for (qint64 s = 0; s < got * kChannels; ++s) dst[s] = qFromLittleEndian<qint16>(raw + 2 * s);
        }

        while (nextRamp < ramps.size() && ramps[nextRamp].end <= chunk) ++nextRamp;
        // Fades scale what is already in the buffer, so they must follow the copying of every
        // piece in this chunk.
        for (size_t i = nextRamp; i < ramps.size() && ramps[i].begin < chunkEnd; ++i) {
            const PlacedRamp& r = ramps[i];
            const double span = double(r.end - r.begin);
            for (qint64 s = std::max(r.begin, chunk); s < std::min(r.end, chunkEnd); ++s) {
                // The gain is taken at the middle of each sample: a four-sample fade from 1 to 0
                // gives 0.875, 0.625, 0.375, 0.125. Counting from the ramp's begin keeps it
                // continuous across chunks.
                const double gain = r.from + (r.to - r.from) * ((double(s - r.begin) + 0.5) / span);
                qint16* frame = buffer.data() + (s - chunk) * kChannels;
                for (int c = 0; c < kChannels; ++c)
                    frame[c] = qint16(std::clamp<long>(std::lround(frame[c] * gain), -32768, 32767));
            }
        }

        // `bytes` last held source samples, so it is resized to this chunk; a total of 100000
        // samples ends with a chunk of 4000.
        bytes.resize(qsizetype(len * kBytesPerFrame));
        auto* raw = reinterpret_cast<uchar*>(bytes.data());
        for (qint64 s = 0; s < len * kChannels; ++s) qToLittleEndian<qint16>(buffer[size_t(s)], raw + 2 * s);
        if (out.write(bytes) != bytes.size())
            throw MP4Renderer::Failure::failed(QStringLiteral("cannot write the sound: ") + out.errorString());
    }
    // QFile buffers its writes, so a full disk may only show here; closing in the destructor could
    // not report it.
    if (!out.flush())
        throw MP4Renderer::Failure::failed(QStringLiteral("cannot write the sound: ") + out.errorString());
}

} // namespace kavri::render_detail
