/*
 * Times the path of the user's review edits: finding them by comparing an edited transcript with
 * the machine's cuts, laying them on the machine's transcript again, moving word edges, and
 * encoding and decoding the result. The benchmarks share one generated project, built on first use
 * and read through a const reference. Its cuts and restores are planned first and the machine's
 * cuts arranged to suit them; the edits that are later applied and encoded are the ones the diff
 * returned.
 */
#include "review/review_edits.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace kavri;

namespace {

// A 90-minute review: 30 clips of 3 minutes, 500 entries each (15,000 in
// all, about one in eight a pause), one in ten words cut by the machine,
// 100 cut markers between words, then the user's edits: 500 runs of cuts and
// restores and 200 moved word edges.
struct Project {
    Transcript machine; // as the review opens
    Transcript edited;  // after the user's edits
    // Holds cut entries only: an ID that is missing stands for an entry the machine kept. The cut
    // markers are not entered here.
    QHash<QUuid, CutReason> baseline;
    std::vector<ReviewEdits::BoundaryOverride> overrides;
    std::vector<WordlessCut> wordless;
    ReviewEdits edits;
    std::vector<QList<TranscriptWord>> clipWords; // per clip, in clip-index order
    std::vector<QString> clipIDs;
    std::vector<ReviewEdits::Span> plan;
};

// The first caller fills the static before its timed loop starts. The seed is fixed but the IDs
// come from createUuid, so sizes and positions repeat from run to run while the IDs differ.
const Project& project()
{
    static const Project p = [] {
        constexpr int clips = 30, perClip = 500, markers = 100, spans = 500, moved = 200;
        std::mt19937 rng(7);
        auto pick = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
        Project out;
        QList<SourceFile> sources;
        QList<TranscriptParagraph> paragraphs;
        for (int c = 0; c < clips; ++c) {
            const QString clip = QStringLiteral("%1").arg(0xa000 + c, 16, 16, QLatin1Char('0'));
            out.clipIDs.push_back(clip);
            const SourceFile source{QUuid::createUuid(), clip + QStringLiteral(".mov"), c, std::nullopt,
                                    SourceKind::video};
            sources.append(source);
            // 500 entries of 0.36 s make 180 s, so each clip begins where the one before it ends.
            const double origin = c * 180.0;
            // The user's runs in this clip: one per block of 29 entries, one
            // to six entries long; every third a restore of a machine cut.
            std::vector<std::optional<CutReason>> machineReason(perClip);
            for (int i = 0; i < perClip; ++i)
                if (pick(10) == 0) machineReason[std::size_t(i)] = CutReason::filler;
            const int runs = spans / clips + (c < spans % clips ? 1 : 0);
            for (int b = 0; b < runs; ++b) {
                // The start is at most 9 into the block and the length at most 6, so a run ends by
                // offset 15 of 29 and can't touch the next one. The last block ends by 16 × 29 +
                // 15 = 479, below the clip's 500 entries.
                const int start = b * 29 + pick(10), length = 1 + pick(6);
                // The plan grows across clips, so spans 0, 3, 6 and so on are restores, 167 of the
                // 500.
                const bool restore = out.plan.size() % 3 == 0;
                // Overwrites the random cuts inside the run: a restore starts from entries that
                // are all cut, a cut from entries that are all kept, so the whole span differs
                // from the machine's state.
                for (int i = start; i < start + length; ++i)
                    machineReason[std::size_t(i)] = restore ? std::optional(CutReason::filler) : std::nullopt;
                out.plan.push_back(
                    {clip, start, start + length,
                     restore ? std::nullopt : std::optional(b % 2 ? CutReason::manual : CutReason::retake)});
            }
            QList<TranscriptWord> words;
            for (int i = 0; i < perClip; ++i) {
                TranscriptWord w;
                w.id = QUuid::createUuid();
                w.text = QStringLiteral("w");
                w.localStart = w.rawStart = i * 0.36;
                w.localEnd = w.rawEnd = i * 0.36 + 0.3;
                w.start = origin + w.localStart;
                w.end = origin + w.localEnd;
                w.sourceID = source.id;
                w.clipID = clip;
                w.clipIndex = i;
                // A pause takes up a clip index like a word but gets no word index.
                w.isPauseToken = pick(8) == 0;
                if (!w.isPauseToken) w.wordIndex = i;
                w.cutReason = machineReason[std::size_t(i)];
                if (w.cutReason) out.baseline.insert(w.id, *w.cutReason);
                words.append(w);
            }
            // Copied before the markers go in, so position i is still the entry with clip index i,
            // which the moved edges below rely on.
            out.clipWords.push_back(words);
            // Paragraphs of 25 entries.
            for (int i = 0; i < perClip; i += 25)
                paragraphs.append(TranscriptParagraph{QUuid::createUuid(), source.id, words.mid(i, 25)});
        }
        // Cut markers: tokens after an entry, with no address.
        for (int m = 0; m < markers; ++m) {
            auto& para = paragraphs[pick(int(paragraphs.size()))];
            // At least 1, so there is an entry in front to copy clip, source and times from.
            const int at = 1 + pick(int(para.words.size()) - 1);
            TranscriptWord token = para.words[at - 1];
            token.id = QUuid::createUuid();
            token.text = QStringLiteral("[user cut]");
            token.clipIndex = -1;
            token.wordIndex.reset();
            token.isUserCut = true;
            token.cutReason = CutReason::manual;
            para.words.insert(at, token);
            // The 0.05 s cut fits into the 0.06 s between two entries.
            out.wordless.push_back({token.clipID, token.localEnd, token.localEnd + 0.05});
        }
        out.machine = Transcript(sources, paragraphs);

        // The user's edits, made the way the review makes them.
        out.edited = out.machine;
        ReviewEdits planned;
        for (const auto& span : out.plan) (span.reason ? planned.cuts : planned.restores).push_back(span);
        planned.apply(out.edited);
        // In edges move 0.02 s earlier and out edges 0.02 s later, so facing edges still keep 0.02
        // s of the 0.06 s gap. Entries are drawn at random, so a pause, a cut word or the same
        // entry twice can come up.
        for (int o = 0; o < moved; ++o) {
            const int c = pick(clips), i = pick(perClip);
            const auto& w = out.clipWords[std::size_t(c)][i];
            const bool in = o % 2 == 0;
            out.overrides.push_back({out.clipIDs[std::size_t(c)], i, in ? BoundaryEdge::in : BoundaryEdge::out,
                                     in ? w.localStart - 0.02 : w.localEnd + 0.02});
        }
        // The markers come from randomly drawn paragraphs, so the list is put in order here.
        std::sort(out.wordless.begin(), out.wordless.end(), [](const WordlessCut& a, const WordlessCut& b) {
            return a.clip != b.clip ? a.clip < b.clip : a.startS < b.startS;
        });
        out.edits = ReviewEdits::diff(out.edited, out.baseline, out.overrides, std::nullopt, out.wordless,
                                      QStringLiteral("job"));
        return out;
    }();
    return p;
}

void BM_Diff(benchmark::State& state)
{
    const auto& p = project();
    for (auto _ : state) {
        auto edits =
            ReviewEdits::diff(p.edited, p.baseline, p.overrides, std::nullopt, p.wordless, QStringLiteral("job"));
        benchmark::DoNotOptimize(edits);
    }
    // Counted from what the diff returned, not from the plan.
    state.counters["spans"] = double(p.edits.cuts.size() + p.edits.restores.size());
    state.counters["words"] = double(p.edited.words().size());
}
BENCHMARK(BM_Diff)->Unit(benchmark::kMillisecond);

void BM_Apply(benchmark::State& state)
{
    const auto& p = project();
    for (auto _ : state) {
        // Each pass starts from the machine's transcript, because apply works on the object it is
        // given. The copy is part of the measured time.
        Transcript t = p.machine;
        auto notes = p.edits.apply(t);
        benchmark::DoNotOptimize(notes);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond);

void BM_ApplyBoundaryOverrides(benchmark::State& state)
{
    const auto& p = project();
    for (auto _ : state) {
        // One iteration covers all clips. Each call gets the whole override list and its own clip
        // ID, and c * 180.0 has to stay equal to the origin used in project().
        for (std::size_t c = 0; c < p.clipIDs.size(); ++c) {
            auto words = p.clipWords[c];
            auto result = ReviewEdits::applyBoundaryOverrides(p.overrides, words, p.clipIDs[c], c * 180.0);
            benchmark::DoNotOptimize(result);
        }
    }
}
BENCHMARK(BM_ApplyBoundaryOverrides)->Unit(benchmark::kMillisecond);

void BM_EncodeDecode(benchmark::State& state)
{
    const auto& p = project();
    for (auto _ : state) {
        const QByteArray bytes = ReviewEdits::encoder().encode(p.edits);
        auto back = ReviewEdits::decoder().decode<ReviewEdits>(bytes);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_EncodeDecode)->Unit(benchmark::kMillisecond);

} // namespace
