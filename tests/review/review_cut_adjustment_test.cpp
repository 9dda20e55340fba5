#include "review/review_state.h"

#include "support/review_fixtures.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

using Side = CutBoundary::Side;
using Span = CutBoundary::Span;
using Override = ReviewEdits::BoundaryOverride;

// Clip A, words 0.4 s long and 0.2 s apart: Hello 0.5-0.9, there 1.1-1.5,
// um (cut) 1.7-2.1, friends 2.3-2.7. The timeline shows the cut 0-0.5
// before Hello, the kept segment 0.5-1.5 and the cut 1.5-2.3.
const Span cutBetween{1.5, 2.3};
const Span cutAtStart{0.0, 0.5};
const Span firstSegment{0.5, 1.5};

ReviewFixture greeting() { return ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends"))}); }

// Fixture times are sums of lengths and gaps, so they carry rounding.
testing::AssertionResult near(const std::optional<Span>& actual, const Span& expected)
{
    if (!actual) return testing::AssertionFailure() << "no span";
    if (std::abs(actual->start - expected.start) < 1e-9 && std::abs(actual->end - expected.end) < 1e-9)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << actual->start << "..." << actual->end;
}

struct AdjustLoaded : LoadedReview {
    explicit AdjustLoaded(ReviewFixture fixture = greeting()) : LoadedReview(std::move(fixture)) {}
};

// "two" of the clip below, its in edge on the cut between words 1.0-1.4
// (`token`), moved to 1.45 and Done: one step whose undo puts the cut back.
void expectACommittedMoveIsOneStep(ReviewState& state, const QUuid& token, qsizetype steps)
{
    ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{1.4, 1.9}));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 1.45));
    state.cutAdjustment().commitAdjust();
    ASSERT_EQ(state.document().undoManager().undoCount(), steps + 1);
    ASSERT_TRUE(state.undo());
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), (WordlessCut{s("B"), 1.0, 1.4}));
    EXPECT_DOUBLE_EQ(word(state, "B", 1).localStart, 1.4);
}

} // namespace

TEST(ReviewCutAdjustment, BeginningOnACutTakesTheKeptWordsBesideIt)
{
    AdjustLoaded l;
    ReviewState& state = *l.state;
    state.setShowsCuts(false);

    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
    const auto& session = state.cutAdjustment().adjustSession();
    ASSERT_TRUE(session.has_value());
    EXPECT_TRUE(near(session->segment, cutBetween));
    EXPECT_TRUE(near(session->resizeSpace, Span{0.5, 2.7}));
    ASSERT_TRUE(session->inHandle && session->outHandle);
    EXPECT_EQ(session->inHandle->anchor, (CutBoundary::Anchor{id("A", 1), s("A"), 1, BoundaryEdge::out}));
    EXPECT_DOUBLE_EQ(session->inHandle->originalSeconds, 1.5);
    EXPECT_FALSE(session->inHandle->overrideAtStart.has_value());
    EXPECT_EQ(session->outHandle->anchor, (CutBoundary::Anchor{id("A", 3), s("A"), 3, BoundaryEdge::in}));
    EXPECT_DOUBLE_EQ(session->outHandle->originalSeconds, 2.3);
    EXPECT_EQ(session->active, Side::in);
    EXPECT_TRUE(session->isCut);
    EXPECT_FALSE(session->restoreShowsCuts);

    EXPECT_TRUE(state.showsCuts());
    EXPECT_TRUE(state.cutAdjustment().sessionInputs().has_value());
    EXPECT_EQ(state.selection().selection(), l.f.ids(s("A"), {2}));
    EXPECT_EQ(state.selection().selectionOrigin(), ReviewState::SelectionOrigin::program);
    EXPECT_TRUE(near(state.cutAdjustment().liveAdjustSpan(), cutBetween));
    EXPECT_NEAR(*state.cutAdjustment().adjustTime(Side::in), 1.5, 1e-9);
    EXPECT_NEAR(*state.cutAdjustment().adjustTime(Side::out), 2.3, 1e-9);
}

TEST(ReviewCutAdjustment, HandlesExistOnlyWhereAKeptWordOrACutIs)
{
    struct Case {
        const char* name;
        bool cut;
        Span span;
        bool in, out;
        Span resizeSpace;
    };
    const Case cases[] = {
        // Nothing before the first word: only the out handle.
        {"cut at the very start", true, cutAtStart, false, true, {0.0, 1.5}},
        {"segment between two cuts", false, firstSegment, true, true, {0.0, 2.3}},
        // The last segment reaches the end of the material: no cut after it.
        {"last segment", false, {2.3, 2.7}, true, false, {1.5, 2.7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdjustLoaded l;
        ReviewState& state = *l.state;
        ASSERT_TRUE(c.cut ? state.cutAdjustment().beginAdjustCut(c.span)
                          : state.cutAdjustment().beginAdjustSegment(c.span));
        const auto& session = *state.cutAdjustment().adjustSession();
        EXPECT_EQ(session.inHandle.has_value(), c.in);
        EXPECT_EQ(session.outHandle.has_value(), c.out);
        EXPECT_EQ(session.active, c.in ? Side::in : Side::out);
        EXPECT_EQ(session.isCut, c.cut);
        EXPECT_TRUE(near(session.resizeSpace, c.resizeSpace));
        EXPECT_EQ(state.cutAdjustment().adjustTime(Side::in).has_value(), c.in);
        EXPECT_EQ(state.cutAdjustment().adjustDelta(Side::in).has_value(), c.in);
        EXPECT_EQ(state.cutAdjustment().adjustTime(Side::out).has_value(), c.out);
        // A missing side falls back on the span itself.
        EXPECT_TRUE(near(state.cutAdjustment().liveAdjustSpan(), c.span));
    }
}

TEST(ReviewCutAdjustment, ASegmentWithoutACutBesideItCannotBeAdjusted)
{
    // Starts at 0 and ends the material: nothing is removed anywhere.
    AdjustLoaded l(ReviewFixture::make({spokenClip(s("A"), s("Hello there"), 0.4, 0.2, 0.0)}));
    ReviewState& state = *l.state;
    QSignalSpy announced(&state.cutAdjustment(), &ReviewCutAdjustment::adjustSessionChanged);

    EXPECT_FALSE(state.cutAdjustment().beginAdjustSegment(Span{0.0, 1.0}));
    EXPECT_FALSE(state.cutAdjustment().isAdjustingCut());
    EXPECT_FALSE(state.cutAdjustment().sessionInputs().has_value());
    EXPECT_EQ(announced.count(), 0);

    EXPECT_EQ(state.cutAdjustment().adjustDisabledReason(), s("Select a word to adjust"));
    state.selection().apply(l.f.ids(s("A"), {0}), ReviewState::SelectionOrigin::transcript);
    EXPECT_FALSE(state.selection().adjustTarget().has_value());
    EXPECT_EQ(state.cutAdjustment().adjustDisabledReason(), s("This segment has no cut next to it"));

    // With a cut beside the selection there is something to adjust.
    AdjustLoaded g;
    g.state->selection().apply(g.f.ids(s("A"), {1}), ReviewState::SelectionOrigin::transcript);
    ASSERT_TRUE(g.state->selection().adjustTarget().has_value());
    EXPECT_EQ(g.state->cutAdjustment().adjustDisabledReason(), std::nullopt);
}

TEST(ReviewCutAdjustment, ResizabilityAndTheCutsBesideATime)
{
    AdjustLoaded l;
    const ReviewState& state = *l.state;
    EXPECT_TRUE(state.cutAdjustment().isResizable(cutBetween));
    EXPECT_TRUE(state.cutAdjustment().isResizable(cutAtStart));
    // Inside a kept segment no kept word ends where the span starts.
    EXPECT_FALSE(state.cutAdjustment().isResizable(Span{0.6, 0.8}));

    EXPECT_EQ(state.cutAdjustment().cutEndingAt(1.5), std::nullopt);
    EXPECT_TRUE(near(state.cutAdjustment().cutEndingAt(2.3005), cutBetween));
    EXPECT_TRUE(near(state.cutAdjustment().cutStartingAt(1.4995), cutBetween));
    EXPECT_EQ(state.cutAdjustment().cutStartingAt(1.502), std::nullopt);
    EXPECT_TRUE(near(state.cutAdjustment().cutEndingAt(0.5), cutAtStart));
}

TEST(ReviewCutAdjustment, ADragStopsAtTheLegalRangeOfTheEdge)
{
    struct Case {
        const char* name;
        Side side;
        double to;
        double expected; // timeline time of the handle afterwards
    };
    const Case cases[] = {
        // friends' start may reach its own end less 0.01 s.
        {"out handle far right", Side::out, 9.0, 2.69},
        // ... and leftwards over the cut word up to there's end.
        {"out handle far left", Side::out, 0.0, 1.5},
        // there's end keeps 0.01 s of the word.
        {"in handle far left", Side::in, 0.0, 1.11},
        {"in handle far right", Side::in, 9.0, 2.3},
        {"in handle within range", Side::in, 1.8, 1.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdjustLoaded l;
        ReviewState& state = *l.state;
        ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
        EXPECT_TRUE(state.cutAdjustment().setAdjustBoundary(c.side, c.to));
        EXPECT_NEAR(*state.cutAdjustment().adjustTime(c.side), c.expected, 1e-9);

        // The same drag again moves nothing and leaves no step behind.
        EXPECT_FALSE(state.cutAdjustment().setAdjustBoundary(c.side, c.to));
        EXPECT_EQ(state.document().undoManager().undoCount(), 0);
        EXPECT_EQ(state.document().boundaryOverrides().size(), 1u);
    }
}

TEST(ReviewCutAdjustment, MovesRefusedWithoutASessionAHandleOrADistance)
{
    AdjustLoaded l;
    ReviewState& state = *l.state;
    EXPECT_FALSE(state.cutAdjustment().setAdjustBoundary(Side::in, 1.2));
    EXPECT_FALSE(state.cutAdjustment().nudgeAdjustBoundary(0.1));

    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutAtStart)); // out handle only
    EXPECT_FALSE(state.cutAdjustment().setAdjustBoundary(Side::in, 0.2));
    // 0.0001 s or less is no move.
    EXPECT_FALSE(state.cutAdjustment().setAdjustBoundary(Side::out, 0.50005));
    EXPECT_TRUE(state.document().boundaryOverrides().empty());
    EXPECT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 0.5003));
    EXPECT_EQ(state.document().boundaryOverrides().size(), 1u);
}

TEST(ReviewCutAdjustment, NudgesMoveTheActiveHandle)
{
    AdjustLoaded l;
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
    QSignalSpy announced(&state.cutAdjustment(), &ReviewCutAdjustment::adjustSessionChanged);

    EXPECT_TRUE(state.cutAdjustment().nudgeAdjustBoundary(0.1));
    EXPECT_NEAR(word(state, "A", 1).end, 1.6, 1e-9);

    state.cutAdjustment().focusAdjustHandle(Side::in); // already active: nothing to announce
    EXPECT_EQ(announced.count(), 0);
    state.cutAdjustment().focusAdjustHandle(Side::out);
    EXPECT_EQ(state.cutAdjustment().adjustSession()->active, Side::out);
    EXPECT_EQ(announced.count(), 1);

    EXPECT_TRUE(state.cutAdjustment().nudgeAdjustBoundary(-0.1));
    EXPECT_NEAR(word(state, "A", 3).start, 2.2, 1e-9);
    EXPECT_NEAR(word(state, "A", 1).end, 1.6, 1e-9);

    // A side without a handle cannot become active.
    AdjustLoaded start;
    ASSERT_TRUE(start.state->cutAdjustment().beginAdjustCut(cutAtStart));
    start.state->cutAdjustment().focusAdjustHandle(Side::in);
    EXPECT_EQ(start.state->cutAdjustment().adjustSession()->active, Side::out);
}

TEST(ReviewCutAdjustment, DeltaIsPositiveWhenTheSpanGrowsOnThatSide)
{
    AdjustLoaded cut;
    ASSERT_TRUE(cut.state->cutAdjustment().beginAdjustCut(cutBetween));
    ASSERT_TRUE(cut.state->cutAdjustment().setAdjustBoundary(Side::out, 2.5)); // friends starts 0.2 s later
    EXPECT_NEAR(*cut.state->cutAdjustment().adjustDelta(Side::out), 0.2, 1e-9);
    EXPECT_EQ(cut.state->cutAdjustment().adjustDelta(Side::in), 0.0);

    AdjustLoaded segment;
    ASSERT_TRUE(segment.state->cutAdjustment().beginAdjustSegment(firstSegment));
    ASSERT_TRUE(segment.state->cutAdjustment().setAdjustBoundary(Side::in, 0.7)); // Hello starts 0.2 s later
    EXPECT_NEAR(*segment.state->cutAdjustment().adjustDelta(Side::in), -0.2, 1e-9);
}

TEST(ReviewCutAdjustment, DeltaCountsFromTheMachineCutNotFromTheSessionStart)
{
    AdjustLoaded l;
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), BoundaryEdge::out, 1.7));
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(Span{1.7, 2.3}));
    const auto& in = state.cutAdjustment().adjustSession()->inHandle;
    ASSERT_TRUE(in.has_value());
    EXPECT_DOUBLE_EQ(in->originalSeconds, 1.5);
    EXPECT_EQ(in->overrideAtStart, 1.7);
    // The cut shrank by 0.2 s on its in side.
    EXPECT_NEAR(*state.cutAdjustment().adjustDelta(Side::in), -0.2, 1e-9);
}

TEST(ReviewCutAdjustment, CommitMakesTheWholeSessionOneUndoStep)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("review_edits.json"));
    AdjustLoaded l;
    ReviewState& state = *l.state;
    state.loadEdits(ReviewEdits{}, {}, {}, ReviewEditsStore{QUrl::fromLocalFile(path)}, std::nullopt);
    const auto before = allBounds(state);

    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 1.8));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 2.5));
    ASSERT_TRUE(state.cutAdjustment().nudgeAdjustBoundary(0.05));
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
    const auto moved = allBounds(state);
    const auto movedOverrides = state.document().boundaryOverrides();

    state.cutAdjustment().commitAdjust();
    EXPECT_FALSE(state.cutAdjustment().isAdjustingCut());
    EXPECT_FALSE(state.cutAdjustment().sessionInputs().has_value());
    EXPECT_EQ(state.document().undoManager().undoCount(), 1);
    EXPECT_EQ(state.document().undoManager().undoActionName(), s("Adjust"));
    // Saved at once, not after the delay.
    EXPECT_FALSE(state.savedEdits().hasPendingEditsWrite());
    EXPECT_TRUE(QFile::exists(path));

    ASSERT_TRUE(state.undo());
    EXPECT_EQ(allBounds(state), before);
    EXPECT_TRUE(state.document().boundaryOverrides().empty());
    EXPECT_EQ(state.document().undoManager().redoActionName(), s("Adjust"));

    ASSERT_TRUE(state.redo());
    EXPECT_EQ(allBounds(state), moved);
    EXPECT_EQ(state.document().boundaryOverrides(), movedOverrides);
}

TEST(ReviewCutAdjustment, CommitWithoutAMoveSavesButLeavesNoStep)
{
    QTemporaryDir dir;
    AdjustLoaded l;
    ReviewState& state = *l.state;
    state.loadEdits(ReviewEdits{}, {}, {}, ReviewEditsStore{QUrl::fromLocalFile(dir.filePath(s("e.json")))},
                    std::nullopt);

    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 2.5));
    state.cutAdjustment().resetAdjustBoundaries(); // back where it began: nothing moved
    EXPECT_TRUE(state.cutAdjustment().isAdjustingCut());
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());

    state.cutAdjustment().commitAdjust();
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
    EXPECT_FALSE(state.savedEdits().hasPendingEditsWrite());
    EXPECT_TRUE(state.document().boundaryOverrides().empty());

    // Without a session a commit does nothing at all.
    state.cutAdjustment().commitAdjust();
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
}

TEST(ReviewCutAdjustment, CancelAfterResetBringsBackTheOverridesOfTheStart)
{
    AdjustLoaded l;
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), BoundaryEdge::out, 1.6));
    const auto atStart = allBounds(state);
    const auto overridesAtStart = state.document().boundaryOverrides();

    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(Span{1.6, 2.3}));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 2.5));
    state.cutAdjustment().resetAdjustBoundaries();
    EXPECT_TRUE(state.document().boundaryOverrides().empty());
    EXPECT_DOUBLE_EQ(word(state, "A", 1).end, 1.5);

    state.cutAdjustment().cancelAdjust();
    EXPECT_FALSE(state.cutAdjustment().isAdjustingCut());
    EXPECT_EQ(state.document().boundaryOverrides(), overridesAtStart);
    EXPECT_EQ(allBounds(state), atStart);
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
    // The changes still go to disk with the delayed save.
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());
}

TEST(ReviewCutAdjustment, CancelRestoresAOneWordSegmentMovedPastItsOwnStart)
{
    // b (1.1-1.5) is kept between two cut words. At the start of the
    // session its edges stand moved to 1.0 and 1.6; the session then moves
    // the whole word left to 0.3-0.5. Putting the in edge back at 1.0 first
    // lies beyond the word's current end, so a handle by handle restore is
    // refused there and would leave the word at 0.3-1.6.
    AdjustLoaded l(ReviewFixture::make({spokenClip(s("A"), s("a* b c*"))}));
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), BoundaryEdge::in, 1.0));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), BoundaryEdge::out, 1.6));
    const auto atStart = allBounds(state);
    const auto overridesAtStart = state.document().boundaryOverrides();

    ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{1.0, 1.6}));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 0.3));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 0.5));
    ASSERT_EQ(bounds(word(state, "A", 1)), (WordBounds{0.3, 0.5, 0.3, 0.5}));

    state.cutAdjustment().cancelAdjust();
    EXPECT_EQ(bounds(word(state, "A", 1)), (WordBounds{1.0, 1.6, 1.0, 1.6}));
    EXPECT_EQ(allBounds(state), atStart);
    EXPECT_EQ(state.document().boundaryOverrides(), overridesAtStart);
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());
}

TEST(ReviewCutAdjustment, EndingASessionRestoresTheCutVisibilityOfItsStart)
{
    enum class End { commit, cancel, finish, undo };
    struct Case {
        const char* name;
        bool before;
        bool hiddenDuring;
        End end;
    };
    const Case cases[] = {
        {"hidden before, commit", false, false, End::commit},
        {"hidden before, cancel", false, false, End::cancel},
        {"shown before, hidden during, finish", true, true, End::finish},
        {"hidden before, hidden during, undo", false, true, End::undo},
        {"shown before, commit", true, false, End::commit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdjustLoaded l;
        ReviewState& state = *l.state;
        state.setShowsCuts(c.before);
        ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
        EXPECT_TRUE(state.showsCuts());
        if (c.hiddenDuring) state.setShowsCuts(false);
        switch (c.end) {
        case End::commit:
            state.cutAdjustment().commitAdjust();
            break;
        case End::cancel:
            state.cutAdjustment().cancelAdjust();
            break;
        case End::finish:
            state.cutAdjustment().finishAdjust();
            break;
        case End::undo:
            EXPECT_TRUE(state.undo());
            break; // Undo cancels a live session
        }
        EXPECT_FALSE(state.cutAdjustment().isAdjustingCut());
        EXPECT_FALSE(state.cutAdjustment().adjustPlayPoint().has_value());
        EXPECT_EQ(state.showsCuts(), c.before);
    }
}

TEST(ReviewCutAdjustment, APlayPointLeftOutsideTheSpanIsCleared)
{
    struct Case {
        const char* name;
        double outTo; // where there's end goes
        bool kept;
    };
    const Case cases[] = {
        {"span still holds the point", 1.35, true},
        {"point within the tolerance", 1.2995, true},
        {"point 0.1 s outside", 1.2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdjustLoaded l;
        ReviewState& state = *l.state;
        ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(firstSegment));
        state.cutAdjustment().setAdjustPlayPoint(1.3);
        ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, c.outTo));
        EXPECT_EQ(state.cutAdjustment().adjustPlayPoint().has_value(), c.kept);
    }
}

TEST(ReviewCutAdjustment, PlayedMaterialOfACutAndOfASegment)
{
    // w0 0.5-0.9 ... w3 2.3-2.7, um (cut) 2.9-3.3, w5 3.5-3.9 ... w8 5.3-5.7.
    AdjustLoaded l(ReviewFixture::make({spokenClip(s("A"), s("w0 w1 w2 w3 um* w5 w6 w7 w8"))}));
    ReviewState& state = *l.state;
    const auto piece = [&](qint64 from, qint64 through) {
        const TranscriptWord first = word(state, "A", from);
        return SelectionSpan{s("A"), first.localStart, word(state, "A", through).localEnd, first.start};
    };
    EXPECT_TRUE(state.cutAdjustment().adjustSegmentSpans().isEmpty());

    // A cut is heard with 1.5 s on each side and without itself.
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(Span{2.7, 3.5}));
    EXPECT_EQ(state.cutAdjustment().adjustSegmentSpans(), (QList<SelectionSpan>{piece(1, 3), piece(5, 7)}));
    state.cutAdjustment().cancelAdjust();

    // A segment plays whole, or from the play point on.
    ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{3.5, 5.7}));
    EXPECT_EQ(state.cutAdjustment().adjustSegmentSpans(), (QList<SelectionSpan>{piece(5, 8)}));
    state.cutAdjustment().setAdjustPlayPoint(4.3); // inside w6
    const auto fromPoint = state.cutAdjustment().adjustSegmentSpans();
    ASSERT_EQ(fromPoint.size(), 1);
    EXPECT_DOUBLE_EQ(fromPoint[0].timelineStart, 4.3);
    EXPECT_NEAR(fromPoint[0].localStart, 4.3, 1e-9);
    EXPECT_EQ(fromPoint[0].localEnd, piece(5, 8).localEnd);

    // A point before the segment plays it from its start.
    state.cutAdjustment().setAdjustPlayPoint(1.0);
    const auto fromStart = state.cutAdjustment().adjustSegmentSpans();
    ASSERT_EQ(fromStart.size(), 1);
    EXPECT_NEAR(fromStart[0].localStart, 3.5, 1e-9);
    EXPECT_NEAR(fromStart[0].timelineStart, 3.5, 1e-9);
    EXPECT_EQ(fromStart[0].localEnd, piece(5, 8).localEnd);
}

TEST(ReviewCutAdjustment, ANewBeginReplacesTheSessionAndLeavesItsMovesWithoutAStep)
{
    AdjustLoaded l;
    ReviewState& state = *l.state;
    const double before = word(state, "A", 1).end;
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 1.7));

    ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{0.5, 1.7}));
    EXPECT_FALSE(state.cutAdjustment().adjustSession()->isCut);
    EXPECT_TRUE(state.document().changedSince(*state.cutAdjustment().sessionInputs()).isEmpty());
    state.cutAdjustment().cancelAdjust();
    EXPECT_DOUBLE_EQ(word(state, "A", 1).end, 1.7);
    // The replaced session's moves stay where they are, with no step of their own.
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
    EXPECT_NE(word(state, "A", 1).end, before);
}

TEST(ReviewCutAdjustment, ReloadingTheReviewDropsTheSession)
{
    AdjustLoaded l;
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
    state.replace(l.f.transcript, l.f.media, std::nullopt);
    EXPECT_FALSE(state.cutAdjustment().isAdjustingCut());
    // Nothing to finish any more.
    state.cutAdjustment().commitAdjust();
    state.cutAdjustment().cancelAdjust();
    state.cutAdjustment().resetAdjustBoundaries();
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
}

// ---- handles beside cuts between words ----

TEST(ReviewCutAdjustment, AHandleBesideACutBetweenWordsMovesThatCut)
{
    // B's words 0.6 s apart: one 0.5-0.9, two 1.5-1.9, three (cut) 2.5-2.9,
    // four 3.5-3.9; a cut between words 1.0-1.4 sits between one and two.
    AdjustLoaded l(ReviewFixture::make({spokenClip(s("B"), s("one two three* four"), 0.4, 0.6)}));
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
    const qsizetype steps = state.document().undoManager().undoCount();

    // The segment "two" lies between the cut between words and "three".
    ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{1.4, 1.9}));
    const auto& in = state.cutAdjustment().adjustSession()->inHandle;
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->anchor.wordID, id("B", 1));
    EXPECT_EQ(in->overrideAtStart, 1.4); // the near end of the cut between words
    EXPECT_DOUBLE_EQ(in->originalSeconds, 1.4);

    // The cut may grow within the raw gap before "two" (which starts at 1.5).
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 1.45));
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), (WordlessCut{s("B"), 1.0, 1.45}));
    EXPECT_DOUBLE_EQ(word(state, "B", 1).localStart, 1.45);
    EXPECT_TRUE(state.document().boundaryOverrides().empty());

    state.cutAdjustment().cancelAdjust();
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), (WordlessCut{s("B"), 1.0, 1.4}));
    EXPECT_DOUBLE_EQ(word(state, "B", 1).localStart, 1.4);
    EXPECT_DOUBLE_EQ(word(state, "B", 0).localEnd, 1.0);
    EXPECT_EQ(state.document().undoManager().undoCount(), steps);

    // Committed, the move is one step whose undo puts the cut back.
    expectACommittedMoveIsOneStep(state, token, steps);
}

// "there" stretched over "um", then "um" restored: the stretched edge now
// lies beyond where a new move may take it. Undo and Cancel still put it back
// exactly where it stood.
TEST(ReviewCutAdjustment, UndoAndCancelPutBackAnEdgeThatLaterEditsLeftOutOfReach)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "undo");
        AdjustLoaded l;
        ReviewState& state = *l.state;
        ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(cutBetween));
        ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 2.2));
        state.cutAdjustment().commitAdjust();
        state.document().setCutReason(std::nullopt, ids("A", {2}), ReviewEvent::Source::user);
        state.document().setCutReason(CutReason::manual, ids("A", {3}), ReviewEvent::Source::user);
        const auto before = allBounds(state);
        ASSERT_NEAR(word(state, "A", 1).localEnd, 2.2, 1e-9);

        // The segment "Hello there um" ends at the stretched edge of "there".
        ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{0.5, 2.2}));
        ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 1.6));
        ASSERT_NEAR(word(state, "A", 1).localEnd, 1.6, 1e-9);
        if (cancel) {
            state.cutAdjustment().cancelAdjust();
        } else {
            state.cutAdjustment().commitAdjust();
            ASSERT_TRUE(state.undo());
        }
        EXPECT_EQ(allBounds(state), before);
        EXPECT_NEAR(*state.document().boundaryOverride(s("A"), 1, BoundaryEdge::out), 2.2, 1e-9);
        if (!cancel) {
            ASSERT_TRUE(state.redo());
            EXPECT_NEAR(word(state, "A", 1).localEnd, 1.6, 1e-9);
        }
    }
}

// An edge moved before a cut between words came to border it keeps its old
// override; the cut is what a move shifts now, and the move is still a step.
TEST(ReviewCutAdjustment, AMoveOfACutBetweenWordsOverAnOlderOverrideIsAStep)
{
    AdjustLoaded l(ReviewFixture::make({spokenClip(s("B"), s("one two three* four"), 0.4, 0.6)}));
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "B", 1), BoundaryEdge::in, 1.3));
    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
    ASSERT_DOUBLE_EQ(word(state, "B", 1).localStart, 1.4);
    const qsizetype steps = state.document().undoManager().undoCount();

    expectACommittedMoveIsOneStep(state, token, steps);
}

// An edge that came in with a stored override, the other edge of its word
// moved in a committed session, then the first edge moved past that word's
// machine end in a session a new begin or a reorder ended with no step:
// Undo of the committed session takes back only its own move, so the later
// move stays, yielding while the word cannot hold it, and Redo gives back
// exactly what was there before the Undo.
TEST(ReviewCutAdjustment, UndoAndRedoOfAnAdjustGiveBackEveryEdgeWhateverEndedALaterSession)
{
    // "two" 1.1-1.5 between the machine cuts "one" and "three"; clip B to reorder.
    const auto fixture = [] {
        return ReviewFixture::make({spokenClip(s("A"), s("one* two three* four")), spokenClip(s("B"), s("five six"))});
    };
    struct Boundaries {
        QHash<QUuid, WordBounds> bounds;
        std::vector<Override> overrides;
        QHash<QUuid, WordlessCut> wordless;
        bool operator==(const Boundaries&) const = default;
    };
    const auto boundaries = [](const ReviewState& st) {
        return Boundaries{allBounds(st), st.document().boundaryOverrides(), st.wordlessCuts().wordlessTokens()};
    };
    using Ender = std::function<void(ReviewState&)>;
    const std::pair<const char*, Ender> enders[] = {
        {"a new begin",
         [](ReviewState& st) {
             const auto after = st.cutAdjustment().cutStartingAt(word(st, "A", 1).end);
             ASSERT_TRUE(after && st.cutAdjustment().beginAdjustCut(*after));
             st.cutAdjustment().commitAdjust(); // nothing moved: no step
         }},
        {"a reorder",
         [](ReviewState& st) {
             ASSERT_TRUE(st.document().reorderClips({s("B"), s("A")}));
             ASSERT_EQ(st.document().undoManager().undoActionName(), s("Reorder Clips"));
             ASSERT_TRUE(st.undo());
         }},
    };
    for (const auto& [name, end] : enders) {
        SCOPED_TRACE(name);
        AdjustLoaded l(fixture());
        ReviewState& state = *l.state;
        // As a stored override comes in: no step.
        ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), BoundaryEdge::in, 1.0));
        const Boundaries opened = boundaries(state);

        const auto after = state.cutAdjustment().cutStartingAt(word(state, "A", 1).end);
        ASSERT_TRUE(after && state.cutAdjustment().beginAdjustCut(*after));
        ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 2.0));
        state.cutAdjustment().commitAdjust();
        ASSERT_EQ(state.document().undoManager().undoCount(), 1);

        const auto before = state.cutAdjustment().cutEndingAt(word(state, "A", 1).start);
        ASSERT_TRUE(before && state.cutAdjustment().beginAdjustCut(*before));
        ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 1.8)); // past the machine end 1.5
        end(state);
        ASSERT_FALSE(state.cutAdjustment().isAdjustingCut());
        ASSERT_NEAR(word(state, "A", 1).localStart, 1.8, 1e-9);
        ASSERT_EQ(state.document().undoManager().undoActionName(), s("Adjust"));
        const Boundaries beforeUndo = boundaries(state);

        ASSERT_TRUE(state.undo());
        EXPECT_NEAR(state.document().boundaryOverride(s("A"), 1, BoundaryEdge::in).value_or(0), 1.8, 1e-9);
        EXPECT_FALSE(state.document().boundaryOverride(s("A"), 1, BoundaryEdge::out));
        EXPECT_EQ(bounds(word(state, "A", 1)), bounds(l.f.word(s("A"), 1))); // the machine's
        EXPECT_NE(boundaries(state), opened);
        const Boundaries undone = boundaries(state);

        ASSERT_TRUE(state.redo());
        EXPECT_EQ(boundaries(state), beforeUndo);
        ASSERT_TRUE(state.undo());
        EXPECT_EQ(boundaries(state), undone);
    }
}

// Reset puts a cut between words back to its default extent, its far end
// and the word that end closes included; Cancel puts all of it back.
TEST(ReviewCutAdjustment, CancelAfterResetPutsBackBothEndsOfACutBetweenWords)
{
    AdjustLoaded l(ReviewFixture::make({spokenClip(s("B"), s("one two three* four"), 0.4, 0.6)}));
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
    // The cut's end moved later with the start of "two", and Done.
    ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{1.4, 1.9}));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 1.45));
    state.cutAdjustment().commitAdjust();
    const auto before = allBounds(state);
    const auto cuts = state.wordlessCuts().wordlessTokens();
    ASSERT_EQ(cuts.value(token), (WordlessCut{s("B"), 1.0, 1.45}));

    // "one", whose end borders the cut: Reset, then Cancel.
    const auto one = state.cutAdjustment().cutEndingAt(word(state, "B", 0).start);
    ASSERT_TRUE(one);
    ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{one->end, word(state, "B", 0).end}));
    ASSERT_TRUE(state.cutAdjustment().adjustSession()->outHandle);
    state.cutAdjustment().resetAdjustBoundaries();
    ASSERT_NE(state.wordlessCuts().wordlessTokens().value(token), cuts.value(token)) << "Reset moved the cut";
    state.cutAdjustment().cancelAdjust();
    EXPECT_EQ(state.wordlessCuts().wordlessTokens(), cuts);
    EXPECT_EQ(allBounds(state), before);
    EXPECT_EQ(state.document().undoManager().undoActionName(), s("Adjust")) << "Cancel adds no step";
}

// ---- every way an open adjustment ends ----

namespace {

// Everything an ending can change: the words with their reasons and bounds
// (cuts between words included), the moved edges with the bounds they
// replaced, the cuts between words, the verdicts and the clip order.
struct EndingPicture {
    QList<TranscriptWord> words;
    std::vector<Override> overrides;
    QHash<QUuid, WordlessCut> wordless;
    SuggestionDecisions decisions;
    std::vector<QString> clipOrder;
};

EndingPicture endingPicture(const ReviewState& state)
{
    return {state.document().transcript().words(), state.document().boundaryOverrides(),
            state.wordlessCuts().wordlessTokens(), state.suggestions().decisions(), state.document().clipOrder()};
}

// Timeline times may differ in their last bits after a clip moved there and
// back; clip seconds and everything else must be equal.
bool sameTimelineBounds(WordBounds a, const WordBounds& b)
{
    if (std::abs(a.start - b.start) < 1e-9 && std::abs(a.end - b.end) < 1e-9) {
        a.start = b.start;
        a.end = b.end;
    }
    return a == b;
}

testing::AssertionResult sameEnding(const EndingPicture& a, const EndingPicture& b)
{
    if (a.words.size() != b.words.size()) return testing::AssertionFailure() << "another number of words";
    for (qsizetype i = 0; i < a.words.size(); ++i) {
        TranscriptWord v = a.words[i];
        const TranscriptWord& w = b.words[i];
        if (sameTimelineBounds(bounds(v), bounds(w))) {
            v.start = w.start;
            v.end = w.end;
        }
        if (!(v == w))
            return testing::AssertionFailure()
                   << "word " << i << " (" << w.text.toStdString() << ") differs: " << v.localStart << "-" << v.localEnd
                   << " vs " << w.localStart << "-" << w.localEnd;
    }
    if (a.overrides != b.overrides) return testing::AssertionFailure() << "other boundary overrides";
    if (a.wordless != b.wordless) return testing::AssertionFailure() << "other cuts between words";
    if (a.decisions != b.decisions) return testing::AssertionFailure() << "other verdicts";
    if (a.clipOrder != b.clipOrder) return testing::AssertionFailure() << "another clip order";
    return testing::AssertionSuccess();
}

// Clip B, words 0.4 s long and 0.6 s apart from 0.5 s: one, two, three*,
// four, five*, six, seven*, eight; clip A after it. As opened: a cut between
// words 1.0-1.4 between "one" and "two", the start of "six" moved to 5.3,
// the machine's cut of "seven" restored, a retake suggested over "eight";
// no history.
struct EndingsOpened : LoadedReview {
    QUuid token = QUuid::createUuid();
    C4Suggestions::Suggestion retake = suggestionOver("r1", C4Suggestions::Kind::retake, "B", 7, 8);

    EndingsOpened()
        : LoadedReview(
            ReviewFixture::make({spokenClip(s("B"), s("one two three* four five* six seven* eight"), 0.4, 0.6),
                                 spokenClip(s("A"), s("alpha beta"))}))
    {
        ReviewState& st = *state;
        st.suggestions().loadSuggestions({retake}, SuggestionStore{});
        EXPECT_TRUE(st.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
        EXPECT_TRUE(st.document().setBoundaryOverride(word(st, "B", 5), BoundaryEdge::in, 5.3));
        st.document().setCutReason(std::nullopt, ids("B", {6}), ReviewEvent::Source::user);
        st.document().undoManager().removeAllActions();
        st.document().refreshUndoState();
    }
};

} // namespace

// The segment "two" adjusted, its start (which moves the cut between words)
// and its end moved or not, then the adjustment ended. An edit that ends it
// is one step over one step "Adjust" that holds exactly the adjustment's
// moves, or over nothing when nothing moved; Undo and Redo of each step give
// back the state before and after it. A reorder or a new begin leaves the
// moves in place with no step; Cancel and Undo put them back.
TEST(ReviewCutAdjustment, EveryWayAnAdjustmentEndsLeavesItsMovesOneStepOrNone)
{
    enum class Moves { oneStepBeneath, leftWithoutAStep, putBack };
    struct Ending {
        const char* name;
        std::function<void(EndingsOpened&)> end;
        QStringList steps; // of the ending itself, the last first
        Moves moves;
    };
    const auto cutFive = [](const ReviewState& st) {
        return st.cutAdjustment().cutStartingAt(word(st, "B", 3).end).value();
    };
    const Ending endings[] = {
        {"Done", [](EndingsOpened& o) { o.state->cutAdjustment().commitAdjust(); }, {}, Moves::oneStepBeneath},
        {"Cut",
         [](EndingsOpened& o) {
             o.state->document().setCutReason(CutReason::manual, ids("B", {3}), ReviewEvent::Source::user);
         },
         {s("Cut")},
         Moves::oneStepBeneath},
        {"Restore",
         [](EndingsOpened& o) {
             o.state->document().setCutReason(std::nullopt, ids("B", {2}), ReviewEvent::Source::user);
         },
         {s("Restore")},
         Moves::oneStepBeneath},
        // The legend's chips: manual takes the cut between words along.
        {"Restore All of manual cuts",
         [](EndingsOpened& o) { ASSERT_TRUE(o.state->document().restoreAll(CutReason::manual)); },
         {s("Restore All")},
         Moves::oneStepBeneath},
        {"Restore All of fillers",
         [](EndingsOpened& o) { ASSERT_TRUE(o.state->document().restoreAll(CutReason::filler)); },
         {s("Restore All")},
         Moves::oneStepBeneath},
        {"Cut All Again of fillers",
         [](EndingsOpened& o) { ASSERT_TRUE(o.state->document().cutAllAgain(CutReason::filler)); },
         {s("Cut All Again")},
         Moves::oneStepBeneath},
        {"Cut Sound",
         [](EndingsOpened& o) {
             ASSERT_TRUE(o.state->wordlessCuts().addWordlessCut(WordlessCut{s("B"), 6.0, 6.4}, QUuid::createUuid()));
         },
         {s("Cut Sound")},
         Moves::oneStepBeneath},
        {"Restore Sound of the cut the adjustment moves",
         [](EndingsOpened& o) { ASSERT_TRUE(o.state->wordlessCuts().removeWordlessCut(o.token)); },
         {s("Restore Sound")},
         Moves::oneStepBeneath},
        {"Reset of another block",
         [&](EndingsOpened& o) {
             const auto a = CutBoundary::anchors(cutFive(*o.state), o.state->document().transcript().words());
             o.state->document().resetAsOneStep({a.incoming, a.outgoing});
         },
         {s("Reset to Kavri's Cut")},
         Moves::oneStepBeneath},
        {"Accept Suggestion",
         [](EndingsOpened& o) { o.state->suggestions().accept(o.retake); },
         {s("Accept Suggestion")},
         Moves::oneStepBeneath},
        {"Reject Suggestion",
         [](EndingsOpened& o) { o.state->suggestions().reject(o.retake); },
         {s("Reject Suggestion")},
         Moves::oneStepBeneath},
        {"Reorder Clips",
         [](EndingsOpened& o) {
             ASSERT_TRUE(o.state->document().reorderClips({s("A"), s("B")}));
         },
         {s("Reorder Clips")},
         Moves::leftWithoutAStep},
        {"a new begin, then its Cancel",
         [&](EndingsOpened& o) {
             ASSERT_TRUE(o.state->cutAdjustment().beginAdjustCut(cutFive(*o.state)));
             o.state->cutAdjustment().cancelAdjust();
         },
         {},
         Moves::leftWithoutAStep},
        {"Cancel", [](EndingsOpened& o) { o.state->cutAdjustment().cancelAdjust(); }, {}, Moves::putBack},
        {"Undo", [](EndingsOpened& o) { ASSERT_TRUE(o.state->undo()); }, {}, Moves::putBack},
    };
    for (const auto& c : endings) {
        for (const bool moved : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (moved ? ", moved" : ", nothing moved"));
            EndingsOpened o;
            ReviewState& state = *o.state;
            UndoManager& history = state.document().undoManager();
            const EndingPicture opened = endingPicture(state);

            ASSERT_TRUE(state.cutAdjustment().beginAdjustSegment(Span{1.4, 1.9}));
            if (moved) {
                ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::in, 1.45));
                ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(Side::out, 2.2));
                ASSERT_EQ(state.wordlessCuts().wordlessTokens().value(o.token), (WordlessCut{s("B"), 1.0, 1.45}));
            }
            const EndingPicture adjusted = endingPicture(state);

            c.end(o);
            ASSERT_FALSE(state.cutAdjustment().isAdjustingCut());
            const EndingPicture ended = endingPicture(state);

            // The steps, the last first, with the state before each.
            QStringList expected = c.steps;
            std::vector<const EndingPicture*> before(size_t(c.steps.size()), &adjusted);
            if (moved && c.moves == Moves::oneStepBeneath) {
                expected.append(s("Adjust"));
                before.push_back(&opened);
            }
            if (c.moves == Moves::putBack) {
                EXPECT_TRUE(sameEnding(ended, opened));
            }
            if (c.steps.isEmpty() && c.moves == Moves::leftWithoutAStep) {
                EXPECT_TRUE(sameEnding(ended, adjusted));
            }

            QStringList names;
            std::vector<EndingPicture> after{ended};
            while (history.canUndo() && names.size() < 5) {
                names.append(history.undoActionName());
                ASSERT_TRUE(state.undo());
                after.push_back(endingPicture(state));
            }
            EXPECT_EQ(names, expected);
            if (names != expected) continue;
            for (size_t i = 0; i < before.size(); ++i)
                EXPECT_TRUE(sameEnding(after[i + 1], *before[i]))
                    << "after undoing " << names[qsizetype(i)].toStdString();
            EXPECT_TRUE(sameEnding(after.back(), c.moves == Moves::leftWithoutAStep ? adjusted : opened))
                << "everything undone";

            for (qsizetype i = names.size() - 1; i >= 0; --i) {
                ASSERT_TRUE(state.redo());
                EXPECT_TRUE(sameEnding(endingPicture(state), after[size_t(i)]))
                    << "after redoing " << names[i].toStdString();
            }
            EXPECT_FALSE(history.canRedo());
        }
    }
}
