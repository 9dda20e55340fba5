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

ReviewFixture propertyFixture()
{
    return ReviewFixture::make({
        spokenClip(s("A"), s("so um* today we talk about light and uh* shadow [pause] first the window like* this"),
                   0.4, 0.25),
        spokenClip(s("B"), s("next we go ~out outside er* and look at the sky it is so* bright today"), 0.35, 0.3),
        spokenClip(s("C"), s("finally uh* thanks for [pause] watching and see you* next time bye"), 0.45, 0.2),
    });
}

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
        state.suggestions().loadSuggestions(suggestionsFor(), SuggestionStore{});
        state.loadEdits(ReviewEdits{}, {}, {}, ReviewEditsStore{}, std::nullopt);
        const Observed initial = observe(state);

        Runner runner(state, seed);
        std::vector<std::string> trail;
        for (int i = 0; i < 30; ++i) trail.push_back(runner.step());
        ASSERT_FALSE(state.cutAdjustment().isAdjustingCut());
        const Observed final = observe(state);
        const auto history = [&] {
            std::string out;
            for (const auto& t : trail) out += t + ", ";
            return out;
        };

        int undone = 0;
        while (state.document().canUndo() && undone < 1000) {
            ASSERT_TRUE(state.undo()) << "seed " << seed;
            ++undone;
        }
        const auto atStart = difference(observe(state), initial);
        ASSERT_FALSE(atStart) << "seed " << seed << " after undoing " << undone << " steps: " << *atStart
                              << "\nsteps: " << history();

        int redone = 0;
        while (state.document().canRedo() && redone < 1000) {
            ASSERT_TRUE(state.redo()) << "seed " << seed;
            ++redone;
        }
        EXPECT_EQ(redone, undone) << "seed " << seed;
        const auto atEnd = difference(observe(state), final);
        ASSERT_FALSE(atEnd) << "seed " << seed << " after redoing: " << *atEnd << "\nsteps: " << history();
    }
}
