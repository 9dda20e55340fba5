/*
 * Checks that the undo and redo titles name the right step for each kind of edit in one table. A
 * row holds a preparation and a step, both run on a freshly loaded ReviewState; the loop then
 * alternates undo and redo and compares titles. The steps go through the document, cut adjustment,
 * wordless cuts and suggestions, which share the one history that state.undo() walks. Some helpers
 * are the step of one row and the preparation of the next.
 */
#include "review/review_state.h"

#include "support/review_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kavri;
using namespace kavri::test;

namespace {

// A: so 0.5-0.9, um (a filler the machine cut) 1.1-1.5, today 1.7-2.1,
// we 2.3-2.7, talk 2.9-3.3; B follows: next we go outside.
ReviewFixture stepNamesFixture()
{
    // The star marks "um" as the cut filler. It is word 1 of clip A, which the "Restore" row
    // brings back; the "Cut" row takes word 2, "today".
    return ReviewFixture::make(
        {spokenClip(s("A"), s("so um* today we talk")), spokenClip(s("B"), s("next we go outside"))});
}

// The end of "so" moved into the cut after it, and Done.
void adjustTheCutAfterSo(ReviewState& state)
{
    // The span runs from the end of "so" at 0.9 to the start of "today" at 1.7, across the cut
    // "um". Moving its in side to 1.2 stays inside it, and only commitAdjust files the step. A
    // failed ASSERT leaves just this function; the calling test goes on.
    ASSERT_TRUE(state.cutAdjustment().beginAdjustCut(CutBoundary::Span{0.9, 1.7}));
    ASSERT_TRUE(state.cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, 1.2));
    state.cutAdjustment().commitAdjust();
}

// Shared so that the "Restore Sound" row can remove the very cut its preparation added.
const QUuid kSoundToken = QUuid::createUuid();

void cutTheSoundBeforeWe(ReviewState& state)
{
    // The sound lies in the gap between "today", which ends at 2.1, and "we", which starts at 2.3.
    ASSERT_TRUE(state.wordlessCuts().addWordlessCut(WordlessCut{s("A"), 2.15, 2.25}, kSoundToken));
}

void suggestARetakeOfTodayWe(ReviewState& state)
{
    state.suggestions().loadSuggestions({suggestionOver("r", C4Suggestions::Kind::retake, "A", 2, 4)},
                                        SuggestionStore{});
    // The accept and reject rows take front() of this list, so it must not be empty.
    ASSERT_EQ(state.suggestions().openSuggestions().size(), 1u);
}

} // namespace

// Every kind of step the review has, made as the screens make it: Undo
// leaves Redo naming the step it took back, Redo leaves Undo naming the
// step it gave back, however often the two alternate.
TEST(UndoStepNames, UndoAndRedoNameTheStepTheyAct)
{
    using Step = std::function<void(ReviewState&)>;
    // Stands in for a missing preparation, since calling an empty std::function throws.
    const Step nothing = [](ReviewState&) {};
    const struct {
        const char* name;
        Step prepare;
        Step step;
    } cases[] = {
        {"Cut", nothing,
         [](ReviewState& r) {
             r.document().setCutReason(CutReason::manual, ids("A", {2}), ReviewEvent::Source::user);
         }},
        {"Restore", nothing,
         [](ReviewState& r) { r.document().setCutReason(std::nullopt, ids("A", {1}), ReviewEvent::Source::user); }},
        {"Restore All", nothing, [](ReviewState& r) { ASSERT_TRUE(r.document().restoreAll(CutReason::filler)); }},
        {"Cut All Again", [](ReviewState& r) { ASSERT_TRUE(r.document().restoreAll(CutReason::filler)); },
         [](ReviewState& r) { ASSERT_TRUE(r.document().cutAllAgain(CutReason::filler)); }},
        {"Reorder Clips", nothing,
         [](ReviewState& r) {
             ASSERT_TRUE(r.document().reorderClips({s("B"), s("A")}));
         }},
        {"Adjust", nothing, adjustTheCutAfterSo},
        {"Reset to Kavri's Cut", adjustTheCutAfterSo,
         [](ReviewState& r) {
             r.document().resetAsOneStep({CutBoundary::Anchor{id("A", 0), s("A"), 0, BoundaryEdge::out}});
         }},
        {"Cut Sound", nothing, cutTheSoundBeforeWe},
        {"Restore Sound", cutTheSoundBeforeWe,
         [](ReviewState& r) { ASSERT_TRUE(r.wordlessCuts().removeWordlessCut(kSoundToken)); }},
        {"Accept Suggestion", suggestARetakeOfTodayWe,
         [](ReviewState& r) { r.suggestions().accept(r.suggestions().openSuggestions().front()); }},
        {"Reject Suggestion", suggestARetakeOfTodayWe,
         [](ReviewState& r) { r.suggestions().reject(r.suggestions().openSuggestions().front()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedReview l(stepNamesFixture());
        ReviewState& state = *l.state;
        c.prepare(state);
        // The title after the preparation, which one undo has to bring back. For "Reset to Kavri's
        // Cut" that is "Undo Adjust", as the preparation filed a step of its own.
        const QString beneath = state.undoTitle();
        c.step(state);
        const QString undoName = s("Undo ") + QString::fromUtf8(c.name);
        const QString redoName = s("Redo ") + QString::fromUtf8(c.name);
        ASSERT_EQ(state.undoTitle(), undoName);

        // The second round replays actions that the first round's undo and redo registered, so a
        // name lost on a re-run shows up there.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(state.undo());
            EXPECT_EQ(state.document().redoTitle(), redoName);
            EXPECT_EQ(state.undoTitle(), beneath) << "one Undo took back one step";
            ASSERT_TRUE(state.redo());
            EXPECT_EQ(state.undoTitle(), undoName);
            // Only one step was undone, so redoing it leaves nothing to redo and the title is bare
            // again.
            EXPECT_EQ(state.document().redoTitle(), s("Redo"));
        }
    }
}
