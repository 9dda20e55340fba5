/*
 * Times single-word edits, the replacement of one clip's words, full construction and sentence
 * splitting on synthetic transcripts held in memory. Each benchmark prepares its input before the
 * timed loop, and all but the sentence one take it from a generator with a fixed seed. The edit
 * benchmarks keep changing one transcript across iterations, so each edit meets the state left by
 * earlier ones. They choose targets from a word list taken before the first edit, which keeps ids
 * and original times at hand.
 */
#include "model/sentences.h"
#include "model/transcript.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace kavri;

namespace {

// Ids differ by number and kind: words use 1, paragraphs 2, the cut marker 3 and sources 9, so
// equal numbers of different kinds never clash.
QUuid uid(uint n, ushort kind = 1) { return QUuid(n, kind, 7, 0, 0, 0, 0, 0, 0, 0, 0); }

// A review of three clips: paragraphs of about 20 tokens with pauses, hidden
// trims and a mix of cut reasons, as the review pipeline lays them out.
Transcript makeTranscript(int tokenCount)
{
    std::mt19937 rng(42);
    auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    const std::optional<CutReason> reasons[] = {std::nullopt,       std::nullopt,      std::nullopt,     std::nullopt,
                                                CutReason::silence, CutReason::filler, CutReason::retake};
    QList<SourceFile> sources;
    for (int c = 0; c < 3; ++c)
        sources.append(SourceFile{uid(uint(c + 1), 9), QStringLiteral("clip%1.mov").arg(c), c, {}, SourceKind::video});
    QList<TranscriptParagraph> paragraphs;
    double time = 0;
    uint id = 1;
    for (int c = 0, made = 0; c < 3; ++c) {
        // Multiplying before dividing makes the last clip end exactly at tokenCount: 30000 gives
        // 10000, 20000 and 30000.
        const int clipEnd = tokenCount * (c + 1) / 3;
        double clipStart = time;
        qint64 clipIndex = 0, wordIndex = 0;
        while (made < clipEnd) {
            TranscriptParagraph p{uid(id++, 2), sources[c].id, {}};
            // Draws 16 to 24 tokens, capped by what the clip has left, so no paragraph spans two
            // clips: with 10 left, a draw of 20 yields 10.
            for (int n = std::min(16 + pick(9), clipEnd - made); n > 0; --n, ++made) {
                TranscriptWord w;
                w.id = uid(id++);
                w.sourceID = sources[c].id;
                w.clipID = QStringLiteral("clip%1").arg(c);
                w.clipIndex = clipIndex++;
                w.isPauseToken = pick(8) == 0;
                w.isHiddenTrim = !w.isPauseToken && pick(20) == 0;
                // clipIndex counts every token, wordIndex only the visible spoken ones: word,
                // pause, word get clipIndex 0, 1, 2 and wordIndex 0, unset, 1.
                if (!w.isPauseToken && !w.isHiddenTrim) w.wordIndex = wordIndex++;
                w.text = w.isPauseToken ? QStringLiteral("…") : QStringLiteral("word%1").arg(made);
                w.start = time;
                // Lasts 0.1 to 0.35 s; the next token starts at this end, so there are no gaps,
                // even between clips.
                w.end = time + 0.1 + 0.05 * pick(6);
                w.localStart = w.rawStart = w.start - clipStart;
                w.localEnd = w.rawEnd = w.end - clipStart;
                w.cutReason = w.isHiddenTrim ? std::optional(CutReason::silence) : reasons[pick(7)];
                time = w.end;
                p.words.append(w);
            }
            paragraphs.append(p);
        }
        clipStart = time;
    }
    return Transcript(sources, paragraphs);
}

// One effective cut or restore per iteration, walking through the tokens.
void BM_SetCutReason(benchmark::State& state)
{
    Transcript t = makeTranscript(int(state.range(0)));
    const QList<TranscriptWord> words = t.words();
    qsizetype i = 0;
    for (auto _ : state) {
        const TranscriptWord& w = words.at(i);
        // 7919 shares no factor with 30000, so the walk reaches each token once before repeating,
        // in scattered order: 0, 7919, 15838, 23757, 1676.
        i = (i + 7919) % words.size();
        // Read from the live transcript, because the snapshot keeps the original reason and a
        // second pass would then request a value already set.
        const auto current = t.word(w.id)->cutReason;
        t.setCutReason(current ? std::nullopt : std::optional(CutReason::manual), {w.id});
        benchmark::DoNotOptimize(t.revision());
    }
    state.counters["tokens"] = double(t.words().size());
}
BENCHMARK(BM_SetCutReason)->Arg(30000)->Unit(benchmark::kMillisecond);

// The same while the previous value is still held, as an undo step might.
void BM_SetCutReasonWhileCopyHeld(benchmark::State& state)
{
    Transcript t = makeTranscript(int(state.range(0)));
    const QList<TranscriptWord> words = t.words();
    qsizetype i = 0;
    for (auto _ : state) {
        // Made and destroyed in each iteration, so the timing includes both; reading its revision
        // below keeps it in use past the edit.
        const Transcript previous = t;
        const TranscriptWord& w = words.at(i);
        i = (i + 7919) % words.size();
        const auto current = t.word(w.id)->cutReason;
        t.setCutReason(current ? std::nullopt : std::optional(CutReason::manual), {w.id});
        benchmark::DoNotOptimize(previous.revision());
    }
}
BENCHMARK(BM_SetCutReasonWhileCopyHeld)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_SetBounds(benchmark::State& state)
{
    Transcript t = makeTranscript(int(state.range(0)));
    const QList<TranscriptWord> words = t.words();
    qsizetype i = 0;
    double nudge = 0.01;
    for (auto _ : state) {
        const TranscriptWord& w = words.at(i);
        i = (i + 7919) % words.size();
        nudge = -nudge;
        // Offsets start from the snapshot's times, so they never add up. The shortest token lasts
        // 0.1 s, so a shift of 0.01 s keeps its start before its end.
        t.setBounds(WordBounds{w.start + nudge, w.end, w.localStart + nudge, w.localEnd}, w.id);
        benchmark::DoNotOptimize(t.revision());
    }
}
BENCHMARK(BM_SetBounds)->Arg(30000)->Unit(benchmark::kMillisecond);

// Adding and removing a cut marker: a full rebuild.
void BM_SetWords(benchmark::State& state)
{
    Transcript t = makeTranscript(int(state.range(0)));
    const QString clip = QStringLiteral("clip1");
    QList<TranscriptWord> plain;
    for (const auto& w : t.words())
        if (w.clipID == clip) plain.append(w);
    QList<TranscriptWord> withMarker = plain;
    // Needs at least one token in the clip. The copy keeps the middle word's times and source; the
    // fields below turn it into a marker with its own id and no word index.
    TranscriptWord marker = plain.at(plain.size() / 2);
    marker.id = uid(999999, 3);
    marker.text = QStringLiteral("[user cut]");
    marker.clipIndex = -1;
    marker.wordIndex.reset();
    marker.cutReason = CutReason::manual;
    marker.isUserCut = true;
    withMarker.insert(plain.size() / 2, marker);
    bool add = true;
    for (auto _ : state) {
        t.setWords(add ? withMarker : plain, clip);
        add = !add;
        benchmark::DoNotOptimize(t.revision());
    }
}
BENCHMARK(BM_SetWords)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State& state)
{
    const Transcript t = makeTranscript(int(state.range(0)));
    for (auto _ : state) {
        // The timing covers fetching both lists from the source transcript as well as the
        // construction.
        Transcript fresh(t.sources(), t.paragraphs());
        benchmark::DoNotOptimize(fresh.revision());
    }
}
BENCHMARK(BM_Build)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_SentenceStarts(benchmark::State& state)
{
    QList<TranscriptWord> words;
    for (int i = 0; i < state.range(0); ++i) {
        TranscriptWord w;
        w.id = uid(uint(i + 1));
        w.text = QStringLiteral("word%1").arg(i);
        words.append(w);
    }
    for (auto _ : state) {
        auto starts = SentenceBoundary::sentenceStarts(words, QStringLiteral("en"));
        benchmark::DoNotOptimize(starts);
    }
}
BENCHMARK(BM_SentenceStarts)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
