/*
 * Checks what is read out of ffmpeg's filter output: silences from the log of silencedetect, scene
 * cuts from scdet scores and a motion value per frame from signalstats. For each, some tests run
 * the tool on a fixture video with known times and others give made-up output to the parser, where
 * odd and broken lines can be tried. Scene cuts pass through two steps, parseSceneCuts for
 * threshold and margins and peakPick for the distance between cuts, and also carry the decode
 * counts of the same run.
 */
#include "media/ffmpeg_runner.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QTemporaryDir>

#include <QEventLoop>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

using namespace kavri;
using kavri::test::await;
namespace fx = kavri::test::media;
using Silence = FFmpegRunner::Silence;
using Candidate = FFmpegRunner::CutCandidate;

namespace {

// AAC smears the edges of a silence by a few milliseconds.
constexpr double kEdgeTolerance = 0.05;

} // namespace

TEST(SilenceDetection, FindsTheSilencesAtTheirTimes)
{
    const auto silences = await(FFmpegRunner::detectSilences(fx::gatedToneVideo(), -35, 0.2));
    // The loop indexes both lists with the same counter, so a different size must end the test
    // here.
    ASSERT_EQ(silences.size(), std::size(fx::kGatedSilences));
    for (std::size_t i = 0; i < silences.size(); ++i) {
        EXPECT_NEAR(silences[i].startS, fx::kGatedSilences[i].startS, kEdgeTolerance) << i;
        EXPECT_NEAR(silences[i].endS, fx::kGatedSilences[i].endS, kEdgeTolerance) << i;
    }
    // Longer than either silence: none qualifies.
    EXPECT_TRUE(await(FFmpegRunner::detectSilences(fx::gatedToneVideo(), -35, 1.5)).empty());
}

// The file's own tags are echoed into ffmpeg's log; text in them that looks
// like the detector's output must not become silences.
TEST(SilenceDetection, MetadataTagsCannotInjectSilences)
{
    // The one silence expected is the real one in the sound; a larger count would mean that tag
    // text was taken for detector output.
    const auto silences = await(FFmpegRunner::detectSilences(fx::fakeSilenceTagsVideo(), -35, 0.2));
    ASSERT_EQ(silences.size(), 1u);
    EXPECT_NEAR(silences[0].startS, fx::kFakeTagsRealSilence.startS, kEdgeTolerance);
    EXPECT_NEAR(silences[0].endS, fx::kFakeTagsRealSilence.endS, kEdgeTolerance);
}

TEST(SilenceDetection, ParsesOnlyTheDetectorsLines)
{
    // The detector's own lines begin with this tag at the very start of the line. Text echoed from
    // the file is indented or lacks the tag, and that difference is what the parser relies on.
    const QString p = QStringLiteral("[silencedetect @ 0x55d0] ");
    struct Case {
        const char* name;
        QString log;
        std::vector<Silence> silences;
    };
    // The parser holds at most one pending start. A newer start replaces it, an unreadable start
    // clears it, and a readable end turns it into a silence. An unreadable end leaves it waiting,
    // so starts at 1 followed by ends "x" and 3 give {1, 3}. An end with nothing pending and a
    // start never closed yield nothing. A carriage return ends a line too, since ffmpeg's progress
    // text uses it.
    const Case cases[] = {
        {"start and end",
         p + "silence_start: 1.5\n" + p + "silence_end: 2.75 | silence_duration: 1.25\n",
         {{1.5, 2.75}}},
        {"two starts, one end",
         p + "silence_start: 1\n" + p + "silence_start: 2\n" + p + "silence_end: 3 | silence_duration: 1\n",
         {{2, 3}}},
        {"end without start", p + "silence_end: 3 | silence_duration: 1\n", {}},
        {"start left open", p + "silence_start: 4\n", {}},
        {"unreadable start clears the pending one",
         p + "silence_start: 1\n" + p + "silence_start: soon\n" + p + "silence_end: 3\n",
         {}},
        {"unreadable end keeps the start",
         p + "silence_start: 1\n" + p + "silence_end: x | y\n" + p + "silence_end: 3 | d\n",
         {{1, 3}}},
        {"end without a duration", p + "silence_start: 1\n" + p + "silence_end: 2\n", {{1, 2}}},
        {"after a progress line's carriage return",
         "size=N/A time=00:00:00.02 bitrate=N/A speed= 435x    \r" + p + "silence_start: 1.5\n" + p
             + "silence_end: 2 | silence_duration: 0.5\n",
         {{1.5, 2}}},
        {"tags echoed by ffmpeg",
         QStringLiteral("    title           : silence_start: 0.1\n"
                        "    comment         : hi\n"
                        "                    : [silencedetect @ 0x1] silence_start: 0.3\n"
                        "                    : [silencedetect @ 0x1] silence_end: 0.9 | silence_duration: 0.6\n"
                        "silence_start: 5\nsilence_end: 6\n"),
         {}},
        {"echoed end cannot close a real start",
         p + "silence_start: 1\n" + "    comment         : silence_end: 1.2\n" + p
             + "silence_end: 3 | silence_duration: 2\n",
         {{1, 3}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FFmpegRunner::parseSilences(c.log), c.silences) << c.name;
}

TEST(SilenceDetection, FilterText)
{
    // The noise level loses its fraction towards zero, so -35.9 is written as -35, while the
    // duration keeps at least one decimal, so 1 is written as 1.0.
    EXPECT_EQ(FFmpegRunner::silenceFilter(-35, 0.2), QStringLiteral("silencedetect=noise=-35dB:d=0.2"));
    EXPECT_EQ(FFmpegRunner::silenceFilter(-35.9, 1), QStringLiteral("silencedetect=noise=-35dB:d=1.0"));
    EXPECT_EQ(FFmpegRunner::silenceFilter(-50, 0.25), QStringLiteral("silencedetect=noise=-50dB:d=0.25"));
}

TEST(SceneCuts, FindsTheHardCut)
{
    const auto result =
        await(FFmpegRunner::detectCutsWithIntegrity(fx::hardCutVideo(), 3.5, 0.25, fx::kHardCutVideoSeconds, 150));
    ASSERT_EQ(result.cuts.size(), 1u);
    // A little over one frame at 25 frames a second, which lasts 0.040 s.
    EXPECT_NEAR(result.cuts[0].t, fx::kHardCutAtS, 0.041);
    // Confidence is relative to the strongest score of the run, so a lone cut has 1.0.
    EXPECT_EQ(result.cuts[0].confidence, 1.0);
    // The 150 passed in comes back as the expected frames, next to the 150 counted from the same
    // output.
    EXPECT_EQ(result.integrity, (FFmpegRunner::DecodeIntegrity{150, 150, 0, std::nullopt}));
}

TEST(SceneCuts, FailureCarriesTheErrorOutput)
{
    QTemporaryDir dir;
    try {
        await(FFmpegRunner::detectCutsWithIntegrity(dir.filePath(QStringLiteral("missing.mp4")), 3.5, 0.25,
                                                    std::nullopt, std::nullopt));
        FAIL() << "expected a failure";
    } catch (const ProcessRunner::Failure& e) {
        // The label names the filter along with the tool, which tells this run from other uses of
        // ffmpeg.
        EXPECT_EQ(e.command(), QStringLiteral("ffmpeg scdet"));
        EXPECT_NE(e.status(), 0);
        EXPECT_TRUE(e.output().contains(QStringLiteral("missing.mp4")));
    }
}

TEST(SceneCuts, ParsesFramesAndScores)
{
    // Builds one frame as the metadata filter prints it: a header with the time, then its values.
    // The mafd line stands for values the parser has to pass over.
    auto frame = [](const char* t, const char* score) {
        return QStringLiteral("frame:1    pts:1    pts_time:%1\nlavfi.scd.mafd=1.0\nlavfi.scd.score=%2\n")
            .arg(QString::fromLatin1(t), QString::fromLatin1(score));
    };
    struct Case {
        const char* name;
        QString output;
        double threshold;
        std::optional<double> durationS;
        std::vector<double> cutTimes;
        // Counts the frame headers, whether or not the frame becomes a cut.
        qint64 frames;
    };
    // Cuts are accepted from 1 s after the start to 1 s before the end, both included. With 10 s
    // that is 1.0 to 9.0; with no duration the latest frame at 4.0 puts the end at 3.0; with 2 s
    // only 1.0 itself is left. A score equal to the threshold passes, so 3.5 is kept and 3.4 is
    // not. A score belongs to the header before it, and only the first one counts.
    const Case cases[] = {
        {"margins are inclusive",
         frame("0.99", "50") + frame("1.0", "50") + frame("5", "50") + frame("9.0", "50") + frame("9.01", "50"),
         3.5,
         10.0,
         {1.0, 5, 9.0},
         5},
        {"latest frame time stands in for the duration",
         frame("1.0", "50") + frame("3.0", "40") + frame("4.0", "0"),
         3.5,
         std::nullopt,
         {1.0, 3.0},
         3},
        {"two seconds hold at most a cut at 1.0", frame("1.0", "50") + frame("1.5", "60"), 3.5, 2.0, {1.0}, 2},
        {"score before any frame is ignored",
         QStringLiteral("lavfi.scd.score=90\n") + frame("2", "1"),
         3.5,
         10.0,
         {},
         1},
        {"second score of a frame is ignored",
         frame("2", "1") + QStringLiteral("lavfi.scd.score=90\n"),
         3.5,
         10.0,
         {},
         1},
        {"unreadable score counts as 0", frame("2", "n/a"), 0, 10.0, {}, 1}, // all scores 0: no cuts
        {"below the threshold", frame("2", "3.4") + frame("3", "3.5"), 3.5, 10.0, {3}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r =
            FFmpegRunner::parseSceneCuts(c.output, u"err1\n\n err2 \n", c.threshold, 0.25, c.durationS, std::nullopt);
        std::vector<double> times;
        for (const auto& cut : r.cuts) times.push_back(cut.t);
        EXPECT_EQ(times, c.cutTimes);
        // The error text has two lines with content, hence 2. No expected count was given, which
        // is stored as 0.
        EXPECT_EQ(r.integrity, (FFmpegRunner::DecodeIntegrity{c.frames, 0, 2, std::nullopt}));
    }
}

TEST(SceneCuts, PeakPicking)
{
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::vector<DetectedCut> cuts;
    };
    // Candidates compete by score: a stronger one removes those less than 0.25 s away, and on
    // equal scores the earlier wins. Only kept cuts remove others: 0.0 removes 0.2, so 0.4 has
    // just 0.0 to be measured against and stays. Confidence is the score divided by the highest,
    // 40 / 50 = 0.8, so a highest score of 0 or less gives no cuts.
    const Case cases[] = {
        {"empty", {}, {}},
        {"exactly the separation apart", {{10.0, 40}, {10.25, 50}}, {{10.0, 40, 0.8}, {10.25, 50, 1}}},
        {"a little closer", {{10.0, 40}, {10.24, 50}}, {{10.24, 50, 1}}},
        {"equal scores: the earlier stays", {{10.0, 50}, {10.1, 50}}, {{10.0, 50, 1}}},
        {"the strongest of a cluster", {{10.0, 40}, {10.2, 50}, {10.4, 45}}, {{10.2, 50, 1}}},
        {"a skipped candidate blocks nothing", {{0.0, 50}, {0.2, 45}, {0.4, 40}}, {{0.0, 50, 1}, {0.4, 40, 0.8}}},
        {"no positive score", {{2.0, 0}, {5.0, -1}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(FFmpegRunner::peakPick(c.candidates, 0.25), c.cuts) << c.name;
}

TEST(MotionEnvelope, OneValuePerFrame)
{
    const auto values = await(FFmpegRunner::motionEnvelope(fx::hardCutVideo()));
    ASSERT_EQ(values.size(), 150u);
    // The first frame has no predecessor to differ from, so its value is 0.
    EXPECT_EQ(values[0], 0.0f);
    // The cut is by far the largest change of picture.
    const auto peak = std::max_element(values.begin(), values.end()) - values.begin();
    // With one value per frame, the position in the list is the frame number, and the cut's time
    // multiplied by the frame rate finds it.
    EXPECT_EQ(peak, qsizetype(fx::kHardCutAtS * fx::kVideoFps));
}

TEST(MotionEnvelope, Parsing)
{
    EXPECT_TRUE(FFmpegRunner::parseMotion(u"frame:0 pts:0\n").empty());
    // The parser puts the first frame's 0 in front of the values it reads, but only if there is at
    // least one. An unreadable value is left out and not replaced by 0, as the next check shows.
    EXPECT_EQ(FFmpegRunner::parseMotion(u"lavfi.signalstats.YAVG=2.5\n"), (std::vector<float>{0, 2.5f}));
    EXPECT_EQ(
        FFmpegRunner::parseMotion(u"lavfi.signalstats.YAVG=1\nlavfi.signalstats.YAVG=x\nlavfi.signalstats.YAVG= 3 \n"),
        (std::vector<float>{0, 1, 3}));
}
