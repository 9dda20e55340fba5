/*
 * Checks how a decode run of ffmpeg becomes a judgement on a file: frames decoded are set against
 * frames expected, decoder error lines are counted, and both lead to a verdict and a sentence for
 * the user. The first tests run the tool on fixture videos; the others feed fixed numbers and
 * texts to the argument builder, the verdict, the expected-frame rule and the two counters.
 * DecodeIntegrity lists decoded frames, expected frames, error lines and the sampled seconds, in
 * that order, and the last stays empty when the whole file was decoded.
 */
#include "media/ffmpeg_runner.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

using namespace kavri;
using kavri::test::await;
namespace fx = kavri::test::media;
using Integrity = FFmpegRunner::DecodeIntegrity;
using Verdict = Integrity::Verdict;

namespace {} // namespace

TEST(DecodeCheck, RealFiles)
{
    // Shorter than the sample: decoded whole, expected frames from the container.
    const Integrity whole = await(FFmpegRunner::checkIntegrity(fx::toneVideo(), 60.0, std::nullopt));
    EXPECT_EQ(whole, (Integrity{100, 100, 0, std::nullopt}));
    EXPECT_EQ(whole.verdict(), Verdict::clean);
    EXPECT_EQ(whole.message(), QStringLiteral("Decodes cleanly."));

    // Longer than the sample: only its first two seconds.
    const Integrity sampled = await(FFmpegRunner::checkIntegrity(fx::toneVideo(), 2.0, std::nullopt));
    EXPECT_EQ(sampled.sampledS, 2.0);
    // Two seconds at 25 frames a second make 50, although the whole file holds 100.
    EXPECT_EQ(sampled.expectedFrames, 50);
    // A limit given in time may take in one frame more or less at its edge.
    EXPECT_NEAR(double(sampled.decodedFrames), 50, 1);
    EXPECT_EQ(sampled.verdict(), Verdict::clean);

    // Cut off half-way: the container promises 100 frames.
    const Integrity broken = await(FFmpegRunner::checkIntegrity(fx::truncatedVideo(), 60.0, std::nullopt));
    EXPECT_EQ(broken.expectedFrames, fx::kTruncatedDeclaredFrames);
    // Kept loose, since how many frames survive a cut in the data is up to the decoder. At 80 of
    // 100 the loss would be 20%, still well inside the damaged range.
    EXPECT_LT(broken.decodedFrames, 80);
    EXPECT_GT(broken.decodeErrorLines, 0);
    EXPECT_TRUE(broken.isDamaged());
    EXPECT_TRUE(broken.message().startsWith(
        QStringLiteral("Only %1 of 100 frames could be decoded (").arg(broken.decodedFrames)))
        << broken.message().toStdString();
    EXPECT_TRUE(broken.message().endsWith(QStringLiteral("decode errors. Re-export or re-download the file.")));
}

TEST(DecodeCheck, GivenProbeDecidesTheSpan)
{
    // A probe without a duration limits decoding to the sample and expects nothing.
    FFmpegRunner::Probe unknown;
    // The caller's probe is used in place of the file's own facts: the file declares 100 frames,
    // yet with no duration in the probe the expectation is 0, and with nothing expected no loss
    // can be found.
    unknown.fps = 25;
    const Integrity r = await(FFmpegRunner::checkIntegrity(fx::toneVideo(), 1.0, unknown));
    EXPECT_EQ(r.sampledS, 1.0);
    EXPECT_EQ(r.expectedFrames, 0);
    EXPECT_EQ(r.verdict(), Verdict::clean);
}

TEST(DecodeCheck, ArgumentsLimitOnlyWhenAsked)
{
    const QStringList limited = FFmpegRunner::decodeCheckArguments(QStringLiteral("/f/a.mov"), 60.0);
    const qsizetype t = limited.indexOf(QStringLiteral("-t"));
    // Has to stop the test here: with -1 the next line would compare the first argument instead of
    // the value after "-t".
    ASSERT_GE(t, 0);
    EXPECT_EQ(limited[t + 1], QStringLiteral("60.000"));
    // Before "-i" the limit applies to reading the input; after it, ffmpeg would take it as a
    // limit on the output.
    EXPECT_LT(t, limited.indexOf(QStringLiteral("-i")));
    // The tail drops the sound with "-an" and sends the decoded pictures to the null muxer, so
    // nothing is written. The "file:" prefix keeps the path from being read as another protocol.
    EXPECT_EQ(limited.mid(limited.indexOf(QStringLiteral("-i"))),
              (QStringList{QStringLiteral("-i"), QStringLiteral("file:/f/a.mov"), QStringLiteral("-an"),
                           QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")}));
    EXPECT_EQ(
        FFmpegRunner::decodeCheckArguments(QStringLiteral("/f/a.mov"), std::nullopt).indexOf(QStringLiteral("-t")), -1);
}

TEST(DecodeCheck, VerdictsAndSentences)
{
    struct Case {
        Integrity integrity;
        Verdict verdict;
        const char* message;
    };
    // Loss is (expected - decoded) / expected, so 500 of 720 gives 220 / 720 = 30.6%, shown as
    // 31%. A loss of 10% is damaged and one of 5% only a warning. At 1% or less, 50 error lines
    // are still clean and 51 are not, and the measurements count as unaffected. More frames than
    // expected count as no loss, and an expectation of 0 or below gives no basis for one.
    const Case cases[] = {
        {{90, 100, 3, std::nullopt},
         Verdict::damaged,
         "Only 90 of 100 frames could be decoded (10% loss), with 3 decode errors. Re-export or re-download the file."},
        {{500, 720, 12, 60.0},
         Verdict::damaged,
         "Only 500 of 720 frames in the first 60 seconds could be decoded (31% loss), with 12 decode errors. Re-export "
         "or "
         "re-download the file."},
        {{0, 100, 1, std::nullopt},
         Verdict::damaged,
         "Only 0 of 100 frames could be decoded (100% loss), with 1 decode errors. Re-export or re-download the file."},
        {{97, 100, 2, std::nullopt},
         Verdict::warning,
         "Minor decode issues \u2014 3.0% frame loss, 2 decoder warnings; measurements from this file are marked "
         "approximate."},
        {{95, 100, 0, std::nullopt},
         Verdict::warning,
         "Minor decode issues \u2014 5.0% frame loss, 0 decoder warnings; measurements from this file are marked "
         "approximate."},
        {{100, 100, 51, std::nullopt},
         Verdict::warning,
         "Minor decode issues \u2014 0.0% frame loss, 51 decoder warnings; measurements unaffected."},
        {{99, 100, 51, std::nullopt},
         Verdict::warning,
         "Minor decode issues \u2014 1.0% frame loss, 51 decoder warnings; measurements unaffected."},
        {{120, 100, 51, std::nullopt},
         Verdict::warning,
         "Minor decode issues \u2014 0.0% frame loss, 51 decoder warnings; measurements unaffected."},
        {{99, 100, 50, std::nullopt}, Verdict::clean, "Decodes cleanly."},
        {{110, 100, 0, std::nullopt}, Verdict::clean, "Decodes cleanly."},
        {{0, 0, 50, std::nullopt}, Verdict::clean, "Decodes cleanly."},
        {{5, -3, 0, std::nullopt}, Verdict::clean, "Decodes cleanly."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.integrity.verdict(), c.verdict);
        // The expected texts contain a dash outside ASCII, so they must be read as UTF-8.
        EXPECT_EQ(c.integrity.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(c.integrity.isDamaged(), c.verdict == Verdict::damaged);
        // A clean file has a message but no note, so callers can show the note whenever there is
        // one.
        EXPECT_EQ(c.integrity.note(),
                  c.verdict == Verdict::clean ? std::nullopt : std::optional(c.integrity.message()));
    }
}

TEST(DecodeCheck, ExpectedFramesOfAWholeFile)
{
    struct Case {
        std::optional<qint64> nbFrames;
        double fps, durationS;
        std::optional<qint64> expected;
    };
    // Without a positive declared count the result is rate times duration, rounded: 29.97 * 10.01
    // = 299.9997 becomes 300, where cutting off the fraction would give 299. If the rate or the
    // duration is 0 there is no expectation, not an expectation of 0.
    const Case cases[] = {
        {240, 25, 10, 240}, // the declared count wins
        {0, 25, 10, 250},
        {std::nullopt, 25, 10, 250},
        {std::nullopt, 29.97, 10.01, 300},
        {std::nullopt, 0, 10, std::nullopt},
        {-5, 25, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        FFmpegRunner::Probe p;
        p.nbFrames = c.nbFrames;
        p.fps = c.fps;
        p.durationS = c.durationS;
        EXPECT_EQ(p.expectedVideoFrames(), c.expected) << c.fps << " " << c.durationS;
    }
}

TEST(DecodeCheck, CountsFromProgressAndErrors)
{
    // ffmpeg repeats its progress block, so the last readable count is the total. An empty or
    // unreadable value leaves the earlier one standing, and spaces around the number are ignored.
    const std::pair<const char*, qint64> progress[] = {
        {"", 0},
        {"frame=10\nfps=0.0\nprogress=continue\nframe=25\nprogress=end\n", 25},
        {"frame=10\nframe=   \n", 10},
        {"frame= 42 \nframe=x\n", 42},
        {"  frame=7\n", 0}, // must start the line
    };
    for (const auto& [text, n] : progress)
        EXPECT_EQ(FFmpegRunner::progressFrameCount(QString::fromUtf8(text)), n) << text;

    // Lines holding only spaces or tabs do not count, which leaves one, two and three.
    EXPECT_EQ(FFmpegRunner::errorLineCount(u"one\n\n   \n\t\ntwo\n \t \nthree"), 3);
    EXPECT_EQ(FFmpegRunner::errorLineCount(u""), 0);
}
