#include "export/mp4_renderer_audio.h"

#include "export/composition_builder.h"

#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kavri;
using namespace kavri::render_detail;

namespace {

constexpr FCPXMLFrameRate kNtsc{1001, 30000};

// A decoded source whose every sample holds its own index (mod 30000) on
// both channels, so any output sample tells where it was read from.
QString countingSource(const QString& path, qint64 frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write fixture");
    QByteArray bytes(qsizetype(frames * kBytesPerFrame), 0);
    auto* raw = reinterpret_cast<uchar*>(bytes.data());
    for (qint64 i = 0; i < frames; ++i) {
        qToLittleEndian<qint16>(qint16(i % 30000), raw + 4 * i);
        qToLittleEndian<qint16>(qint16(i % 30000), raw + 4 * i + 2);
    }
    f.write(bytes);
    return path;
}

struct Wav {
    quint32 dataBytes = 0;
    std::vector<qint16> left;
};

Wav readWav(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no output");
    const QByteArray all = f.readAll();
    Wav w;
    EXPECT_EQ(all.left(4), QByteArray("RIFF"));
    EXPECT_EQ(all.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(qFromLittleEndian<quint16>(all.constData() + 22), 2);      // channels
    EXPECT_EQ(qFromLittleEndian<quint32>(all.constData() + 24), 48000u); // rate
    EXPECT_EQ(qFromLittleEndian<quint16>(all.constData() + 34), 16);     // bits
    w.dataBytes = qFromLittleEndian<quint32>(all.constData() + 40);
    EXPECT_EQ(qsizetype(w.dataBytes), all.size() - 44);
    for (qsizetype i = 44; i + 4 <= all.size(); i += 4)
        w.left.push_back(qFromLittleEndian<qint16>(all.constData() + i));
    return w;
}

Composition oneSource(const QString& path)
{
    Composition c;
    Composition::Source s;
    s.path = path;
    s.hasAudio = true;
    c.sources = {s};
    return c;
}

} // namespace

TEST(RenderSound, SampleAtRoundsExactTimes)
{
    EXPECT_EQ(sampleAt(RationalTime()), 0);
    EXPECT_EQ(sampleAt(RationalTime::frames(1, kNtsc)), 1602);         // 1601.6
    EXPECT_EQ(sampleAt(RationalTime::frames(2, kNtsc)), 3203);         // 3203.2
    EXPECT_EQ(sampleAt(RationalTime::frames(30000, kNtsc)), 48048000); // no drift over 1001 s
    EXPECT_EQ(sampleAt(RationalTime(1, 96000)), 1);                    // halves away from zero
}

TEST(RenderSound, DecodeSpansStartOnWholeSamples)
{
    Composition c = oneSource(QStringLiteral("a"));
    c.sources.append(c.sources[0]);
    c.audio.pieces = {{0, RationalTime::frames(100, kNtsc), {}, RationalTime(1, 1)},
                      {1, RationalTime(1, 2), RationalTime(1, 1), RationalTime(1, 1)},
                      {0, RationalTime::frames(40, kNtsc), RationalTime(2, 1), RationalTime(1, 2)}};
    const QList<DecodeSpan> spans = decodeSpans(c);
    ASSERT_EQ(spans.size(), 2);
    // From a second before the earliest piece (0.334 s, floored to 10 ms) to a
    // second after the latest end.
    EXPECT_EQ(spans[0], (DecodeSpan{0, RationalTime(33, 100), RationalTime::frames(100, kNtsc) + RationalTime(2, 1)}));
    EXPECT_EQ(spans[1], (DecodeSpan{1, RationalTime(), RationalTime(5, 2)}));

    Composition::Source source = c.sources[0];
    source.path = QStringLiteral("/in/a b.mov");
    const QStringList args = decodeArguments(source, spans[0], QStringLiteral("/tmp/x.pcm"));
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("-ss")), 4),
              (QStringList{QStringLiteral("-ss"), QStringLiteral("0.330000"), QStringLiteral("-t"),
                           QStringLiteral("5.006667")}));
    EXPECT_TRUE(args.contains(QStringLiteral("file:/in/a b.mov")));
    EXPECT_FALSE(decodeArguments(c.sources[1], spans[1], QStringLiteral("b")).contains(QStringLiteral("-ss")));
}

TEST(RenderSound, ManyShortPiecesLandOnExactSamples)
{
    // 200 one-frame pieces at 29.97 fps (1601.6 samples each), every other
    // frame of the source, read from a decoded span starting at 0.5 s.
    const QTemporaryDir dir;
    const QString pcm = countingSource(dir.filePath(QStringLiteral("src.pcm")), 48000 * 30);
    Composition c = oneSource(QStringLiteral("unused"));
    const RationalTime origin(1, 2);
    for (qint64 i = 0; i < 200; ++i)
        c.audio.pieces.append({0, RationalTime::frames(30 + 2 * i, kNtsc), RationalTime::frames(i, kNtsc),
                               RationalTime::frames(1, kNtsc)});
    c.duration = RationalTime::frames(200, kNtsc);

    const QString wav = dir.filePath(QStringLiteral("out.wav"));
    writeSoundtrack(c, {{0, DecodedSound{pcm, origin}}}, wav);
    const Wav w = readWav(wav);
    ASSERT_EQ(qint64(w.left.size()), 320320); // round(200 × 1601.6)
    EXPECT_EQ(w.dataBytes, 320320u * 4);
    for (qint64 i = 0; i < 200; ++i) {
        const qint64 begin = sampleAt(RationalTime::frames(i, kNtsc));
        const qint64 end = sampleAt(RationalTime::frames(i + 1, kNtsc));
        const qint64 first = sampleAt(RationalTime::frames(30 + 2 * i, kNtsc) - origin);
        for (qint64 s = begin; s < end; ++s)
            ASSERT_EQ(w.left[size_t(s)], qint16((first + s - begin) % 30000)) << "piece " << i << " sample " << s;
    }
}

TEST(RenderSound, FadesGapsAndMissingSound)
{
    const QTemporaryDir dir;
    const QString pcm = countingSource(dir.filePath(QStringLiteral("src.pcm")), 48000 * 2);
    Composition c = oneSource(QStringLiteral("a"));
    c.sources.append(c.sources[0]); // a second source that could not be decoded
    c.audio.pieces = {
        {0, RationalTime(1, 4), RationalTime(), RationalTime(1, 2)},       // 0–0.5 s
        {1, RationalTime(), RationalTime(1, 2), RationalTime(1, 2)},       // 0.5–1 s: nothing decoded
        {0, RationalTime(), RationalTime(3, 2), RationalTime(1, 2)},       // 1.5–2 s, after a gap
        {0, RationalTime(19, 10), RationalTime(2, 1), RationalTime(1, 2)}, // 2–2.5 s, runs past the decoded end
    };
    c.duration = RationalTime(5, 2);
    c.fades =
        CompositionBuilder::fadeRamps({{RationalTime(), RationalTime(1, 2)}, {RationalTime(3, 2), RationalTime(2, 1)}});

    const QString wav = dir.filePath(QStringLiteral("out.wav"));
    writeSoundtrack(c, {{0, DecodedSound{pcm, RationalTime()}}}, wav);
    const std::vector<qint16> l = readWav(wav).left;
    ASSERT_EQ(l.size(), 120000u);

    // Plain copy away from the fades.
    EXPECT_EQ(l[1000], 12000 + 1000);
    EXPECT_EQ(l[72000 + 5000], 5000);
    // The fade-out over the last 30 ms (1440 samples) of the first piece: from
    // full to nearly nothing, halfway at its middle.
    EXPECT_EQ(l[24000 - 1441], (12000 + 24000 - 1441) % 30000);
    EXPECT_NEAR(l[24000 - 720], ((12000 + 24000 - 720) % 30000) * 0.5, 5);
    EXPECT_LT(std::abs(l[23999]), 30);
    // Fade-in at 1.5 s.
    EXPECT_LT(std::abs(l[72000]), 5);
    EXPECT_NEAR(l[72000 + 720], 720 * 0.5, 5);
    EXPECT_EQ(l[72000 + 1440], 1440);
    // Silence: where nothing was decoded, in the gap, past the decoded end.
    for (size_t s : {24000u, 30000u, 47999u, 48000u, 60000u, 71999u, 96000u + 4800u, 119999u}) EXPECT_EQ(l[s], 0) << s;
    EXPECT_EQ(l[96000 + 4799], (91200 + 4799) % 30000);
}
