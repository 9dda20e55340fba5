/*
 * Drives the player controller against a fake backend and a fake file prober, with its timers
 * fired by hand, so that nothing waits on real time or media. A test loads a cut together with the
 * mapping between timeline time and kept time, sends transport commands, feeds time reports back
 * through the backend and compares what the controller says with what the backend was told. A
 * first plan is installed at once, while later ones wait for a quiet period that the test ends
 * itself. Transport, jogging and auditions all build on a cut loaded that way.
 */
#include "ui/review/player/player_controller.h"

#include "support/player/fake_player_backend.h"
#include "support/player/fake_prober.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace kavri;
using kavri::test::FakePlayerBackend;

namespace {

// A clip whose kept pieces are the given source ranges, laid end to end.
ExportPlan::Clip playerClip(const QString& id, std::optional<double> fps, const QList<std::pair<double, double>>& kept)
{
    ExportPlan::Clip c;
    c.clipID = id;
    c.filename = id + QStringLiteral(".mov");
    c.url = QUrl::fromLocalFile(QStringLiteral("/footage/") + c.filename);
    c.media.clipID = id;
    c.media.fps = fps;
    // Running kept time: the ranges 0–2 and 3–5 are laid at 0 and 2, and the cut lasts 4 s.
    double at = 0;
    for (const auto& [start, end] : kept) {
        c.segments.append(ExportPlan::Segment{start, end, at, std::nullopt});
        at += end - start;
    }
    return c;
}

ExportPlan planOf(QList<ExportPlan::Clip> clips)
{
    ExportPlan plan;
    plan.projectName = QStringLiteral("Talk");
    plan.clips = std::move(clips);
    return plan;
}

// The usual cut: 0–2 s and 3–5 s of clip A kept, 4 s long.
ExportPlan twoPieces() { return planOf({playerClip(QStringLiteral("A"), 25, {{0, 2}, {3, 5}})}); }

// A cut of one piece of `seconds`.
ExportPlan onePiece(double seconds) { return planOf({playerClip(QStringLiteral("A"), 25, {{0, seconds}})}); }

KeptRanges rangesOf(QList<KeptRanges::Span> spans)
{
    KeptRanges r;
    r.spans = std::move(spans);
    return r;
}

// Each span is a timeline start, a timeline end and the kept time where it begins. Timeline 3.5 is
// therefore kept time 2.5, and timeline 2–3 has no kept time of its own.
const KeptRanges kTwoSpans = rangesOf({{0, 2, 0}, {3, 5, 2}});

// Holds one controller with its fakes. Tests that run several cases replace backend and controller
// together, because each controller is built on its own backend.
class PlayerControllerTest : public ::testing::Test {
protected:
    PlayerControllerTest()
    {
        backend = new FakePlayerBackend;
        controller = std::make_unique<PlayerController>(backend, test::fakeProber(probes));
    }

    // Loads the usual cut and lets it install.
    void loadTwoPieces()
    {
        controller->load(twoPieces(), kTwoSpans);
        // A failed assertion returns from this helper only; the calling test goes on.
        ASSERT_EQ(controller->keptDuration(), 4.0);
    }
    // Lets the probes held back finish.
    void openGate()
    {
        // Opening the gate lets the held probes finish, and the event loop then delivers their
        // results to the controller.
        probes->open();
        QCoreApplication::processEvents();
    }
    // Ends the quiet period after a load.
    void settle() { test::fireTimer(controller->rebuildDelay()); }
    // Runs a single jog step, so a test decides exactly how far the jog has moved.
    void tick() { test::fireTimer(controller->jogTick()); }

    // Shared with the prober, so the log stays valid after the controller is destroyed.
    std::shared_ptr<test::ProbeLog> probes = std::make_shared<test::ProbeLog>();
    // Not owned here: the backend goes with the controller, and this pointer must not be used
    // after the controller is reset.
    FakePlayerBackend* backend = nullptr;
    std::unique_ptr<PlayerController> controller;
};

} // namespace

TEST_F(PlayerControllerTest, InstallsTheFirstPlanAtOnceAtTheStartPaused)
{
    loadTwoPieces();
    EXPECT_EQ(backend->cutsSet, 1);
    EXPECT_EQ(backend->cutAt, 0.0);
    EXPECT_EQ(controller->keptTime(), 0.0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(controller->isRebuilding());
    // No quiet period is pending, so the first plan did not go through the delay that later plans
    // take.
    EXPECT_FALSE(controller->rebuildDelay().isActive());
    EXPECT_EQ(backend->observedEvery, 0.05);
    EXPECT_EQ(controller->ranges(), kTwoSpans);
}

TEST_F(PlayerControllerTest, NothingPlaysWhileAFileOfTheCutCannotBeReadAndTheFileIsNamed)
{
    probes->unreadable = {QStringLiteral("/footage/A.mov")};
    QSignalSpy named(controller.get(), &PlayerController::missingMediaChanged);
    controller->load(twoPieces(), kTwoSpans);
    EXPECT_EQ(controller->missingMedia(), QStringList{QStringLiteral("/footage/A.mov")});
    EXPECT_EQ(named.size(), 1);
    EXPECT_EQ(controller->keptDuration(), 0.0) << "no black, silent stand-in";
    EXPECT_FALSE(backend->cut.has_value());

    // Put back: the next build finds it and plays.
    probes->unreadable.clear();
    // The file is probed again although it failed before: a failure is not remembered, unlike a
    // successful probe.
    controller->load(onePiece(3), kTwoSpans);
    settle();
    EXPECT_TRUE(controller->missingMedia().isEmpty());
    EXPECT_EQ(controller->keptDuration(), 3.0);
    EXPECT_TRUE(backend->cut.has_value());
}

// Plan and mapping are compared separately, and a difference in either is enough. Loading an equal
// pair must not even start the delay.
TEST_F(PlayerControllerTest, RebuildsOnlyWhenThePlanOrTheMappingChanged)
{
    const struct {
        const char* what;
        ExportPlan plan;
        KeptRanges ranges;
        bool rebuilds;
    } cases[] = {
        {"the same plan and mapping", twoPieces(), kTwoSpans, false},
        {"an equal plan, another mapping", twoPieces(), rangesOf({{0, 4, 0}}), true},
        {"another plan, an equal mapping", onePiece(3), kTwoSpans, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh backend starts its count of cuts at zero, so 1 means the first plan alone and 2
        // means one rebuild.
        backend = new FakePlayerBackend;
        controller = std::make_unique<PlayerController>(backend, test::fakeProber(probes));
        loadTwoPieces();
        controller->load(c.plan, c.ranges);
        EXPECT_EQ(controller->rebuildDelay().isActive(), c.rebuilds);
        if (c.rebuilds) settle();
        EXPECT_EQ(backend->cutsSet, c.rebuilds ? 2 : 1);
    }
}

// Each load replaces the one waiting, so three loads give one rebuild with the last length, 2.0.
TEST_F(PlayerControllerTest, ABurstOfLoadsRebuildsOnceAfterTheLast)
{
    loadTwoPieces();
    QSignalSpy finished(controller.get(), &PlayerController::rebuildFinished);
    for (double length : {3.0, 2.5, 2.0}) {
        controller->load(onePiece(length), kTwoSpans);
        EXPECT_EQ(controller->rebuildDelay().interval(), 400);
        EXPECT_TRUE(controller->rebuildDelay().isActive());
    }
    EXPECT_EQ(backend->cutsSet, 1); // the old cut goes on playing meanwhile
    settle();
    EXPECT_EQ(backend->cutsSet, 2);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(controller->keptDuration(), 2.0);
}

TEST_F(PlayerControllerTest, ARebuildNeverProbesAFileAgain)
{
    loadTwoPieces();
    controller->load(onePiece(3), kTwoSpans);
    settle();
    controller->load(
        planOf({playerClip(QStringLiteral("A"), 25, {{0, 1}}), playerClip(QStringLiteral("B"), 25, {{0, 1}})}),
        kTwoSpans);
    settle();
    // Three builds use A three times and B once, yet each file is probed a single time.
    EXPECT_EQ(probes->calls, 2);
    EXPECT_EQ(probes->paths, (QStringList{QStringLiteral("/footage/A.mov"), QStringLiteral("/footage/B.mov")}));
}

// The position is kept through a rebuild and limited to the new length. With 60 s it stays at 42;
// with 30 s it would be 30, the very end, where playing starts again from 0.
TEST_F(PlayerControllerTest, ARebuildDuringPlaybackResumesAtTheSameKeptTime)
{
    const struct {
        double newLength;
        double resumesAt; // and plays
    } cases[] = {
        {60, 42}, {30, 0}, // shorter than 42: resumes at the end, which starts over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newLength);
        backend = new FakePlayerBackend;
        controller = std::make_unique<PlayerController>(backend, test::fakeProber(probes));
        controller->load(onePiece(50), rangesOf({{0, 50, 0}}));
        controller->seek(42);
        controller->play();
        controller->load(onePiece(c.newLength), rangesOf({{0, c.newLength, 0}}));
        settle();
        EXPECT_TRUE(controller->isPlaying());
        EXPECT_EQ(controller->keptTime(), c.resumesAt);
        EXPECT_EQ(backend->seeks.last(), c.resumesAt);
        EXPECT_EQ(backend->rate, 1.0);
    }
}

TEST_F(PlayerControllerTest, NothingToPlayClearsThePlayer)
{
    // A plan that has a clip but no segments counts as nothing to play, just like no plan.
    ExportPlan empty = twoPieces();
    empty.clips[0].segments.clear();
    // At once as the first plan.
    controller->load(empty, {});
    EXPECT_FALSE(backend->cut);
    EXPECT_EQ(controller->keptDuration(), 0.0);
    // After the quiet period once a cut played.
    controller->load(twoPieces(), kTwoSpans);
    settle();
    controller->seek(3);
    controller->load(empty, kTwoSpans);
    // The old cut stays in the player until the quiet period ends, even when the new plan is
    // empty.
    EXPECT_TRUE(backend->cut);
    settle();
    EXPECT_FALSE(backend->cut);
    EXPECT_EQ(controller->keptDuration(), 0.0);
    EXPECT_EQ(controller->keptTime(), 0.0);
    // No plan at all after a plan, likewise; the next plan is a first one again.
    controller->load(twoPieces(), kTwoSpans);
    settle();
    controller->load(std::nullopt, {});
    settle();
    EXPECT_FALSE(backend->cut);
    controller->load(twoPieces(), kTwoSpans);
    // Installed without settle(), which shows that the controller went back to its initial state.
    EXPECT_TRUE(backend->cut);
}

// The result of the first build arrives after a newer load and must be thrown away. The newer plan
// still waits for its own quiet period, so nothing is installed in between.
TEST_F(PlayerControllerTest, ANewerLoadDropsARebuildStillProbing)
{
    probes->hold = true;
    controller->load(twoPieces(), kTwoSpans);
    EXPECT_TRUE(controller->isRebuilding());
    controller->load(onePiece(3), kTwoSpans);
    openGate();
    EXPECT_EQ(backend->cutsSet, 0); // the dropped build installs nothing
    EXPECT_FALSE(controller->isRebuilding());
    // Stops holding probes, so the build started by settle() can run to its end.
    probes->hold = false;
    settle();
    EXPECT_EQ(controller->keptDuration(), 3.0);
}

// The probe finishes after its controller is destroyed and must not touch it. Coming through the
// event loop without a crash is the whole check.
TEST_F(PlayerControllerTest, AControllerGoneWhileProbingIsLeftAlone)
{
    probes->hold = true;
    controller->load(twoPieces(), kTwoSpans);
    controller.reset(); // the backend goes with it
    openGate();
    SUCCEED();
}

TEST_F(PlayerControllerTest, FrameDurationFollowsTheFastestClip)
{
    const struct {
        QList<std::optional<double>> rates;
        double frame;
    } cases[] = {
        {{}, 0.04},
        {{std::nullopt, std::nullopt}, 0.04},
        {{23.976, 59.94}, 1 / 59.94},
        {{0.5}, 1.0},
    };
    for (const auto& c : cases) {
        QList<ExportPlan::Clip> clips;
        for (const auto& rate : c.rates) clips.append(playerClip(QString::number(clips.size()), rate, {{0, 1}}));
        backend = new FakePlayerBackend;
        controller = std::make_unique<PlayerController>(backend, test::fakeProber(probes));
        controller->load(planOf(clips), {});
        EXPECT_DOUBLE_EQ(controller->frameDurationS(), c.frame);
    }
    // The frame duration follows the load itself, with no wait for the quiet period.
    controller->load(std::nullopt, {});
    EXPECT_DOUBLE_EQ(controller->frameDurationS(), 0.04);
}

// --- transport ---

enum class Key { L, J, Space, K, Speed3 };

// Each further press in the same direction doubles the speed, through 1, 2, 4, 8 and 16 up to 32,
// where it stays. Turning round starts again at 1, and so does a press at a speed that is not on
// the ladder, such as 3. Space pauses and puts the speed back to 1.
TEST_F(PlayerControllerTest, TheShuttleLadder)
{
    const struct {
        const char* what;
        std::vector<Key> keys;
        double speed;
        bool reversing;
        bool playing;
    } cases[] = {
        {"L once", {Key::L}, 1, false, true},
        {"L four times", {Key::L, Key::L, Key::L, Key::L}, 8, false, true},
        {"L ten times", std::vector<Key>(10, Key::L), 32, false, true},
        {"L at 8× backward", {Key::J, Key::J, Key::J, Key::J, Key::L}, 1, false, true},
        {"J at 4× forward", {Key::L, Key::L, Key::L, Key::J}, 1, true, true},
        {"J climbs", {Key::J, Key::J}, 2, true, true},
        {"L off the ladder", {Key::L, Key::Speed3, Key::L}, 1, false, true},
        {"space at 16×", {Key::L, Key::L, Key::L, Key::L, Key::L, Key::Space}, 1, false, false},
        {"K keeps the speed until set", {Key::L, Key::L, Key::K}, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->load(std::nullopt, {});
        loadTwoPieces();
        // The middle of the cut, away from both ends, since playing at the end starts over and
        // playing backward stops at the start.
        controller->seek(2);
        for (Key k : c.keys) {
            switch (k) {
            case Key::L:
                controller->playForward();
                break;
            case Key::J:
                controller->playBackward();
                break;
            case Key::Space:
                controller->toggle();
                break;
            case Key::K:
                // pause() leaves the speed alone, so the case sets it separately.
                controller->pause();
                controller->setSpeed(1);
                break;
            case Key::Speed3:
                controller->setSpeed(3);
                break;
            }
        }
        EXPECT_EQ(controller->speed(), c.speed);
        EXPECT_EQ(controller->isReversing(), c.reversing);
        EXPECT_EQ(controller->isPlaying(), c.playing);
        controller->pause();
    }
}

// Where the backend cannot play a speed or direction itself, the controller jogs. The three
// capabilities are reverse, fast reverse and fast forward, in that order; 2× forward needs none of
// them, 4× forward needs the third.
TEST_F(PlayerControllerTest, NativeRatesAndTheJog)
{
    const struct {
        const char* what;
        PlayerBackend::Capabilities can;
        bool backward;
        double speed;
        bool jogs;
    } cases[] = {
        {"forward 2× plays natively", {}, false, 2, false},
        {"forward 4× jogs", {}, false, 4, true},
        {"forward 4× plays natively where it can", {false, false, true}, false, 4, false},
        {"backward 1× jogs", {}, true, 1, true},
        {"backward 1× plays natively where it can", {true, false, false}, true, 1, false},
        {"backward 2× needs fast reverse", {true, false, false}, true, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->load(std::nullopt, {});
        loadTwoPieces();
        // Set after the load and before playing: the choice is made when playback starts or
        // changes speed, not when the cut is installed.
        backend->can = c.can;
        controller->seek(2);
        c.backward ? controller->playBackward() : controller->playForward();
        controller->setSpeed(c.speed);
        EXPECT_EQ(controller->isJogging(), c.jogs);
        EXPECT_EQ(controller->jogTick().isActive(), c.jogs);
        // While jogging the backend stands still at rate 0, as the controller moves the picture.
        // Native reverse is a negative rate.
        EXPECT_EQ(backend->rate, c.jogs ? 0.0 : (c.backward ? -c.speed : c.speed));
        controller->pause();
        EXPECT_FALSE(controller->jogTick().isActive());
    }
}

// A tick moves the playhead by the interval times the speed: 50 ms at 4× is 0.2 s, so 3.5 becomes
// 3.7. The third tick would reach 4.1 and stops at the end, 4.0, paused and at normal speed.
// Backward at 1× goes from 0.1 to 0.05 to 0.
TEST_F(PlayerControllerTest, TheJogStepsThePictureUntilAnEnd)
{
    loadTwoPieces();
    controller->seek(3.5);
    controller->playForward();
    controller->setSpeed(4);
    ASSERT_TRUE(controller->isJogging());
    EXPECT_EQ(controller->jogTick().interval(), 50);
    tick();
    EXPECT_DOUBLE_EQ(controller->keptTime(), 3.7);
    // Reports from the backend are ignored here; taking this one would throw the playhead back to
    // 1.0.
    backend->report(1.0); // the jog owns the playhead
    EXPECT_DOUBLE_EQ(controller->keptTime(), 3.7);
    tick();
    tick();
    EXPECT_DOUBLE_EQ(controller->keptTime(), 4.0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->speed(), 1.0);
    EXPECT_FALSE(controller->jogTick().isActive());

    controller->seek(0.1);
    controller->playBackward();
    ASSERT_TRUE(controller->isJogging());
    tick();
    EXPECT_DOUBLE_EQ(controller->keptTime(), 0.05);
    tick();
    EXPECT_EQ(controller->keptTime(), 0.0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->speed(), 1.0);
}

// The clamped value is what both the controller shows and the backend is sent. With no cut loaded
// the duration is 0, so any seek lands at 0.
TEST_F(PlayerControllerTest, SeeksClampIntoTheCut)
{
    const struct {
        double to;
        double lands;
    } cases[] = {{-3, 0}, {1e9, 4}, {2.5, 2.5}};
    loadTwoPieces();
    for (const auto& c : cases) {
        controller->seek(c.to);
        EXPECT_EQ(controller->keptTime(), c.lands) << c.to;
        EXPECT_EQ(backend->seeks.last(), c.lands);
    }
    controller->load(std::nullopt, {});
    settle();
    controller->seek(3);
    EXPECT_EQ(controller->keptTime(), 0.0);
}

// At 25 fps the grid is 0.04 s. A step first finds the frame being shown, rounding down, and then
// counts from it: 1.035 lies in the frame at 1.0, so +1 gives 1.04 and -1 gives 0.96. A time a
// hair below 1.04 counts as 1.04 already, so rounding errors do not swallow a step.
TEST_F(PlayerControllerTest, FrameStepsCountFromTheCommandedPosition)
{
    const struct {
        const char* what;
        double from;
        std::vector<int> steps;
        double lands;
    } cases[] = {
        {"three quick steps", 1.0, {1, 1, 1}, 1.12},
        {"a step of none snaps to the grid", 1.013, {0}, 1.0},
        {"a step from off the grid", 1.013, {1}, 1.04},
        {"a step of none late in a frame stays on it", 1.035, {0}, 1.0},
        {"a step from late in a frame goes to the next", 1.035, {1}, 1.04},
        {"a step back from late in a frame", 1.035, {-1}, 0.96},
        {"a hair short of a frame's start", 1.04 - 1e-12, {1}, 1.08},
        {"back at the start", 0, {-1}, 0},
        {"forward at the end", 4, {1}, 4},
        {"back and forth", 2, {-3, 1}, 1.92},
    };
    loadTwoPieces();
    for (const auto& c : cases) {
        controller->seek(c.from);
        backend->report(c.from);
        for (int n : c.steps) {
            controller->step(n);
            // The report still carries the old time. If steps counted from it, three quick ones
            // would end at 1.04 and not at 1.12.
            backend->report(c.from); // the player has not caught up
        }
        EXPECT_NEAR(controller->keptTime(), c.lands, 1e-9) << c.what;
        EXPECT_NEAR(*controller->cursor().kept, c.lands, 1e-9) << c.what;
    }
}

TEST_F(PlayerControllerTest, AStepWhilePlayingPausesAtNormalSpeed)
{
    loadTwoPieces();
    controller->seek(1);
    controller->playForward();
    controller->playForward();
    controller->step(1);
    // Two presses had reached 2×; the step ends playback and the speed with it.
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->speed(), 1.0);
    EXPECT_EQ(backend->rate, 0.0);
}

TEST_F(PlayerControllerTest, AStepWhilePlayingCountsFromThePictureOnScreen)
{
    loadTwoPieces();
    controller->seek(1);
    controller->play();
    backend->report(1.0);
    // Reports come just now and then, so during playback the last one may be a frame old. The
    // backend's current time, 1.05, lies in the frame at 1.04, and the step goes to 1.08, not to
    // 1.04.
    backend->now = 1.05; // a frame on since the last report
    controller->step(1);
    EXPECT_NEAR(controller->keptTime(), 1.08, 1e-9);
    // Paused, the reported time is the picture's: the step counts from it.
    backend->now = 1.5;
    controller->step(1);
    EXPECT_NEAR(controller->keptTime(), 1.12, 1e-9);
}

// Word starts are timeline times, and a word may begin inside a cut. The cursor therefore holds
// both times: the kept one shows where the picture is, the timeline one which word was reached.
// Going by kept time alone, the next step would lose its place within the cut.
TEST_F(PlayerControllerTest, WordSteps)
{
    loadTwoPieces();
    const std::vector<double> starts{0.5, 1.5, 2.5, 3.5}; // 2.5 lies in the cut 2–3
    controller->seek(1.5);
    controller->stepWord(1, starts);
    EXPECT_EQ(controller->keptTime(), 2.0); // the start of the next kept span
    // The word at 2.5 has no picture, so the playhead rests where the next span begins, at kept
    // time 2.0, while the cursor remembers 2.5.
    EXPECT_EQ(controller->cursor(), (Transport::Cursor{2.0, 2.5}));
    controller->stepWord(1, starts); // on from the word itself
    // Timeline 3.5 is half a second into the span laid at 2, which makes kept time 2.5.
    EXPECT_EQ(controller->keptTime(), 2.5);
    EXPECT_EQ(controller->cursor().timeline, 3.5);

    // No further word: nothing changes, even while playing.
    controller->playForward();
    controller->stepWord(1, starts);
    EXPECT_TRUE(controller->isPlaying());
    controller->stepWord(-1, starts);
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PlayerControllerTest, PlayingFromTheEndStartsOver)
{
    loadTwoPieces();
    // 0.03 s before the end already counts as the end.
    controller->seek(4 - 0.03);
    controller->play();
    EXPECT_EQ(controller->keptTime(), 0.0);
    EXPECT_TRUE(controller->isPlaying());
}

TEST_F(PlayerControllerTest, TimeReports)
{
    loadTwoPieces();
    // Playing forward stops near the end.
    controller->playForward();
    controller->playForward();
    backend->report(3.9);
    EXPECT_TRUE(controller->isPlaying());
    // The stop comes a little before the end: 3.9 plays on, 3.96 does not, and the playhead stays
    // at the reported time.
    backend->report(3.96);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->speed(), 1.0);
    EXPECT_EQ(controller->keptTime(), 3.96);
    // Backward stops near the start.
    backend->can.canPlayReverse = true;
    controller->playBackward();
    backend->report(0.01);
    EXPECT_FALSE(controller->isPlaying());
    // A late report after a paused step does not move the playhead back.
    controller->seek(2);
    controller->step(1);
    backend->report(1.5);
    EXPECT_EQ(controller->keptTime(), 2.04);
    // While paused without a step, the report is the playhead.
    controller->seek(1);
    backend->report(1.2);
    EXPECT_EQ(controller->keptTime(), 1.2);
}

// --- audition ---

TEST_F(PlayerControllerTest, AnAuditionPlaysThePiecesEndToEnd)
{
    loadTwoPieces();
    controller->seek(1.0);
    // Each piece is a clip, a start and end in its source, and a timeline position. The second
    // runs from 2.0 to 5.6 straight through the part cut out at 2–3, because an audition plays the
    // source and not the cut.
    controller->playSelection({{QStringLiteral("A"), 0.0, 2.0, 0.0}, {QStringLiteral("A"), 2.0, 5.6, 10.0}});
    ASSERT_TRUE(controller->isAuditioning());
    EXPECT_TRUE(backend->showing);
    EXPECT_EQ(backend->rate, 1.0);
    EXPECT_DOUBLE_EQ(controller->auditionDuration(), 5.6);
    const QList<PlayerController::AuditionSpan> spans = controller->auditionSpans();
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0], (PlayerController::AuditionSpan{0, 2.0, 0.0}));
    EXPECT_DOUBLE_EQ(spans[1].start, 2.0);
    // The spans lie end to end on the audition's own clock: 2.0 s, then 5.6 - 2.0 = 3.6 s.
    EXPECT_DOUBLE_EQ(spans[1].duration, 3.6);
    EXPECT_EQ(spans[1].timeline, 10.0);
    backend->report(2.5);
    // Report 2.5 is 0.5 s into the second span, which sits at timeline 10, hence 10.5. The display
    // follows the audition while the cut's playhead keeps its 1.0.
    EXPECT_DOUBLE_EQ(controller->timelineTime(), 10.5);
    EXPECT_EQ(controller->displayTime(), 2.5);
    EXPECT_DOUBLE_EQ(controller->displayDuration(), 5.6);
    EXPECT_EQ(controller->keptTime(), 1.0);

    // It ends by itself just before its end, back at the cut's playhead.
    backend->report(5.5);
    EXPECT_TRUE(controller->isAuditioning());
    backend->report(5.56);
    EXPECT_FALSE(controller->isAuditioning());
    EXPECT_FALSE(backend->showing);
    EXPECT_FALSE(controller->isPlaying());
    // The cut is sought back to where it was left before the audition.
    EXPECT_EQ(backend->seeks.last(), 1.0);
    EXPECT_EQ(controller->displayDuration(), 4.0);
}

// Any transport command that moves or plays gives the player back to the cut; pausing alone keeps
// the audition. An empty selection acts as a second press and ends it.
TEST_F(PlayerControllerTest, WhatEndsAnAudition)
{
    const struct {
        const char* what;
        std::function<void(PlayerController&)> act;
        bool ends;
    } cases[] = {
        {"play selection again", [](PlayerController& p) { p.playSelection({}); }, true},
        {"a seek", [](PlayerController& p) { p.seek(0.5); }, true},
        {"a frame step", [](PlayerController& p) { p.step(1); }, true},
        {"play", [](PlayerController& p) { p.play(); }, true},
        {"J", [](PlayerController& p) { p.playBackward(); }, true},
        {"K pauses it where it is", [](PlayerController& p) { p.pause(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller->load(std::nullopt, {});
        loadTwoPieces();
        controller->seek(1.0);
        controller->playSelection({{QStringLiteral("A"), 2.2, 2.8, 2.2}}); // inside the cut: plays too
        ASSERT_TRUE(controller->isAuditioning());
        c.act(*controller);
        EXPECT_EQ(controller->isAuditioning(), !c.ends);
        // What the controller says and what the backend shows must change together.
        EXPECT_EQ(backend->showing, !c.ends);
    }
}

// One piece lasts half a millisecond and the other names a clip the plan lacks, so both are
// dropped and none is left to play. The playback running before is paused all the same.
TEST_F(PlayerControllerTest, PiecesTooShortOrOfNoClipStartNothingButPause)
{
    loadTwoPieces();
    controller->playForward();
    controller->playSelection({{QStringLiteral("A"), 1.0, 1.0005, 1.0}, {QStringLiteral("Z"), 0, 2, 0}});
    EXPECT_FALSE(controller->isAuditioning());
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(backend->showing);
}

TEST_F(PlayerControllerTest, ALoadBeforeTheAuditionIsBuiltStopsIt)
{
    loadTwoPieces();
    // Held after the first load, so clip A is known already and just B has to wait.
    probes->hold = true;
    // Clip B is not probed yet: the audition waits for it.
    controller->load(
        planOf({playerClip(QStringLiteral("A"), 25, {{0, 2}}), playerClip(QStringLiteral("B"), 25, {{0, 2}})}),
        kTwoSpans);
    controller->playSelection({{QStringLiteral("B"), 0, 1, 4}});
    // The newer load cancels the audition while B is still being probed; opening the gate
    // afterwards delivers a result that must start nothing.
    controller->load(twoPieces(), kTwoSpans);
    openGate();
    EXPECT_FALSE(controller->isAuditioning());
    EXPECT_FALSE(backend->showing);
}
