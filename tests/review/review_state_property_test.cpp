/*
 * Drives a ReviewState through seeded random edits and checks that its undo history leads back to
 * the start and forward to the end. Both tests take the same path: install the fixture with empty
 * saved edits, snapshot it with observe(), let a Runner pick the steps, snapshot again, undo until
 * nothing is left, then redo and compare at both ends. The second test adds cut adjustments that
 * stay open across other edits, and checks after each step that the ranges an export keeps still
 * hold the kept words. Seed and trail go into the failure messages, so a failure names the steps
 * that led to it.
 */
#include "review/kept_ranges_lookup.h"
#include "review/review_state.h"

#include "support/review_fixtures.h"
#include "support/review_session_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

using namespace kavri;
using namespace kavri::test;

namespace {

// A trailing * marks a word that arrives already cut by the machine, so the random steps meet cut
// and kept words from the first step on.
ReviewFixture propertyFixture()
{
    return ReviewFixture::make({
        spokenClip(s("A"), s("so um* today we talk about light and uh* shadow [pause] first the window like* this"),
                   0.4, 0.25),
        spokenClip(s("B"), s("next we go ~out outside er* and look at the sky it is so* bright today"), 0.35, 0.3),
        spokenClip(s("C"), s("finally uh* thanks for [pause] watching and see you* next time bye"), 0.45, 0.2),
    });
}

// Word ranges are half-open and count within the clip: s1 covers words 2 and 3 of A, "today we".
// s3 covers words 0 to 2 of the same clip, so the two overlap on word 2.
std::vector<C4Suggestions::Suggestion> suggestionsFor()
{
    const auto make = [](const char* id, C4Suggestions::Kind kind, const char* clip, qint64 from, qint64 to) {
        C4Suggestions::Suggestion x;
        x.id = s(id);
        x.kind = kind;
        x.clipID = s(clip);
        x.wordStart = from;
        x.wordEnd = to;
        return x;
    };
    using K = C4Suggestions::Kind;
    return {make("s1", K::retake, "A", 2, 4), make("s2", K::offScript, "B", 6, 9), make("s3", K::hookLength, "A", 0, 3),
            make("s4", K::pause, "C", 3, 5), make("s5", K::hesitation, "B", 1, 2)};
}

} // namespace

TEST(ReviewStateProperty, UndoingEverythingReturnsTheStartAndRedoingReturnsTheEnd)
{
    const auto f = propertyFixture();
    for (unsigned seed = 1; seed <= 40; ++seed) {
        ReviewState state;
        state.replace(f.transcript, f.media, s("en"));
        // Suggestions go in before the first snapshot, so whatever loading them changes belongs to
        // the start that undo must return to.
        state.suggestions().loadSuggestions(suggestionsFor(), SuggestionStore{});
        state.loadEdits(ReviewEdits{}, {}, {}, ReviewEditsStore{}, std::nullopt);
        // Taken after loadEdits, which leaves the undo history empty: undoing to the bottom must
        // land exactly here.
        const Observed initial = observe(state);

        Runner runner(state, seed);
        std::vector<std::string> trail;
        for (int i = 0; i < 30; ++i) trail.push_back(runner.step());
        // Undo during an open adjustment ends the adjustment instead of taking back an edit, which
        // would upset the counting below, so the run has to finish with none open.
        ASSERT_FALSE(state.cutAdjustment().isAdjustingCut());
        const Observed final = observe(state);
        const auto history = [&] {
            std::string out;
            for (const auto& t : trail) out += t + ", ";
            return out;
        };

        int undone = 0;
        // The cap of 1000 ends the loop should canUndo() stay true for good; 30 steps come nowhere
        // near it.
        while (state.document().canUndo() && undone < 1000) {
            ASSERT_TRUE(state.undo()) << "seed " << seed;
            ++undone;
        }
        // difference() holds a value only when the snapshots differ. The message behind
        // ASSERT_FALSE is evaluated only on failure, so *atStart is read only when it is there.
        const auto atStart = difference(observe(state), initial);
        ASSERT_FALSE(atStart) << "seed " << seed << " after undoing " << undone << " steps: " << *atStart
                              << "\nsteps: " << history();

        int redone = 0;
        while (state.document().canRedo() && redone < 1000) {
            ASSERT_TRUE(state.redo()) << "seed " << seed;
            ++redone;
        }
        // Redo ran until nothing was left, so the counts agree only if the random run itself left
        // no undone step waiting.
        EXPECT_EQ(redone, undone) << "seed " << seed;
        const auto atEnd = difference(observe(state), final);
        ASSERT_FALSE(atEnd) << "seed " << seed << " after redoing: " << *atEnd << "\nsteps: " << history();
    }
}

// Edits and reorders made while an adjustment is open, with Undo, Redo and
// hiding the cuts among them: Undo during the adjustment ends it and keeps
// every other edit, and the history still leads back to the start (but for
// the moves a reorder or a new begin left in place) and forward again.
TEST(ReviewStateProperty, EditsMadeDuringAnOpenAdjustmentSurviveItsUndo)
{
    const auto f = propertyFixture();
    for (unsigned seed = 1; seed <= 60; ++seed) {
        ReviewState state;
        state.replace(f.transcript, f.media, s("en"));
        state.loadEdits(ReviewEdits{}, {}, {}, ReviewEditsStore{}, std::nullopt);
        const Observed initial = observe(state);
        Runner runner(state, seed);
        ReviewCutAdjustment& adjust = state.cutAdjustment();
        // Notes boundary moves that stay in place without an undo step. before() and after() must
        // wrap both a begin and a reorder, the two actions that can leave such moves; without()
        // then takes them out of both snapshots when the start is compared.
        SteplessMoves stepless;
        std::string trail;

        // What an export keeps, from the timeline's segments, holds every kept
        // word (a moved boundary may keep part of a cut one too).
        const auto exportDisagrees = [&]() -> std::optional<QString> {
            const Transcript& t = state.document().transcript();
            const KeptRanges kept = keptRangesFromSegments(t.segments(), 0.0);
            for (const auto& w : t.words()) {
                // Hidden trims and cut words need not be kept, and words shorter than 0.02 s are
                // passed over.
                if (w.isHiddenTrim || w.cutReason || w.end - w.start < 0.02) continue;
                // The middle stands for the whole word, so a boundary may trim its edges. A word
                // from 1.0 to 1.4 has its middle at 1.2 and passes with a kept span from 1.1 to
                // 1.3; a middle exactly on a span's edge counts as outside.
                const double mid = (w.start + w.end) / 2;
                const bool inKept = std::any_of(kept.spans.cbegin(), kept.spans.cend(), [&](const auto& s) {
                    return mid > s.timelineStart && mid < s.timelineEnd;
                });
                if (!inKept) return w.text;
            }
            return std::nullopt;
        };
        // Cuts without a word are counted by their tokens, as no word's cutReason would show them.
        const auto cutCount = [&] {
            qsizetype cut = 0;
            for (const auto& w : state.document().transcript().words()) cut += w.cutReason ? 1 : 0;
            return std::pair(cut, state.wordlessCuts().wordlessTokens().size());
        };
        for (int i = 0; i < 40; ++i) {
            const auto& t = state.document().transcript();
            switch (runner.pick(10)) {
            case 0: {
                const auto removed = CutBoundary::removedSpans(t.segments(), t.duration());
                const auto kept = CutBoundary::keptSegments(t.segments(), t.duration());
                stepless.before(state);
                // When the draw asks for a cut and there is none, a kept segment is taken instead.
                // An adjustment may already be open here; beginning anew is one of the ways its
                // moves stay without a step.
                if (runner.pick(2) == 0 && !removed.isEmpty())
                    adjust.beginAdjustCut(removed[runner.pick(int(removed.size()))]);
                else if (!kept.isEmpty())
                    adjust.beginAdjustSegment(kept[runner.pick(int(kept.size()))]);
                stepless.after(state);
                trail += "begin, ";
                break;
            }
            case 1: {
                const auto side = runner.pick(2) == 0 ? CutBoundary::Side::in : CutBoundary::Side::out;
                // The offset starts from the boundary's present time, so moves add up: from 2.0,
                // offsets of 0.5 and 0.4 ask for 2.9. Without a time to start from nothing moves,
                // though the trail still says so.
                if (const auto at = adjust.adjustTime(side))
                    adjust.setAdjustBoundary(side, *at + runner.uniform(-0.6, 0.6));
                trail += "move, ";
                break;
            }
            case 2: {
                // Delete on the words a person selected (refused outside the adjusted span).
                state.selection().apply(runner.randomRun(), ReviewState::SelectionOrigin::transcript);
                state.document().setCutReason(CutReason::manual, state.selection().selection(),
                                              ReviewEvent::Source::user);
                trail += "delete, ";
                break;
            }
            case 3: {
                // The word's menu: Cut.
                const QUuid id = runner.randomWord(false);
                // A null id or a word that is not found makes this step do nothing.
                if (const auto* w = id.isNull() ? nullptr : t.find(id)) state.document().remove(*w);
                trail += "menu cut, ";
                break;
            }
            case 4: {
                const QUuid id = runner.randomWord(true);
                if (!id.isNull()) {
                    state.selection().apply({id}, ReviewState::SelectionOrigin::transcript);
                    state.wordlessCuts().cutWordlessAir(runner.pick(2) == 0);
                }
                trail += "cut sound, ";
                break;
            }
            case 5:
                state.selection().apply(runner.randomRun(), ReviewState::SelectionOrigin::transcript);
                state.document().restoreSelected();
                trail += "restore, ";
                break;
            case 6: {
                // Read before undo(), which closes the adjustment; afterwards it could no longer
                // be told which kind of undo this was.
                const bool adjusting = adjust.isAdjustingCut();
                const auto before = cutCount();
                state.undo();
                trail += adjusting ? "undo (adjusting), " : "undo, ";
                if (adjusting) {
                    ASSERT_FALSE(adjust.isAdjustingCut()) << "seed " << seed << ": " << trail;
                    ASSERT_EQ(cutCount(), before) << "seed " << seed << ": an edit was lost: " << trail;
                }
                break;
            }
            case 7:
                state.redo();
                trail += "redo, ";
                break;
            case 8: {
                // A chip dragged onto another, which ends an open adjustment.
                const auto order = state.document().clipOrder();
                stepless.before(state);
                // Both draws can name the same clip, so a chip dropped on itself is covered too.
                state.document().moveClip(order[size_t(runner.pick(int(order.size())))],
                                          order[size_t(runner.pick(int(order.size())))]);
                stepless.after(state);
                trail += "reorder, ";
                break;
            }
            default:
                // Reached for the draw 9 only. The second draw is made only while adjusting;
                // otherwise the step always toggles the cuts.
                if (adjust.isAdjustingCut() && runner.pick(2) == 0) {
                    adjust.commitAdjust();
                    trail += "done, ";
                } else {
                    state.setShowsCuts(!state.showsCuts());
                    trail += "hide/show, ";
                }
                break;
            }
            // Checked after each step, with an adjustment open or not, so the last entry of the
            // trail is the step that broke the rule.
            const auto disagreeing = exportDisagrees();
            ASSERT_FALSE(disagreeing) << "seed " << seed << ": the export leaves out the kept word "
                                      << disagreeing->toStdString() << ": " << trail;
        }
        // Closes an adjustment still open after the last step; otherwise the first undo below
        // would end it rather than take back an edit.
        adjust.commitAdjust();
        const Observed final = observe(state);

        int undone = 0;
        while (state.document().canUndo() && undone < 1000) {
            ASSERT_TRUE(state.undo()) << "seed " << seed;
            ++undone;
        }
        // A reorder or a new begin leaves the open adjustment's moves in place without a step.
        const auto atStart = difference(stepless.without(observe(state)), stepless.without(initial));
        ASSERT_FALSE(atStart) << "seed " << seed << " after undoing " << undone << " steps: " << *atStart << "\n"
                              << trail;
        // Steps undone during the run may still wait beyond the end: redo as many as were undone here.
        int redone = 0;
        // If 3 steps undone during the run still wait and 20 are undone here, redo must stop after
        // 20: the other 3 lie beyond the final snapshot.
        while (state.document().canRedo() && redone < undone) {
            ASSERT_TRUE(state.redo()) << "seed " << seed;
            ++redone;
        }
        EXPECT_EQ(redone, undone) << "seed " << seed << "\n" << trail;
        // Nothing is taken out here: moves without a step were in place at the final snapshot and
        // must still be there after the redo.
        const auto atEnd = difference(observe(state), final);
        ASSERT_FALSE(atEnd) << "seed " << seed << " after redoing: " << *atEnd << "\n" << trail;
    }
}
