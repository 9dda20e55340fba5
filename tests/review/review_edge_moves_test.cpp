// Edits that move a word's edge, judged as a person sees them: Undo then Redo
// lands exactly where the step left, whatever moved in between without a step
// of its own; an edit that is refused changes nothing, to the last bit; and
// no edit leaves a word ending before it starts or shorter than the shortest
// word, live or reopened from the folder.

#include "review/review_state.h"
#include "review/waveform_store.h"

#include "support/folder_review.h"
#include "support/project_folder.h"
#include "support/review_session_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kavri;
using namespace kavri::test;

namespace {

using Side = CutBoundary::Side;

// Clip A: "so" 0.15-0.60, "uh" 0.70-1.15 (a machine-cut filler), "today"
// 1.25-1.70, air to "we" 2.60-3.00, "talk" 3.10-3.50, "more" 3.60-4.00, air
// to "end" 4.90-5.30, "ah" 5.40-5.55 (another filler) and "fin" 5.70-6.00.
// Clips B and C follow, each with a filler, so there are other cuts to
// adjust and clips to reorder. The waveforms are silent: a cut between words
// takes its air less the margins (after "today": 1.72-2.58).
void writeEdgeFolder(const ProjectFolder& folder)
{
    folder.probe({probeClip("A", 6.13), probeClip("B", 4.07), probeClip("C", 3.91)});
    WaveformStore::CacheFile waveforms;
    waveforms.tracks.emplace(s("A"), WaveformStore::encodeTrack(WaveformStore::Envelope(300, 0.0f)));
    waveforms.tracks.emplace(s("B"), WaveformStore::encodeTrack(WaveformStore::Envelope(200, 0.0f)));
    waveforms.tracks.emplace(s("C"), WaveformStore::encodeTrack(WaveformStore::Envelope(200, 0.0f)));
    folder.put("waveform.json", waveforms, json::propertyEncoder);
    folder.transcript({transcriptClip("A", {{"so", 0.15, 0.60},
                                            {"uh", 0.70, 1.15},
                                            {"today", 1.25, 1.70},
                                            {"we", 2.60, 3.00},
                                            {"talk", 3.10, 3.50},
                                            {"more", 3.60, 4.00},
                                            {"end", 4.90, 5.30},
                                            {"ah", 5.40, 5.55},
                                            {"fin", 5.70, 6.00}}),
                       transcriptClip("B", {{"bee", 0.2, 0.6}, {"um", 0.7, 0.9}, {"buzz", 1.0, 1.4}}),
                       transcriptClip("C", {{"sea", 0.2, 0.6}, {"er", 0.7, 0.9}, {"salt", 1.0, 1.4}})});
    std::vector<C3Cuts::Clip> cuts;
    for (const char* clip : {"A", "B", "C"}) {
        C3Cuts::Clip c = cleanupClip(clip);
        c.fillerCuts = {C3Cuts::WordRange{1, 2, 0, 0, s("uh")}};
        if (QLatin1String(clip) == QLatin1String("A")) c.fillerCuts.push_back(C3Cuts::WordRange{7, 8, 0, 0, s("ah")});
        cuts.push_back(c);
    }
    folder.cleanup(cuts);
}

// Clip D: "one" 0.5-0.9 and "three" 2.5-2.9, machine-cut fillers, with
// "two" 1.5-1.9 kept between them.
void writeOneTwoThreeFolder(const ProjectFolder& folder)
{
    folder.probe({probeClip("D", 3.5)});
    WaveformStore::CacheFile waveforms;
    waveforms.tracks.emplace(s("D"), WaveformStore::encodeTrack(WaveformStore::Envelope(175, 0.0f)));
    folder.put("waveform.json", waveforms, json::propertyEncoder);
    folder.transcript({transcriptClip("D", {{"one", 0.5, 0.9}, {"two", 1.5, 1.9}, {"three", 2.5, 2.9}})});
    C3Cuts::Clip c = cleanupClip("D");
    c.fillerCuts = {C3Cuts::WordRange{0, 1, 0, 0, s("one")}, C3Cuts::WordRange{2, 3, 0, 0, s("three")}};
    folder.cleanup({c});
}

// The review of a folder, opened on a state of its own.
struct EdgeReview {
    ProjectFolder folder;
    std::unique_ptr<ReviewState> state;

    explicit EdgeReview(void (*write)(const ProjectFolder&) = writeEdgeFolder)
    {
        write(folder);
        state = openFolderReview(folder);
    }
};

const TranscriptWord& edgeWord(const ReviewState& state, const char* clip, qint64 clipIndex)
{
    for (const auto& w : state.document().transcript().words())
        if (w.clipID == QLatin1String(clip) && w.clipIndex == clipIndex) return w;
    static const TranscriptWord none;
    ADD_FAILURE() << clip << "[" << clipIndex << "] missing";
    return none;
}

constexpr qint64 kToday = 2;
constexpr qint64 kWe = 3;

// The token of the only cut between words of clip A.
std::optional<TranscriptWord> tokenOfA(const ReviewState& state)
{
    for (const auto& w : state.document().transcript().words())
        if (w.isUserCut && w.clipID == s("A")) return w;
    return std::nullopt;
}

// The selection bar's Cut Sound after a word.
void cutSoundAfter(ReviewState& state, const char* clip, qint64 clipIndex)
{
    state.selection().apply({edgeWord(state, clip, clipIndex).id}, ReviewState::SelectionOrigin::transcript);
    ASSERT_TRUE(state.wordlessCuts().cutWordlessAir(false));
}

// The kept segment of one word, adjusted from its timeline block.
bool beginOnWord(ReviewState& state, const char* clip, qint64 clipIndex)
{
    const TranscriptWord& w = edgeWord(state, clip, clipIndex);
    return state.cutAdjustment().beginAdjustSegment(CutBoundary::Span{w.start, w.end});
}

// The timeline block of the cut between words in clip A.
bool beginOnTokenOfA(ReviewState& state)
{
    const auto token = tokenOfA(state);
    return token && state.cutAdjustment().beginAdjustCut(CutBoundary::Span{token->start, token->end});
}

// The timeline's Reset to Kavri's Cut on the cut between words of clip A.
void resetCutOfA(ReviewState& st)
{
    const auto token = tokenOfA(st);
    ASSERT_TRUE(token);
    const auto& words = st.document().transcript().words();
    const auto anchors = CutBoundary::anchors(CutBoundary::Span{token->start, token->end}, words);
    st.document().resetAsOneStep({anchors.incoming, anchors.outgoing});
}

// The adjust bar's Reset in an adjustment of the cut between words of clip
// A (or of "today"), then Done (or Cancel).
void resetInAdjustment(ReviewState& st, bool onCut, bool done)
{
    ASSERT_TRUE(onCut ? beginOnTokenOfA(st) : beginOnWord(st, "A", kToday));
    st.cutAdjustment().resetAdjustBoundaries();
    if (done)
        st.cutAdjustment().commitAdjust();
    else
        st.cutAdjustment().cancelAdjust();
}

// Cut Sound after "today", then "today" as a kept segment: its end 0.3 s
// later, its start 0.05 s before that end ("today" 1.97-2.02).
void moveTodayAcrossItsAir(ReviewState& state)
{
    cutSoundAfter(state, "A", kToday);
    ASSERT_TRUE(beginOnWord(state, "A", kToday));
    ReviewCutAdjustment& adjust = state.cutAdjustment();
    ASSERT_TRUE(adjust.setAdjustBoundary(Side::out, edgeWord(state, "A", kToday).end + 0.3));
    ASSERT_TRUE(adjust.setAdjustBoundary(Side::in, edgeWord(state, "A", kToday).end - 0.05));
    adjust.commitAdjust();
    ASSERT_NEAR(edgeWord(state, "A", kToday).localStart, 1.97, 1e-9);
    ASSERT_NEAR(edgeWord(state, "A", kToday).localEnd, 2.02, 1e-9);
}

} // namespace

// 1. A step that sets edges aside or puts them back, then a move with no step
// of its own (an adjustment replaced by a new one, or ended by a reorder):
// Undo then Redo gives back exactly the state before the Undo, the move
// included, and the Undo changed something.
TEST(EdgeMoves, UndoThenRedoOfAnyStepGivesBackAMoveMadeWithoutAStep)
{
    using Act = std::function<void(ReviewState&)>;
    // The steps of the class, each on a review where "today" was moved
    // across its air beside a cut between words.
    struct Step {
        const char* name;
        const char* undoName;
        Act act;
    };
    const Step steps[] = {
        {"Restore Sound", "Restore Sound",
         [](ReviewState& st) {
             st.selection().apply({tokenOfA(st)->id}, ReviewState::SelectionOrigin::transcript);
             st.document().restoreSelected();
         }},
        {"Restore All of manual cuts", "Restore All",
         [](ReviewState& st) { ASSERT_TRUE(st.document().restoreAll(CutReason::manual)); }},
        {"Cut Sound", "Cut Sound", [](ReviewState& st) { cutSoundAfter(st, "A", 5); }},
        {"Cut All Again", "Cut All Again",
         [](ReviewState& st) {
             st.document().setCutReason(std::nullopt, {edgeWord(st, "B", 1).id}, ReviewEvent::Source::user);
             ASSERT_TRUE(st.document().cutAllAgain(CutReason::filler));
         }},
        {"Reset to Kavri's Cut of the cut between words", "Reset to Kavri's Cut",
         [](ReviewState& st) { resetCutOfA(st); }},
        {"Restore of the cut between words from the word menu", "Restore Sound",
         [](ReviewState& st) {
             st.selection().setAnchorID(tokenOfA(st)->id);
             st.selection().apply({tokenOfA(st)->id}, ReviewState::SelectionOrigin::transcript);
             st.document().restoreSelected();
         }},
        {"Cut of the word with a moved edge", "Cut",
         [](ReviewState& st) { st.document().remove(edgeWord(st, "A", kToday)); }},
        {"Restore of a cut word", "Restore",
         [](ReviewState& st) {
             st.document().setCutReason(std::nullopt, {edgeWord(st, "A", 1).id}, ReviewEvent::Source::user);
         }},
    };
    // The moves that have no step: an edge moved, then the adjustment
    // replaced by one on a cut of clip B, or ended by a reorder (whose own
    // step is undone before the step judged here).
    struct Stepless {
        const char* name;
        Act end;
        bool ownStep;
    };
    const Stepless stepless[] = {
        {"a new begin",
         [](ReviewState& st) {
             const TranscriptWord& bee = edgeWord(st, "B", 0);
             ASSERT_TRUE(st.cutAdjustment().beginAdjustCut(*st.cutAdjustment().cutStartingAt(bee.end)));
             st.cutAdjustment().cancelAdjust(); // the new one's own moves: none
         },
         false},
        {"a reorder", [](ReviewState& st) { ASSERT_TRUE(st.document().moveClip(s("C"), s("A"))); }, true},
    };

    for (const Step& step : steps) {
        for (const Stepless& end : stepless) {
            SCOPED_TRACE(std::string(step.name) + ", then a move ended by " + end.name);
            EdgeReview review;
            ASSERT_TRUE(review.state);
            ReviewState& st = *review.state;
            moveTodayAcrossItsAir(st);
            if (HasFatalFailure()) return;

            step.act(st);
            if (HasFatalFailure()) return;
            ASSERT_EQ(st.document().undoManager().undoActionName(), s(step.undoName));

            // A move with no step of its own: an edge of "today" (of the
            // kept "we" after it where the step cut "today").
            const qint64 moving = edgeWord(st, "A", kToday).cutReason ? kWe : kToday;
            ASSERT_TRUE(beginOnWord(st, "A", moving));
            const Side side = st.cutAdjustment().adjustTime(Side::in) ? Side::in : Side::out;
            const auto at = st.cutAdjustment().adjustTime(side);
            ASSERT_TRUE(at);
            ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(side, *at + (side == Side::in ? 0.02 : -0.02)));
            end.end(st);
            if (HasFatalFailure()) return;
            ASSERT_FALSE(st.cutAdjustment().isAdjustingCut());
            if (end.ownStep) {
                ASSERT_TRUE(st.undo());
            }
            ASSERT_EQ(st.document().undoManager().undoActionName(), s(step.undoName));

            const Observed before = observe(st);
            ASSERT_TRUE(st.undo());
            EXPECT_TRUE(difference(observe(st), before)) << "the Undo changed nothing";
            ASSERT_TRUE(st.redo());
            const auto lost = difference(observe(st), before);
            EXPECT_FALSE(lost) << *lost;
            EXPECT_FALSE(brokenWord(st)) << *brokenWord(st);
        }
    }
}

// 2. A refused edit leaves the document bit for bit as it was, times
// included, registers no step, and the adjustment it was part of then ends
// with no "Adjust".
TEST(EdgeMoves, ARefusedEditChangesNothingToTheLastBit)
{
    using Try = std::function<bool(ReviewState&)>;
    struct Case {
        const char* name;
        Try attempt;
        bool inAdjustment; // tried inside an adjustment that then ends with Done
    };
    const Case cases[] = {
        {"a drag past where the cut between words before the segment can end",
         [](ReviewState& st) {
             if (!beginOnWord(st, "A", kWe)) return true;
             const TranscriptWord& we = edgeWord(st, "A", kWe);
             return st.cutAdjustment().setAdjustBoundary(Side::in, we.start + 0.12);
         },
         true},
        {"a nudge past it",
         [](ReviewState& st) {
             if (!beginOnWord(st, "A", kWe)) return true;
             st.cutAdjustment().focusAdjustHandle(Side::in);
             return st.cutAdjustment().nudgeAdjustBoundary(0.12);
         },
         true},
        {"a move of that edge outside what a cut between words can take",
         [](ReviewState& st) {
             return st.document().setBoundaryOverride(edgeWord(st, "A", kWe), BoundaryEdge::in, 2.75);
         },
         false},
        {"an override the word cannot take",
         [](ReviewState& st) { return st.document().setBoundaryOverride(edgeWord(st, "A", 4), BoundaryEdge::in, 3.6); },
         false},
        {"a reset of an edge that never moved",
         [](ReviewState& st) { return st.document().resetBoundaryOverride(edgeWord(st, "A", 4), BoundaryEdge::out); }},
        {"a reset of the cut between words where it already is",
         [](ReviewState& st) {
             return st.document().resetBoundaryOverride(edgeWord(st, "A", kToday), BoundaryEdge::out);
         }},
        {"a cut between words where one already stands",
         [](ReviewState& st) {
             return st.wordlessCuts().addWordlessCut(WordlessCut{s("A"), 1.9, 2.2}, QUuid::createUuid());
         }},
        {"Cut Sound beside a cut word",
         [](ReviewState& st) {
             st.selection().apply({edgeWord(st, "A", 0).id}, ReviewState::SelectionOrigin::transcript);
             return st.wordlessCuts().cutWordlessAir(false);
         }},
        {"Restore Sound of a word",
         [](ReviewState& st) { return st.wordlessCuts().removeWordlessCut(edgeWord(st, "A", 4).id); }},
        {"Restore All with nothing cut so",
         [](ReviewState& st) { return st.document().restoreAll(CutReason::offScript); }},
        {"Cut All Again with every machine cut in place",
         [](ReviewState& st) { return st.document().cutAllAgain(CutReason::filler); }},
        {"a reorder to the same order",
         [](ReviewState& st) { return st.document().reorderClips(st.document().clipOrder()); }},
        {"an adjustment of a cut with no word beside it",
         [](ReviewState& st) {
             return st.cutAdjustment().beginAdjustCut(CutBoundary::Span{100, 101});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeReview review;
        ASSERT_TRUE(review.state);
        ReviewState& st = *review.state;
        cutSoundAfter(st, "A", kToday);
        // After reorders every timeline time of A has been shifted twice,
        // and a cut put back anew would land a rounding away from it.
        ASSERT_TRUE(st.document().moveClip(s("A"), s("C")));
        ASSERT_TRUE(st.document().moveClip(s("A"), s("C")));

        const Observed before = observe(st);
        const auto steps = st.document().undoManager().undoCount();
        // An override refused is said on standard error, as the review does.
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(c.attempt(st));
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(observe(st) == before)
            << "changed: " << difference(observe(st), before).value_or("in the last bits");
        if (c.inAdjustment) st.cutAdjustment().commitAdjust();
        EXPECT_EQ(st.document().undoManager().undoCount(), steps)
            << "registered " << st.document().undoManager().undoActionName().toStdString();
    }
}

// 3. Every way an edge beside a cut between words is set again keeps each
// word whole, and what the live review shows is what reopens.
TEST(EdgeMoves, EveryWayAnEdgeIsSetKeepsEachWordWholeAndReopensAsShown)
{
    using Act = std::function<void(ReviewState&)>;
    struct Case {
        const char* name;
        Act act;
        double todayStart; // "today" afterwards, clip seconds; 0: where the machine put it
        double todayEnd;
    };
    const Case cases[] = {
        {"Reset to Kavri's Cut of the cut between words, from the timeline", [](ReviewState& st) { resetCutOfA(st); },
         0, 1.72},
        {"the adjust bar's Reset on the cut between words, then Done",
         [](ReviewState& st) { resetInAdjustment(st, true, true); }, 0, 1.72},
        {"the adjust bar's Reset on \"today\", then Done", [](ReviewState& st) { resetInAdjustment(st, false, true); },
         0, 1.72},
        {"Restore Sound of the cut between words",
         [](ReviewState& st) { ASSERT_TRUE(st.wordlessCuts().removeWordlessCut(tokenOfA(st)->id)); }, 0, 1.70},
        {"Restore All of manual cuts",
         [](ReviewState& st) { ASSERT_TRUE(st.document().restoreAll(CutReason::manual)); }, 0, 1.70},
        {"Cancel of an adjustment that reset the cut", [](ReviewState& st) { resetInAdjustment(st, true, false); },
         1.97, 2.02},
        {"Undo of the reset",
         [](ReviewState& st) {
             resetCutOfA(st);
             ASSERT_TRUE(st.undo());
         },
         1.97, 2.02},
        {"Undo then Redo of the reset",
         [](ReviewState& st) {
             resetCutOfA(st);
             ASSERT_TRUE(st.undo());
             ASSERT_TRUE(st.redo());
         },
         0, 1.72},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeReview review;
        ASSERT_TRUE(review.state);
        ReviewState& st = *review.state;
        const double machineStart = edgeWord(st, "A", kToday).localStart;
        moveTodayAcrossItsAir(st);
        if (HasFatalFailure()) return;

        c.act(st);
        if (HasFatalFailure()) return;
        EXPECT_FALSE(brokenWord(st)) << *brokenWord(st);
        EXPECT_NEAR(edgeWord(st, "A", kToday).localStart, c.todayStart ? c.todayStart : machineStart, 1e-9);
        EXPECT_NEAR(edgeWord(st, "A", kToday).localEnd, c.todayEnd, 1e-9);
        const auto reopened = reopenedDiffers(st, review.folder);
        EXPECT_FALSE(reopened) << *reopened;
    }
}

// An edge a cut between words closed, taken out again, is where the machine
// put it: moved and put back later, it goes there, as in a reopened review.
TEST(EdgeMoves, AnEdgeACutBetweenWordsLetGoOfIsPutBackWhereTheMachinePutIt)
{
    EdgeReview review;
    ASSERT_TRUE(review.state);
    ReviewState& st = *review.state;
    const double machineEnd = edgeWord(st, "A", kToday).localEnd;
    cutSoundAfter(st, "A", kToday);
    // "today"'s start moved while the cut closes its end.
    ASSERT_TRUE(beginOnWord(st, "A", kToday));
    ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(Side::in, edgeWord(st, "A", kToday).start + 0.05));
    st.cutAdjustment().commitAdjust();
    ASSERT_TRUE(st.wordlessCuts().removeWordlessCut(tokenOfA(st)->id));
    ASSERT_NEAR(edgeWord(st, "A", kToday).localEnd, machineEnd, 1e-9);

    ASSERT_TRUE(st.document().setBoundaryOverride(edgeWord(st, "A", kToday), BoundaryEdge::out, machineEnd - 0.1));
    ASSERT_TRUE(st.document().resetBoundaryOverride(edgeWord(st, "A", kToday), BoundaryEdge::out));
    EXPECT_NEAR(edgeWord(st, "A", kToday).localEnd, machineEnd, 1e-9);
    const auto reopened = reopenedDiffers(st, review.folder);
    EXPECT_FALSE(reopened) << *reopened;
}

// 4. The reach of an Undo. A step, then an edge moved elsewhere with no step
// of its own (in another clip, or far away in the same clip): Undo of the
// step leaves that move where it is, so does the next edit, Undo then Redo
// is exact, and the saved review reopens as shown.
TEST(EdgeMoves, AnUndoChangesOnlyWhatItsStepChanged)
{
    using Act = std::function<void(ReviewState&)>;
    struct Step {
        const char* name;
        Act prepare;
        Act act;
    };
    const Act none = [](ReviewState&) {};
    const Step steps[] = {
        {"Cut Sound", none, [](ReviewState& st) { cutSoundAfter(st, "A", kToday); }},
        {"Restore Sound", [](ReviewState& st) { cutSoundAfter(st, "A", kToday); },
         [](ReviewState& st) {
             st.selection().apply({tokenOfA(st)->id}, ReviewState::SelectionOrigin::transcript);
             st.document().restoreSelected();
         }},
        {"Restore All", [](ReviewState& st) { cutSoundAfter(st, "A", kToday); },
         [](ReviewState& st) { ASSERT_TRUE(st.document().restoreAll(CutReason::manual)); }},
        {"Cut All Again",
         [](ReviewState& st) {
             st.document().setCutReason(std::nullopt, {edgeWord(st, "A", 1).id}, ReviewEvent::Source::user);
         },
         [](ReviewState& st) { ASSERT_TRUE(st.document().cutAllAgain(CutReason::filler)); }},
        {"Reset to Kavri's Cut", [](ReviewState& st) { moveTodayAcrossItsAir(st); },
         [](ReviewState& st) { resetCutOfA(st); }},
        {"Adjust", none,
         [](ReviewState& st) {
             ASSERT_TRUE(beginOnWord(st, "A", kToday));
             ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(Side::in, edgeWord(st, "A", kToday).start + 0.05));
             st.cutAdjustment().commitAdjust();
         }},
    };
    // The out edge of the word before a machine cut, moved 0.05 s into it.
    struct Place {
        const char* name;
        const char* clip;
        qint64 index;
    };
    const Place places[] = {{"another clip", "C", 0}, {"the same clip, far from the step", "A", 6}};
    struct Ender {
        const char* name;
        Act end;
        bool ownStep;
    };
    const Ender enders[] = {
        {"a new begin",
         [](ReviewState& st) {
             const TranscriptWord& bee = edgeWord(st, "B", 0);
             ASSERT_TRUE(st.cutAdjustment().beginAdjustCut(*st.cutAdjustment().cutStartingAt(bee.end)));
             st.cutAdjustment().cancelAdjust();
         },
         false},
        {"a reorder", [](ReviewState& st) { ASSERT_TRUE(st.document().moveClip(s("C"), s("A"))); }, true},
    };

    for (const Step& step : steps)
        for (const Place& place : places)
            for (const Ender& ender : enders) {
                SCOPED_TRACE(std::string(step.name) + ", a move in " + place.name + " ended by " + ender.name);
                EdgeReview review;
                ASSERT_TRUE(review.state);
                ReviewState& st = *review.state;
                step.prepare(st);
                step.act(st);
                if (HasFatalFailure()) return;
                ASSERT_EQ(st.document().undoManager().undoActionName(), s(step.name));

                const TranscriptWord& word = edgeWord(st, place.clip, place.index);
                const auto cut = st.cutAdjustment().cutStartingAt(word.end);
                ASSERT_TRUE(cut && st.cutAdjustment().beginAdjustCut(*cut));
                ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(Side::in, word.end + 0.05));
                ender.end(st);
                if (HasFatalFailure()) return;
                ASSERT_FALSE(st.cutAdjustment().isAdjustingCut());
                if (ender.ownStep) {
                    ASSERT_TRUE(st.undo());
                }
                ASSERT_EQ(st.document().undoManager().undoActionName(), s(step.name));

                const auto moved = st.document().boundaryOverride(s(place.clip), place.index, BoundaryEdge::out);
                ASSERT_TRUE(moved);
                const auto keepsTheMove = [&](const char* when) {
                    EXPECT_EQ(st.document().boundaryOverride(s(place.clip), place.index, BoundaryEdge::out), moved)
                        << when;
                    EXPECT_EQ(edgeWord(st, place.clip, place.index).localEnd, *moved) << when;
                };

                const Observed top = observe(st);
                ASSERT_TRUE(st.undo());
                keepsTheMove("after the Undo");
                EXPECT_TRUE(difference(observe(st), top)) << "the Undo changed nothing";
                const Observed undone = observe(st);
                ASSERT_TRUE(st.redo());
                EXPECT_TRUE(observe(st) == top) << difference(observe(st), top).value_or("in the last bits");
                ASSERT_TRUE(st.undo());
                EXPECT_TRUE(observe(st) == undone) << difference(observe(st), undone).value_or("in the last bits");

                st.document().remove(edgeWord(st, "B", 2)); // a new edit, far from both
                keepsTheMove("after a new edit");
                EXPECT_FALSE(brokenWord(st)) << *brokenWord(st);
                const auto reopened = reopenedDiffers(st, review.folder);
                EXPECT_FALSE(reopened) << *reopened;
            }
}

// 5. A cut between words the user made can always be taken back, and every
// word stays whole. "two" moved to 0.60-0.61 over the cut "one" and Done;
// "three" restored; Cut Sound after "two" (which closes its end); "two"
// reset and Done, which leaves the move of its end listed beside the cut.
// Each way of taking the cut out then works.
TEST(EdgeMoves, ACutBetweenWordsCanAlwaysBeTakenBack)
{
    const auto prepare = [](ReviewState& st) {
        const double machineStart = edgeWord(st, "D", 1).localStart;
        ASSERT_TRUE(beginOnWord(st, "D", 1));
        ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(Side::in, 0.60));
        ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(Side::out, 0.61));
        st.cutAdjustment().commitAdjust();
        st.document().setCutReason(std::nullopt, {edgeWord(st, "D", 2).id}, ReviewEvent::Source::user);
        cutSoundAfter(st, "D", 1);
        ASSERT_TRUE(st.cutAdjustment().beginAdjustSegment(
            CutBoundary::Span{edgeWord(st, "D", 1).start, edgeWord(st, "D", 1).end}));
        st.cutAdjustment().resetAdjustBoundaries();
        st.cutAdjustment().commitAdjust();
        ASSERT_NEAR(edgeWord(st, "D", 1).localStart, machineStart, 1e-9);
        ASSERT_TRUE(st.document().boundaryOverride(s("D"), 1, BoundaryEdge::out)) << "listed beside the cut";
    };
    const auto tokenOf = [](const ReviewState& st) -> std::optional<TranscriptWord> {
        for (const auto& w : st.document().transcript().words())
            if (w.isUserCut) return w;
        return std::nullopt;
    };
    using Act = std::function<void(ReviewState&, const TranscriptWord&)>;
    struct Path {
        const char* name;
        Act act;
        bool cutStays;      // a reset puts it back at its default extent instead
        double twoEnds = 0; // where "two" then ends; 0: where the machine put it
    };
    const Path paths[] = {
        {"Restore with the cut selected",
         [](ReviewState& st, const TranscriptWord& token) {
             st.selection().apply({token.id}, ReviewState::SelectionOrigin::transcript);
             st.document().restoreSelected();
         },
         false},
        {"the word menu's Restore",
         [](ReviewState& st, const TranscriptWord& token) {
             st.selection().setAnchorID(token.id);
             st.selection().apply({token.id}, ReviewState::SelectionOrigin::transcript);
             st.document().restoreSelected();
         },
         false},
        {"Restore All of manual cuts",
         [](ReviewState& st, const TranscriptWord&) {
             ASSERT_EQ(st.document().bulkCutCounts()[CutReason::manual].restorable, 1);
             ASSERT_TRUE(st.document().restoreAll(CutReason::manual));
         },
         false},
        {"Undo of Cut Sound",
         [](ReviewState& st, const TranscriptWord&) {
             ASSERT_TRUE(st.undo()); // the reset's Adjust
             ASSERT_EQ(st.document().undoManager().undoActionName(), s("Cut Sound"));
             ASSERT_TRUE(st.undo());
         },
         false, 0.61}, // as it was before the cut: both its moves stand again
        {"Reset to Kavri's Cut",
         [](ReviewState& st, const TranscriptWord& token) {
             const auto& words = st.document().transcript().words();
             const CutBoundary::Span span{token.start, token.end};
             const auto anchors = CutBoundary::anchors(span, words);
             st.document().resetAsOneStep({anchors.incoming, anchors.outgoing}, span);
         },
         true},
    };
    for (const Path& path : paths)
        for (const bool reopen : {false, true}) {
            SCOPED_TRACE(std::string(path.name) + (reopen ? ", after reopening" : ""));
            if (reopen && std::string(path.name) == "Undo of Cut Sound") continue; // no history after a reopening
            EdgeReview review(writeOneTwoThreeFolder);
            ASSERT_TRUE(review.state);
            const double machineEnd = edgeWord(*review.state, "D", 1).localEnd;
            prepare(*review.state);
            if (HasFatalFailure()) return;
            if (reopen) {
                review.state->savedEdits().flushEdits();
                review.state = openFolderReview(review.folder);
                ASSERT_TRUE(review.state);
            }
            ReviewState& st = *review.state;
            const auto token = tokenOf(st);
            ASSERT_TRUE(token);
            const Observed before = observe(st);
            path.act(st, *token);
            if (HasFatalFailure()) return;
            EXPECT_EQ(tokenOf(st).has_value(), path.cutStays);
            if (!path.cutStays) {
                EXPECT_NEAR(edgeWord(st, "D", 1).localEnd, path.twoEnds ? path.twoEnds : machineEnd, 1e-9);
            }
            EXPECT_FALSE(brokenWord(st)) << *brokenWord(st);
            EXPECT_TRUE(difference(observe(st), before) || path.cutStays);
            const auto reopened = reopenedDiffers(st, review.folder);
            EXPECT_FALSE(reopened) << *reopened;
        }
}

// 6. What the review offers changes something: Reset to Kavri's Cut on a
// block puts back every moved edge inside it, a cut between words among
// them, and is offered no more; the adjust bar's Reset only while a handle
// stands moved.
TEST(EdgeMoves, AnActionIsOfferedOnlyWhereItChangesSomething)
{
    EdgeReview review;
    ASSERT_TRUE(review.state);
    ReviewState& st = *review.state;
    cutSoundAfter(st, "A", kToday);
    const auto defaultCut = st.wordlessCuts().wordlessTokens().value(tokenOfA(st)->id);
    // The cut moved, then the words either side of it cut: the block from
    // "so" to "talk" holds the cut between words, moved, away from its ends.
    ASSERT_TRUE(beginOnTokenOfA(st));
    ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(Side::out, tokenOfA(st)->end - 0.1));
    st.cutAdjustment().commitAdjust();
    st.document().remove(edgeWord(st, "A", kToday));
    st.document().remove(edgeWord(st, "A", kWe));
    const auto block = st.cutAdjustment().cutStartingAt(edgeWord(st, "A", 0).end);
    ASSERT_TRUE(block);
    ASSERT_NEAR(block->end, edgeWord(st, "A", 4).start, 1e-9);
    ASSERT_TRUE(st.document().hasAdjustedBoundaryInCut(*block));
    const auto anchors = CutBoundary::anchors(*block, st.document().transcript().words());
    st.document().resetAsOneStep({anchors.incoming, anchors.outgoing}, *block);
    EXPECT_EQ(st.document().undoManager().undoActionName(), s("Reset to Kavri's Cut"));
    EXPECT_EQ(st.wordlessCuts().wordlessTokens().value(tokenOfA(st)->id), defaultCut);
    EXPECT_FALSE(st.document().hasAdjustedBoundaryInCut(*block));

    // The adjust bar's Reset, on "talk" after the block.
    ASSERT_TRUE(beginOnWord(st, "A", 4));
    EXPECT_FALSE(st.cutAdjustment().canResetAdjustBoundaries());
    ASSERT_TRUE(st.cutAdjustment().setAdjustBoundary(Side::in, edgeWord(st, "A", 4).start - 0.05));
    EXPECT_TRUE(st.cutAdjustment().canResetAdjustBoundaries());
    st.cutAdjustment().resetAdjustBoundaries();
    EXPECT_FALSE(st.cutAdjustment().canResetAdjustBoundaries());
    st.cutAdjustment().cancelAdjust();
}

// A move that yields stands nowhere: there is nothing to reset where it is.
TEST(EdgeMoves, AMoveThatYieldsIsNotOfferedForReset)
{
    EdgeReview review;
    ASSERT_TRUE(review.state);
    ReviewState& st = *review.state;
    moveTodayAcrossItsAir(st);
    if (HasFatalFailure()) return;
    resetCutOfA(st);
    const TranscriptWord today = edgeWord(st, "A", kToday);
    ASSERT_TRUE(st.document().boundaryOverride(s("A"), kToday, BoundaryEdge::in)) << "kept, yielding";
    EXPECT_EQ(today.localStart, edgeWord(*EdgeReview().state, "A", kToday).localStart) << "where the machine put it";
    EXPECT_FALSE(st.document().hasAdjustedBoundaryInSegment(CutBoundary::Span{today.start, today.end}));
    EXPECT_FALSE(st.document().isOverridden({CutBoundary::Anchor{today.id, s("A"), kToday, BoundaryEdge::in}}));
}
