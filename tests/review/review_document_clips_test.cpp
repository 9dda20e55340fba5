/*
 * Checks how reordering clips in a review document carries through to word times, media starts,
 * undo, saved edits, selection, cut adjustment and find. Fixtures with known word times are loaded
 * into a fresh state, a clip is moved or a stored order applied, and the results are compared with
 * the fixture or with hand-computed seconds. Two views of the order must agree: the media's clip
 * list, which fixes where clips start, and the transcript's paragraphs, which give the visible
 * order. Loading comes before signal spies are attached, so their counts cover only the action
 * under test.
 */
#include "review/review_state.h"

#include "support/review_fixtures.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

std::vector<QString> order(std::initializer_list<const char*> clips)
{
    std::vector<QString> out;
    for (const char* c : clips) out.push_back(s(c));
    return out;
}

// Clips one after another; B lasts 12.5 s, so a clip moved past it moves by
// that much. A: alpha 0.5-0.9, beta 1.1-1.5, gamma 1.7-2.1 (2.6 s long);
// B starts at 2.6 s; C (y cut by the machine) at 15.1 s.
ReviewFixture threeClips()
{
    // Left at its default length, B would be as long as A, which also has three words. Swapping
    // the two would then shift both by the same distance, and a mix-up of their lengths would not
    // show.
    FixtureClip b = spokenClip(s("B"), s("one two three"));
    b.durationS = 12.5;
    return ReviewFixture::make({spokenClip(s("A"), s("alpha beta gamma")), b, spokenClip(s("C"), s("x y* z"))});
}

// Owns a loaded review along with the fixture it came from, so a test can compare the state after
// edits with the untouched input. The fixture is taken by value; changing the caller's copy
// afterwards has no effect here.
struct ClipsOpened {
    ReviewFixture f;
    std::unique_ptr<ReviewState> state = std::make_unique<ReviewState>();
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();

    explicit ClipsOpened(ReviewFixture fixture = threeClips()) : f(std::move(fixture))
    {
        // The sink goes in before the load, so a test that expects no events at the end covers the
        // load as well as the edits.
        state->events().setEventSink(sink);
        state->replace(f.transcript, f.media, std::nullopt);
    }

    // Finds a word by its clip and its index inside that clip, not by its place in the transcript,
    // so the same call works before and after a reorder. The word must exist, since the result is
    // unwrapped unchecked.
    TranscriptWord word(const char* clip, qint64 clipIndex) const
    {
        return state->document().transcript().word(id(clip, clipIndex)).value();
    }
};

// Times moved by a shift come out within rounding of the sum.
void expectNear(const WordBounds& actual, const WordBounds& expected)
{
    EXPECT_NEAR(actual.start, expected.start, 1e-9);
    EXPECT_NEAR(actual.end, expected.end, 1e-9);
    EXPECT_NEAR(actual.localStart, expected.localStart, 1e-9);
    EXPECT_NEAR(actual.localEnd, expected.localEnd, 1e-9);
}

// Equal up to the rounding of times moved there and back.
void expectSameReview(const ReviewState& state, const ReviewFixture& f)
{
    // The size checks are fatal because the loops index both sides by the fixture's length. A
    // fatal failure leaves only this helper; the calling test runs on.
    ASSERT_EQ(state.document().transcript().words().size(), f.transcript.words().size());
    for (qsizetype i = 0; i < f.transcript.words().size(); ++i) {
        const TranscriptWord& expected = f.transcript.words()[i];
        TranscriptWord actual = state.document().transcript().words()[i];
        EXPECT_EQ(actual.id, expected.id);
        expectNear(bounds(actual), bounds(expected));
    }
    EXPECT_EQ(state.document().transcript().sources(), f.transcript.sources());
    ASSERT_EQ(state.document().media().clips.size(), f.media.clips.size());
    for (qsizetype i = 0; i < f.media.clips.size(); ++i) {
        EXPECT_EQ(state.document().media().clips[i].clipID, f.media.clips[i].clipID);
        EXPECT_NEAR(state.document().media().clips[i].timelineStartS, f.media.clips[i].timelineStartS, 1e-9);
    }
}

// Every word sits at its clip's media start plus its clip time, and the
// paragraphs follow the media's clip order.
void expectLaidOut(const ReviewState& state)
{
    const auto starts = state.document().media().clipStarts();
    for (const auto& w : state.document().transcript().words()) {
        EXPECT_NEAR(w.start, starts.value(w.clipID) + w.localStart, 1e-9) << w.text.toStdString();
        EXPECT_NEAR(w.end, starts.value(w.clipID) + w.localEnd, 1e-9) << w.text.toStdString();
    }
    std::vector<QString> mediaOrder;
    for (const auto& c : state.document().media().clips) mediaOrder.push_back(c.clipID);
    EXPECT_EQ(state.document().clipOrder(), mediaOrder);
}

} // namespace

TEST(ReviewDocumentClips, ChipsFollowTheTranscriptAndAClipWithoutSourceStillMoves)
{
    ClipsOpened o;
    ASSERT_EQ(o.state->document().clips().size(), 3);
    EXPECT_EQ(o.state->document().clips()[1], (ReviewDocument::ClipChip{s("B"), o.f.transcript.sources()[1]}));
    EXPECT_EQ(o.state->document().clipOrder(), order({"A", "B", "C"}));
    EXPECT_EQ(o.state->document().plannerClipOrder(), order({"A", "B", "C"}));

    // B's source is gone: no chip for it, yet it keeps its place among the clips.
    auto f = threeClips();
    QList<SourceFile> sources = f.transcript.sources();
    sources.removeAt(1);
    // The paragraphs are kept as they were, so B's words remain and only its source entry is gone.
    f.transcript = Transcript(sources, f.transcript.paragraphs());
    ClipsOpened missing(f);
    EXPECT_EQ(missing.state->document().clipOrder(), order({"A", "C"}));
    ASSERT_TRUE(missing.state->document().moveClip(s("C"), s("A")));
    EXPECT_EQ(missing.state->document().clipOrder(), order({"C", "A"}));
    // clipOrder() names just C and A here, so the media list has to be read to see where B ended
    // up.
    std::vector<QString> mediaOrder;
    for (const auto& c : missing.state->document().media().clips) mediaOrder.push_back(c.clipID);
    EXPECT_EQ(mediaOrder, order({"C", "A", "B"}));
}

TEST(ReviewDocumentClips, MovingOneClipOntoAnother)
{
    // The refused cases are a clip dropped on itself, an unknown target and an unknown dragged
    // clip. The direction of the drag decides the side: A onto C passes B and lands after C, while
    // D onto B passes C and lands before B.
    const struct {
        const char* dragged;
        const char* target;
        std::vector<QString> expected; // empty: refused
    } cases[] = {
        {"A", "C", order({"B", "C", "A", "D"})}, // towards the end: just after the target
        {"D", "B", order({"A", "D", "B", "C"})}, // towards the start: just before it
        {"B", "C", order({"A", "C", "B", "D"})}, {"A", "A", {}}, {"A", "X", {}}, {"X", "A", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dragged) + " onto " + c.target);
        // A new state for each case keeps the undo count and the pending write from carrying over.
        ClipsOpened o(ReviewFixture::make({spokenClip(s("A"), s("a")), spokenClip(s("B"), s("b b")),
                                           spokenClip(s("C"), s("c c c")), spokenClip(s("D"), s("d"))}));
        QSignalSpy transcriptChanged(&o.state.get()->document(), &ReviewDocument::transcriptChanged);
        QSignalSpy clipsChanged(&o.state.get()->document(), &ReviewDocument::clipsChanged);

        const bool moved = o.state->document().moveClip(s(c.dragged), s(c.target));

        EXPECT_EQ(moved, !c.expected.empty());
        EXPECT_EQ(o.state->document().clipOrder(), moved ? c.expected : order({"A", "B", "C", "D"}));
        EXPECT_EQ(o.state->document().undoManager().undoCount(), moved ? 1 : 0);
        EXPECT_EQ(o.state->savedEdits().hasPendingEditsWrite(), moved);
        EXPECT_EQ(transcriptChanged.size(), moved ? 1 : 0);
        EXPECT_EQ(clipsChanged.size(), moved ? 1 : 0);
        // Runs for refused moves too, where the layout must be as consistent as before.
        expectLaidOut(*o.state);
    }
}

TEST(ReviewDocumentClips, AReorderIsOneUndoStepAndLogsNoEvent)
{
    ClipsOpened o(ReviewFixture::make({spokenClip(s("A"), s("a1 a2")), spokenClip(s("B"), s("b1 b2 b3"))}));

    ASSERT_TRUE(o.state->document().moveClip(s("A"), s("B")));
    // Held as copies, so the undo below leaves them alone. Redo is compared with them exactly,
    // whereas undo is compared with the fixture only to within 1e-9.
    const Transcript swapped = o.state->document().transcript();
    const ReviewMedia swappedMedia = o.state->document().media();
    EXPECT_EQ(o.state->document().clipOrder(), order({"B", "A"}));
    EXPECT_EQ(o.state->document().undoTitle(), s("Undo Reorder Clips"));
    EXPECT_EQ(o.state->document().undoManager().undoCount(), 1);

    ASSERT_TRUE(o.state->undo());
    EXPECT_EQ(o.state->document().clipOrder(), order({"A", "B"}));
    expectSameReview(*o.state, o.f);
    EXPECT_EQ(o.state->document().redoTitle(), s("Redo Reorder Clips"));
    EXPECT_FALSE(o.state->document().canUndo());

    ASSERT_TRUE(o.state->redo());
    EXPECT_EQ(o.state->document().clipOrder(), order({"B", "A"}));
    EXPECT_EQ(o.state->document().transcript(), swapped);
    EXPECT_EQ(o.state->document().media(), swappedMedia);
    EXPECT_EQ(o.state->document().undoTitle(), s("Undo Reorder Clips"));
    EXPECT_FALSE(o.state->document().canRedo());

    // Asking for the order in place changes nothing and registers nothing.
    EXPECT_FALSE(o.state->document().reorderClips(order({"B", "A"})));
    EXPECT_EQ(o.state->document().undoManager().undoCount(), 1);
    EXPECT_TRUE(o.sink->events.isEmpty());
}

TEST(ReviewDocumentClips, AReorderEndsSelectionAdjustmentAndFind)
{
    ClipsOpened o;
    o.state->find().setSearchText(s("z"));
    o.state->find().runSearch(true);
    ASSERT_FALSE(o.state->find().searchMatches().isEmpty());
    // The machine's cut of y in C shows as 16.0-16.8 on the timeline, x to z.
    ASSERT_TRUE(o.state->cutAdjustment().beginAdjustCut(CutBoundary::Span{16.0, 16.8}));
    // Pulls the start of the cut 0.1 s back into x, so there is an override to follow through the
    // move.
    ASSERT_TRUE(o.state->cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 15.9));
    const auto moved = o.state->document().boundaryOverrides();
    ASSERT_FALSE(moved.empty());
    o.state->selection().apply({id("C", 0)}, ReviewState::SelectionOrigin::program);
    ASSERT_FALSE(o.state->selection().selection().isEmpty());

    ASSERT_TRUE(o.state->document().moveClip(s("C"), s("A")));

    EXPECT_EQ(o.state->document().clipOrder(), order({"C", "A", "B"}));
    EXPECT_TRUE(o.state->selection().selection().isEmpty());
    EXPECT_FALSE(o.state->selection().anchorID());
    EXPECT_FALSE(o.state->selection().selectedRange());
    EXPECT_FALSE(o.state->cutAdjustment().adjustSession());
    EXPECT_TRUE(o.state->find().searchMatches().isEmpty());
    EXPECT_TRUE(o.state->find().searchHighlight().isEmpty());
    // The adjustment ended without a step of its own; its move stays, also
    // when the reorder is undone.
    EXPECT_EQ(o.state->document().boundaryOverrides(), moved);
    EXPECT_EQ(o.state->document().undoManager().undoCount(), 1);
    EXPECT_EQ(o.state->document().undoManager().undoActionName(), s("Reorder Clips"));
    o.state->undo();
    EXPECT_EQ(o.state->document().clipOrder(), order({"A", "B", "C"}));
    EXPECT_EQ(o.state->document().boundaryOverrides(), moved);
    EXPECT_FALSE(o.state->document().canUndo());
}

TEST(ReviewDocumentClips, WordsBesideACutFollowTheirClipWhereverItMoves)
{
    ClipsOpened o;
    const QUuid cut = QUuid::createUuid(); // between alpha and beta
    // Clip times, not timeline times: the cut lies inside the gap from 0.9 to 1.1 s, 0.02 s clear
    // of either word.
    ASSERT_TRUE(o.state->wordlessCuts().addWordlessCut(WordlessCut{s("A"), 0.92, 1.08}, cut));

    ASSERT_TRUE(o.state->document().moveClip(s("A"), s("B"))); // B, A, C: A +12.5 s, B -2.6 s, C stays

    // Taking the cut out after the move puts its neighbours back where their
    // clip now lies, not where it used to.
    ASSERT_TRUE(o.state->wordlessCuts().removeWordlessCut(cut));
    // A now starts at 12.5 s, B's length, so alpha runs from 12.5 + 0.5 to 12.5 + 0.9. The clip
    // times in the last two fields must not change.
    expectNear(bounds(o.word("A", 0)), {13.0, 13.4, 0.5, 0.9});
    expectNear(bounds(o.word("A", 1)), {13.6, 14.0, 1.1, 1.5});
    expectLaidOut(*o.state);

    ASSERT_TRUE(o.state->undo()); // the cut comes back
    ASSERT_TRUE(o.state->undo()); // the order
    EXPECT_EQ(o.state->document().clipOrder(), order({"A", "B", "C"}));
    // Two undos took back the removal and the move, but adding the cut was a step of its own and
    // still stands. Removing it here tests the same restoration in the original order.
    ASSERT_TRUE(o.state->wordlessCuts().removeWordlessCut(cut));
    expectLaidOut(*o.state);
    expectSameReview(*o.state, o.f);
}

TEST(ReviewDocumentClips, SavedEditsHoldTheOrderOnlyWhileItDiffersFromThePlanners)
{
    ClipsOpened o;
    ASSERT_TRUE(o.state->document().moveClip(s("A"), s("B")));
    EXPECT_EQ(o.state->savedEdits().currentEdits().clipOrder, order({"B", "A", "C"}));
    // B is now first and is dragged towards the end, so it lands just after A, which restores A,
    // B, C.
    ASSERT_TRUE(o.state->document().moveClip(s("B"), s("A")));
    EXPECT_EQ(o.state->document().clipOrder(), order({"A", "B", "C"}));
    // Being back in the planner's order counts as no edit, even though two moves led there.
    EXPECT_EQ(o.state->savedEdits().currentEdits().clipOrder, std::nullopt);
    EXPECT_EQ(o.state->savedEdits().currentEdits(), ReviewEdits{});

    // A stored order is put in place on load, as neither an edit nor a step.
    ClipsOpened loaded;
    ReviewEdits stored;
    // Leaves out B on purpose: clips the stored order does not name follow those it does, giving
    // C, A, B.
    stored.clipOrder = order({"C", "A"});
    loaded.state->loadEdits(stored, {}, {}, ReviewEditsStore{}, std::nullopt);
    EXPECT_EQ(loaded.state->document().clipOrder(), order({"C", "A", "B"}));
    EXPECT_EQ(loaded.state->document().plannerClipOrder(), order({"A", "B", "C"}));
    EXPECT_EQ(loaded.state->savedEdits().currentEdits().clipOrder, order({"C", "A", "B"}));
    EXPECT_FALSE(loaded.state->document().canUndo());
    // The current edits now spell out all three clips where the stored order had two, and even
    // that difference must not queue a write.
    EXPECT_FALSE(loaded.state->savedEdits().hasPendingEditsWrite());
    expectLaidOut(*loaded.state);
}

// Which word counts as visible depends on whether cuts are shown. In D, t has index 0 and is
// skipped either way, p at index 1 is chosen with cuts shown, and q at index 2 with cuts hidden. E
// has no word left once cuts are hidden, and X is no clip at all, so neither selects anything.
TEST(ReviewDocumentClips, FocusingAClipSelectsItsFirstVisibleWord)
{
    // D: a hidden trim, a machine cut, then kept words. E: nothing kept.
    const auto f = ReviewFixture::make(
        {spokenClip(s("C"), s("c")), spokenClip(s("D"), s("~t p* q r")), spokenClip(s("E"), s("~u v*"))});
    const struct {
        const char* clip;
        bool showsCuts;
        std::optional<QUuid> selected;
    } cases[] = {
        {"D", true, id("D", 1)},    {"D", false, id("D", 2)},  {"E", true, id("E", 1)},
        {"E", false, std::nullopt}, {"X", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clip) + (c.showsCuts ? " cuts shown" : " cuts hidden"));
        ClipsOpened o(f);
        o.state->setShowsCuts(c.showsCuts);
        QSignalSpy selections(&o.state->selection(), &ReviewSelection::selectionApplied);
        o.state->document().focusClip(s(c.clip));
        if (!c.selected) {
            EXPECT_TRUE(o.state->selection().selection().isEmpty());
            // The selection was empty to begin with, so the check above would pass even if an
            // empty one were applied. The signal count shows that none was.
            EXPECT_EQ(selections.count(), 0);
            continue;
        }
        EXPECT_EQ(o.state->selection().selection(), QSet<QUuid>{*c.selected});
        EXPECT_EQ(o.state->selection().anchorID(), c.selected);
        EXPECT_EQ(o.state->selection().selectionOrigin(), ReviewState::SelectionOrigin::program);
    }
}
