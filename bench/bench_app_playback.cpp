// The player's plan of an open review of 40 clips and 15,000 words: the
// model's makeReviewPlayback() against the export planner alone, in the same
// run, on the same review.

#include "export/export_planner.h"
#include "model/cuts_document.h"
#include "model/transcript_document.h"
#include "review/process_pipeline.h"
#include "review/review_state.h"
#include "review/waveform_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "bench_app_support.h"

using namespace kavri;

namespace {

// Two benchmarks time the planning of one large synthetic review. OpenReview writes a project's
// artifact files to disk and has the application load them, so the document in memory comes from a
// real opening. review() builds that fixture once, and sharing it makes the two times comparable.
// BM_PlannerAlone hands the loaded document and the probe straight to the planner, while
// BM_MakeReviewPlayback asks the application model for the whole playback.
constexpr int kClips = 40;
constexpr int kWordsPerClip = 375; // 15,000 in all

// The base class has loaded the account before this constructor runs, so plant() can ask for its
// workspace. The files must be planted before openReview() starts loading. The probe stays a
// member because BM_PlannerAlone needs it later.
struct OpenReview : bench::BenchAccount {
    C0Probe probe;

    OpenReview()
    {
        Project project;
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("Long talk");
        project.createdAt = QDateTime::currentDateTimeUtc();
        project.status = ProjectStatus::ready;
        app->insertProject(project);
        plant(project.id);

        app->openReview(project.id);
        while (app->isLoadingReview()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    void plant(const QUuid& id)
    {
        const ProjectWorkspace workspace = app->accountRoot().workspace;
        // Generic because the four artifacts have different types; the encoder is a parameter
        // because they do not all use the same one.
        const auto put = [&](const char* name, const auto& document, const json::Encoder& encoder) {
            ProcessPipeline::write(document, workspace.artifactPath(QString::fromLatin1(name), id), encoder);
        };
        probe.schemaVersion = 2;
        probe.projectID = json::formatUuid(id);
        probe.createdAt = QDateTime::currentDateTimeUtc();
        C1Transcript transcript;
        transcript.schemaVersion = 1;
        transcript.projectID = probe.projectID;
        transcript.createdAt = probe.createdAt;
        C3Cuts cuts;
        cuts.schemaVersion = 3;
        cuts.createdAt = probe.createdAt;
        WaveformStore::CacheFile waveforms;
        for (int c = 0; c < kClips; ++c) {
            // Runs from clip00 to clip39. This ID ties together the clip's entries in the
            // transcript, cuts, probe and waveforms.
            const QString clipID = QStringLiteral("clip%1").arg(c, 2, 10, QLatin1Char('0'));
            C1Transcript::Clip words;
            words.clipID = clipID;
            words.filename = clipID + QStringLiteral(".mov");
            double t = 0.3;
            for (int w = 0; w < kWordsPerClip; ++w) {
                // Every fifth gap is long enough to be cut as a pause.
                const double gap = w % 5 == 4 ? 0.9 : 0.08;
                words.words.push_back(TimedWord{QStringLiteral("word"), t, t + 0.3});
                // Five words advance t by 5 x 0.3 + 4 x 0.08 + 0.9 = 2.72 s, so 375 words take it
                // from 0.3 to about 204.3.
                t += 0.3 + gap;
            }
            transcript.clips.push_back(words);
            C3Cuts::Clip clipCuts;
            clipCuts.clipID = clipID;
            clipCuts.filename = words.filename;
            cuts.clips.push_back(clipCuts);

            C0Probe::Clip clip;
            clip.clipID = clipID;
            clip.filename = words.filename;
            clip.path = QStringLiteral("/footage/") + words.filename;
            clip.state = ProjectFileState::ok;
            ClipMedia media;
            media.clipID = clipID;
            media.durationS = t + 0.5;
            media.fps = 29.97;
            media.width = 1920;
            media.height = 1080;
            media.videoCodec = QStringLiteral("h264");
            media.audioCodec = QStringLiteral("aac");
            media.audioSampleRate = 48000;
            media.audioChannels = 2;
            clip.media = media;
            probe.clips.push_back(clip);
            // A flat envelope of 50 zeros per second, about 10,240 for a clip of 204.8 s.
            waveforms.tracks.emplace(
                clipID, WaveformStore::encodeTrack(WaveformStore::Envelope(size_t(media.durationS * 50), 0)));
        }
        put("c0_probe.json", probe, C0Probe::encoder);
        put("c1_transcript.json", transcript, json::documentEncoder);
        put("c3_cuts.json", cuts, json::documentEncoder);
        put("waveform.json", waveforms, json::propertyEncoder);
    }
};

OpenReview& review()
{
    // Built on the first call, which both benchmarks make before their loops, so planting and
    // loading stay untimed.
    static OpenReview open;
    return open;
}

void BM_PlannerAlone(benchmark::State& state)
{
    OpenReview& r = review();
    const ReviewState& s = *r.app->review();
    // A partly loaded transcript would make planning look cheaper than it is, so fewer than 15,000
    // words gives an error instead of a time.
    if (s.document().transcript().words().size() < kClips * kWordsPerClip) {
        state.SkipWithError("the review did not open with every word");
        return;
    }
    for (auto _ : state) {
        ExportPlan plan = ExportPlanner::plan(QStringLiteral("Long talk"), s.document().transcript(),
                                              s.document().media(), r.probe, nullptr, s.document().boundaryOverrides());
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_PlannerAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MakeReviewPlayback(benchmark::State& state)
{
    OpenReview& r = review();
    for (auto _ : state) {
        app::ReviewPlayback playback = r.app->makeReviewPlayback();
        // An empty playback would be timed as a fast one, so it ends the benchmark.
        if (!playback.plan) {
            state.SkipWithError("no plan");
            return;
        }
        benchmark::DoNotOptimize(playback);
    }
}
BENCHMARK(BM_MakeReviewPlayback)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
