/*
 * Tests how KeptRanges joins timed runs into kept spans and where each span falls once the removed
 * time is gone. A table gives runs and a tolerance and compares the spans; a second test feeds the
 * same class from another element type through a conversion function.
 */
#include "model/kept_ranges.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kavri;

namespace {

using KeptRun = KeptRanges::Run;
using Span = KeptRanges::Span;
// Short names keep the table rows readable; of these reasons, only offScript and manual separate
// runs whatever the gap.
constexpr auto silence = CutReason::silence;
constexpr auto filler = CutReason::filler;
constexpr auto retake = CutReason::retake;
constexpr auto noise = CutReason::noise;
constexpr auto offScript = CutReason::offScript;
constexpr auto manual = CutReason::manual;

} // namespace

// The third value of a span is the kept time before it. Kept 0 to 5, manual cut to 5.1, kept to 8:
// the 0.1 s gap is under 0.12, but the manual cut still splits, and the second span starts at 5.
TEST(KeptRanges, JoinsKeptRunsAcrossShortSoftCuts)
{
    struct Case {
        const char* name;
        std::vector<KeptRun> runs;
        std::vector<Span> spans;
        // The row that tests a gap equal to the tolerance uses 0.25, which binary floating point
        // holds exactly, so rounding cannot decide it.
        double tolerance = 0.12;
    };
    const Case cases[] = {
        {"no runs", {}, {}},
        {"no kept runs", {{0, 1, silence}, {1, 2, manual}}, {}},
        {"silence within tolerance", {{0, 5, {}}, {5, 5.1, silence}, {5.1, 8, {}}}, {{0, 8, 0}}},
        {"manual cut always separates", {{0, 5, {}}, {5, 5.1, manual}, {5.1, 8, {}}}, {{0, 5, 0}, {5.1, 8, 5}}},
        {"off-script cut always separates",
         {{0, 5, {}}, {5, 5.05, offScript}, {5.05, 8, {}}},
         {{0, 5, 0}, {5.05, 8, 5}}},
        {"gap beyond tolerance", {{0, 5, {}}, {5, 5.5, filler}, {5.5, 8, {}}}, {{0, 5, 0}, {5.5, 8, 5}}},
        {"gap exactly at tolerance", {{0, 1, {}}, {1.25, 2, {}}}, {{0, 2, 0}}, 0.25},
        {"soft cuts of every kind leave no mark",
         {{0, 1, {}}, {1, 1.02, retake}, {1.02, 1.04, noise}, {1.04, 2, {}}},
         {{0, 2, 0}}},
        // The hard-cut mark is cleared by the next kept run.
        {"hard cut only between its neighbours",
         {{0, 1, {}}, {1, 1.05, manual}, {1.05, 2, {}}, {2, 2.05, silence}, {2.05, 3, {}}},
         {{0, 1, 0}, {1.05, 3, 1}}},
        {"hard cut before the first kept run", {{0, 1, manual}, {1, 2, {}}, {2.1, 3, {}}}, {{1, 3, 0}}},
        {"joining keeps the larger end", {{0, 5, {}}, {1, 3, {}}}, {{0, 5, 0}}},
        {"reversed run adds no kept time", {{3, 2, {}}, {10, 12, {}}}, {{3, 2, 0}, {10, 12, 0}}},
    };
    for (const auto& c : cases) {
        const KeptRanges k(c.runs, c.tolerance);
        EXPECT_EQ(k.spans, QList<Span>(c.spans.begin(), c.spans.end())) << c.name;
    }
}

TEST(KeptRanges, TakesRunsFromAnyElementType)
{
    struct Block {
        double from, to;
        bool removed;
    };
    const std::vector<Block> blocks{{0, 2, false}, {2, 3, true}, {3, 4, false}};
    // The function turns each element into a run, so the caller's type needs no fields in common
    // with KeptRun.
    const KeptRanges k(blocks, 0.12, [](const Block& b) {
        return KeptRun{b.from, b.to, b.removed ? std::optional(manual) : std::nullopt};
    });
    EXPECT_EQ(k.spans, (QList<Span>{{0, 2, 0}, {3, 4, 2}}));
    EXPECT_EQ(k, (KeptRanges{{{0, 2, {}}, {2, 3, manual}, {3, 4, {}}}, 0.12}));
}
