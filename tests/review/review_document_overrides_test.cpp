/*
 * Moves the edges of words and of the cuts between them, puts them back, and checks the resulting
 * times, the list of overrides and the undo steps. Every test loads a small fixture and edits
 * through the review's document. An edge beside kept or cut words is stored as an override on top
 * of the machine's bounds, whereas an edge beside a cut between words moves that cut and stores no
 * override. A single move or reset makes no undo step. Steps come from the combined reset, and the
 * inputs recorded during a run of edits can be swapped back and forth.
 */
#include "review/review_state.h"

#include "support/review_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>

using namespace kavri;
using namespace kavri::test;

namespace {

using Edge = BoundaryEdge;
using Span = CutBoundary::Span;
using Override = ReviewEdits::BoundaryOverride;

// Clip A, words 0.4 s long and 0.2 s apart: Hello 0.5-0.9, there 1.1-1.5,
// um (cut) 1.7-2.1, friends 2.3-2.7; the cut 1.5-2.3 lies between there
// and friends.
ReviewFixture overridesGreeting() { return ReviewFixture::make({spokenClip(s("A"), s("Hello there um* friends"))}); }

// Clip B, words 0.6 s apart: one 0.5-0.9, two 1.5-1.9, three (cut) 2.5-2.9,
// four 3.5-3.9. Room for a cut between words between one and two.
ReviewFixture airy() { return ReviewFixture::make({spokenClip(s("B"), s("one two three* four"), 0.4, 0.6)}); }

// Clip W: a 1-2, b 5-6, c 8-9, all kept, with room around b.
ReviewFixture wide()
{
    // The times are written out by hand because spokenClip spaces its words evenly, which would
    // leave too little room to move both edges of b well past its own bounds.
    FixtureClip clip{s("W"), 0, {}, {}};
    clip.words = {FixtureWord{s("a"), 1, 2}, FixtureWord{s("b"), 5, 6}, FixtureWord{s("c"), 8, 9}};
    return ReviewFixture::make({clip});
}

// Loads the greeting clip unless a test hands in another fixture.
struct OverridesLoaded : LoadedReview {
    explicit OverridesLoaded(ReviewFixture fixture = overridesGreeting()) : LoadedReview(std::move(fixture)) {}
};

} // namespace

// A second move of the same edge replaces the stored value but must not take the moved bounds for
// the machine's. After moves to 1.6 and then 1.7, the machine's bounds still read 1.1 to 1.5.
TEST(ReviewDocumentOverrides, SettingAnEdgeTwiceKeepsOneOverrideAndTheFirstPristineBounds)
{
    OverridesLoaded l;
    ReviewState& state = *l.state;
    // The spy is attached before the first move, as it counts only the signals sent after it
    // exists.
    QSignalSpy announced(&state.document(), &ReviewDocument::boundaryOverridesChanged);

    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.7));

    EXPECT_EQ(state.document().boundaryOverrides(), (std::vector<Override>{{s("A"), 1, Edge::out, 1.7}}));
    EXPECT_EQ(state.document().machineBounds(id("A", 1)), (ClosedRange{1.1, 1.5}));
    // The new end at 1.7 is where um starts. That is allowed because um is cut; the limit is the
    // next kept word, friends, at 2.3.
    EXPECT_EQ(bounds(word(state, "A", 1)), (WordBounds{1.1, 1.7, 1.1, 1.7}));
    EXPECT_EQ(state.document().boundaryOverride(s("A"), 1, Edge::out), 1.7);
    EXPECT_EQ(state.document().boundaryOverride(s("A"), 1, Edge::in), std::nullopt);
    EXPECT_TRUE(state.document().hasBoundaryOverride(word(state, "A", 1)));
    EXPECT_FALSE(state.document().hasBoundaryOverride(word(state, "A", 0)));
    // Each move is announced, although the list holds a single entry after both.
    EXPECT_EQ(announced.count(), 2);
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());
    // A single set is no undo step; the session's commit makes one.
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);
}

// The order of the list depends on its content and not on the order of the calls, so lists can be
// compared directly.
TEST(ReviewDocumentOverrides, TheListStaysSortedByClipWordAndEdge)
{
    OverridesLoaded l(
        ReviewFixture::make({spokenClip(s("B"), s("x y")), spokenClip(s("A"), s("Hello there um* friends"))}));
    ReviewState& state = *l.state;
    // The moves are made in nearly the reverse of the expected order, so a list that only appended
    // would fail.
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "B", 0), Edge::out, 0.95));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 3), Edge::in, 2.4));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::in, 1.0));

    // For the same word the in edge comes before the out edge, although it was moved last. Clips
    // are ordered by their id, which puts A before B even though B plays first.
    EXPECT_EQ(state.document().boundaryOverrides(), (std::vector<Override>{{s("A"), 1, Edge::in, 1.0},
                                                                           {s("A"), 1, Edge::out, 1.6},
                                                                           {s("A"), 3, Edge::in, 2.4},
                                                                           {s("B"), 0, Edge::out, 0.95}}));
    // Clip B comes first on the timeline; its word moved in its own clip time.
    EXPECT_DOUBLE_EQ(word(state, "B", 0).localEnd, 0.95);
}

// A move that is turned down returns false and leaves no trace: no override, no changed bounds, no
// new transcript revision and no write waiting.
TEST(ReviewDocumentOverrides, RejectedOverridesChangeNothing)
{
    struct Case {
        const char* name;
        qint64 clipIndex; // the word handed in carries this index
        Edge edge;
        double seconds;
    };
    const Case cases[] = {
        // there's end may travel from 1.11 up to friends' start at 2.3.
        {"beyond the next kept word", 1, Edge::out, 2.4},
        {"leaves less than 0.01 s of the word", 1, Edge::out, 1.105},
        {"before the start of the clip", 0, Edge::in, -0.1},
        {"no position in the clip", -1, Edge::in, 1.0},
        {"past the end of the clip's word list", 4, Edge::in, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverridesLoaded l;
        ReviewState& state = *l.state;
        const auto before = allBounds(state);
        const qint64 revision = state.document().transcript().revision();
        // The index is held between 0 and 3 so that a real word can be fetched: -1 takes Hello and
        // 4 takes friends. The wanted index is then set on the copy, which makes a word whose
        // index does not fit the clip.
        TranscriptWord w = word(state, "A", std::max<qint64>(0, std::min<qint64>(c.clipIndex, 3)));
        w.clipIndex = c.clipIndex;

        EXPECT_FALSE(state.document().setBoundaryOverride(w, c.edge, c.seconds));
        EXPECT_TRUE(state.document().boundaryOverrides().empty());
        EXPECT_EQ(allBounds(state), before);
        // The revision is checked along with the bounds, so a refused move must not count as a
        // change of the transcript either.
        EXPECT_EQ(state.document().transcript().revision(), revision);
        EXPECT_FALSE(state.savedEdits().hasPendingEditsWrite());
    }
}

// The two edges of a word are reset independently, and once the last one is back the bounds equal
// the machine's exactly.
TEST(ReviewDocumentOverrides, ResettingOneEdgeAtATimePutsTheMachineBoundsBack)
{
    OverridesLoaded l;
    ReviewState& state = *l.state;
    const WordBounds machine = bounds(word(state, "A", 1));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::in, 1.0));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));

    ASSERT_TRUE(state.document().resetBoundaryOverride(word(state, "A", 1), Edge::out));
    // Only the out edge goes back, from 1.6 to 1.5; the in edge keeps its move to 1.0.
    EXPECT_EQ(bounds(word(state, "A", 1)), (WordBounds{1.0, 1.5, 1.0, 1.5}));
    EXPECT_EQ(state.document().boundaryOverrides(), (std::vector<Override>{{s("A"), 1, Edge::in, 1.0}}));

    ASSERT_TRUE(state.document().resetBoundaryOverride(word(state, "A", 1), Edge::in));
    EXPECT_EQ(bounds(word(state, "A", 1)), machine);
    // An edge put back leaves the list altogether instead of staying in it with the machine's
    // value.
    EXPECT_TRUE(state.document().boundaryOverrides().empty());

    // Nothing left to reset.
    EXPECT_FALSE(state.document().resetBoundaryOverride(word(state, "A", 1), Edge::in));
}

TEST(ReviewDocumentOverrides, AResetNeverLeavesAWordEndingBeforeItStarts)
{
    // b's machine bounds are 5-6. When both edges moved left of 5, putting
    // only the in edge back at 5 would leave the word ending before it
    // starts; the word then gets its machine bounds back whole, and the out
    // edge's move stays, yielding.
    struct Case {
        const char* name;
        double in, out; // where the edges were moved, in this order
        Edge reset;
        WordBounds after;
        std::vector<Override> left;
    };
    const Case cases[] = {
        {"in edge back over the moved out edge", 4, 4.5, Edge::in, {5, 6, 5, 6}, {{s("W"), 1, Edge::out, 4.5}}},
        {"in edge back to 0.005 s before the moved out edge",
         4,
         5.005,
         Edge::in,
         {5, 6, 5, 6},
         {{s("W"), 1, Edge::out, 5.005}}},
        {"out edge back, nothing crosses", 4, 4.5, Edge::out, {4, 6, 4, 6}, {{s("W"), 1, Edge::in, 4}}},
        {"in edge back inside the moved word", 5.5, 7, Edge::in, {5, 7, 5, 7}, {{s("W"), 1, Edge::out, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverridesLoaded l(wide());
        ReviewState& state = *l.state;
        // The in edge has to move first. With b still starting at 5, moving its end to 4.5 would
        // put the end before the start and be turned down.
        ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "W", 1), Edge::in, c.in));
        ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "W", 1), Edge::out, c.out));

        ASSERT_TRUE(state.document().resetBoundaryOverride(word(state, "W", 1), c.reset));
        const TranscriptWord b = word(state, "W", 1);
        // In the second row the in edge would return to 5 with the out edge at 5.005. That leaves
        // 0.005 s, less than the 0.01 s a word must keep, so the word takes its machine bounds of
        // 5 to 6 although nothing has crossed yet.
        EXPECT_EQ(bounds(b), c.after);
        EXPECT_LT(b.start, b.end);
        // The move of the other edge stays in the list even where it has no effect on the bounds,
        // so list and bounds can differ after such a reset.
        EXPECT_EQ(state.document().boundaryOverrides(), c.left);
    }
}

// A cut may have no word on one side, or an anchor may name a word that no longer exists. Neither
// may stop the anchors after it from being handled.
TEST(ReviewDocumentOverrides, ResetOfAnchorsSkipsGapsAndMissingWords)
{
    OverridesLoaded l;
    ReviewState& state = *l.state;
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 3), Edge::in, 2.4));

    // Its clip and index are those of a real word, Hello, but the id belongs to none.
    const CutBoundary::Anchor missing{QUuid::createUuid(), s("A"), 0, Edge::in};
    const CutBoundary::Anchor there{id("A", 1), s("A"), 1, Edge::out};
    // One moved edge among the anchors is enough; the empty one before it is passed over.
    EXPECT_TRUE(state.document().isOverridden({std::nullopt, there}));
    EXPECT_FALSE(state.document().isOverridden({std::nullopt, missing}));

    // The two anchors that lead nowhere come first on purpose, so a reset that stopped at either
    // would leave the move of there in place.
    state.document().reset({std::nullopt, missing, there});
    // The move of friends was not among the anchors and has to survive.
    EXPECT_EQ(state.document().boundaryOverrides(), (std::vector<Override>{{s("A"), 3, Edge::in, 2.4}}));
    EXPECT_DOUBLE_EQ(word(state, "A", 1).end, 1.5);
}

// Whether a cut or a segment counts as adjusted is found by matching its ends with the moved
// edges, so the span has to carry the times as they are now.
TEST(ReviewDocumentOverrides, AdjustedBoundariesOfCutsAndSegments)
{
    OverridesLoaded l;
    ReviewState& state = *l.state;
    EXPECT_FALSE(state.document().hasAdjustedBoundaryInCut(Span{1.5, 2.3}));
    EXPECT_FALSE(state.document().hasAdjustedBoundaryInSegment(Span{0.5, 1.5}));

    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));
    // The cut that began at 1.5 begins at 1.6 after the move, and the segment before it ends
    // there. Both share the one moved edge, so both count as adjusted.
    EXPECT_TRUE(state.document().hasAdjustedBoundaryInCut(Span{1.6, 2.3}));
    EXPECT_TRUE(state.document().hasAdjustedBoundaryInSegment(Span{0.5, 1.6}));
    // The cut before Hello touches no moved edge.
    EXPECT_FALSE(state.document().hasAdjustedBoundaryInCut(Span{0.0, 0.5}));
    // The segment holds just friends, whose own edges were not moved; a move at the other end of
    // the cut before it does not count.
    EXPECT_FALSE(state.document().hasAdjustedBoundaryInSegment(Span{2.3, 2.7}));
}

// Both edges of a cut go back together as one step. If neither was moved there is nothing to undo,
// so no step may appear.
TEST(ReviewDocumentOverrides, ResetAsOneStepIsOneUndoableStepOnlyWhenSomethingMoved)
{
    OverridesLoaded l;
    ReviewState& state = *l.state;
    // The end of there is read on every call, because anchors are found by the present extent of
    // the cut. The 2.4 is where friends starts once it has been moved.
    const auto anchors = [&] {
        const auto a = CutBoundary::anchors(Span{state.document().transcript().word(id("A", 1))->end, 2.4},
                                            std::span(state.document().transcript().words().constData(),
                                                      size_t(state.document().transcript().words().size())));
        return ReviewDocument::Anchors{a.incoming, a.outgoing};
    };

    // The word exists but its edge has not been moved, so the reset leaves the undo stack empty.
    state.document().resetAsOneStep(ReviewDocument::Anchors{CutBoundary::Anchor{id("A", 1), s("A"), 1, Edge::out}});
    EXPECT_EQ(state.document().undoManager().undoCount(), 0);

    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 3), Edge::in, 2.4));
    const auto moved = allBounds(state);
    const auto movedOverrides = state.document().boundaryOverrides();
    // Both sides must be found, or the reset below would leave one move behind.
    ASSERT_TRUE(anchors()[0] && anchors()[1]);

    state.document().resetAsOneStep(anchors());
    EXPECT_TRUE(state.document().boundaryOverrides().empty());
    // The two moves made no steps of their own, so the reset is the only one on the stack.
    EXPECT_EQ(state.document().undoManager().undoCount(), 1);
    EXPECT_EQ(state.document().undoManager().undoActionName(), s("Reset to Kavri's Cut"));

    ASSERT_TRUE(state.undo());
    // Undo goes back to the moved edges, 1.6 and 2.4, not to the machine's bounds, and the list of
    // overrides returns with them.
    EXPECT_EQ(allBounds(state), moved);
    EXPECT_EQ(state.document().boundaryOverrides(), movedOverrides);
    EXPECT_EQ(state.document().undoManager().redoActionName(), s("Reset to Kavri's Cut"));

    ASSERT_TRUE(state.redo());
    EXPECT_TRUE(state.document().boundaryOverrides().empty());
    EXPECT_DOUBLE_EQ(word(state, "A", 1).end, 1.5);
}

// The result holds the inputs whose present value differs from the recorded one, each with its
// recorded value and not the present one, so it says what to go back to.
TEST(ReviewDocumentOverrides, ChangedSinceNamesJustTheInputsThatHoldAnotherValue)
{
    OverridesLoaded l;
    ReviewState& state = *l.state;
    const EditInputs::MoveKey moved{s("A"), 1, Edge::out};
    const EditInputs::MoveKey still{s("A"), 2, Edge::in};
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));

    // A record holds, for each input, the value it had before, where an empty value means no
    // override or no reason. It is filled by hand here to mix inputs that have changed with some
    // that have not.
    EditInputs before;
    before.moves.insert(moved, std::nullopt);
    before.moves.insert(still, std::nullopt);
    // No cut with this id exists now, and none is recorded, so it is no change.
    before.cuts.emplace(QUuid::createUuid());
    before.reasons.insert(id("A", 0), std::nullopt);
    before.reasons.insert(id("A", 2), std::nullopt);
    const EditInputs changed = state.document().changedSince(before);
    // The edge of there now stands at 1.6, yet the entry holds no value, since that is what was
    // recorded.
    EXPECT_EQ(changed.moves, (QHash<EditInputs::MoveKey, std::optional<double>>{{moved, std::nullopt}}));
    EXPECT_TRUE(changed.cuts.isEmpty());
    // "A" 2 is a machine cut: its reason differs from none.
    EXPECT_EQ(changed.reasons.keys(), QList<QUuid>{id("A", 2)});

    // The least move an adjustment makes is a change; nothing is rounded.
    before.moves[moved] = 1.6 + 1e-4;
    EXPECT_EQ(state.document().changedSince(before).moves.size(), 1);
    // With the recorded value equal to the present one, the edge drops out of the result.
    before.moves[moved] = 1.6;
    EXPECT_TRUE(state.document().changedSince(before).moves.isEmpty());
}

// The times of the moved edges are kept until an edge changes, then worked out again on the next
// read.
TEST(ReviewDocumentOverrides, OverriddenTimesAreCachedUntilTheBoundaryStateChanges)
{
    OverridesLoaded l;
    ReviewState& state = *l.state;
    EXPECT_TRUE(state.document().overriddenBoundaryTimes().isEmpty());

    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 3), Edge::in, 2.4));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "A", 1), Edge::out, 1.6));
    const QList<double>& first = state.document().overriddenBoundaryTimes();
    // The times come in rising order, 1.6 before 2.4, although the edge at 2.4 was moved first.
    EXPECT_EQ(first, (QList<double>{word(state, "A", 1).end, word(state, "A", 3).start}));

    // The second read hands back the stored list itself.
    const double* stored = first.constData();
    // Equal addresses show that the list was not built again; equal contents alone would not tell.
    EXPECT_EQ(state.document().overriddenBoundaryTimes().constData(), stored);

    ASSERT_TRUE(state.document().resetBoundaryOverride(word(state, "A", 1), Edge::out));
    // The reset has to drop the stored list, otherwise 1.6 would still be in it.
    EXPECT_EQ(state.document().overriddenBoundaryTimes(), (QList<double>{word(state, "A", 3).start}));
}

// ---- edges beside cuts between words ----

TEST(ReviewDocumentOverrides, AnEdgeBesideACutBetweenWordsMovesTheCut)
{
    // In every row the cut starts out at 1.0 to 1.4, in the gap between one, which ends at 0.9,
    // and two, which starts at 1.5. Moving the edge of either word moves the end of the cut on
    // that side.
    struct Case {
        const char* name;
        qint64 clipIndex; // the word whose edge moves
        Edge edge;
        double seconds;
        WordlessCut expected;
    };
    // An edge that would make the cut too short is held back instead of refused. A start of two at
    // 1.02 is held at 1.0 + 0.06 = 1.06, and an end of one at 1.38 is held at 1.4 - 0.06 = 1.34.
    const Case cases[] = {
        {"two starts later", 1, Edge::in, 1.45, {s("B"), 1.0, 1.45}},
        // The cut keeps 0.06 s.
        {"two starts right after the cut's start", 1, Edge::in, 1.02, {s("B"), 1.0, 1.06}},
        {"one ends earlier", 0, Edge::out, 0.95, {s("B"), 0.95, 1.4}},
        {"one ends right before the cut's end", 0, Edge::out, 1.38, {s("B"), 1.34, 1.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OverridesLoaded l(airy());
        ReviewState& state = *l.state;
        const QUuid token = QUuid::createUuid();
        ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
        const qsizetype steps = state.document().undoManager().undoCount();

        ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "B", c.clipIndex), c.edge, c.seconds));
        // A token that had vanished would give a default cut here, which the comparisons below
        // would not match.
        const WordlessCut moved = state.wordlessCuts().wordlessTokens().value(token);
        EXPECT_NEAR(moved.startS, c.expected.startS, 1e-9);
        EXPECT_NEAR(moved.endS, c.expected.endS, 1e-9);
        // The neighbours meet the moved cut, and the token keeps its id.
        EXPECT_DOUBLE_EQ(word(state, "B", 0).localEnd, moved.startS);
        EXPECT_DOUBLE_EQ(word(state, "B", 1).localStart, moved.endS);
        EXPECT_TRUE(state.document().transcript().word(token).has_value());
        // The cut itself carries the new extent. An override on top of it would store the same
        // move twice.
        EXPECT_TRUE(state.document().boundaryOverrides().empty());
        EXPECT_EQ(state.document().undoManager().undoCount(), steps);
    }
}

// Unlike a cut that would get too short, a move that changes next to nothing or leaves the gap is
// refused, and the cut and its neighbours keep their times.
TEST(ReviewDocumentOverrides, ACutBetweenWordsThatCannotMoveStaysWhereItWas)
{
    OverridesLoaded l(airy());
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
    const auto before = allBounds(state);

    // No move at all.
    EXPECT_FALSE(state.document().setBoundaryOverride(word(state, "B", 1), Edge::in, 1.4 + 1e-7));
    // Past two's transcribed start the cut would no longer lie between the words.
    EXPECT_FALSE(state.document().setBoundaryOverride(word(state, "B", 1), Edge::in, 1.6));
    // The move to 1.4000001 counts as none, and 1.6 lies beyond the start of two at 1.5.
    EXPECT_EQ(state.wordlessCuts().wordlessTokens().value(token), (WordlessCut{s("B"), 1.0, 1.4}));
    EXPECT_EQ(allBounds(state), before);
}

// A cut between words has no machine bounds to return to, so a reset gives it the extent it would
// get by default. It resets the whole cut, whichever neighbour's edge is named.
TEST(ReviewDocumentOverrides, ResettingAnEdgeBesideACutBetweenWordsGivesTheCutItsDefaultExtent)
{
    OverridesLoaded l(airy());
    ReviewState& state = *l.state;
    const QUuid token = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, token));
    const auto extent = state.wordlessCuts().defaultExtent(token);
    ASSERT_TRUE(extent.has_value());
    // Without a waveform the default is the air (0.9-1.5) less 0.02 s each side.
    EXPECT_NEAR(extent->lower, 0.92, 1e-9);
    EXPECT_NEAR(extent->upper, 1.48, 1e-9);
    // At 1.0 to 1.4 the cut differs from its default of 0.92 to 1.48 at both ends, so both are
    // marked although no override exists.
    EXPECT_EQ(state.document().overriddenBoundaryTimes().size(), 2);

    // Only the in edge of two is named, yet the start of the cut goes back to 0.92 as well as its
    // end to 1.48.
    ASSERT_TRUE(state.document().resetBoundaryOverride(word(state, "B", 1), Edge::in));
    const WordlessCut reset = state.wordlessCuts().wordlessTokens().value(token);
    EXPECT_NEAR(reset.startS, extent->lower, 1e-9);
    EXPECT_NEAR(reset.endS, extent->upper, 1e-9);
    EXPECT_TRUE(state.document().overriddenBoundaryTimes().isEmpty());
    // Already at its default extent.
    EXPECT_FALSE(state.document().resetBoundaryOverride(word(state, "B", 0), Edge::out));

    // Moved off its default, the cut's ends are marked.
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "B", 1), Edge::in, 1.45));
    // The cut now runs from 0.92 to 1.45. Only its end was moved, but the start is marked too, as
    // the whole cut is compared with its default.
    const TranscriptWord t = state.document().transcript().word(token).value();
    EXPECT_EQ(state.document().overriddenBoundaryTimes(), (QList<double>{t.start, t.end}));
    // The segment of two begins where the cut ends, so it counts as adjusted through the moved
    // cut.
    EXPECT_TRUE(state.document().hasAdjustedBoundaryInSegment(Span{t.end, word(state, "B", 1).end}));
}

// Recording keeps the value each input had before its first change. Swapping those values in
// undoes a whole run of edits at once, and the swap returns what it replaced, which leads the
// other way.
TEST(ReviewDocumentOverrides, PuttingBackRecordedInputsRestoresCutsBetweenWordsAndBounds)
{
    // one 0.5-0.9, two 1.5-1.9, three 2.5-2.9, four 3.5-3.9, all kept.
    OverridesLoaded l(ReviewFixture::make({spokenClip(s("B"), s("one two three four"), 0.4, 0.6)}));
    ReviewState& state = *l.state;
    const QUuid kept = QUuid::createUuid();
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 1.0, 1.4}, kept));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "B", 3), Edge::out, 4.0));
    const auto atStart = allBounds(state);
    const auto overridesAtStart = state.document().boundaryOverrides();
    const auto cutsAtStart = state.wordlessCuts().wordlessTokens();

    // Move the cut, add another, drop the override, move another edge.
    state.document().startRecording();
    // Shortens the recorded cut from 1.0 to 1.4 down to 1.0 to 1.1, so the record must hold the
    // longer extent.
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "B", 1), Edge::in, 1.1));
    const QUuid added = QUuid::createUuid();
    {
        // The guard has a block of its own so that it ends right after the cut is added and does
        // not cover the edits that follow.
        ReviewDocument::DepthGuard guard(state.document());
        ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("B"), 2.0, 2.4}, added));
    }
    // The dropped override was set before recording began, so its recorded value is 4.0, while the
    // in edge moved next is recorded as having none.
    ASSERT_TRUE(state.document().resetBoundaryOverride(word(state, "B", 3), Edge::out));
    ASSERT_TRUE(state.document().setBoundaryOverride(word(state, "B", 3), Edge::in, 3.45));
    const auto changed = allBounds(state);
    const auto recorded = state.document().stopRecording();
    ASSERT_TRUE(recorded.has_value());
    // One value per input, the first it had.
    EXPECT_EQ(recorded->cuts.size(), 2);
    // The moves are the two edges of four. The edge of two is not among them, because moving it
    // changed the cut beside it; that cut and the added one are the two cuts counted above.
    EXPECT_EQ(recorded->moves.size(), 2);

    // Going back has to lengthen one cut, take the other out, set one override and drop another,
    // all in one call.
    const EditInputs forward = state.document().changeInputs(*recorded);
    EXPECT_EQ(state.wordlessCuts().wordlessTokens(), cutsAtStart);
    // The added cut had no value when recording began, so putting its input back removes its token
    // from the transcript.
    EXPECT_FALSE(state.document().transcript().word(added).has_value());
    EXPECT_EQ(allBounds(state), atStart);
    EXPECT_EQ(state.document().boundaryOverrides(), overridesAtStart);
    EXPECT_TRUE(state.savedEdits().hasPendingEditsWrite());

    // The values it replaced lead forward again, exactly.
    state.document().changeInputs(forward);
    // The bounds are compared for equality with those from before the swap, so the values must
    // pass through both swaps without rounding.
    EXPECT_EQ(allBounds(state), changed);
    EXPECT_TRUE(state.document().transcript().word(added).has_value());
}
