/*
 * Times two steps of the review on generated words: turning a clip's cut decisions into cutlist
 * entries, and slicing a run of words into paragraphs. Inputs are built before the timed loops, so
 * only the call and the release of its result are measured. The random seed is fixed, so a clip of
 * a given length gets the same decisions on each run.
 */
#include "review/cutlist.h"
#include "review/paragraph_slicing.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace kavri;

namespace {

// One clip of a 90-minute project: 500 words with the cleanup decisions a
// talking-head clip typically gets (fillers, silences, islands, noises).
struct ClipInput {
    C1Transcript::Clip clip;
    C3Cuts::Clip cleanup;
    C3Seams::Clip seams;
    std::vector<WordIndexRange> retakes;
    std::vector<WordIndexRange> userCuts;
};

ClipInput makeClip(int words)
{
    std::mt19937 rng(7);
    auto chance = [&](int percent) { return int(std::uniform_int_distribution<int>(0, 99)(rng)) < percent; };
    ClipInput in;
    in.clip.clipID = QStringLiteral("0123456789abcdef");
    double t = 0.2;
    for (int i = 0; i < words; ++i) {
        const double gap = chance(10) ? 0.6 : 0.08;
        in.clip.words.push_back(TimedWord{QStringLiteral("word"), t, t + 0.3, {}, false, {}});
        if (gap > 0.5) {
            // Silence cut and island get the same gap, from the word's end to the next word's
            // start, so the cutlist receives overlapping cuts.
            in.cleanup.silenceCuts.push_back(C3Cuts::Gap{i, t + 0.3, t + 0.3 + gap, gap * 1000, {}});
            in.cleanup.mergedIslands.push_back(C3Cuts::Gap{i, t + 0.3, t + 0.3 + gap, gap * 1000, {}});
        }
        if (chance(5)) in.cleanup.fillerCuts.push_back(C3Cuts::WordRange{i, i + 1, t, t + 0.3, {}});
        // Fits even the short gap, which runs from t + 0.3 to t + 0.38.
        if (chance(2)) in.cleanup.noiseCuts.emplace().push_back(C3Cuts::NoiseCut{i, t + 0.31, t + 0.35, "[click]"});
        if (chance(5)) in.seams.seams.push_back(C3Seams::Seam{i, C3Seams::Edge::trailing, 0.04});
        t += 0.3 + gap;
    }
    for (int i = 0; i + 10 < words; i += 60) in.retakes.push_back({i, i + 6});
    // The cuts at 60, 120 and so on fall on a retake, {60, 62} inside {60, 66}, while those at 30
    // and 90 stand apart.
    for (int i = 30; i + 10 < words; i += 30) in.userCuts.push_back({i, i + 2});
    return in;
}

void BM_CutlistEntries(benchmark::State& state)
{
    const ClipInput in = makeClip(int(state.range(0)));
    const std::optional<C3Cuts::Clip> cleanup = in.cleanup;
    const std::optional<C3Seams::Clip> seams = in.seams;
    for (auto _ : state) {
        auto entries = Cutlist::entries(in.clip, in.retakes, in.userCuts, cleanup, 0.15, seams);
        benchmark::DoNotOptimize(entries);
    }
    // Counting words makes the 500 and 15,000 word runs comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CutlistEntries)->Arg(500)->Arg(15000)->Unit(benchmark::kMicrosecond);

void BM_ParagraphSlices(benchmark::State& state)
{
    QList<TranscriptWord> words;
    double t = 0;
    for (int i = 0; i < state.range(0); ++i) {
        TranscriptWord w;
        w.text = i % 17 == 16 ? QStringLiteral("end.") : QStringLiteral("word");
        w.start = t;
        w.end = t + 0.3;
        // Thirty kept words alternate with runs of ten cut ones.
        if (i % 40 >= 30) w.cutReason = CutReason::filler;
        words.append(w);
        t += 0.4;
    }
    for (auto _ : state) {
        auto slices = ParagraphSlicing::paragraphSlices(words);
        benchmark::DoNotOptimize(slices);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParagraphSlices)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace
