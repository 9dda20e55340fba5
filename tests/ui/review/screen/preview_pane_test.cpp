/*
 * Exercises the preview pane's notice, transport controls, clocks, header detail, range text and
 * microphone marker against a player controller that runs on a fake backend and a fake prober.
 * Each test starts from the same two-clip review and a pane with no plan loaded; loadCut() then
 * builds a plan, hands it to the controller and returns once the rebuild has finished. From there
 * the tests act through the controller, the review state or simulated clicks and keys, and read
 * the outcome from the pane's widgets. The header detail is the exception: the pane reports it
 * through a callback, which the fixture stores in shownDetail.
 */
#include "ui/review/screen/preview_pane.h"

#include "support/player/fake_player_backend.h"

#include "review/review_state.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"
#include "ui/review/screen/player_view.h"
#include "ui/review/screen/review_panes.h"

#include "support/player/fake_prober.h"
#include "support/review_fixtures.h"
#include "support/test_support.h"
#include "support/ui/accessibility_checks.h"
#include "support/ui/animations.h"
#include "support/ui/real_input.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::test;

namespace {

// Clip `id` kept from 0 to `seconds`, laid from `at` on.
ExportPlan::Clip keptClip(const QString& id, double seconds, double at = 0)
{
    ExportPlan::Clip c;
    c.clipID = id;
    c.filename = id + QStringLiteral(".mov");
    c.url = QUrl::fromLocalFile(QStringLiteral("/media/") + c.filename);
    c.media.clipID = id;
    c.media.fps = 25;
    // Source times come first, then the place on the timeline: keptClip(s("B"), 20, 20) gives {0,
    // 20, 20}, the second half of a 40 s cut.
    c.segments.append(ExportPlan::Segment{0, seconds, at, std::nullopt});
    return c;
}

class PreviewPaneTest : public ::testing::Test {
protected:
    // Clip A: "hello" 12.0–12.4, "there" 14.6–15.2; clip B after it.
    PreviewPaneTest()
        : loaded(ReviewFixture::make({FixtureClip{s("A"), 20, {{s("hello"), 12.0, 12.4}, {s("there"), 14.6, 15.2}}, {}},
                                      FixtureClip{s("B"), 20, {{s("again"), 1.0, 1.4}}, {}}}))
    {
        // The fixture holds a plain pointer so that a test can call report() on the backend the
        // controller uses; it does not delete it.
        backend = new FakePlayerBackend;
        player = std::make_unique<PlayerController>(backend, fakeProber(probes));
        // All members are initialised before this body runs, so a detail reported while the pane
        // is still being built already has shownDetail to land in.
        pane = std::make_unique<PreviewPane>(*loaded.state, *player, panes());
        pane->resize(500, 360);
        pane->show();
    }

    ReviewPanes panes()
    {
        ReviewPanes p = ReviewPanes::placeholders();
        // Only the detail callback is real, the other panes stay placeholders. An empty optional
        // means that the header names no file.
        p.setPaneDetail = [this](QWidget*, const std::optional<QString>& detail) { shownDetail = detail; };
        return p;
    }

    // A cut of `seconds` from clip A, timeline and kept time alike.
    void loadCut(double seconds, std::optional<ExportPlan::ExternalAudio> mic = std::nullopt)
    {
        ExportPlan plan;
        plan.projectName = s("Talk");
        // Clip A supplies at most 20 s and clip B the rest: loadCut(40) lays A at 0–20 and B at
        // 20–40, loadCut(10) has A alone, and loadCut(5400) stretches B to 5380 s just to get a
        // long cut.
        plan.clips = {keptClip(s("A"), std::min(seconds, 20.0))};
        if (seconds > 20) plan.clips.append(keptClip(s("B"), seconds - 20, 20));
        if (mic) {
            plan.clips[0].externalOffsetS = 0;
            plan.externalAudio = mic;
        }
        KeptRanges ranges;
        // One span starting at 0 makes kept time equal to timeline time, so a test that seeks to
        // 25 lands 5 s into clip B.
        ranges.spans = {{0, seconds, 0}};
        // The spy has to exist before load(), because the rebuild may finish inside load() or
        // while the timer is fired. wait() sees only signals emitted after it is called, hence the
        // isEmpty() check before it.
        QSignalSpy built(player.get(), &PlayerController::rebuildFinished);
        player->load(plan, ranges);
        // Fires a pending rebuild delay by hand instead of waiting it out.
        if (player->rebuildDelay().isActive()) fireTimer(player->rebuildDelay());
        if (built.isEmpty()) {
            ASSERT_TRUE(built.wait(5000));
        }
        // ASSERT_ macros need a function returning void and leave only this helper, so the calling
        // test still runs on after a failure here.
        ASSERT_EQ(player->keptDuration(), seconds);
    }

    // Members are destroyed in reverse order, so the pane goes before the controller and the
    // review state it was constructed from. Keep that order when adding members.
    LoadedReview loaded;
    // Shared with the fake prober, which lets a test decide after construction which paths cannot
    // be read.
    std::shared_ptr<ProbeLog> probes = std::make_shared<ProbeLog>();
    FakePlayerBackend* backend = nullptr;
    std::unique_ptr<PlayerController> player;
    std::unique_ptr<PreviewPane> pane;
    std::optional<QString> shownDetail;
};

} // namespace

TEST_F(PreviewPaneTest, WithNothingToPlayTheNoticeShowsAndTheControlsRest)
{
    EXPECT_TRUE(pane->noPlayableMedia()->isVisible());
    EXPECT_EQ(pane->noPlayableMedia()->text(), s("No playable media"));
    EXPECT_FALSE(pane->playerView()->isVisible());
    EXPECT_FALSE(pane->playButton()->isEnabled());
    EXPECT_FALSE(pane->speedBadge()->isEnabled());
    EXPECT_EQ(pane->playButton()->foreground(), Theme::textTertiary);
    EXPECT_EQ(pane->playheadClock()->text(), s("00:00"));
    EXPECT_EQ(pane->lengthClock()->text(), s("/ 00:00"));
    // The pane has to be the active window for the key to reach it; otherwise the check that space
    // does nothing would pass for the wrong reason.
    ui::showActive(pane.get());
    ui::pressKey(Qt::Key_Space);
    EXPECT_FALSE(player->isPlaying());

    loadCut(5400);
    EXPECT_FALSE(pane->noPlayableMedia()->isVisible());
    EXPECT_TRUE(pane->playerView()->isVisible());
    EXPECT_TRUE(pane->playButton()->isEnabled());
    EXPECT_EQ(pane->playButton()->foreground(), Theme::textPrimary);
    // 3720 s is 1 h 2 min and the cut's 5400 s is 1 h 30 min, so both clocks gain an hours field
    // that they did not show at zero.
    player->seek(3720);
    EXPECT_EQ(pane->playheadClock()->text(), s("1:02:00"));
    EXPECT_EQ(pane->lengthClock()->text(), s("/ 1:30:00"));
}

TEST_F(PreviewPaneTest, AFileMovedAwayIsNamedInTheNoticeAndNothingPlays)
{
    // Must match the path keptClip() builds, "/media/" + "A" + ".mov", and be set before load()
    // starts probing.
    probes->unreadable = {s("/media/A.mov")};
    ExportPlan plan;
    plan.clips = {keptClip(s("A"), 5)};
    KeptRanges ranges;
    ranges.spans = {{0, 5, 0}};
    QSignalSpy built(player.get(), &PlayerController::rebuildFinished);
    player->load(plan, ranges);
    // loadCut() does not fit here: it asserts that the kept duration equals the one asked for,
    // while this plan ends with a kept duration of 0.
    ASSERT_TRUE(!built.isEmpty() || built.wait(5000));
    EXPECT_TRUE(pane->noPlayableMedia()->isVisible());
    EXPECT_EQ(pane->noPlayableMedia()->text(),
              s("No playable media\n“A.mov” is missing or can’t be read — it belongs in /media."));
    EXPECT_FALSE(pane->playButton()->isEnabled());
    EXPECT_EQ(player->keptDuration(), 0.0);
}

TEST_F(PreviewPaneTest, TheBadgeCountsToANewSpeedOverAnEaseOut)
{
    loadCut(60);
    ui::AnimationsOn motion;
    // Three clicks step the speed 1 → 2 → 4 → 8, so the count has to end at 8×.
    ui::click(pane->speedBadge());
    ui::click(pane->speedBadge());
    ui::click(pane->speedBadge());
    QVariantAnimation* count = ui::animationOf(pane->speedBadge(), s("count"));
    ASSERT_TRUE(count);
    EXPECT_EQ(count->state(), QAbstractAnimation::Running);
    EXPECT_EQ(count->duration(), 120);
    EXPECT_EQ(count->easingCurve().type(), QEasingCurve::OutCubic);
    // Each click counts on from where the last one had come to.
    EXPECT_EQ(pane->speedBadge()->text(), s("1×"));
    // Setting the animation's time by hand makes the run independent of the real clock: the loop
    // walks its 120 ms in twelve steps of 10.
    count->setCurrentTime(0);
    EXPECT_EQ(pane->speedBadge()->text(), s("1×"));
    QStringList shown;
    for (int t = 10; t <= 120; t += 10) {
        count->setCurrentTime(t);
        // Records a text only when it differs from the last one. A badge that jumped straight to
        // its end value would leave a single entry, so more than three entries show that it counts
        // through values in between.
        if (shown.isEmpty() || shown.last() != pane->speedBadge()->text()) shown << pane->speedBadge()->text();
    }
    EXPECT_GT(shown.size(), 3);
    EXPECT_EQ(shown.last(), s("8×"));
    EXPECT_EQ(player->speed(), 8);
}

TEST_F(PreviewPaneTest, TheBadgeShowsTheSpeedAndCyclesUpTheLadder)
{
    // 32 wraps round to 1, and speeds that are not on the ladder, such as 3 and 0.5, go to 1 as
    // well. Direction is dropped: −4 leads to 8, just as 4 would step up to 8.
    const struct {
        double speed;
        double next;
    } ladder[] = {{1, 2}, {2, 4}, {8, 16}, {16, 32}, {32, 1}, {3, 1}, {0.5, 1}, {-4, 8}};
    for (const auto& c : ladder) EXPECT_EQ(PreviewPane::nextSpeed(c.speed), c.next) << c.speed;

    loadCut(60);
    EXPECT_EQ(pane->speedBadge()->text(), s("1×"));
    EXPECT_EQ(pane->speedBadge()->fill(), Theme::card);
    EXPECT_EQ(pane->speedBadge()->toolTip(), s("Playback speed — click to cycle 1× up to 32×"));

    // Playing backward needs kept time before the playhead, so it is moved off 0 first.
    player->seek(30);
    player->playBackward();
    player->setSpeed(4);
    // The sign is U+2212, the true minus, not the keyboard hyphen; a comparison with "-4×" would
    // fail.
    EXPECT_EQ(pane->speedBadge()->text(), QString(QChar(0x2212)) + s("4×"));
    EXPECT_EQ(pane->speedBadge()->fill(), Theme::withOpacity(Theme::accent, 0.22));
    // Reverse here is a picture-only search.
    EXPECT_TRUE(player->isJogging());
    EXPECT_EQ(pane->speedBadge()->toolTip(), s("Searching — picture only, this footage will not decode at this speed"));
    EXPECT_EQ(pane->playButton()->symbol(), s("pause.fill"));
    EXPECT_EQ(pane->playButton()->toolTip(), s("Pause (space or K)"));

    // Clicks on the badge change only the speed: after 32 → 1, 3 → 1 and 1 → 2 the button still
    // offers play.
    player->pause();
    player->setSpeed(32);
    ui::click(pane->speedBadge());
    EXPECT_EQ(player->speed(), 1);
    player->setSpeed(3);
    ui::click(pane->speedBadge());
    EXPECT_EQ(player->speed(), 1);
    ui::click(pane->speedBadge());
    EXPECT_EQ(player->speed(), 2);
    EXPECT_EQ(pane->playButton()->symbol(), s("play.fill"));
    EXPECT_EQ(pane->playButton()->toolTip(), s("Play (space or L — press L again to speed up, J to go back)"));
}

TEST_F(PreviewPaneTest, TheHeaderNamesTheSelectedSourceElseTheClipUnderThePlayhead)
{
    loadCut(40);
    EXPECT_EQ(shownDetail, s("A.mov"));
    // Clip A ends at 20 s, so 25 lies inside B.
    player->seek(25);
    EXPECT_EQ(shownDetail, s("B.mov"));
    // A source picked wins over the playhead.
    loaded.state->selection().apply({ReviewFixture::wordID(s("A"), 0)}, ReviewSelection::SelectionOrigin::program);
    EXPECT_EQ(shownDetail, s("A.mov"));
    // Getting B.mov back without another seek shows that the selection changed only the name, not
    // the playhead.
    loaded.state->selection().apply({}, ReviewSelection::SelectionOrigin::program);
    EXPECT_EQ(shownDetail, s("B.mov"));

    // Before the first clip there is no file to name.
    ReviewMedia later = loaded.state->document().media();
    // The playhead stays at 25 s while every clip moves 50 s later. The loaded plan is untouched,
    // so the header has to follow the document's media.
    for (ReviewMedia::Clip& c : later.clips) c.timelineStartS += 50;
    loaded.state->replace(loaded.state->document().transcript(), later, std::nullopt);
    EXPECT_EQ(shownDetail, std::nullopt);
}

// Played on into the next clip: a selected source keeps the header whatever
// the playhead; with none selected the header follows the clip on screen.
TEST_F(PreviewPaneTest, WhilePlayingTheHeaderKeepsTheSelectedSourceElseFollowsThePlayhead)
{
    loadCut(40);
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected ? "a source selected" : "none selected");
        // Both rounds use the same pane and plan, so each one rewinds into clip A first.
        player->seek(1);
        const QSet<QUuid> words = selected ? QSet<QUuid>{ReviewFixture::wordID(s("A"), 1)} : QSet<QUuid>{};
        loaded.state->selection().apply(words, ReviewSelection::SelectionOrigin::transcript);
        EXPECT_EQ(shownDetail, s("A.mov"));
        player->toggle();
        ASSERT_TRUE(player->isPlaying());
        // Stands for playback reaching 25 s, past the join at 20 s, without any real time going
        // by.
        backend->report(25);
        EXPECT_EQ(shownDetail, selected ? s("A.mov") : s("B.mov"));
        // Stopping must not change the name either, so the same expectation is checked again.
        player->toggle();
        EXPECT_EQ(shownDetail, selected ? s("A.mov") : s("B.mov"));
    }
}

TEST_F(PreviewPaneTest, TheRangeShowsOnlyWhileSomethingIsSelected)
{
    EXPECT_FALSE(pane->rangeText()->isVisible());
    // The range runs from the start of "hello" at 12.0 to the end of "there" at 15.2, shown in
    // whole seconds as 00:12 – 00:15. No plan is loaded, so the text depends on the selection
    // alone.
    loaded.state->selection().apply({ReviewFixture::wordID(s("A"), 0), ReviewFixture::wordID(s("A"), 1)},
                                    ReviewSelection::SelectionOrigin::transcript);
    EXPECT_TRUE(pane->rangeText()->isVisible());
    EXPECT_EQ(pane->rangeText()->text(), s("00:12 – 00:15"));
    loaded.state->selection().apply({}, ReviewSelection::SelectionOrigin::transcript);
    EXPECT_FALSE(pane->rangeText()->isVisible());
}

TEST_F(PreviewPaneTest, TheMicMarkerShowsOnlyWhileTheCutPlaysTheMicrophone)
{
    loadCut(10);
    EXPECT_FALSE(pane->micMarker()->isVisible());
    ExportPlan::ExternalAudio mic;
    mic.clipID = s("mic");
    mic.filename = s("mic.wav");
    mic.url = QUrl::fromLocalFile(s("/media/mic.wav"));
    mic.durationS = 100;
    // The length differs from the first load, so the duration check in loadCut() cannot pass on
    // the plan that was there before.
    loadCut(12, mic);
    EXPECT_TRUE(player->usesExternalAudio());
    EXPECT_TRUE(pane->micMarker()->isVisible());
    EXPECT_EQ(pane->micMarker()->toolTip(), s("Playing the synced external mic"));
}

TEST_F(PreviewPaneTest, SpaceTogglesUnlessATextFieldIsBeingEdited)
{
    loadCut(10);
    ui::showActive(pane.get());
    // The shortcut presses the button at once and clicks it a moment later.
    loaded.state->find().setIsEditingSearch(true);
    // No text field has the focus here: the flag in the find state alone is what holds the
    // shortcut back.
    ui::pressKey(Qt::Key_Space);
    EXPECT_FALSE(pane->playButton()->isDown());
    loaded.state->find().setIsEditingSearch(false);
    ui::pressKey(Qt::Key_Space);
    EXPECT_TRUE(pane->playButton()->isDown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return player->isPlaying(); }));
    ui::pressKey(Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !player->isPlaying(); }));
}

TEST_F(PreviewPaneTest, AScreenReaderHearsTheBadgeNameTheNewSpeed)
{
    loadCut(60);
    // Has to be listening before the click, or the name change would be missed.
    ui::HeardEvents heard;
    ui::click(pane->speedBadge());
    QStringList names;
    for (const auto& e : heard.of(QAccessible::NameChanged, QAccessible::queryAccessibleInterface(pane->speedBadge())))
        names << e.name;
    // Looks for the new speed among all names heard, so other names announced on the way to it do
    // not fail the test.
    EXPECT_TRUE(names.contains(s("2×"))) << names.join(u',').toStdString();
}
