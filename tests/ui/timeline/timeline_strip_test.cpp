/*
 * Runs the real strip widget on a loaded review and a player with a fake backend, sends it mouse,
 * key and wheel events, and reads the outcome from the strip, the review state and the player.
 * StripRig builds the pieces in the order they depend on each other and lays the widget out before
 * a test starts. A gesture turns a display time into a viewport x, and the checks turn that pixel
 * back into a time through the scroll position and the pixels per second. Zoom, scroll and the
 * cuts mode all change this mapping, so positions must be worked out after such a change. Picture
 * tests compare with stored images, sampled pixels or a full repaint.
 */
#include "review/kept_ranges_lookup.h"
#include "review/timecode.h"
#include "review/waveform_store.h"
#include "support/player/fake_player_backend.h"
#include "support/player/fake_prober.h"
#include "support/review_fixtures.h"
#include "support/ui/animations.h"
#include "support/ui/paint_recorder.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"
#include "support/ui/timeline_arrivals.h"
#include "ui/kit/motion.h"
#include "ui/review/player/player_controller.h"
#include "ui/timeline/thumbnail_store.h"
#include "ui/timeline/timeline_strip.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QBackingStore>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPromise>
#include <QRegion>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcoro/qcorofuture.h>

#include <cmath>
#include <memory>

using namespace kavri;
using namespace kavri::test;
using namespace kavri::test::ui;

namespace {

// A plan whose one clip plays the review's kept length.
ExportPlan stripPlan(double seconds)
{
    ExportPlan plan;
    plan.projectName = s("Talk");
    ExportPlan::Clip c;
    c.clipID = s("A");
    c.filename = s("A.mov");
    c.url = QUrl::fromLocalFile(s("/footage/A.mov"));
    // The media entry repeats the clip's ID so that both name the same clip.
    c.media.clipID = c.clipID;
    c.media.fps = 25;
    c.segments.append(ExportPlan::Segment{0, seconds, 0, std::nullopt});
    plan.clips.append(c);
    return plan;
}

// Finishes at once without an image, so tests that don't look at the filmstrip need no footage.
QCoro::Task<std::optional<QImage>> noFrames(QString, double, CancellationToken) { co_return std::nullopt; }

// The first cut after the first word: the lead-in before it has no in edge.
CutBoundary::Span wordCut(const ReviewState& state)
{
    const auto cuts =
        CutBoundary::removedSpans(state.document().transcript().segments(), state.document().transcript().duration());
    // Cuts that start within the first second are passed over and the first later one is returned.
    // With none left the result is a default span, so the fixture needs a removed word after 1 s.
    for (const auto& c : cuts)
        if (c.start > 1) return c;
    return {};
}

// A strip on a loaded review with a player that has its plan.
struct StripRig {
    // Declaration order matters. The player's initializer reads backend, which must come first,
    // and the strip is last so that it is destroyed before the state, player and thumbnails it was
    // given.
    LoadedReview review;
    FakePlayerBackend* backend = new FakePlayerBackend;
    PlayerController player{backend, fakeProber()};
    ThumbnailStore thumbnails;
    std::unique_ptr<TimelineStrip> strip;

    explicit StripRig(ReviewFixture fixture, int width = 900, ThumbnailStore::Extractor frames = noFrames)
        : review(std::move(fixture)), thumbnails(std::move(frames))
    {
        // The plan is loaded before the strip exists, so the strip starts with a player that
        // already has its ranges. Length and ranges come from the same transcript and must agree,
        // or clicks would land at other kept times.
        player.load(stripPlan(review.state->document().transcript().keptDuration()),
                    review.state->document().transcript().keptRanges());
        strip = std::make_unique<TimelineStrip>(*review.state, player, TimelineStrip::Slots{}, &thumbnails);
        // Only the width is chosen; the height stays what the strip set for its own lanes.
        strip->resize(width, strip->height());
        strip->show();
        // Lets the show and layout events run, so that the viewport has its real width before a
        // test asks for an x.
        QCoreApplication::processEvents();
    }

    ReviewState& state() { return *review.state; }
    // The lanes live in a scroll area, whose mouse and wheel events arrive at its viewport, so
    // input is sent there and not to the strip.
    QWidget* viewport() { return strip->laneView()->viewport(); }
    double laneY(TimelineStrip::Lane lane) { return strip->laneRect(lane).center().y(); }
    // View x of display time t.
    int x(double t) { return int(std::lround(strip->viewX(t))); }
};

ReviewFixture talk()
{
    // A star marks a word as removed; each clip has one.
    return ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends of the show")),
                                spokenClip(s("B"), s("So uh* today we talk about cuts"))});
}

// A word takes about 0.4 s: 150 words make a minute, 600 make 240 s and 18000 make two hours.
ReviewFixture longTalk(qint64 words) { return ReviewFixture::make({numberedClip(s("A"), words)}); }

} // namespace

TEST(TimelineStrip, HeaderTellsTheModeAndTheKeptSummary)
{
    StripRig rig(talk());
    EXPECT_EQ(rig.strip->height(), 178);
    EXPECT_EQ(rig.strip->title(), s("Timeline"));
    // A time far beyond the end maps to the whole kept length, which is the figure the header
    // shows.
    const double kept = keptTime(rig.strip->ranges(), 1e9);
    EXPECT_EQ(rig.strip->detail(), Timecode::string(kept) + s(" kept of ")
                                       + Timecode::string(rig.state().document().transcript().duration()));
    rig.state().setShowsCuts(false);
    EXPECT_EQ(rig.strip->title(), s("Timeline — cut"));
    rig.state().setShowsCuts(true);

    // Resizing a cut swaps the header's contents: the zoom slider and the clock give way to the
    // adjust bar and come back on cancel.
    ASSERT_TRUE(rig.state().cutAdjustment().beginAdjustCut(wordCut(rig.state())));
    EXPECT_EQ(rig.strip->title(), s("Timeline — resizing cut"));
    EXPECT_FALSE(rig.strip->zoomSlider()->isVisible());
    EXPECT_FALSE(rig.strip->headerClock()->isVisible());
    EXPECT_TRUE(rig.strip->adjustBar()->isVisible());
    rig.state().cutAdjustment().cancelAdjust();
    EXPECT_TRUE(rig.strip->zoomSlider()->isVisible());
}

TEST(TimelineStrip, ClickSelectsTheBlockDragSelectsTheRangeAndEmptySpaceClears)
{
    StripRig rig(longTalk(600)); // 240 s
    auto* vp = rig.viewport();
    rig.strip->setZoom(4);
    rig.strip->scrollTo(0);
    const double y = rig.laneY(TimelineStrip::Lane::clips);
    const double scroll = rig.strip->scrollX();

    click(vp, QPoint(rig.x(10), int(y)));
    auto& selection = rig.state().selection();
    ASSERT_FALSE(selection.selection().isEmpty());
    EXPECT_EQ(selection.selectionOrigin(), ReviewSelection::SelectionOrigin::timeline);
    EXPECT_EQ(rig.strip->scrollX(), scroll); // the strip's own selection never scrolls it

    // Dragging 60 px left selects the dragged range only.
    drag(vp, QPoint(rig.x(20), int(y)), QPoint(rig.x(20) - 60, int(y)));
    ASSERT_TRUE(selection.selectedRange());
    // At zoom 4 the 240 s spread over about 3600 px, or 15 px a second, so 60 px is roughly 4 s.
    // The selection follows whole words of 0.4 s, which is why its lower end may be up to 0.45 s
    // away from the pointer and its upper end may reach 20.4.
    const double lo = (rig.x(20) - 60 + rig.strip->scrollX()) / rig.strip->pointsPerSecond();
    EXPECT_NEAR(selection.selectedRange()->lower, lo, 0.45);
    EXPECT_LE(selection.selectedRange()->upper, 20.4);
}

TEST(TimelineStrip, AClickPastTheLastBlockClearsTheSelection)
{
    // 0.4 s of review on a strip of at least one second.
    StripRig rig(ReviewFixture::make({spokenClip(s("A"), s("Hi"), 0.4, 0.2, 0.0)}));
    auto& selection = rig.state().selection();
    const int y = int(rig.laneY(TimelineStrip::Lane::clips));
    click(rig.viewport(), QPoint(rig.x(0.2), y));
    ASSERT_FALSE(selection.selection().isEmpty());
    // The review ends at 0.4 s but the strip is a full second long, so 0.8 is a place on the strip
    // with no block under it.
    click(rig.viewport(), QPoint(rig.x(0.8), y));
    EXPECT_TRUE(selection.selection().isEmpty());
    EXPECT_EQ(selection.selectionOrigin(), ReviewSelection::SelectionOrigin::program);
    EXPECT_EQ(selection.anchorID(), std::nullopt);
}

TEST(TimelineStrip, TheRulerScrubsThePlayerInKeptTime)
{
    StripRig rig(talk());
    const double y = rig.laneY(TimelineStrip::Lane::ruler);
    const double t = 4.0;
    click(rig.viewport(), QPoint(rig.x(t), int(y)));
    // The click landed on a whole pixel, not exactly at t, so the expected time is worked out from
    // that pixel. Comparing with 4.0 directly would fail at this tolerance.
    const double shown = (rig.x(t) + rig.strip->scrollX()) / rig.strip->pointsPerSecond();
    EXPECT_NEAR(rig.player.keptTime(), keptTime(rig.player.ranges(), shown), 1e-9);
}

TEST(TimelineStrip, SelectionsMadeElsewhereScrollTheStripWhenZoomedIn)
{
    // Without motion the scroll reaches its target at once and can be read right after the
    // selection.
    Motion::setEnabled(false);
    StripRig rig(longTalk(600));
    rig.strip->setZoom(8);
    rig.strip->scrollTo(0);
    rig.state().selection().selectTimeRange({150, 151}, ReviewSelection::SelectionOrigin::transcript);
    // The selection can differ from the 150–151 asked for, so the expected centre comes from the
    // range actually selected.
    const auto range = *rig.state().selection().selectedRange();
    const double mid = (range.lower + range.upper) / 2;
    EXPECT_NEAR(rig.strip->scrollX(), mid * rig.strip->pointsPerSecond() - rig.strip->viewportWidth() / 2, 1);
}

TEST(TimelineStrip, ZoomKeysAndButtonsStepByOnePointSixWithinTheLimits)
{
    StripRig rig(longTalk(600)); // about 240 s: 180 s across the viewport at first
    const double d = rig.strip->duration();
    EXPECT_NEAR(rig.strip->zoom(), d / 180, 1e-9);
    // Key presses need an active window to reach the strip's shortcuts.
    showActive(rig.strip.get());
    const double before = rig.strip->zoom();
    pressKey(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_NEAR(rig.strip->zoom(), before * 1.6, 1e-9);
    pressKey(Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(rig.strip->zoom(), before, 1e-9);
    // From about 1.33 one step would give 0.83, so the first click already stops at 1 and the
    // second must leave it there.
    click(rig.strip->zoomOutButton());
    click(rig.strip->zoomOutButton());
    EXPECT_EQ(rig.strip->zoom(), 1);
    rig.strip->setZoom(1e9);
    // The upper limit puts three seconds across the viewport: 240 s give a zoom of 80. A further
    // step at the limit must not move the scroll position either.
    EXPECT_EQ(rig.strip->zoom(), d / 3);
    const double x = rig.strip->scrollX();
    pressKey(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(rig.strip->zoom(), d / 3);
    EXPECT_EQ(rig.strip->scrollX(), x);
    // A pinch scales from the zoom at its start.
    rig.strip->setZoom(4);
    rig.strip->pinch(0.5);
    EXPECT_EQ(rig.strip->zoom(), 2);
    // The factor counts from the start of the pinch and not from the previous call: 4 × 1.5 = 6,
    // where chaining would give 2 × 1.5 = 3. endPinch closes the gesture, so the next one starts
    // from the zoom reached by then.
    rig.strip->pinch(1.5);
    EXPECT_EQ(rig.strip->zoom(), 6);
    rig.strip->endPinch();
}

TEST(TimelineStrip, AdjustingZoomsToTheResizeSpaceTakesTheArrowsAndRestoresOnEnd)
{
    Motion::setEnabled(false);
    StripRig rig(talk());
    ReviewState& state = rig.state();
    rig.strip->setZoom(2);
    rig.strip->scrollTo(100);
    // Read back instead of assuming 2 and 100, since both setters may limit what they are given.
    const double zoom = rig.strip->zoom();
    const double scroll = rig.strip->scrollX();

    // While not adjusting, a click on the strip leaves the keys where they
    // were: the screen keeps the arrows.
    showActive(rig.strip.get());
    click(rig.viewport(), QPoint(rig.x(1.0), int(rig.laneY(TimelineStrip::Lane::clips))));
    EXPECT_FALSE(rig.strip->hasFocus());
    EXPECT_NE(QApplication::focusWidget(), rig.viewport());

    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(wordCut(state)));
    const auto space = state.cutAdjustment().adjustSession()->resizeSpace;
    // The expected zoom comes from the session's own resize space, which exists only once the
    // adjustment has begun.
    EXPECT_NEAR(rig.strip->zoom(), *timeline::adjustZoom(space, rig.strip->viewportWidth(), rig.strip->duration()),
                1e-9);
    EXPECT_TRUE(rig.strip->hasFocus());

    // The arrow keys move the focused handle, so the out side has to be chosen first.
    state.cutAdjustment().focusAdjustHandle(CutBoundary::Side::out);
    const double before = *state.cutAdjustment().adjustTime(CutBoundary::Side::out);
    pressKey(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_NEAR(*state.cutAdjustment().adjustTime(CutBoundary::Side::out), before - 10 * rig.player.frameDurationS(),
                1e-6);
    // Shift+Left went ten frames back and a plain Right comes one forward, which leaves the edge
    // nine frames before its start.
    pressKey(Qt::Key_Right);
    EXPECT_NEAR(*state.cutAdjustment().adjustTime(CutBoundary::Side::out), before - 9 * rig.player.frameDurationS(),
                1e-6);

    state.cutAdjustment().cancelAdjust();
    EXPECT_EQ(rig.strip->zoom(), zoom);
    // The zoom is compared straight after the cancel, but the scroll only once pending work has
    // run, so a scroll that is applied later still counts.
    settle();
    EXPECT_EQ(rig.strip->scrollX(), scroll);
    EXPECT_FALSE(rig.strip->hasFocus());
}

TEST(TimelineStrip, TheMovedBoundaryMarkerStaysWithTheCutsHidden)
{
    StripRig rig(talk());
    ReviewState& state = rig.state();
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(wordCut(state)));
    const double in = *state.cutAdjustment().adjustTime(CutBoundary::Side::in);
    // Moving the in edge 0.1 s earlier lengthens the cut and shortens the kept block before it,
    // which is the block the test looks for afterwards.
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, in - 0.1));
    state.cutAdjustment().commitAdjust();
    const double moved = in - 0.1;

    for (const bool shows : {true, false}) {
        SCOPED_TRACE(shows ? "cuts shown" : "cuts hidden");
        state.setShowsCuts(shows);
        settle();
        // The kept block that ends at the moved edge carries the pencil at its top right.
        const double end = rig.strip->timelineToDisplay(moved);
        // Fetched inside the loop, after the mode has changed, since the blocks are laid out anew
        // for each mode.
        const auto& list = rig.strip->blocks();
        const auto block = std::find_if(list.cbegin(), list.cend(), [&](const timeline::Block& b) {
            return !b.cutReason && std::abs(b.displayEnd() - end) < 1e-3;
        });
        ASSERT_NE(block, list.cend());
        const QRectF lane = rig.strip->laneRect(TimelineStrip::Lane::clips);
        // The middle of a 9 px mark set 2 px in from the block's right end and from the lane's
        // top: 2 + 4.5 = 6.5 px each way.
        const QPointF pencil(rig.strip->viewX(block->displayEnd()) - 2 - 4.5, lane.top() + 2 + 4.5);
        EXPECT_EQ(rig.strip->toolTipAt(pencil), s("You moved this cut's boundary"));
    }
}

TEST(TimelineStrip, DraggingAHandleSnapsToWordEdgesUnlessAltOrCtrlIsHeld)
{
    StripRig rig(talk());
    ReviewState& state = rig.state();
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(wordCut(state)));
    const double in = *state.cutAdjustment().adjustTime(CutBoundary::Side::in);
    const double y = rig.laneY(TimelineStrip::Lane::clips);
    // A tooltip at the edge shows that the handle is under the pointer, so the drag that follows
    // takes hold of it and not of the lane.
    EXPECT_FALSE(rig.strip->toolTipAt(QPointF(rig.x(in), y)).isEmpty());
    // Dragged 0.05 s earlier with Ctrl: the edge follows the pointer exactly.
    const double target = in - 0.05;
    drag(rig.viewport(), QPoint(rig.x(in), int(y)), QPoint(rig.x(target), int(y)), 4, Qt::ControlModifier);
    // The release point is a whole pixel, so the edge is compared with the time at that pixel and
    // not with target itself.
    const double pointer = (rig.x(target) + rig.strip->scrollX()) / rig.strip->pointsPerSecond();
    EXPECT_NEAR(*state.cutAdjustment().adjustTime(CutBoundary::Side::in), pointer, 0.011);
    state.cutAdjustment().cancelAdjust();
}

TEST(TimelineStrip, LongReviewsPaintAtTheDeepestZoomBeyondQtsWidgetLimit)
{
    StripRig rig(longTalk(18000), 1200); // two hours
    ReviewState& state = rig.state();
    // A cut in the middle to adjust, then the deepest zoom.
    state.document().setCutReason(CutReason::manual, {ReviewFixture::wordID(s("A"), 9000)}, ReviewEvent::Source::user);
    const auto cuts =
        CutBoundary::removedSpans(state.document().transcript().segments(), state.document().transcript().duration());
    ASSERT_FALSE(cuts.isEmpty());
    // The adjustment is needed to get past the widget limit. Normally zoom stops at a third of the
    // duration, 2400 here, or about 2.9 million px on 1200. While adjusting it may reach twice the
    // duration, 14400, or about 17.3 million px.
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cuts[0]));
    rig.strip->setZoom(1e12);
    // 16777215 is Qt's largest widget size. The viewport must stay at window size while only the
    // computed content grows, so the lanes cannot be one wide child widget.
    EXPECT_GT(rig.strip->contentWidth(), 16777215.0);
    EXPECT_LT(rig.viewport()->width(), 2000);
    rig.strip->scrollTo(rig.strip->contentWidth() / 2);
    const QImage shot = rig.strip->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    // The scroll bar holds whole numbers while the strip's own position is fractional, hence the
    // allowance of 1.
    EXPECT_NEAR(rig.strip->laneView()->horizontalScrollBar()->value(), rig.strip->scrollX(), 1);
    state.cutAdjustment().cancelAdjust();
}

TEST(TimelineStrip, LooksAsReviewed)
{
    // With motion off no picture can catch an animation half way, which would make the comparison
    // depend on timing.
    Motion::setEnabled(false);
    struct Case {
        const char* name;
        std::function<void(StripRig&)> setUp;
    };
    const Case cases[] = {
        {"cuts_shown", [](StripRig&) {}},
        {"cuts_hidden", [](StripRig& r) { r.state().setShowsCuts(false); }},
        {"selection",
         [](StripRig& r) {
             r.state().selection().selectTimeRange({1.0, 2.6}, ReviewSelection::SelectionOrigin::timeline);
             r.player.seek(1.2);
         }},
        {"adjusting",
         [](StripRig& r) {
             r.state().cutAdjustment().beginAdjustCut(wordCut(r.state()));
             QCoreApplication::processEvents();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case keeps the mode, selection or adjustment of one from showing in
        // the next picture.
        StripRig rig(talk(), 720);
        auto* store = new WaveformStore;
        rig.state().setWaveforms(store);
        c.setUp(rig);
        EXPECT_TRUE(matchesReference(*rig.strip, s("ui/timeline/references/strip_") + s(c.name) + s(".png")));
    }
}

namespace {

// The talk with an external recording synced to clip A, its sections, and
// envelopes for every track (loaded through the waveform cache).
struct FullTalk {
    StripRig rig;
    QTemporaryDir folder;

    // Static because it supplies the argument that constructs rig, before any member of FullTalk
    // exists.
    static ReviewFixture fixture()
    {
        auto f = talk();
        QList<SourceFile> sources = f.transcript.sources();
        sources.append(SourceFile{QUuid::fromString(s("{00000000-0000-0000-0000-0000000000ee}")), s("room.wav"), 3,
                                  QUrl::fromLocalFile(s("/footage/room.wav")), SourceKind::externalAudio});
        // The source list was a copy, so the transcript is built again with the longer list and
        // the same paragraphs.
        f.transcript = Transcript(sources, f.transcript.paragraphs());
        // Only clip A gets an offset, and the external row draws bars only for blocks that have
        // one, so B's part of the lane stays without them.
        f.media.clips[0].externalOffsetS = 1.0;
        f.media.externalURL = QUrl::fromLocalFile(s("/footage/room.wav"));
        f.media.externalSourceID = sources.last().id;
        return f;
    }

    FullTalk() : rig(fixture(), 720)
    {
        ReviewState& state = rig.state();
        std::vector<PlanSections::Resolved> sections(2);
        sections[0].name = s("Opening");
        sections[0].about = s("Who we are <b>today</b>");
        sections[0].spans = {{s("A"), {0, 4}}};
        sections[1].name = s("Main part");
        sections[1].order = 1;
        // Spans count from the start of their own clip, so B's begins at 0 again. This section
        // runs from the end of A into B and still comes out as one block: the tests expect two
        // blocks for two sections.
        sections[1].spans = {{s("A"), {4, 7}}, {s("B"), {0, 7}}};
        state.selection().setSections(sections);
        // setSections hands over the plan; this call derives the timeline blocks that the chips
        // are drawn from.
        state.selection().refreshSectionBlocks();

        QJsonObject tracks;
        // Asking the store for its keys covers the external recording as well as the clips,
        // without repeating how a key is formed.
        for (const auto& key : WaveformStore::keys(state.document().media())) {
            WaveformStore::Envelope values(600);
            // A sine moved into the range 0 to 1, so neighbouring bars differ in height and a
            // shifted waveform would show in the picture. At 50 values a second, 600 of them last
            // 12 s.
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(0.5 + 0.5 * std::sin(double(i) / 7.0));
            tracks.insert(key.key, WaveformStore::encodeTrack(values));
        }
        const QString cache = folder.filePath(s("waveform.json"));
        writeFile(cache,
                  QJsonDocument(QJsonObject{{s("version"), 1}, {s("rateHz"), 50}, {s("tracks"), tracks}}).toJson());
        auto* store = new WaveformStore;
        store->load(state.document().media(), cache);
        // The envelopes are waited for before the state gets the store, so the first paint with it
        // already has its bars.
        awaitWaveforms(store);
        state.setWaveforms(store);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(TimelineStrip, ChaptersAndTheExternalLaneLookAsReviewed)
{
    Motion::setEnabled(false);
    FullTalk t;
    // The external lane adds 19 px to the 178 of a strip without one.
    EXPECT_EQ(t.rig.strip->height(), 197);
    EXPECT_TRUE(t.rig.strip->hasExternalLane());
    ASSERT_EQ(t.rig.state().selection().sectionBlocks().size(), 2);
    EXPECT_TRUE(matchesReference(*t.rig.strip, s("ui/timeline/references/strip_chapters_external.png")));
}

// The chip under the pointer lights up over 0.12 s; moving on to the next
// one fades the first out from where it had come to while the next comes in.
TEST(TimelineStrip, ChapterChipsEaseTheirHoverInAndOut)
{
    FullTalk t;
    StripRig& rig = t.rig;
    showActive(rig.strip.get());
    const auto& blocks = rig.state().selection().sectionBlocks();
    ASSERT_EQ(blocks.size(), 2);
    const double y = rig.laneY(TimelineStrip::Lane::chapters);
    const auto chipAt = [&](qsizetype i) { return QPoint(rig.x((blocks[i].start + blocks[i].end) / 2), int(y)); };
    // Parks the pointer on the ruler first, so that moving to the first chip is a true entry with
    // nothing lit before it.
    hoverOver(rig.viewport(), QPoint(rig.x(0.5), int(rig.laneY(TimelineStrip::Lane::ruler))));
    AnimationsOn motion;
    hoverOver(rig.viewport(), chipAt(0));
    Motion::Ease* in = runningEase(rig.strip.get(), s("chapterHover"), 120);
    ASSERT_TRUE(in);
    // The test sets the animation's clock by hand, 30 of 120 ms, so the level doesn't depend on
    // how fast the machine runs.
    in->setCurrentTime(30);
    const double partWay = in->level();
    EXPECT_GT(partWay, 0);
    EXPECT_LT(partWay, 1);

    hoverOver(rig.viewport(), chipAt(1));
    Motion::Ease* out = runningEase(rig.strip.get(), s("chapterLeave"), 120);
    ASSERT_TRUE(out);
    // The fade-out takes over the level the first chip had reached; starting from 1 would make the
    // chip flash. The hover animation is the same object, started again from 0 for the second
    // chip.
    EXPECT_EQ(out->level(), partWay);
    EXPECT_EQ(in->level(), 0);
    EXPECT_EQ(in->state(), QAbstractAnimation::Running);
    out->setCurrentTime(120);
    in->setCurrentTime(120);
    EXPECT_EQ(out->level(), 0);
    EXPECT_EQ(in->level(), 1);
}

TEST(TimelineStrip, ChapterChipsSelectTheirSectionShowTheirTextAndAreInertWhileAdjusting)
{
    FullTalk t;
    StripRig& rig = t.rig;
    const auto block = rig.state().selection().sectionBlocks()[1];
    const QPointF chip(rig.strip->viewX((block.start + block.end) / 2), rig.laneY(TimelineStrip::Lane::chapters));
    const auto first = rig.state().selection().sectionBlocks()[0];
    const QPointF firstChip(rig.strip->viewX((first.start + first.end) / 2), chip.y());
    // Plain text: the description is data, never markup.
    EXPECT_EQ(rig.strip->toolTipAt(firstChip), s("Opening — Who we are <b>today</b>"));
    // A section without a description shows its name alone, with no dash after it.
    EXPECT_EQ(rig.strip->toolTipAt(chip), s("Main part"));

    click(rig.viewport(), chip.toPoint());
    EXPECT_EQ(rig.state().selection().selectionOrigin(), ReviewSelection::SelectionOrigin::program);
    const auto range = rig.state().selection().selectedRange();
    ASSERT_TRUE(range);
    EXPECT_NEAR(range->lower, block.start, 0.001);

    // Empties the selection that the click made, so the later comparison can tell whether a click
    // on a chip during the adjustment selects anything.
    rig.state().selection().apply({}, ReviewSelection::SelectionOrigin::program);
    ASSERT_TRUE(rig.state().cutAdjustment().beginAdjustCut(wordCut(rig.state())));
    // Beginning the adjustment changed zoom and scroll, so the earlier chip positions no longer
    // hold. The anchor time gives a point for the new view.
    const QPointF still(rig.strip->viewX(rig.strip->anchorTime()), chip.y());
    EXPECT_EQ(rig.strip->toolTipAt(still), QString());
    const auto before = rig.state().selection().selection();
    click(rig.viewport(), still.toPoint());
    EXPECT_EQ(rig.state().selection().selection(), before);
}

// The plan's sections are in timeline seconds; with cuts hidden the strip
// counts kept seconds, and each chip must still cover its own clip.
TEST(TimelineStrip, ChapterChipsCoverTheirClipsWithCutsShownOrHidden)
{
    // Three removed words in A make B start earlier once the cuts are hidden. Chips placed at
    // unmapped timeline seconds would then sit too far right.
    StripRig rig(ReviewFixture::make(
        {spokenClip(s("A"), s("one um* two uh* three er* four")), spokenClip(s("B"), s("five six seven eight"))}));
    ReviewState& state = rig.state();
    std::vector<PlanSections::Resolved> sections(2);
    sections[0].name = s("clip A");
    sections[0].spans = {{s("A"), {0, 4}}};
    sections[1].name = s("clip B");
    sections[1].order = 1;
    sections[1].spans = {{s("B"), {0, 4}}};
    state.selection().setSections(sections);
    state.selection().refreshSectionBlocks();
    ASSERT_EQ(state.selection().sectionBlocks().size(), 2);

    for (const bool showsCuts : {true, false}) {
        SCOPED_TRACE(showsCuts ? "cuts shown" : "cuts hidden");
        state.setShowsCuts(showsCuts);
        const double y = rig.laneY(TimelineStrip::Lane::chapters);
        // Three pixels turned into seconds. It has to be worked out again for each mode, because
        // hiding the cuts shortens the strip and changes its scale.
        const double inset = 3 / rig.strip->pointsPerSecond(); // inside the chip, off its gap
        for (const auto& block : state.selection().sectionBlocks()) {
            const double from = rig.strip->timelineToDisplay(block.start);
            const double to = rig.strip->timelineToDisplay(block.end);
            for (const double t : {from + inset, (from + to) / 2, to - inset})
                EXPECT_EQ(rig.strip->toolTipAt(QPointF(rig.strip->viewX(t), y)), block.name) << t;
        }
    }
}

namespace {

// Frames of one colour at once; while held, they wait for release() and
// come in the other colour.
struct HeldStripFrames {
    std::shared_ptr<QPromise<void>> gate = std::make_shared<QPromise<void>>();
    bool hold = false;

    // A promise must be started for its futures to report properly, so this happens before a frame
    // can wait on one.
    HeldStripFrames() { gate->start(); }
    // Works once: the promise stays finished, so frames asked for afterwards no longer wait,
    // though they still come in the held colour while hold is set.
    void release() { gate->finish(); }

    ThumbnailStore::Extractor extractor()
    {
        // The lambda keeps a pointer to this object, which must therefore outlive the store that
        // calls it. The test declares frames before its rig for that reason.
        return [this](QString, double, CancellationToken) -> QCoro::Task<std::optional<QImage>> {
            // Read before the wait, so a frame's colour is settled by when it was asked for and
            // not by when it arrives.
            const bool held = hold;
            if (held) {
                auto future = gate->future();
                co_await future;
            }
            QImage image(320, 180, QImage::Format_RGB32);
            image.fill(held ? Qt::blue : Qt::red);
            co_return image;
        };
    }
};

} // namespace

TEST(TimelineStrip, FilmstripTilesKeepTheirFramesUntilTheNewOnesArriveAndFadeIn)
{
    // Ten kept blocks of half a minute between cuts of the same length:
    // one tile each at both zooms below, at another time after the step.
    HeldStripFrames frames;
    // Twenty words of 29.6 s with 0.2 s between them last about ten minutes. On 1200 px that is 2
    // px a second at zoom 1, so a kept block is about 59 px wide, and about 95 px at zoom 1.6.
    StripRig rig(ReviewFixture::make({spokenClip(
                     s("A"), s("w0 x0* w1 x1* w2 x2* w3 x3* w4 x4* w5 x5* w6 x6* w7 x7* w8 x8* w9 x9*"), 29.6, 0.2)}),
                 1200, frames.extractor());
    rig.strip->setZoom(1);
    const int y = int(rig.laneY(TimelineStrip::Lane::clips));
    const auto tileColours = [&] {
        // The colour under the first tile of each kept block on screen (the
        // half second before the first word is too narrow for a filmstrip).
        const QImage shot = rig.viewport()->grab().toImage();
        QList<QColor> out;
        for (const auto& b : rig.strip->blocks()) {
            if (b.cutReason || b.durationS < 1) continue;
            const double x = rig.strip->viewX(b.displayStart);
            const double w = timeline::drawnWidth(b.durationS, rig.strip->pointsPerSecond());
            // A block narrower than a full tile is sampled at its own middle, a wider one at the
            // middle of its first tile.
            const int centre = int(x + std::min(w, timeline::kTileWidth) / 2);
            // Blocks partly off screen are left out, because their sample point may lie outside
            // the grabbed image.
            if (x < 0 || x + w > rig.viewport()->width()) continue;
            out.append(shot.pixelColor(centre, y));
        }
        return out;
    };
    const auto settleFrames = [&] {
        // Painting is what asks for the frames, so the wait for an idle store comes after a
        // repaint. If the store is already idle, no signal would follow and waiting for one would
        // time out.
        rig.viewport()->repaint();
        if (!rig.thumbnails.isIdle()) {
            QSignalSpy idle(&rig.thumbnails, &ThumbnailStore::idle);
            ASSERT_TRUE(idle.wait(5000));
        }
        settle();
    };
    settleFrames();
    const QList<QColor> shown = tileColours();
    ASSERT_GE(shown.size(), 10);
    for (const QColor& c : shown) ASSERT_EQ(c, QColor(Qt::red));

    frames.hold = true;
    // Counted before the zoom step. Without new requests the tiles would stay red for the wrong
    // reason, and the check on waiting would prove nothing.
    const int started = rig.thumbnails.extractionsStarted();
    rig.strip->setZoom(1.6);
    rig.viewport()->repaint();
    // Not settleFrames: the frames are held back, so the store would not become idle and the wait
    // would fail.
    settle();
    EXPECT_GT(rig.thumbnails.extractionsStarted(), started) << "the step asks for other frames";
    const QList<QColor> waiting = tileColours();
    EXPECT_FALSE(waiting.isEmpty());
    for (const QColor& c : waiting) EXPECT_EQ(c, QColor(Qt::red)) << "the old frame stays";

    // Switched on before the release, since the fade starts when the frames arrive.
    ui::AnimationsOn motion;
    frames.release();
    settleFrames();
    Motion::Ease* fade = ui::runningEase(rig.strip.get(), s("frameFade"), 200);
    ASSERT_TRUE(fade);
    // At 40 of 200 ms both pictures must contribute, so each sampled pixel has some red and some
    // blue in it.
    fade->setCurrentTime(40);
    const QList<QColor> fading = tileColours();
    EXPECT_FALSE(fading.isEmpty());
    for (const QColor& c : fading) {
        EXPECT_GT(c.blue(), 0) << "the new frame shows through";
        EXPECT_GT(c.red(), 0) << "over the old one";
    }
    fade->setCurrentTime(200);
    const QList<QColor> arrived = tileColours();
    EXPECT_FALSE(arrived.isEmpty());
    for (const QColor& c : arrived) EXPECT_EQ(c, QColor(Qt::blue)) << "the new frame replaces it";
}

TEST(TimelineStrip, WithoutAPlanThereIsNoPlayheadAndTheClockReadsZero)
{
    LoadedReview review(talk());
    // Put together by hand because StripRig would load a plan into its player.
    PlayerController player(new FakePlayerBackend, fakeProber());
    ThumbnailStore thumbnails(noFrames);
    TimelineStrip strip(*review.state, player, {}, &thumbnails);
    strip.resize(700, strip.height());
    strip.show();
    auto* clock = qobject_cast<QLabel*>(strip.goToField());
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->text(), s("0:00:00.00"));
    EXPECT_EQ(clock->textFormat(), Qt::PlainText);
    // The strip uses the transcript's own mapping until the player has one.
    EXPECT_EQ(strip.ranges(), review.state->document().transcript().keptRanges());
}

TEST(TimelineStrip, NewMediaGetsItsDefaultZoomOnce)
{
    StripRig rig(longTalk(1200)); // about 480 s
    const double d = rig.strip->duration();
    EXPECT_NEAR(rig.strip->zoom(), d / 180, 1e-9);
    // A zoom that is clearly not the default, which is 480 / 180 or about 2.7, so a reset can be
    // told from no change.
    rig.strip->setZoom(10);
    // The same media again changes nothing; reordered or other media do.
    auto media = rig.state().document().media();
    rig.state().replace(rig.state().document().transcript(), media, std::nullopt);
    EXPECT_EQ(rig.strip->zoom(), 10);
    // A different file behind the same clip is enough to count as new media, even though the
    // transcript stays the same.
    media.clips[0].url = QUrl::fromLocalFile(s("/footage/other.mov"));
    rig.state().replace(rig.state().document().transcript(), media, std::nullopt);
    EXPECT_NEAR(rig.strip->zoom(), d / 180, 1e-9);
}

TEST(TimelineStrip, WhileAdjustingAPressSetsThePlayPointOnlyInsideTheSegment)
{
    StripRig rig(talk());
    ReviewState& state = rig.state();
    auto& adjust = state.cutAdjustment();
    ASSERT_TRUE(adjust.beginAdjustCut(wordCut(state)));
    const auto live = *adjust.liveAdjustSpan();
    const int y = int(rig.laneY(TimelineStrip::Lane::clips));
    const double inside = (live.start + live.end) / 2;
    click(rig.viewport(), QPoint(rig.x(inside), y));
    ASSERT_TRUE(adjust.adjustPlayPoint());
    const double point = *adjust.adjustPlayPoint();
    // The click was rounded to a whole pixel, so the play point may be off by two pixels' worth of
    // time.
    EXPECT_NEAR(point, inside, 2 / rig.strip->pointsPerSecond());
    // The play point is a timeline time, while the player counts kept seconds, so it is mapped
    // through the player's ranges before comparing.
    EXPECT_NEAR(rig.player.keptTime(), keptTime(rig.player.ranges(), point), 1e-9);
    // Outside the live span, on the lanes or the ruler: nothing.
    click(rig.viewport(), QPoint(rig.x(live.end + 0.3), y));
    click(rig.viewport(), QPoint(rig.x(live.start - 0.3), int(rig.laneY(TimelineStrip::Lane::ruler))));
    // Compared exactly: neither press outside the span may move the point or clear it.
    EXPECT_EQ(adjust.adjustPlayPoint(), point);
    adjust.cancelAdjust();
}

TEST(TimelineStrip, CtrlWheelZoomsAndShiftWheelScrolls)
{
    StripRig rig(longTalk(600));
    rig.strip->setZoom(4);
    rig.strip->scrollTo(500);
    const QPointF at(100, rig.laneY(TimelineStrip::Lane::clips));
    const auto wheel = [&](QPoint angle, Qt::KeyboardModifiers modifiers) {
        // The pixel delta is left empty, as with an ordinary mouse wheel, so only the angle
        // counts; 120 is one notch.
        QWheelEvent e(at, rig.viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(rig.viewport(), &e);
    };
    wheel(QPoint(0, 120), Qt::ControlModifier);
    EXPECT_NEAR(rig.strip->zoom(), 6.4, 1e-9);
    // Zooming may have moved the view, so the starting point for the scroll checks is read again.
    // A notch is worth 48 px: Shift with a turn down goes right, and the sideways notch after it
    // comes back by the same amount.
    const double x = rig.strip->scrollX();
    wheel(QPoint(0, -120), Qt::ShiftModifier);
    EXPECT_NEAR(rig.strip->scrollX(), x + 48, 1e-9);
    wheel(QPoint(120, 0), Qt::NoModifier);
    EXPECT_NEAR(rig.strip->scrollX(), x, 1e-9);
    // A plain vertical turn is left to the screen.
    wheel(QPoint(0, 120), Qt::NoModifier);
    EXPECT_NEAR(rig.strip->scrollX(), x, 1e-9);
}

// Zoomed out so that everything fits, the scroll bar goes and gives the
// lanes their full height back (the clip names sit at the bottom): also when
// zooming in and out again leaves the zoom a rounding error above 1.
TEST(TimelineStrip, TheScrollBarGoesWhenZoomingOutMakesEverythingFit)
{
    struct Case {
        const char* what;
        int zoomIns;
        int zoomOuts;
    };
    // The first case multiplies by 1.6 twice and divides twice, which need not give exactly 1 in
    // floating point. The second runs into the lower limit, where the zoom is set to 1.
    const Case cases[] = {{"back by the steps taken", 2, 2}, {"out past the limit", 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StripRig rig(longTalk(150)); // about a minute: the whole of it fits at first
        showActive(rig.strip.get());
        QScrollBar* bar = rig.strip->laneView()->horizontalScrollBar();
        ASSERT_EQ(rig.strip->zoom(), 1);
        EXPECT_FALSE(bar->isVisible());
        for (int i = 0; i < c.zoomIns; ++i) click(rig.strip->zoomInButton());
        EXPECT_TRUE(bar->isVisible());
        for (int i = 0; i < c.zoomOuts; ++i) click(rig.strip->zoomOutButton());
        EXPECT_NEAR(rig.strip->zoom(), 1, 1e-9);
        EXPECT_FALSE(bar->isVisible());
        // Equal heights show that the bar's space has gone back to the lanes; a bar that is merely
        // hidden could still leave its strip reserved.
        EXPECT_EQ(rig.viewport()->height(), rig.strip->laneView()->height());
    }
}

namespace {

// What the window shows now: its backing store, as the repaints left it.
QImage shown(QWidget* widget)
{
    // Grabbing the widget would paint it afresh and hide anything a partial repaint left stale, so
    // the pixels are read from the window's backing store.
    QWidget* window = widget->window();
    const QImage* store = dynamic_cast<QImage*>(window->backingStore()->paintDevice());
    // A platform whose backing store isn't a QImage gives a null picture, which the caller checks
    // for before comparing.
    if (!store) return {};
    // The store is in device pixels, so position and size are both scaled; otherwise the wrong
    // part would be copied on a high-density screen.
    const QPoint at = widget->mapTo(window, QPoint(0, 0)) * store->devicePixelRatio();
    return store->copy(QRect(at, widget->size() * store->devicePixelRatio()));
}

} // namespace

TEST(TimelineStrip, ASelectionThatGrowsRepaintsOnlyAroundTheEndThatMovedAndLooksAsAWholeRepaint)
{
    StripRig rig(longTalk(600)); // 240 s
    rig.strip->setZoom(1);
    rig.strip->scrollTo(0);
    auto& selection = rig.state().selection();
    auto* vp = rig.viewport();
    selection.selectTimeRange({5, 50}, ReviewSelection::SelectionOrigin::timeline);
    settle();
    const double before = rig.strip->viewX(selection.selectedRange()->upper);
    PaintRecorder recorder;
    // Installed after the first selection has been painted, so the recorder sees only what the
    // growth to 80 s causes.
    vp->installEventFilter(&recorder);

    // A drag reaching further to the right, then back, then a selection elsewhere.
    selection.selectTimeRange({5, 80}, ReviewSelection::SelectionOrigin::timeline);
    settle();
    const double after = rig.strip->viewX(selection.selectedRange()->upper);
    // At zoom 1 the strip shows 900 / 240 = 3.75 px a second, so moving the end from 50 to 80 s is
    // about 112 px. That is wide enough to tell a partial repaint from one of the whole lane.
    ASSERT_GT(after - before, 100);
    ASSERT_FALSE(recorder.painted.isEmpty());
    // The playhead waits at the selection's start, where it is painted too.
    const QRect playhead(0, 0, int(rig.strip->viewX(5)) + 16, vp->height());
    const QRect painted = (recorder.painted - playhead).boundingRect();
    EXPECT_GE(painted.left(), before - 16);
    EXPECT_LE(painted.right(), after + 16);
    vp->removeEventFilter(&recorder);

    // Starting from 5–80, these shrink one end, jump to a separate place, and then grow at both
    // ends over the old range. An edge left behind or a missed area would show in one of them.
    for (const ClosedRange& range : {ClosedRange{5, 60}, ClosedRange{100, 120}, ClosedRange{30, 140}}) {
        selection.selectTimeRange(range, ReviewSelection::SelectionOrigin::timeline);
        settle();
        // Taken before the full repaint on purpose, because that repaint overwrites the pixels
        // being checked. The two pictures must then agree exactly, with a tolerance of 0.
        const QImage partial = shown(vp);
        ASSERT_FALSE(partial.isNull());
        vp->repaint();
        const auto difference = compareImages(shown(vp), partial, 0);
        EXPECT_EQ(difference.differingPixels, 0) << range.lower << "–" << range.upper;
    }
}
