/*
 * Checks how sound is turned into a loudness envelope and how one envelope is located inside
 * another. Small helpers build WAV bytes in memory, so window counts and levels can be worked out
 * by hand; later tests use media made with ffmpeg instead. Data runs from file to rawEnvelope,
 * then normalize, then match, which gives an offset in seconds, a peak and a confidence. One
 * envelope value covers 5 ms, so 200 values make a second and a lag divided by 200 is the offset.
 * The scratch folder tests cover where the extracted WAV files live and when they vanish.
 */
#include "media/audio_sync.h"
#include "media/ffmpeg_runner.h"
#include "media/wav_reader.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QEventLoop>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

#include <cmath>
#include <numeric>
#include <random>

#include <sys/stat.h>

using namespace kavri;
using kavri::test::await;
namespace fx = kavri::test::media;
using Envelope = AudioSync::Envelope;

namespace {

// WAV numbers are little-endian: low byte first here, and low half first in put32.
void put16(QByteArray& b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
void put32(QByteArray& b, quint32 v) { put16(b, quint16(v & 0xffff)), put16(b, quint16(v >> 16)); }

// The id must have four characters, hence the trailing space in "fmt ". The size field counts the
// body alone, and the zero byte added after an odd body stays out of it, as RIFF requires.
QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray b(id, 4);
    put32(b, quint32(body.size()));
    b += body;
    if (body.size() % 2) b.append('\0');
    return b;
}

// A WAV of 16-bit samples (interleaved), with extra chunks before the data.
QByteArray wav16(int rate, int channels, const std::vector<qint16>& samples, const QByteArray& extraChunks = {})
{
    // The 16-byte PCM format body: format tag 1, channels, rate, bytes per second, bytes per
    // frame, bits per sample. The order is fixed by the format.
    QByteArray fmt;
    put16(fmt, 1);
    put16(fmt, quint16(channels));
    put32(fmt, quint32(rate));
    put32(fmt, quint32(rate * channels * 2));
    put16(fmt, quint16(channels * 2));
    put16(fmt, 16);
    QByteArray data;
    for (qint16 s : samples) put16(data, quint16(s));
    QByteArray body = QByteArray("WAVE") + chunk("fmt ", fmt) + extraChunks + chunk("data", data);
    QByteArray out("RIFF");
    // The RIFF size covers everything after this field, "WAVE" included, so it is the file length
    // minus 8.
    put32(out, quint32(body.size()));
    return out + body;
}

// Opening with WriteOnly truncates, so a name can be used again for the next case. The file is
// flushed and closed when f goes out of scope, before the caller reads the path.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

std::vector<qint16> constant(std::size_t n, qint16 v) { return std::vector<qint16>(n, v); }

// An envelope that looks like speech: bursts and pauses.
Envelope randomEnvelope(std::size_t n, unsigned seed)
{
    // A fixed seed gives the same envelope on each run. About 40 % of the windows are loud, at a
    // second random level; the others sit at 0.01.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    Envelope e(n);
    for (auto& v : e) v = level(gen) > 0.6f ? level(gen) : 0.01f;
    return e;
}

} // namespace

TEST(AudioSyncEnvelope, WindowsOfTheFirstChannel)
{
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray wav;
        std::size_t values;
        float value; // of every window
    };
    std::vector<qint16> stereo;
    // The left channel is silent and the right one loud, so mixing the two or reading the wrong
    // one would give a value above 0.
    for (int i = 0; i < 16000; ++i) stereo.insert(stereo.end(), {0, 20000});
    QByteArray odd("x", 1);
    // At 16 kHz a window is 80 frames, so 16000 frames give 200 values and 79 give none. A sample
    // of 16384 is half of 32768, hence 0.5; -8192 gives 0.25 because loudness has no sign. At 44.1
    // kHz the integer division 44100 / 221 gives 199. The one-byte "junk" chunk has a pad byte
    // that the reader must step over to find "data".
    const Case cases[] = {
        {"one second at 16 kHz", wav16(16000, 1, constant(16000, 16384)), 200, 0.5f},
        {"79 frames", wav16(16000, 1, constant(79, 16384)), 0, 0},
        {"an incomplete last window is dropped", wav16(16000, 1, constant(16000 + 79, 16384)), 200, 0.5f},
        {"44.1 kHz windows of 221 frames", wav16(44100, 1, constant(44100, -8192)), 44100 / 221, 0.25f},
        {"only the first channel counts", wav16(16000, 2, stereo), 200, 0.0f},
        {"unknown chunks are skipped",
         wav16(16000, 1, constant(800, 16384), chunk("LIST", "INFOabcd") + chunk("junk", odd)), 10, 0.5f},
        {"below 100 Hz", wav16(99, 1, constant(500, 16384)), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Envelope e = AudioSync::rawEnvelope(writeTemp(dir, QStringLiteral("a.wav"), c.wav));
        ASSERT_EQ(e.size(), c.values);
        for (float v : e) ASSERT_NEAR(v, c.value, 1e-6);
    }
}

TEST(AudioSyncEnvelope, UnreadableFilesThrow)
{
    QTemporaryDir dir;
    EXPECT_THROW(AudioSync::rawEnvelope(dir.filePath(QStringLiteral("missing.wav"))), AudioSync::ReadError);
    // The RIFF and WAVE marks are in place here, but no format or data chunk follows them.
    EXPECT_THROW(AudioSync::rawEnvelope(writeTemp(dir, QStringLiteral("b.wav"), "RIFF....WAVEnothing")),
                 AudioSync::ReadError);
    EXPECT_THROW(AudioSync::rawEnvelope(writeTemp(dir, QStringLiteral("c.wav"), "not audio at all")),
                 AudioSync::ReadError);
    // A file cut off inside its data ends the envelope early, without an error.
    QByteArray cut = wav16(16000, 1, constant(1600, 16384));
    // 1600 samples are 3200 bytes; without the last 800, 2400 bytes or 1200 frames remain, which
    // is 15 windows of 80. The header still announces the full length.
    cut.chop(800);
    EXPECT_EQ(AudioSync::rawEnvelope(writeTemp(dir, QStringLiteral("d.wav"), cut)).size(), 15u);
}

TEST(AudioSyncEnvelope, ReadsWhatFfmpegWrites)
{
    // 8-, 16- and 24-bit, float, and the extensible header of six channels:
    // all give the same loudness.
    const QString codecs[] = {QStringLiteral("pcm_s16le"), QStringLiteral("pcm_s24le"), QStringLiteral("pcm_f32le"),
                              QStringLiteral("pcm_u8")};
    for (const auto& codec : codecs) {
        const QString wav =
            fx::ffmpegFile(QStringLiteral("level-") + codec + QStringLiteral(".wav"),
                           {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("aevalsrc=0.5:s=16000:d=1:c=5.1"), QStringLiteral("-c:a"), codec});
        const Envelope e = AudioSync::rawEnvelope(wav);
        ASSERT_EQ(e.size(), 200u) << codec.toStdString();
        // The tolerance leaves room for 8-bit samples, whose steps are 1/128, about 0.008.
        EXPECT_NEAR(e[100], 0.5f, 0.01f) << codec.toStdString();
    }
}

TEST(AudioSyncNormalize, ZeroMeanUnitNorm)
{
    const Envelope n = AudioSync::normalize(randomEnvelope(1000, 1));
    ASSERT_EQ(n.size(), 1000u);
    double sum = 0, squares = 0;
    for (float v : n) sum += v, squares += double(v) * v;
    EXPECT_NEAR(sum, 0, 1e-4);
    EXPECT_NEAR(squares, 1, 1e-5);

    // A constant envelope has no variation to scale by, so the result must be exact zeros and not
    // the NaN of a division by zero.
    EXPECT_EQ(AudioSync::normalize(Envelope(50, 0.3f)), Envelope(50, 0.0f));
    EXPECT_TRUE(AudioSync::normalize({}).empty());
}

TEST(AudioSyncMatch, SyntheticEnvelopes)
{
    const Envelope reference = AudioSync::normalize(randomEnvelope(6000, 2));

    // With unit norm, an envelope correlated with itself sums its own squares, so the peak is 1 at
    // lag 0.
    const auto self = AudioSync::match(reference, reference);
    ASSERT_TRUE(self);
    EXPECT_EQ(self->offsetS, 0);
    EXPECT_NEAR(self->peak, 1, 1e-4);

    // A clip more than twice as long as the reference leaves only lag 0:
    // nothing competes, and the confidence stays finite so that it can be
    // written.
    const Envelope shortReference = AudioSync::normalize(Envelope(reference.begin(), reference.begin() + 2000));
    const auto alone = AudioSync::match(reference, shortReference);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->offsetS, 0);
    EXPECT_EQ(alone->confidence, AudioSync::kMaxConfidence);
    EXPECT_NO_THROW(json::documentEncoder.encode(alone->confidence));

    // The cut starts at window 1234, which is 6.17 s. It is normalized again because a slice has
    // its own mean and norm.
    const Envelope clip = AudioSync::normalize(Envelope(reference.begin() + 1234, reference.begin() + 2234));
    const auto m = AudioSync::match(clip, reference);
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->offsetS, 1234 / 200.0);
    EXPECT_GT(m->confidence, 2.0);
    EXPECT_LT(m->confidence, AudioSync::kMaxConfidence);
    EXPECT_GE(m->confidence, 1.0);

    // A clip that begins 3 s before the reference is never placed before it.
    Envelope early = randomEnvelope(600, 3);
    early.insert(early.end(), reference.begin(), reference.begin() + 1000);
    const auto e = AudioSync::match(AudioSync::normalize(early), reference);
    ASSERT_TRUE(e);
    EXPECT_GE(e->offsetS, 0);

    EXPECT_FALSE(AudioSync::match({}, reference));
    EXPECT_FALSE(AudioSync::match(clip, {}));
    // All zeros is what normalize returns for a constant envelope, so this is how a silent clip
    // reaches match.
    EXPECT_FALSE(AudioSync::match(Envelope(100, 0.0f), reference)) << "silence matches nothing";
}

TEST(AudioSyncMatch, TiesAndTheCompetitionWindow)
{
    // A single spike in the clip: correlation at lag k is reference[k].
    const Envelope clip{1.0f};
    // Neither envelope is normalized, so the correlation values can be read straight from the
    // reference. Two equal peaks give a confidence of 0.5 / 0.5 = 1.
    Envelope reference(1000, 0.0f);
    reference[300] = 0.5f;
    reference[700] = 0.5f;
    const auto tie = AudioSync::match(clip, reference);
    ASSERT_TRUE(tie);
    EXPECT_DOUBLE_EQ(tie->offsetS, 300 / 200.0) << "of equal values the lower lag wins";
    EXPECT_NEAR(tie->confidence, 1.0, 1e-5);

    struct Case {
        std::size_t competitorLag;
        double confidence;
    };
    // Confidence is the best peak over the best competitor, and lags up to 200 windows (1 s) from
    // the peak do not compete. With the peak at 300, lags 100 and 500 are ignored and the maximum
    // is returned; 99 and 501 count and give 0.5 / 0.25 = 2.
    const Case cases[] = {{500, AudioSync::kMaxConfidence}, {501, 2.0}, {100, AudioSync::kMaxConfidence}, {99, 2.0}};
    for (const auto& c : cases) {
        Envelope r(1000, 0.0f);
        r[300] = 0.5f;
        r[c.competitorLag] = 0.25f;
        const auto m = AudioSync::match(clip, r);
        ASSERT_TRUE(m);
        EXPECT_DOUBLE_EQ(m->offsetS, 1.5);
        EXPECT_NEAR(m->confidence, c.confidence, 1e-4) << c.competitorLag;
    }
}

TEST(AudioSyncFiles, PrivateScratchFolderPerRun)
{
    // Declared outside the block so that the path can still be checked after the folder's
    // destructor has run.
    QString firstPath;
    {
        FFmpegRunner::ScratchFolder a, b;
        ASSERT_TRUE(a.isValid());
        EXPECT_NE(a.path(), b.path());
        EXPECT_TRUE(a.path().startsWith(QDir::tempPath()));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(a.path()).constData(), &st), 0);
        // The mask drops the file type bits; what remains must be access for the owner only.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        firstPath = a.path();

        // A clip id that is not a plain file name cannot lead out of the folder.
        const QString wav = await(FFmpegRunner::extractWAV(fx::toneVideo(), QStringLiteral("../../escape"), a.path()));
        EXPECT_EQ(QFileInfo(wav).absolutePath(), QFileInfo(a.path()).absoluteFilePath());
        const QString named =
            await(FFmpegRunner::extractWAV(fx::toneVideo(), QStringLiteral("0123456789abcdef"), a.path(), 1.0, 2.0));
        EXPECT_EQ(QFileInfo(named).fileName(), QStringLiteral("0123456789abcdef.wav"));
        WavReader reader(named);
        EXPECT_EQ(reader.sampleRate(), 16000);
        EXPECT_EQ(reader.channels(), 1);
        // 32000 frames at 16 kHz are 2 s, so the 2.0 passed above is a length and not an end time.
        EXPECT_EQ(reader.frameCount(), 32000);
    }
    EXPECT_FALSE(QFileInfo::exists(firstPath)) << "removed with its files";
}

TEST(AudioSyncFiles, ExtractionFailureCarriesTheOutput)
{
    FFmpegRunner::ScratchFolder folder;
    try {
        await(FFmpegRunner::extractWAV(fx::videoOnlyFile(), QStringLiteral("x"), folder.path()));
        // Reached only if nothing was thrown; without it a silent success would pass the test.
        FAIL() << "a file without sound cannot be copied";
    } catch (const ProcessRunner::Failure& e) {
        EXPECT_EQ(e.command(), QStringLiteral("ffmpeg -i \u2026 wav"));
        EXPECT_NE(e.status(), 0);
    }
}

// The external recording is espeak-ng speech; the camera clips are cut from
// it with other gains, noise and sample rates, and found again to 5 ms.
TEST(AudioSyncSpeech, CameraClipsFoundInTheRecording)
{
    FFmpegRunner::ScratchFolder folder;
    // Each camera clip is extracted under the same id, so its envelope has to be read to the end
    // before the next extraction. Normalizing cancels the gain differences between clip and
    // recording.
    const auto envelopeOf = [&](const QString& media, const QString& id) {
        const QString wav = await(FFmpegRunner::extractWAV(media, id, folder.path()));
        return AudioSync::normalize(await(AudioSync::rawEnvelopeAsync(wav)));
    };
    const Envelope reference = envelopeOf(fx::speechRecording(), QStringLiteral("external"));
    ASSERT_GT(reference.size(), 30u * 200);

    struct Case {
        double offsetS, durationS, gainDb, noise;
        int rate;
    };
    // Each offset is a whole number of 5 ms windows, for example 21.235 s is window 4247, so the
    // tolerance below allows an error of one window.
    const Case cases[] = {
        {3.0, 8, -6, 0.01, 44100},
        {12.5, 10, 4, 0.003, 48000},
        {21.235, 9, -12, 0.02, 32000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offsetS);
        const QString clip = fx::speechCameraClip(c.offsetS, c.durationS, c.gainDb, c.noise, c.rate);
        const auto m = await(AudioSync::matchAsync(envelopeOf(clip, QStringLiteral("clip")), reference));
        ASSERT_TRUE(m);
        EXPECT_NEAR(m->offsetS, c.offsetS, 0.005);
        EXPECT_GE(m->confidence, 2.0);
        // Rounding in float can lift a perfect correlation slightly above 1.
        EXPECT_LE(m->peak, 1.0 + 1e-4);
    }

    const auto unrelated = AudioSync::match(envelopeOf(fx::unrelatedSpeechClip(), QStringLiteral("other")), reference);
    // Finding no match is as good as a weak one. The streamed value is evaluated only when the
    // check fails, and then unrelated holds a match.
    EXPECT_TRUE(!unrelated || unrelated->confidence < 2.0) << unrelated->confidence;
}
