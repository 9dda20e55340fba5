/*
 * Times how long the review takes to build for a generated project. The stage documents are
 * written to a temporary folder first, one unedited build then shows which words can take an edge
 * override, and only after that are the stored edits written. The finished project is built once
 * more and checked against the planned counts before the timed loop repeats the same call. A fixed
 * random seed and fixed dates give the same project content on each run.
 */
#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/seams_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"
#include "review/process_pipeline.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

using namespace kavri;

namespace {

const QUuid kProject = QUuid::fromString(QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"));
const QDateTime kWhen(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

constexpr int kClips = 30;
constexpr int kWordsPerClip = 500; // 15,000 words
// Ten words and their gaps take 10 × 0.24 + 9 × 0.12 + 0.6 = 4.08 s, so the 500 words of a clip
// take 204 s.
constexpr double kWordS = 0.24;
constexpr double kShortGapS = 0.12;
constexpr double kLongGapS = 0.6; // after every 10th word

struct Layout {
    std::vector<std::vector<std::pair<double, double>>> words; // per clip, clip seconds
    std::vector<double> durations;
};

// A 90-minute project: 30 clips of about three minutes, every stage document
// the review reads, and stored edits with 500 spans, 200 boundary overrides
// and 100 cuts between words. Everything stored fits the build, so nothing
// is printed.
void writeProject(const ProcessPipeline& pipeline)
{
    std::mt19937 rng(7);
    // True once in n calls on average. It draws from the shared rng, so adding or moving a call
    // changes the outcomes of the calls after it.
    const auto chance = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng) == 0; };
    const auto path = [&](const char* name) {
        return pipeline.workspace.artifactPath(QString::fromLatin1(name), kProject);
    };

    Layout layout;
    C0Probe probe;
    probe.projectID = json::formatUuid(kProject);
    probe.createdAt = kWhen;
    C1Transcript transcript;
    transcript.createdAt = kWhen;
    C05Sync sync;
    sync.createdAt = kWhen;
    sync.externalClipID = QStringLiteral("mic");
    ClipOrder order;
    order.createdAt = kWhen;
    C2Takes takes;
    takes.schemaVersion = 2;
    takes.createdAt = kWhen;
    C3Cuts cuts;
    cuts.createdAt = kWhen;
    cuts.params.seamTightnessMs = 150;
    C3Seams seams;
    seams.schemaVersion = 2;
    seams.createdAt = kWhen;
    ReviewEdits edits;
    // The list is optional and is dereferenced in the loop below, so it has to exist before the
    // first clip is made.
    edits.wordlessCuts.emplace();

    for (int c = 0; c < kClips; ++c) {
        const QString id = QStringLiteral("clip%1").arg(c, 2, 10, QLatin1Char('0'));
        C1Transcript::Clip tc;
        tc.clipID = id;
        tc.filename = id + QStringLiteral(".mov");
        tc.language = QStringLiteral("en");
        C3Cuts::Clip cc;
        cc.clipID = id;
        cc.filename = tc.filename;
        C3Seams::Clip sc;
        sc.clipID = id;
        std::vector<std::pair<double, double>> words;
        double t = 0.5;
        for (int i = 0; i < kWordsPerClip; ++i) {
            tc.words.push_back(TimedWord{QStringLiteral("word%1").arg(i), t, t + kWordS});
            words.emplace_back(t, t + kWordS);
            t += kWordS + (i % 10 == 9 ? kLongGapS : kShortGapS);
        }
        // Fillers at every 37th word from 3, retakes of four words at every
        // 120th from 20.
        const auto machineCut = [](int i) { return i % 37 == 3 || (i % 120 >= 20 && i % 120 < 24); };
        // A gap lies between word i and word i + 1, so the loop stops one word short. The limit (c
        // + 1) * 100 / kClips is a running total: 3 after clip 0, 6 after clip 1, 10 after clip 2
        // and 100 after clip 29. A clip that falls short leaves its share to the clips after it.
        for (int i = 0; i + 1 < kWordsPerClip; ++i) {
            const double gapStart = words[std::size_t(i)].second, gapEnd = words[std::size_t(i) + 1].first;
            if (i % 10 == 9 && i % 20 == 9) {
                // The gaps after words 9, 29, 49 and so on. Leaving 0.05 s at both ends of the 0.6
                // s gap gives a cut of 0.5 s, the 500 ms stored with it.
                cc.silenceCuts.push_back(C3Cuts::Gap{i, gapStart + 0.05, gapEnd - 0.05, 500, CutReason::silence});
            } else if (i % 10 == 9) {
                // Every other long gap stays kept with a pause token, unless
                // a cut between words is stored for it.
                if (!machineCut(i) && !machineCut(i + 1)
                    && edits.wordlessCuts->size() < std::size_t((c + 1) * 100 / kClips) && chance(2))
                    edits.wordlessCuts->push_back(WordlessCut{id, gapStart + 0.1, gapStart + 0.4});
                else if (!cc.bandPauses)
                    cc.bandPauses = std::vector{C3Cuts::Gap{i, gapStart, gapEnd, 600, {}}};
                else
                    cc.bandPauses->push_back(C3Cuts::Gap{i, gapStart, gapEnd, 600, {}});
            }
        }
        // Ranges are half-open: {i, i + 1} is one filler and {i, i + 4} below is a retake of four
        // words. Starts and steps have to match machineCut above, which keeps the cuts between
        // words away from words that are cut.
        for (int i = 3; i + 2 < kWordsPerClip; i += 37) cc.fillerCuts.push_back(C3Cuts::WordRange{i, i + 1, 0, 0, {}});
        for (int i = 20; i + 4 < kWordsPerClip; i += 120) takes.cuts.push_back(C2Takes::Cut{id, i, i + 4});
        for (int i = 5; i < kWordsPerClip; i += 50) sc.seams.push_back(C3Seams::Seam{i, C3Seams::Edge::trailing, 0.02});

        const double duration = t + 1.0;
        C0Probe::Clip pc;
        pc.clipID = id;
        pc.filename = tc.filename;
        pc.path = QStringLiteral("/footage/") + tc.filename;
        pc.state = ProjectFileState::ok;
        pc.media = ClipMedia{id, duration};
        probe.clips.push_back(pc);
        C05Sync::Clip syn;
        syn.clipID = id;
        syn.filename = tc.filename;
        syn.isSynced = true;
        syn.offsetS = c * 200.0;
        syn.shootingIndex = c;
        sync.clips.push_back(syn);
        order.timelineOrder.push_back(id);

        // Edits: spans of kept words cut by hand, overrides on the out edge
        // of kept words with room after them.
        for (int k = 0; k < 500 / kClips + (c < 500 % kClips ? 1 : 0); ++k) {
            // 500 / 30 gives 16 spans per clip and the remainder of 20 gives one more to the first
            // 20 clips: 16 × 30 + 20 = 500. The last start is 16 × 29 + 1 = 465, inside the clip's
            // 500 words.
            const qint64 at = qint64(k) * 29 + 1;
            edits.cuts.push_back(ReviewEdits::Span{id, at, at + 2, CutReason::manual});
        }
        // Index and seconds are placeholders here. 12, 52, 92 and so on are ordinals, counted from
        // 0, among the words that can take an override; the pass after the unedited build turns
        // them into real positions.
        for (int k = 0; k < 200 / kClips + (c < 200 % kClips ? 1 : 0); ++k)
            edits.boundaryOverrides.push_back(
                ReviewEdits::BoundaryOverride{id, qint64(k) * 40 + 12, BoundaryEdge::out, 0});

        transcript.clips.push_back(std::move(tc));
        cuts.clips.push_back(std::move(cc));
        seams.clips.push_back(std::move(sc));
        layout.words.push_back(std::move(words));
        layout.durations.push_back(duration);
    }
    // The ID has to be the one set in sync.externalClipID.
    probe.clips.push_back(C0Probe::Clip{QStringLiteral("mic"),
                                        QStringLiteral("mic.wav"),
                                        QStringLiteral("/footage/mic.wav"),
                                        ProjectFileRole::externalAudio,
                                        ProjectFileState::ok,
                                        {},
                                        ClipMedia{QStringLiteral("mic"), 6000}});

    // The overrides' seconds: just after the word's end, where the machine
    // cut left it. Clip indexes count the tokens before the word.
    {
        // Builds from the machine's documents alone. The edits can't be written before this, since
        // their override positions come out of this build.
        const ProcessPipeline bare{pipeline.workspace, {}};
        ProcessPipeline::write(probe, path("c0_probe.json"), C0Probe::encoder);
        ProcessPipeline::write(transcript, path("c1_transcript.json"), json::documentEncoder);
        ProcessPipeline::write(cuts, path("c3_cuts.json"), json::documentEncoder);
        ProcessPipeline::write(takes, path("c2_takes.json"), json::documentEncoder);
        ProcessPipeline::write(seams, path("c3_seams.json"), json::documentEncoder);
        const auto unedited = bare.reviewBundle(kProject);
        if (!unedited) std::abort();
        QHash<QString, QList<TranscriptWord>> byClip;
        for (const auto& w : unedited->transcript.words()) byClip[w.clipID].append(w);
        for (auto& o : edits.boundaryOverrides) {
            // Move to the nth kept word with kept neighbours.
            const auto& words = byClip[o.clip];
            qint64 seen = 0;
            // Starting at 1 and stopping before the last entry keeps words[k + 1] in range. The
            // entry and the one after it must both have a word index and no cut reason. With
            // ordinal 12, twelve such entries are passed over and the thirteenth is taken. If the
            // list ends first, the placeholder stays.
            for (qsizetype k = 1; k + 1 < words.size(); ++k) {
                const auto& w = words[k];
                if (!w.wordIndex || w.cutReason || words[k + 1].cutReason || !words[k + 1].wordIndex) continue;
                if (seen++ < o.wordIndex) continue;
                // From here on the field holds a clip index, no longer an ordinal. The break is
                // needed because another turn would compare the count with the new value and could
                // move the override again.
                o.wordIndex = w.clipIndex;
                o.seconds = w.localEnd + 0.03;
                break;
            }
        }
    }
    ProcessPipeline::write(sync, path("c05_sync.json"), C05Sync::encoder);
    ProcessPipeline::write(order, path("c15_order.json"), json::documentEncoder);
    ProcessPipeline::write(edits, path("review_edits.json"), ReviewEdits::encoder());
}

void BM_ReviewBundle90Minutes(benchmark::State& state)
{
    QTemporaryDir dir;
    const ProcessPipeline pipeline{ProjectWorkspace{dir.path()}, MediaValidator{}};
    writeProject(pipeline);

    // An untimed build that shows the stored edits all took effect. Without it, a change that
    // dropped some of them would only show up as a faster time.
    const auto check = pipeline.reviewBundle(kProject);
    if (!check || check->wordlessTokens.size() != 100 || check->edits.boundaryOverrides.size() != 200
        || !check->editNotes.isEmpty()) {
        state.SkipWithError("the generated project does not build as intended");
        return;
    }
    state.counters["words"] = double(check->transcript.words().size());
    state.counters["cuts between words"] = double(check->wordlessTokens.size());

    for (auto _ : state) {
        // The bundle is destroyed inside the loop, so releasing it counts towards the time.
        auto bundle = pipeline.reviewBundle(kProject);
        benchmark::DoNotOptimize(bundle);
    }
}
BENCHMARK(BM_ReviewBundle90Minutes)->Unit(benchmark::kMillisecond);

} // namespace
