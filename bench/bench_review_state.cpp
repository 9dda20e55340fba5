// Cost of one edit step of an open review, and the memory its undo history
// takes, on a 20,000-word transcript with 300 suggestions; steps of cuts
// between words also among 10 to 5,000 such cuts already made.
//
// The baseline is the transcript's own rebuild for the same change, measured
// in the same run: the step's overhead over it is the review model's share.

#include "review/review_state.h"

#include <QCoreApplication>
#include <QObject>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace kavri;

namespace {

constexpr int kClips = 10;
constexpr int kWordsPerClip = 2000;
constexpr int kSuggestions = 300;

struct Review {
    Transcript transcript;
    ReviewMedia media;
    std::vector<C4Suggestions::Suggestion> suggestions;
};

// Words of 0.3 s with 0.15 s between them; every 17th word a machine filler
// cut, paragraphs of 40 words.
const Review& review()
{
    static const Review r = [] {
        Review out;
        QList<SourceFile> sources;
        QList<TranscriptParagraph> paragraphs;
        double t0 = 0;
        for (int c = 0; c < kClips; ++c) {
            const QString clip = QStringLiteral("clip%1").arg(c);
            const QUuid source = QUuid::createUuid();
            sources.append(SourceFile{source, clip + QStringLiteral(".mov"), c, std::nullopt, SourceKind::video});
            double t = 0.5;
            for (int i = 0; i < kWordsPerClip; ++i) {
                if (i % 40 == 0) paragraphs.append(TranscriptParagraph{QUuid::createUuid(), source, {}});
                TranscriptWord w;
                w.id = QUuid::createUuid();
                w.text = QStringLiteral("word%1").arg(i);
                w.localStart = w.rawStart = t;
                w.localEnd = w.rawEnd = t + 0.3;
                w.start = t0 + t;
                w.end = t0 + t + 0.3;
                w.sourceID = source;
                w.clipID = clip;
                w.clipIndex = i;
                w.wordIndex = i;
                if (i % 17 == 5) w.cutReason = CutReason::filler;
                paragraphs.last().words.append(w);
                t += 0.45;
            }
            const double duration = t + 0.5;
            out.media.clips.append(
                ReviewMedia::Clip{source, clip, QUrl::fromLocalFile(clip), duration, t0, std::nullopt});
            t0 += duration;
        }
        out.transcript = Transcript(sources, paragraphs);
        using K = C4Suggestions::Kind;
        const K kinds[] = {K::retake, K::hesitation, K::offScript, K::pause, K::discourseFiller};
        for (int k = 0; k < kSuggestions; ++k) {
            C4Suggestions::Suggestion x;
            x.id = QStringLiteral("s%1").arg(k);
            x.kind = kinds[k % 5];
            x.clipID = QStringLiteral("clip%1").arg(k % kClips);
            x.wordStart = (k * 61) % (kWordsPerClip - 10);
            x.wordEnd = *x.wordStart + 3 + k % 5;
            out.suggestions.push_back(x);
        }
        return out;
    }();
    return r;
}

// An opened review with a selection and observers on the signals a view
// would bind to.
std::unique_ptr<ReviewState> openedReview()
{
    auto state = std::make_unique<ReviewState>();
    const Review& r = review();
    state->replace(r.transcript, r.media, QStringLiteral("en"));
    state->suggestions().loadSuggestions(r.suggestions, SuggestionStore{});
    state->loadEdits(ReviewEdits{}, {}, {}, ReviewEditsStore{}, std::nullopt);
    auto* raw = state.get();
    QObject::connect(&raw->document(), &ReviewDocument::transcriptChanged, raw,
                     [raw] { benchmark::DoNotOptimize(raw->selection().visibleParagraphs().size()); });
    QObject::connect(&raw->suggestions(), &ReviewSuggestions::suggestionMarksChanged, raw,
                     [raw] { benchmark::DoNotOptimize(raw->suggestions().suggestionMarks().size()); });
    QObject::connect(&raw->selection(), &ReviewSelection::selectedRunsChanged, raw,
                     [raw] { benchmark::DoNotOptimize(raw->selection().selectedRuns().size()); });
    QObject::connect(&raw->document(), &ReviewDocument::undoTitleChanged, raw,
                     [raw] { benchmark::DoNotOptimize(raw->document().undoTitle().size()); });
    return state;
}

// Five consecutive words in the middle of clip `k % kClips`.
QSet<QUuid> target(const ReviewState& state, int k)
{
    const auto& words = state.document().transcript().words();
    const qsizetype base = qsizetype(k % kClips) * kWordsPerClip + 1000 + (k / kClips) % 500;
    QSet<QUuid> ids;
    for (qsizetype i = base; i < base + 5; ++i) ids.insert(words[i].id);
    return ids;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

enum class Phase { cut, undo, redo };

// Sets the iteration's time to the phase asked for: the step begun at
// `start`, or the Undo or the Redo of it that follow here.
void timeStepUndoRedo(benchmark::State& bench, ReviewState& state, Phase phase,
                      std::chrono::steady_clock::time_point start)
{
    if (phase == Phase::cut) bench.SetIterationTime(seconds(start));
    start = std::chrono::steady_clock::now();
    state.undo();
    if (phase == Phase::undo) bench.SetIterationTime(seconds(start));
    start = std::chrono::steady_clock::now();
    state.redo();
    if (phase == Phase::redo) bench.SetIterationTime(seconds(start));
}

void BM_EditStep(benchmark::State& bench, Phase phase)
{
    auto state = openedReview();
    state->selection().apply(target(*state, 7), ReviewState::SelectionOrigin::transcript);
    int k = 0;
    for (auto _ : bench) {
        const QSet<QUuid> ids = target(*state, k++);
        const auto start = std::chrono::steady_clock::now();
        state->document().setCutReason(CutReason::manual, ids, ReviewEvent::Source::user);
        timeStepUndoRedo(bench, *state, phase, start);
        state->undo(); // keep the transcript as opened
    }
}
BENCHMARK_CAPTURE(BM_EditStep, cut, Phase::cut)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditStep, undo, Phase::undo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EditStep, redo, Phase::redo)->UseManualTime()->Unit(benchmark::kMillisecond);

// Cut Sound in the air after a word in the middle of clip `k % kClips`
// (past the cuts earlier steps left there): the air less its margins.
bool cutSound(ReviewState& state, int k)
{
    const auto& words = state.document().transcript().words();
    qsizetype at = qsizetype(k % kClips) * kWordsPerClip + 1000 + (k / kClips) % 500;
    while (words[at].isUserCut || words[at].cutReason || words[at + 1].isUserCut || words[at + 1].cutReason) ++at;
    const WordlessCut cut{words[at].clipID, words[at].localEnd + WordlessCuts::margin,
                          words[at + 1].localStart - WordlessCuts::margin};
    return state.wordlessCuts().addWordlessCut(cut, QUuid::createUuid());
}

// One step of cuts between words: Cut Sound after a word, then its Undo and
// Redo; or, with the cut in place, Restore Sound and its Undo and Redo.
void BM_SoundStep(benchmark::State& bench, bool restoring, Phase phase)
{
    auto state = openedReview();
    int k = 0;
    for (auto _ : bench) {
        auto start = std::chrono::steady_clock::now();
        if (!cutSound(*state, k++)) {
            bench.SkipWithError("no air to cut");
            return;
        }
        if (restoring) {
            const QUuid token = state->wordlessCuts().wordlessTokens().constBegin().key(); // the only one
            state->selection().apply({token}, ReviewState::SelectionOrigin::transcript);
            start = std::chrono::steady_clock::now();
            state->document().restoreSelected();
        }
        timeStepUndoRedo(bench, *state, phase, start);
        // Back to the review as opened, with nothing left to undo.
        state->undo();
        if (restoring) state->undo();
        state->document().undoManager().removeAllActions();
    }
}
BENCHMARK_CAPTURE(BM_SoundStep, cut, false, Phase::cut)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundStep, cut_undo, false, Phase::undo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundStep, cut_redo, false, Phase::redo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundStep, restore, true, Phase::cut)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundStep, restore_undo, true, Phase::undo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SoundStep, restore_redo, true, Phase::redo)->UseManualTime()->Unit(benchmark::kMillisecond);

// Heap taken by the undo history of 100 Cut Sound steps: the same cuts made
// with no steps are measured apart and taken off.
void BM_SoundUndoMemory(benchmark::State& bench)
{
    for (auto _ : bench) {
        auto state = openedReview();
        state->document().setCutReason(CutReason::manual, target(*state, 0), ReviewEvent::Source::user);
        state->undo();
        state->document().undoManager().removeAllActions();
        // Heap the hundred cuts take, with or without their steps; each run
        // takes them out again with no step (the first only warms up).
        const auto cutAll = [&](bool withSteps) {
            const double start = double(mallinfo2().uordblks);
            {
                std::optional<ReviewDocument::DepthGuard> guard;
                if (!withSteps) guard.emplace(state->document());
                for (int k = 0; k < 100; ++k) cutSound(*state, k);
            }
            const double taken = double(mallinfo2().uordblks) - start;
            ReviewDocument::DepthGuard guard(state->document());
            const auto tokens = state->wordlessCuts().wordlessTokens().keys();
            for (const QUuid& id : tokens) state->wordlessCuts().removeWordlessCut(id);
            return taken;
        };
        cutAll(false);
        const double withoutHistory = cutAll(false);
        const double withHistory = cutAll(true);
        const double history = withHistory - withoutHistory;
        bench.counters["steps"] = double(state->document().undoManager().undoCount());
        bench.counters["KB_per_step"] = history / 1024.0 / 100;
    }
}
BENCHMARK(BM_SoundUndoMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A review with `count` cuts between words already made (no steps), spread
// over the clips: in every second gap between words, clear of the middle of
// each clip where the steps here cut and restore.
std::unique_ptr<ReviewState> reviewWithCuts(int count)
{
    auto state = openedReview();
    const auto& words = state->document().transcript().words();
    ReviewDocument::TokenCuts cuts;
    for (int gap = 1; gap + 1 < kWordsPerClip && int(cuts.size()) < count; gap += 2) {
        if (gap >= 990 && gap <= 1510) continue;
        for (int clip = 0; clip < kClips && int(cuts.size()) < count; ++clip) {
            const TranscriptWord& w = words[qsizetype(clip) * kWordsPerClip + gap];
            const TranscriptWord& next = words[qsizetype(clip) * kWordsPerClip + gap + 1];
            if (w.cutReason || next.cutReason) continue;
            cuts.emplace_back(QUuid::createUuid(), WordlessCut{w.clipID, w.localEnd + WordlessCuts::margin,
                                                               next.localStart - WordlessCuts::margin});
        }
    }
    {
        ReviewDocument::DepthGuard guard(state->document());
        state->document().applyBulk({}, {}, cuts, QStringLiteral("Setup"));
    }
    state->document().undoManager().removeAllActions();
    return state;
}

// The Undo of one Cut Sound with `range(0)` cuts between words in the
// document.
void BM_CutSoundUndoAmongCuts(benchmark::State& bench)
{
    auto state = reviewWithCuts(int(bench.range(0)));
    bench.counters["cuts"] = double(state->wordlessCuts().wordlessTokens().size());
    int k = 0;
    for (auto _ : bench) {
        if (!cutSound(*state, k++)) {
            bench.SkipWithError("no air to cut");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        state->undo();
        bench.SetIterationTime(seconds(start));
        state->document().undoManager().removeAllActions();
    }
}
BENCHMARK(BM_CutSoundUndoAmongCuts)->Arg(10)->Arg(5000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Heap one Cut Sound step takes in the undo history with `range(0)` cuts
// between words in the document: 50 steps, less the same cuts made with
// no steps.
void BM_CutSoundMemoryAmongCuts(benchmark::State& bench)
{
    for (auto _ : bench) {
        auto state = reviewWithCuts(int(bench.range(0)));
        bench.counters["cuts"] = double(state->wordlessCuts().wordlessTokens().size());
        const auto cutAll = [&](bool withSteps) {
            const double start = double(mallinfo2().uordblks);
            const auto before = state->wordlessCuts().wordlessTokens();
            {
                std::optional<ReviewDocument::DepthGuard> guard;
                if (!withSteps) guard.emplace(state->document());
                for (int k = 0; k < 50; ++k) cutSound(*state, k);
            }
            const double taken = double(mallinfo2().uordblks) - start;
            ReviewDocument::DepthGuard guard(state->document());
            const auto tokens = state->wordlessCuts().wordlessTokens().keys();
            for (const QUuid& id : tokens)
                if (!before.contains(id)) state->wordlessCuts().removeWordlessCut(id);
            return taken;
        };
        cutAll(false);
        const double withoutHistory = cutAll(false);
        const double withHistory = cutAll(true);
        bench.counters["KB_per_step"] = (withHistory - withoutHistory) / 1024.0 / 50;
    }
}
BENCHMARK(BM_CutSoundMemoryAmongCuts)->Arg(10)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

enum class Bulk { restoreAll, cutAllAgain };

// Restore All of `range(0)` cuts between words (or, among as many, Cut All
// Again of the machine's filler cuts), then its Undo and Redo.
void BM_BulkAmongCuts(benchmark::State& bench, Bulk bulk, Phase phase)
{
    auto state = reviewWithCuts(int(bench.range(0)));
    bench.counters["cuts"] = double(state->wordlessCuts().wordlessTokens().size());
    for (auto _ : bench) {
        if (bulk == Bulk::cutAllAgain) {
            ReviewDocument::DepthGuard guard(state->document());
            state->document().restoreAll(CutReason::filler);
        }
        const auto start = std::chrono::steady_clock::now();
        const bool done = bulk == Bulk::restoreAll ? state->document().restoreAll(CutReason::manual)
                                                   : state->document().cutAllAgain(CutReason::filler);
        if (!done) {
            bench.SkipWithError("nothing to do");
            return;
        }
        timeStepUndoRedo(bench, *state, phase, start);
        state->undo(); // back to the review as it was
        state->document().undoManager().removeAllActions();
    }
}
BENCHMARK_CAPTURE(BM_BulkAmongCuts, restore_all, Bulk::restoreAll, Phase::cut)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BulkAmongCuts, restore_all_undo, Bulk::restoreAll, Phase::undo)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BulkAmongCuts, restore_all_redo, Bulk::restoreAll, Phase::redo)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BulkAmongCuts, cut_all_again, Bulk::cutAllAgain, Phase::cut)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BulkAmongCuts, cut_all_again_undo, Bulk::cutAllAgain, Phase::undo)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BulkAmongCuts, cut_all_again_redo, Bulk::cutAllAgain, Phase::redo)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The transcript's own rebuild for the same change: the floor of any step.
void BM_TranscriptRebuildBaseline(benchmark::State& bench)
{
    Transcript t = review().transcript;
    auto state = openedReview();
    int k = 0;
    for (auto _ : bench) {
        const QSet<QUuid> ids = target(*state, k++);
        t.setCutReason(CutReason::manual, ids);
        bench.PauseTiming();
        t.setCutReason(std::nullopt, ids);
        bench.ResumeTiming();
    }
}
BENCHMARK(BM_TranscriptRebuildBaseline)->Unit(benchmark::kMillisecond);

// Heap taken by 100 committed boundary adjustments and their undo steps.
void BM_AdjustUndoMemory(benchmark::State& bench)
{
    for (auto _ : bench) {
        auto state = openedReview();
        // Detach the transcript from the shared fixture first: that copy is
        // not the history's.
        state->document().setCutReason(CutReason::manual, target(*state, 0), ReviewEvent::Source::user);
        state->undo();
        state->document().undoManager().removeAllActions();
        const auto before = mallinfo2().uordblks;
        int steps = 0;
        for (int k = 0; steps < 100 && k < 1000; ++k) {
            const auto& t = state->document().transcript();
            const auto removed = CutBoundary::removedSpans(t.segments(), t.duration());
            if (removed.size() <= k) break;
            if (!state->cutAdjustment().beginAdjustCut(removed[k])) continue;
            const auto at = state->cutAdjustment().adjustTime(CutBoundary::Side::in);
            if (at) state->cutAdjustment().setAdjustBoundary(CutBoundary::Side::in, *at - 0.05);
            state->cutAdjustment().commitAdjust();
            ++steps;
        }
        const auto after = mallinfo2().uordblks;
        bench.counters["steps"] = steps;
        bench.counters["MB"] = double(after - before) / (1024.0 * 1024.0);
        bench.counters["KB_per_step"] = steps ? double(after - before) / 1024.0 / steps : 0;
    }
}
BENCHMARK(BM_AdjustUndoMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
