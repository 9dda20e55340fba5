/*
 * Drives the bar that resizes a cut or a kept segment with real clicks and keys, and checks that
 * the review's adjustment state and the bar's texts agree. AdjustSetUp opens an adjustment on a
 * small clip, builds the bar on it and shows it in an active window with the focus outside the
 * bar. Text typed into a field moves nothing until Return or a change of focus commits it; the
 * field and its moved label then show the resulting time. The keys that end or play the adjustment
 * work while no field has the focus, so tests move it away first.
 */
#include "ui/review/bars/cut_adjust_bar.h"

#include "bars_test_support.h"
#include "review/timecode.h"
#include "support/player/fake_player_backend.h"
#include "support/player/fake_prober.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/symbol_button.h"
#include "ui/kit/theme.h"
#include "ui/review/player/player_controller.h"

#include <QLineEdit>
#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;

namespace {

using Side = CutBoundary::Side;

// Clip A on the timeline: "one" 60.0-60.5 and "two" 63.0-63.5 kept, "um"
// 66.0-66.4 cut, "three" 68.0-68.5 kept. The cut runs 63.5-68.0; the kept
// segment before it 60.0-63.5.
ReviewFixture roomyCut()
{
    // The cut is wider than the one cut word: it takes the gaps too, from the end of "two" at 63.5
    // to the start of "three" at 68.0, so 4.5 s for a 0.4 s word. That leaves its ends room to
    // move.
    FixtureClip clip{s("A"), 70, {}, {}};
    clip.words = {FixtureWord{s("one"), 60.0, 60.5}, FixtureWord{s("two"), 63.0, 63.5},
                  FixtureWord{s("um"), 66.0, 66.4, CutReason::filler}, FixtureWord{s("three"), 68.0, 68.5}};
    return ReviewFixture::make({clip});
}
// These must follow the word times above. The shared 63.5 is the out end of the segment and the in
// end of the cut.
const CutBoundary::Span kCut{63.5, 68.0};
const CutBoundary::Span kSegment{60.0, 63.5};

// Clip A kept whole, so auditions have something to play.
ExportPlan wholeClipPlan()
{
    ExportPlan::Clip c;
    c.clipID = s("A");
    c.filename = s("A.mov");
    c.url = QUrl::fromLocalFile(s("/footage/A.mov"));
    c.media.clipID = s("A");
    c.media.fps = 25;
    // One segment spans the whole 70 s, so an audition around either end of the cut falls inside
    // it.
    c.segments.append(ExportPlan::Segment{0, 70, 0, std::nullopt});
    ExportPlan plan;
    plan.projectName = s("Talk");
    plan.clips = {c};
    return plan;
}

// Members are built in this order and destroyed in reverse. The host's window owns the bar once it
// is laid out, so the bar goes while the player and the review state it works on are still alive.
// Moving host above them would break that.
struct AdjustSetUp {
    LoadedReview review{roomyCut()};
    FakePlayerBackend* backend = new FakePlayerBackend;
    PlayerController player{backend, fakeProber()};
    CutAdjustBar* bar = nullptr;
    std::unique_ptr<BarWindow> host;

    // True adjusts the cut, false the kept segment before it.
    explicit AdjustSetUp(bool cut = true)
    {
        ReviewCutAdjustment& a = adjustment();
        // The adjustment begins before the bar exists, so the bar finds a session with its ends
        // when it is built.
        EXPECT_TRUE(cut ? a.beginAdjustCut(kCut) : a.beginAdjustSegment(kSegment));
        bar = new CutAdjustBar(*review.state, player);
        host = std::make_unique<BarWindow>(bar, QSize(700, 60), Qt::AlignHCenter);
        // Without this a field of the bar could hold the focus from the start, and the tests of
        // the bar's keys would begin in the wrong state.
        host->focusElsewhere();
    }

    ReviewCutAdjustment& adjustment() { return review.state->cutAdjustment(); }
    QLineEdit* field(Side side) { return bar->field(side); }
    // The click gives the field the focus and makes its end the active one; selecting all lets the
    // typed text replace the shown timecode. The text is left uncommitted, so a caller that wants
    // the move must press Return or move the focus.
    void typeInto(Side side, const char* text)
    {
        ui::click(field(side));
        field(side)->selectAll();
        ui::typeText(s(text));
    }
    void loadPlan()
    {
        // The spy must exist before load(), as the rebuild may finish inside that call. wait()
        // waits for a further signal, so calling it after one has already come could run into its
        // time-out and fail.
        QSignalSpy built(&player, &PlayerController::rebuildFinished);
        player.load(wholeClipPlan(), KeptRanges{});
        if (built.isEmpty()) {
            EXPECT_TRUE(built.wait());
        }
    }
};

} // namespace

TEST(CutAdjustBar, TheNounFollowsWhatIsAdjusted)
{
    struct Case {
        bool cut;
        const char* noun;
    };
    for (const Case c : {Case{true, "cut"}, Case{false, "segment"}}) {
        SCOPED_TRACE(c.noun);
        AdjustSetUp t(c.cut);
        const QString n = s(c.noun);
        EXPECT_EQ(t.bar->noun(), n);
        EXPECT_EQ(t.bar->titleLabel()->text(), s("Resizing ") + n);
        EXPECT_EQ(t.bar->edge(Side::in)->toolTip(),
                  s("The ") + n + s("'s IN point — type it, or ←/→ to nudge a frame, Shift ten"));
        EXPECT_EQ(t.bar->edge(Side::out)->toolTip(),
                  s("The ") + n + s("'s OUT point — type it, or ←/→ to nudge a frame, Shift ten"));
        EXPECT_EQ(t.bar->resetButton()->toolTip(), s("Put both ends of the ") + n + s(" back on Kavri's cut"));
        EXPECT_EQ(t.bar->doneButton()->toolTip(), s("Keep the ") + n + s(" as it stands and close (Return)"));
        EXPECT_EQ(t.bar->cancelButton()->toolTip(), s("Undo this session's moves and close (Esc)"));
    }
}

TEST(CutAdjustBar, MovedAmountsBelowHalfAHundredthShowNoLabel)
{
    struct Case {
        std::optional<double> delta;
        const char* text;
    };
    const Case cases[] = {{std::nullopt, ""}, {0.004, ""},     {-0.004, ""},    {0.005, "+0.01s"},
                          {-0.25, "−0.25s"},  {2.0, "+2.00s"}, {1.5, "+1.50s"}, {-12.345, "−12.35s"}};
    // The -1 labels the row without a delta in a failure message and plays no part in the check.
    for (const Case& c : cases) EXPECT_EQ(CutAdjustBar::movedText(c.delta), s(c.text)) << c.delta.value_or(-1);
}

TEST(CutAdjustBar, ASideWithoutAHandleShowsADash)
{
    // A cut at the start of the clip has nothing kept before it.
    LoadedReview review(roomyCut());
    // The cut ends where "one" starts, at 60.0, so its out end has a kept neighbour and its in end
    // has none. AdjustSetUp has fixed spans, so the pieces are put together here in the same
    // order, session first.
    ASSERT_TRUE(review.state->cutAdjustment().beginAdjustCut({0.0, 60.0}));
    FakePlayerBackend* backend = new FakePlayerBackend;
    PlayerController player(backend);
    auto* bar = new CutAdjustBar(*review.state, player);
    BarWindow host(bar, {700, 60}, Qt::AlignHCenter);
    // isVisible() needs the whole chain of parents to be shown, which is why the bar is put in a
    // window before these checks.
    EXPECT_TRUE(bar->edge(Side::in)->dash()->isVisible());
    EXPECT_FALSE(bar->field(Side::in)->isVisible());
    EXPECT_EQ(bar->edge(Side::in)->toolTip(), s("Nothing is kept on that side of this cut"));
    EXPECT_TRUE(bar->field(Side::out)->isVisible());
    EXPECT_EQ(bar->field(Side::out)->text(), s("0:01:00.00"));
}

// The moved amount is the change in the cut's length, not in the timecode. Taking the in end from
// 63.5 to 65.0 shortens the cut from 4.5 s to 3.0 s and reads minus 1.50. Typing 1:10 asks for
// 70.0, which is held at 68.0, where the cut has no length left: minus 4.50.
TEST(CutAdjustBar, AReturnedTimecodeMovesTheEndToItOrTheNearestLegalTime)
{
    struct Case {
        const char* typed;
        double inEnd;
        const char* moved;
    };
    const Case cases[] = {
        {"1:05", 65.0, "−1.50s"},       // later in end: the cut shrinks
        {"0:01:03.20", 63.2, "+0.30s"}, // earlier in end: the cut grows
        {"63.5", 63.5, ""},             // back where it began
        {"1:07", 67.0, "−3.50s"},       // over the cut word
        {"1:10", 68.0, "−4.50s"},       // past the next kept word: clamped to its start
        {"abc", 63.5, ""},              // not a time: nothing moves
        {"1::5", 63.5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        AdjustSetUp t;
        t.typeInto(Side::in, c.typed);
        EXPECT_EQ(t.adjustment().adjustTime(Side::in).value(), 63.5) << "typing alone moves nothing";
        ui::pressKey(Qt::Key_Return);

        // The same key means Done when no field has the focus, so a Return that also reached the
        // bar would close the session here.
        ASSERT_TRUE(t.adjustment().adjustSession().has_value()) << "Return in a field does not end the adjustment";
        EXPECT_TRUE(t.field(Side::in)->hasFocus());
        const double now = t.adjustment().adjustTime(Side::in).value();
        EXPECT_NEAR(now, c.inEnd, 1e-6);
        // The field is rewritten from the adjustment's time, whatever was typed: 1:05 turns into
        // the precise form, and abc gives way to the unchanged 63.5.
        EXPECT_EQ(t.field(Side::in)->text(), Timecode::precise(now));
        EXPECT_EQ(t.bar->edge(Side::in)->movedLabel()->text(), s(c.moved));
    }
}

TEST(CutAdjustBar, LeavingAFieldCommitsItAndFocusingOneMakesItsEndActive)
{
    AdjustSetUp t;
    // The session starts with the in end active, so the change to out below comes from using the
    // out field.
    ASSERT_EQ(t.adjustment().adjustSession()->active, Side::in);
    t.typeInto(Side::out, "67.5");
    EXPECT_EQ(t.adjustment().adjustSession()->active, Side::out);
    EXPECT_EQ(t.bar->editing(), Side::out);
    EXPECT_TRUE(t.adjustment().isEditingBoundary());

    // One click does two things: the out field loses the focus and commits 67.5, and the in end
    // becomes active. The cut now stops 0.5 s before 68.0, so the out side reads minus 0.50.
    ui::click(t.field(Side::in));
    EXPECT_EQ(t.adjustment().adjustSession()->active, Side::in);
    EXPECT_NEAR(t.adjustment().adjustTime(Side::out).value(), 67.5, 1e-6);
    EXPECT_EQ(t.field(Side::out)->text(), s("0:01:07.50"));
    EXPECT_EQ(t.bar->edge(Side::out)->movedLabel()->text(), s("−0.50s"));
    EXPECT_TRUE(t.bar->edge(Side::in)->isActive());
    EXPECT_FALSE(t.bar->edge(Side::out)->isActive());

    // Editing ends with the focus, but the session goes on, and the next click can still choose
    // its active end.
    t.host->focusElsewhere();
    EXPECT_EQ(t.bar->editing(), std::nullopt);
    EXPECT_FALSE(t.adjustment().isEditingBoundary());

    // A click on the group, not the field, chooses the end too.
    ui::click(t.bar->edge(Side::out), QPoint(3, 3));
    EXPECT_EQ(t.adjustment().adjustSession()->active, Side::out);
}

// The table says what each key does with no field focused; with a field focused the same keys must
// leave the session and the player alone. undoSteps is only compared with zero, as canUndo() tells
// whether there is a step and not how many.
TEST(CutAdjustBar, TheKeysEndOrPlayTheAdjustmentOnlyWhileNoFieldIsFocused)
{
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool endsAdjustment;
        bool auditions;
        int undoSteps;
    };
    const Case cases[] = {
        {"Return is Done", Qt::Key_Return, Qt::NoModifier, true, false, 1},
        {"Enter is Done", Qt::Key_Enter, Qt::KeypadModifier, true, false, 1},
        {"Esc is Cancel", Qt::Key_Escape, Qt::NoModifier, true, false, 0},
        {"Shift+Space plays", Qt::Key_Space, Qt::ShiftModifier, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("a field focused");
            AdjustSetUp t;
            t.loadPlan();
            // The 65 is typed but not committed, so the field still has the focus when the key
            // arrives.
            t.typeInto(Side::in, "65");
            QSignalSpy auditions(&t.player, &PlayerController::auditionStartFinished);
            ui::pressKey(c.key, c.mods);
            EXPECT_TRUE(t.adjustment().adjustSession().has_value());
            EXPECT_TRUE(t.adjustment().isEditingBoundary()) << "the field keeps the focus";
            EXPECT_EQ(auditions.count(), 0);
            EXPECT_FALSE(t.player.isAuditioning());
        }
        {
            SCOPED_TRACE("no field focused");
            AdjustSetUp t;
            t.loadPlan();
            t.typeInto(Side::in, "65");
            t.host->focusElsewhere(); // commits 65
            ASSERT_TRUE(t.bar->shortcutsEnabled());
            QSignalSpy auditions(&t.player, &PlayerController::auditionStartFinished);
            ui::pressKey(c.key, c.mods);
            EXPECT_EQ(t.adjustment().adjustSession().has_value(), !c.endsAdjustment);
            if (c.auditions) {
                // The audition may or may not have finished starting by now. As in loadPlan,
                // waiting is right only while the signal has not come yet.
                if (auditions.isEmpty()) {
                    ASSERT_TRUE(auditions.wait());
                }
                EXPECT_TRUE(t.player.isAuditioning());
                EXPECT_EQ(t.bar->playButton()->symbol(), s("stop.fill"));
                // The same button stops a running audition, and does so within the click, so there
                // is no signal to wait for.
                ui::click(t.bar->playButton());
                EXPECT_FALSE(t.player.isAuditioning());
                EXPECT_EQ(t.bar->playButton()->symbol(), s("play.fill"));
            }
            // The move to 65 is already made, yet it becomes an undoable step only once Done ends
            // the session. Shift+Space leaves the session open, so its row expects no step, just
            // like Cancel.
            EXPECT_EQ(t.review.state->document().canUndo(), c.undoSteps > 0);
            // Cancel puts the typed move back; Done keeps it.
            if (c.endsAdjustment) {
                EXPECT_EQ(t.review.state->document().boundaryOverrides().empty(), c.undoSteps == 0);
            }
        }
    }
}

TEST(CutAdjustBar, OtherTextFieldsBeingEditedSilenceTheKeys)
{
    AdjustSetUp t;
    ASSERT_TRUE(t.bar->shortcutsEnabled());
    // The flag is set by hand, with no find bar present, so the bar has to heed the review state
    // and not just its own fields. Esc would otherwise cancel the adjustment.
    t.review.state->find().setIsEditingSearch(true);
    EXPECT_FALSE(t.bar->shortcutsEnabled());
    ui::pressKey(Qt::Key_Escape);
    EXPECT_TRUE(t.adjustment().adjustSession().has_value());
    t.review.state->find().setIsEditingSearch(false);
    EXPECT_TRUE(t.bar->shortcutsEnabled());
}

TEST(CutAdjustBar, ThePlayButtonSpeaksOfThePlayPointWhenThereIsOne)
{
    AdjustSetUp t(false);
    EXPECT_EQ(t.bar->playButton()->toolTip(), s("Play this segment as it stands, both handles included (Shift+Space)"));
    EXPECT_TRUE(t.bar->playButton()->isEnabled());
    EXPECT_EQ(t.bar->playButton()->colour(), Theme::textPrimary);
    // 61.0 lies inside the segment's 60.0 to 63.5. The tool tip must follow the state without the
    // bar being built again.
    t.adjustment().setAdjustPlayPoint(61.0);
    EXPECT_EQ(t.bar->playButton()->toolTip(), s("Play from the point you clicked to the end of the segment "
                                                "(Shift+Space) — click its start to play all of it"));
}

// Reset takes the in end from 65 back to 63.5 and leaves the session open. Done then finds both
// ends where they began and must add no undo step, or the next Undo would seem to do nothing.
TEST(CutAdjustBar, ResetKeepsTheBarAndDoneWithNothingMovedRecordsNoStep)
{
    AdjustSetUp t;
    t.typeInto(Side::in, "65");
    ui::pressKey(Qt::Key_Return);
    t.host->focusElsewhere();
    ui::click(t.bar->resetButton());
    EXPECT_TRUE(t.adjustment().adjustSession().has_value());
    EXPECT_NEAR(t.adjustment().adjustTime(Side::in).value(), 63.5, 1e-9);
    EXPECT_EQ(t.field(Side::in)->text(), s("0:01:03.50"));
    ui::click(t.bar->doneButton());
    EXPECT_FALSE(t.adjustment().adjustSession().has_value());
    EXPECT_FALSE(t.review.state->document().canUndo());
}

TEST(CutAdjustBar, ABarThatGoesAwayWithAFocusedFieldStopsCountingAsEditing)
{
    // Hidden as the screen around it hides its panes before they go.
    AdjustSetUp t;
    t.typeInto(Side::out, "67");
    ASSERT_TRUE(t.review.state->isEditingText());
    // Hiding ends the editing without a commit, unlike a click elsewhere: the typed 67 is dropped
    // and the end stays at 68.0. The flag has to fall as well, or isEditingText() would stay true
    // with no visible field left to clear it.
    t.bar->hide();
    EXPECT_FALSE(t.adjustment().isEditingBoundary());
    EXPECT_FALSE(t.review.state->isEditingText());
    EXPECT_NEAR(t.adjustment().adjustTime(Side::out).value(), 68.0, 1e-9) << "an uncommitted text moves nothing";
}

TEST(CutAdjustBarScreenshots, CutAndSegment)
{
    {
        AdjustSetUp t;
        t.typeInto(Side::in, "65");
        ui::pressKey(Qt::Key_Return);
        // With the focus outside the bar, no text caret can show in the picture.
        t.host->focusElsewhere();
        EXPECT_TRUE(matchesReference(*t.bar, barsReference("cut_adjust_bar_cut")));
    }
    {
        AdjustSetUp t(false);
        // The end is chosen through the review state and not by a click, so the picture also
        // depends on the bar following the state.
        t.adjustment().focusAdjustHandle(Side::out);
        EXPECT_TRUE(matchesReference(*t.bar, barsReference("cut_adjust_bar_segment")));
    }
}
