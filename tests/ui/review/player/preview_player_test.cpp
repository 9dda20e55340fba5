#include "ui/review/player/player_controller.h"
#include "ui/review/player/preview_player.h"

#include "export/kept_ranges_from_plan.h"
#include "media/audio_sync.h"

#include "coded_plan.h"
#include "support/export_fixtures.h"
#include "support/media_fixtures.h"
#include "support/player/coded_pictures.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

using namespace kavri;
using kavri::test::codedPlan;
namespace fx = kavri::test::exportfx;

namespace {

// The bar-coded frame number of a picture that fills the image.
int barCodeOf(const QImage& image) { return kavri::test::frameCodeIn(image, image.rect()).number; }

class PreviewPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KAVRI_REQUIRE_PROVIDED(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(), "ffmpeg");
        player = new PreviewPlayer(PreviewPlayer::Options{false});
        controller = std::make_unique<PlayerController>(player);
    }

    void load(const ExportPlan& plan)
    {
        QSignalSpy finished(controller.get(), &PlayerController::rebuildFinished);
        controller->load(plan, {});
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(20000));
        }
        ASSERT_GT(controller->keptDuration(), 0);
        ASSERT_TRUE(waitUntilSettled());
    }

    // Waits for the shown item to settle after a command and for a
    // picture drawn since; gives the bar code on it.
    bool waitUntilSettled()
    {
        QSignalSpy settled(player, &PreviewPlayer::settled);
        return settled.wait(10000);
    }

    int frameAfter(const std::function<void()>& act, int expected)
    {
        QSignalSpy settled(player, &PreviewPlayer::settled);
        act();
        const bool shown =
            QTest::qWaitFor([&] { return !settled.isEmpty() && barCodeOf(player->latestFrame()) == expected; }, 10000);
        Q_UNUSED(shown); // the caller compares the frame
        return barCodeOf(player->latestFrame());
    }

    PreviewPlayer* player = nullptr;
    std::unique_ptr<PlayerController> controller;
};

struct CodedCase {
    const char* what;
    fx::CodedClip (*clip)();
};

// A cut of the camera clip with the microphone as its sound.
ExportPlan microphonePlan(const fx::CodedClip& clip, const fx::Recording& mic, const QList<std::pair<int, int>>& kept)
{
    ExportPlan plan = codedPlan(clip, kept);
    plan.clips[0].externalOffsetS = fx::kMicrophoneOffsetOfLandscape25;
    ExportPlan::ExternalAudio external;
    external.clipID = QStringLiteral("mic");
    external.filename = QStringLiteral("microphone.wav");
    external.url = QUrl::fromLocalFile(mic.path);
    external.durationS = mic.durationS;
    plan.externalAudio = external;
    return plan;
}

// Two clips end to end: frames [0, 29) of the 29.97 fps clip, then frames
// [0, 50) of the 25 fps one, which lies at 4 s on the review timeline.
ExportPlan mixedRatePlan()
{
    ExportPlan plan = codedPlan(fx::landscape2997(), {{0, 29}});
    ExportPlan slower = codedPlan(fx::landscape25(), {{0, 50}});
    ExportPlan::Clip second = slower.clips[0];
    second.clipID = QStringLiteral("slower");
    second.media.clipID = second.clipID;
    const double laid = 29 * 1001.0 / 30000;
    for (ExportPlan::Segment& segment : second.segments) segment.timelineStart += laid;
    plan.clips.append(second);
    return plan;
}

// The 25 fps clip copied with its timestamps moved.
fx::CodedClip timestampedClip(const char* name, const QStringList& output)
{
    fx::CodedClip clip = fx::landscape25();
    const QString source = clip.path;
    clip.path = test::media::cachedFile(
        QString::fromLatin1(name), source + output.join(QLatin1Char(' ')), [&](const QString& out) {
            test::media::runTool(QStringLiteral("ffmpeg"),
                                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                             QStringLiteral("-y"), QStringLiteral("-i"), source, QStringLiteral("-c"),
                                             QStringLiteral("copy")}
                                     + output + QStringList{out});
        });
    return clip;
}

} // namespace

TEST_F(PreviewPlayerTest, FrameStepsShowTheNextPictureFromWhereverThePlayheadWasLeft)
{
    const fx::CodedClip clip = fx::landscape25();
    const ExportPlan cut = codedPlan(clip, {{0, 24}, {48, 72}});
    const ExportPlan mixed = mixedRatePlan();
    // Timestamps from 0.5 s, sound first: source time 0 is the sound's
    // start, and frame n starts 22 ms after frame n's time, nearest frame
    // n + 1's: it shows there, frame 0 also before.
    const ExportPlan late =
        codedPlan(timestampedClip("coded-25-late.mp4", {QStringLiteral("-output_ts_offset"), QStringLiteral("0.5")}),
                  {{0, 24}, {48, 72}});
    const double f = 0.04;
    // Each case loads its plan, puts the playhead somewhere by a word step
    // (or a seek, as a click does), then steps one frame either way.
    const struct {
        const char* what;
        const ExportPlan* plan;
        double wordS; // the word start on the review timeline
        bool seek;    // put there by a seek rather than a word step
        int shown;    // the frame the word shows
        int next;     // Ctrl+Right from there
        int previous; // Ctrl+Left from there
    } cases[] = {
        {"on a frame", &cut, 10 * f, false, 10, 11, 9},
        {"between frames", &cut, 12.6 * f, false, 12, 13, 11},
        {"late in a frame", &cut, 12.97 * f, false, 12, 13, 11},
        {"a seek between frames", &cut, 5.5 * f, true, 5, 6, 4},
        {"in the last frame before a cut", &cut, 23.5 * f, false, 23, 48, 22},
        {"a word inside the cut", &cut, 30 * f, false, 48, 49, 23},
        {"in the slower clip, between frames", &mixed, 4.0 + 15.5 * f, false, 15, 16, 14},
        {"in the slower clip, late in a frame", &mixed, 4.0 + 17.9 * f, false, 17, 18, 16},
        {"on the slower clip's first frame", &mixed, 4.0, false, 0, 1, 28},
        {"before the first picture", &late, 0.01, false, 0, 1, 0},
        {"pictures late, between frames", &late, 12.6 * f, false, 11, 12, 10},
        {"pictures late, a word inside the cut", &late, 30 * f, false, 47, 48, 22},
    };
    const ExportPlan* loaded = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int direction : {1, -1}) {
            if (loaded != c.plan) {
                if (loaded) controller->load(std::nullopt, {});
                const KeptRanges ranges =
                    keptRangesFromPlan(*c.plan, {{QStringLiteral("coded"), 0.0}, {QStringLiteral("slower"), 4.0}});
                QSignalSpy finished(controller.get(), &PlayerController::rebuildFinished);
                controller->load(*c.plan, ranges);
                if (finished.isEmpty()) {
                    ASSERT_TRUE(finished.wait(20000));
                }
                loaded = c.plan;
            }
            controller->seek(c.wordS < 1 ? 3.0 : 0.0); // somewhere else first
            const double starts[] = {c.wordS};
            const auto place = [&] {
                if (c.seek)
                    controller->seek(c.wordS);
                else
                    controller->stepWord(c.wordS < controller->cursorTimelineTime() ? -1 : 1, starts);
            };
            ASSERT_EQ(frameAfter(place, c.shown), c.shown);
            const int expected = direction > 0 ? c.next : c.previous;
            EXPECT_EQ(frameAfter([&] { controller->step(direction); }, expected), expected)
                << (direction > 0 ? "Ctrl+Right" : "Ctrl+Left");
            // The step stands on the start of the frame it shows.
            EXPECT_EQ(frameAfter([&] { controller->seek(controller->keptTime()); }, expected), expected);
        }
    }
}

TEST_F(PreviewPlayerTest, FrameStepsAfterPlaybackShowTheNeighbouringPictures)
{
    load(codedPlan(fx::long25(), {{0, 200}}));
    controller->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->keptTime() > 0.5; }, 10000));
    controller->pause();
    // Where it stopped: the picture on screen and the time reported with it.
    QSignalSpy reports(player, &PlayerBackend::timeReported);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 3; }, 10000));
    const int stopped = barCodeOf(player->latestFrame());
    ASSERT_GT(stopped, 0);
    EXPECT_EQ(frameAfter([&] { controller->step(1); }, stopped + 1), stopped + 1);
    EXPECT_EQ(frameAfter([&] { controller->step(-1); }, stopped), stopped);
    EXPECT_EQ(frameAfter([&] { controller->step(-1); }, stopped - 1), stopped - 1);
}

TEST_F(PreviewPlayerTest, SeeksAndStepsShowTheFrameAskedFor)
{
    const CodedCase clips[] = {
        {"25 fps", fx::landscape25},
        {"23.976 fps", fx::landscape23976},
        {"29.97 fps", fx::landscape2997},
        {"rotated phone", fx::rotatedPhone2997},
    };
    for (const CodedCase& c : clips) {
        SCOPED_TRACE(c.what);
        const fx::CodedClip clip = c.clip();
        // Kept: frames 0–23 and 48–71; output frame k at k frames of kept time.
        load(codedPlan(clip, {{0, 24}, {48, 72}}));
        const double f = controller->frameDurationS();
        const struct {
            const char* what;
            std::function<void()> act;
            int frame;
        } steps[] = {
            {"seek to the start", [&] { controller->seek(0); }, 0},
            {"seek just before the cut", [&] { controller->seek(23 * f); }, 23},
            {"seek just after the cut", [&] { controller->seek(24 * f); }, 48},
            {"seek into the second piece", [&] { controller->seek(30 * f); }, 54},
            {"seek to the last frame", [&] { controller->seek(47 * f); }, 71},
            {"step back from the last", [&] { controller->step(-1); }, 70},
            {"seek before the cut", [&] { controller->seek(22 * f); }, 22},
            {"step up to the cut", [&] { controller->step(1); }, 23},
            {"step across the cut", [&] { controller->step(1); }, 48},
            {"step back across it", [&] { controller->step(-1); }, 23},
        };
        for (const auto& s : steps) EXPECT_EQ(frameAfter(s.act, s.frame), s.frame) << s.what;
        controller->load(std::nullopt, {});
    }
}

TEST_F(PreviewPlayerTest, PlayingTheCutNeverShowsARemovedFrame)
{
    const fx::CodedClip clip = fx::landscape25();
    load(codedPlan(clip, {{0, 12}, {30, 40}, {70, 90}}));
    std::set<int> shown;
    QObject::connect(player, &PreviewPlayer::frameReady, player,
                     [&] { shown.insert(barCodeOf(player->latestFrame())); });
    controller->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isPlaying(); }, 20000));
    std::set<int> removed;
    for (int i = 0; i < clip.frames; ++i)
        if (!(i < 12 || (i >= 30 && i < 40) || (i >= 70 && i < 90))) removed.insert(i);
    for (int n : shown) EXPECT_FALSE(removed.count(n)) << "removed frame " << n << " was shown";
    // It played through every piece; a loaded machine may drop frames on the way.
    const std::pair<int, int> pieces[] = {{0, 12}, {30, 40}, {70, 90}};
    for (const auto& [from, to] : pieces)
        EXPECT_NE(shown.lower_bound(from), shown.lower_bound(to)) << "nothing of frames " << from << "–" << to;
}

TEST_F(PreviewPlayerTest, TheMicrophoneIsTheSoundPlayed)
{
    const fx::CodedClip clip = fx::landscape25();
    const fx::Recording mic = fx::microphone();
    load(microphonePlan(clip, mic, {{0, 25}, {50, 75}}));
    EXPECT_TRUE(controller->usesExternalAudio());
    EXPECT_EQ(player->selectedSoundTrack(), 2); // the second stream's sound, not the camera's

    controller->load(codedPlan(clip, {{0, 25}}), {});
    test::fireTimer(controller->rebuildDelay());
    ASSERT_TRUE(waitUntilSettled());
    EXPECT_FALSE(controller->usesExternalAudio());
    EXPECT_EQ(player->selectedSoundTrack(), 1);
}

TEST_F(PreviewPlayerTest, TheSoundPlayedIsTheRecordingAtItsOffset)
{
    const fx::CodedClip clip = fx::landscape25();
    const fx::Recording mic = fx::microphone();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The cut's player writes what it plays into a WAV file instead of a
    // sound device; the file is complete once the player is gone.
    const QString played = dir.filePath(QStringLiteral("played.wav"));
    auto* mpv = static_cast<mpv_handle*>(player->cutHandle());
    ASSERT_GE(mpv_set_property_string(mpv, "ao-pcm-file", played.toUtf8().constData()), 0);
    ASSERT_GE(mpv_set_property_string(mpv, "ao", "pcm"), 0);

    load(microphonePlan(clip, mic, {{0, 40}, {60, 100}}));
    ASSERT_TRUE(controller->usesExternalAudio());
    controller->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isPlaying(); }, 20000));
    controller.reset();

    const AudioSync::Envelope heard = AudioSync::rawEnvelope(played);
    const AudioSync::Envelope recorded = AudioSync::normalize(AudioSync::rawEnvelope(mic.path));
    constexpr int perS = AudioSync::kValuesPerSecond;
    ASSERT_GE(heard.size(), size_t(3.1 * perS)) << "too little sound was played";
    // Each kept piece, its edges (and the splice fades) left out, is found in
    // the recording where the camera's time plus the sync offset puts it.
    const struct {
        const char* what;
        double fromS, toS; // in the cut's time
        double expectedS;  // where that lies in the recording
    } pieces[] = {
        {"first piece", 0.1, 1.5, 0.1 + fx::kMicrophoneOffsetOfLandscape25},
        {"second piece", 1.7, 3.1, 2.5 + fx::kMicrophoneOffsetOfLandscape25},
    };
    for (const auto& p : pieces) {
        SCOPED_TRACE(p.what);
        const AudioSync::Envelope part(heard.begin() + qsizetype(p.fromS * perS),
                                       heard.begin() + qsizetype(p.toS * perS));
        const std::optional<AudioSync::Match> found = AudioSync::match(AudioSync::normalize(part), recorded);
        ASSERT_TRUE(found.has_value());
        EXPECT_NEAR(found->offsetS, p.expectedS, 0.021);
        EXPECT_GT(found->confidence, 2.0); // it stands out over any other place
    }

    // The recording's tone, not the camera's.
    const std::vector<float> sound = fx::readSound(played);
    const qsizetype span = std::min<qsizetype>(qsizetype(sound.size()), 48000 * 3);
    EXPECT_GT(fx::tonePower(sound, mic.toneHz, 0, span), 100 * fx::tonePower(sound, clip.toneHz, 0, span));
}

// Playing on to the end of the cut stops there, with the playhead at the end,
// wherever the media's last report falls: a cut whose last piece ends with
// its pictures, with the microphone's sound, and one whose footage ends
// before the length its piece was given (a stated duration longer than the
// streams, as camera files can have).
TEST_F(PreviewPlayerTest, PlayingToTheEndStopsThereWithThePlayheadAtTheEnd)
{
    const fx::CodedClip clip = fx::landscape25();
    const fx::Recording mic = fx::microphone();
    const struct {
        const char* what;
        ExportPlan plan;
        double fromS;
    } rows[] = {
        {"pictures to the end", codedPlan(clip, {{0, 20}, {80, 100}}), 0},
        {"the microphone's sound", microphonePlan(clip, mic, {{0, 20}, {80, 100}}), 0},
        {"the footage ends before its piece", codedPlan(clip, {{0, 20}, {80, 110}}), 0},
        {"played from past the footage's end", codedPlan(clip, {{0, 20}, {80, 120}}), 2.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        load(row.plan);
        controller->seek(row.fromS);
        ASSERT_TRUE(waitUntilSettled());
        controller->play();
        ASSERT_TRUE(controller->isPlaying());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isPlaying(); }, 30000))
            << "still playing at " << controller->keptTime() << " of " << controller->keptDuration();
        EXPECT_GE(controller->keptTime(), controller->keptDuration() - 0.05);
        controller->pause();
    }
}

TEST_F(PreviewPlayerTest, PathsWithPunctuationAndAccentsPlay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fx::CodedClip original = fx::landscape25();
    fx::CodedClip clip = original;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a,b;c%d e")));
    clip.path = dir.filePath(QStringLiteral("a,b;c%d e/Grüße %1 東京,;.mp4"));
    ASSERT_TRUE(QFile::copy(original.path, clip.path));
    load(codedPlan(clip, {{0, 10}, {60, 70}}));
    EXPECT_EQ(frameAfter([&] { controller->seek(12 * controller->frameDurationS()); }, 62), 62);
}

TEST_F(PreviewPlayerTest, ARebuildDuringPlaybackResumesAtTheSameKeptTime)
{
    const fx::CodedClip clip = fx::long25();
    load(codedPlan(clip, {{0, 100}}));
    controller->play();
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->keptTime() > 0.4; }, 10000));
    controller->load(codedPlan(clip, {{0, 100}, {150, 200}}), {});
    const double before = controller->keptTime();
    QSignalSpy settled(player, &PreviewPlayer::settled);
    test::fireTimer(controller->rebuildDelay());
    EXPECT_EQ(controller->keptDuration(), 6.0);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(controller->keptTime(), before);
    ASSERT_TRUE(settled.wait(10000));
    // Frames from where it was on, never the start again.
    const int shown = barCodeOf(player->latestFrame());
    EXPECT_GE(shown, int(before * 25) - 1);
    EXPECT_LT(shown, 100);
    // And it plays on: the new cut opened paused, but does not stay so.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->keptTime() > before + 0.2; }, 10000));
}

TEST_F(PreviewPlayerTest, GoesAwayWhilePlayingAndAuditioning)
{
    const fx::CodedClip clip = fx::landscape25();
    load(codedPlan(clip, {{0, 50}}));
    controller->play();
    controller->playSelection({{QStringLiteral("coded"), 2.0, 3.0, 2.0}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->isAuditioning() && player->frameSerial() > 0; }, 10000));
    // The draw threads stop before their players go; nothing reports into
    // the controller afterwards.
    controller.reset();
    QCoreApplication::processEvents();
    SUCCEED();
}

TEST_F(PreviewPlayerTest, AnAuditionShowsTheSelectionThenTheCutAgain)
{
    const fx::CodedClip clip = fx::landscape25();
    load(codedPlan(clip, {{0, 25}, {50, 75}}));
    EXPECT_EQ(frameAfter([&] { controller->seek(30 * controller->frameDurationS()); }, 55), 55);
    // Frames 30–39 lie in the cut: an audition plays them all the same. Its
    // pictures are read as they arrive: it lasts 0.4 s, less than a slow
    // machine may take between two looks.
    QList<int> auditioned;
    const QObject reading; // ends the reading before the list goes
    QObject::connect(player, &PreviewPlayer::frameReady, &reading, [&] {
        if (!player->showsAudition()) return;
        const QImage picture = player->latestFrame();
        const fx::FrameCode code = kavri::test::frameCodeIn(picture, picture.rect());
        // Black, drawn before the first frame is decoded, shows no frame.
        if (fx::nearestLevel(code.level, {clip.level}) == 0) auditioned.append(code.number);
    });
    // The cut seeks back to its playhead once the audition ends; what it
    // shows and reports is read after that seek and a report since.
    QSignalSpy settled(player, &PreviewPlayer::settled);
    QSignalSpy reports(player, &PlayerBackend::timeReported);
    QObject::connect(controller.get(), &PlayerController::isAuditioningChanged, &reading, [&] {
        settled.clear();
        reports.clear();
    });
    controller->playSelection({{QStringLiteral("coded"), 1.2, 1.6, 1.2}});
    ASSERT_TRUE(controller->isAuditioning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !controller->isAuditioning(); }, 10000)); // it ends by itself
    ASSERT_FALSE(auditioned.isEmpty());
    for (const int frame : auditioned) {
        EXPECT_GE(frame, 30);
        EXPECT_LE(frame, 39);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settled.isEmpty(); }, 10000));
    reports.clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.isEmpty(); }, 10000));
    EXPECT_EQ(barCodeOf(player->latestFrame()), 55); // the cut's picture, where it was
    EXPECT_DOUBLE_EQ(controller->keptTime(), 30 * controller->frameDurationS());
}

TEST_F(PreviewPlayerTest, PausedSeeksKeepTheTimeAskedFor)
{
    const CodedCase clips[] = {
        {"25 fps", fx::landscape25},
        {"29.97 fps", fx::landscape2997},
    };
    for (const CodedCase& c : clips) {
        SCOPED_TRACE(c.what);
        load(codedPlan(c.clip(), {{0, 25}, {50, 75}}));
        const double f = controller->frameDurationS();
        // libmpv reports the start of the picture shown, and at times the
        // seek's target late: the paused player's time is neither. The
        // picture is the one on screen at the time asked for, however late
        // in its frame, and never one from the other side of a cut.
        const struct {
            const char* what;
            double frames; // kept time asked for, in frames
            int shown;
        } seeks[] = {
            {"a frame's start", 30, 55},
            {"inside a frame", 30.4, 55},
            {"late in a frame", 30.9, 55},
            {"inside the last frame before the cut", 24.3, 24},
            {"late in the last frame before the cut", 24.9, 24},
            {"the first frame after the cut", 25, 50},
            {"late in the first frame after the cut", 25.95, 50},
            {"late in the last frame", 49.9, 74},
            {"back to the start", 0, 0},
        };
        for (const auto& s : seeks) {
            SCOPED_TRACE(s.what);
            EXPECT_EQ(frameAfter([&] { controller->seek(s.frames * f); }, s.shown), s.shown);
            QSignalSpy reports(player, &PlayerBackend::timeReported);
            ASSERT_TRUE(QTest::qWaitFor([&] { return reports.size() >= 3; }, 10000));
            for (const QList<QVariant>& r : reports) EXPECT_DOUBLE_EQ(r.at(0).toDouble(), s.frames * f);
            EXPECT_DOUBLE_EQ(controller->keptTime(), s.frames * f);
        }
        controller->load(std::nullopt, {});
    }
}
