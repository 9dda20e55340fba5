/*
 * Times two stretches of the export on one made-up review: planning alone, and planning followed
 * by writing the FCPXML, reading it back and validating it. inputs() builds the review on its
 * first call and keeps it; buildPlan() plans from it afresh at each call, and
 * sequentiallySyncedPlan() replaces the sync offsets in such a plan. Each benchmark first runs its
 * work once and checks the outcome before its timed loop, which also keeps the cost of building
 * the review out of the measurement.
 */
#include "export/export_planner.h"
#include "export/fcpxml_validation.h"
#include "export/fcpxml_write_step.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

using namespace kavri;

namespace {

// A long review: 200 clips of about a minute at 25, 29.97 and 23.976 fps,
// each with 20 kept passages of eight words, separated by cut pauses, fillers
// and retakes long enough not to be joined (40,000 tokens in all), synced to
// an external microphone recording.
struct Inputs {
    Transcript transcript;
    ReviewMedia media;
    C0Probe probe;
    C05Sync sync;
};

const Inputs& inputs()
{
    static const Inputs in = [] {
        constexpr int clips = 200, keptPerClip = 20, wordsPerKept = 8;
        const double rates[] = {25.0, 29.97, 23.976};
        const CutReason cutReasons[] = {CutReason::silence, CutReason::filler, CutReason::retake};
        // The fixed seed repeats the same lengths and offsets from run to run. They are drawn in
        // call order, so an added or moved draw changes every value after it.
        std::mt19937 rng(11);
        auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };

        Inputs out;
        QList<SourceFile> sources;
        QList<TranscriptParagraph> paragraphs;
        double timeline = 0;
        for (int c = 0; c < clips; ++c) {
            const QString clipID = QStringLiteral("clip%1").arg(c, 3, 10, QLatin1Char('0'));
            const QString path = QStringLiteral("/footage/") + clipID + QStringLiteral(".mov");
            const QUuid source = QUuid::createUuid();
            sources.append(
                SourceFile{source, clipID + QStringLiteral(".mov"), c, QUrl::fromLocalFile(path), SourceKind::video});

            TranscriptParagraph para{QUuid::createUuid(), source, {}};
            double t = uniform(0.1, 0.6);
            qint64 index = 0;
            // Appends one token at t and moves t to its end, so tokens touch without gaps. Local
            // times count from the start of the clip, the others from the start of the timeline:
            // with timeline 60, t 0.5 and length 0.3, the token runs from 0.5 to 0.8 locally and
            // from 60.5 to 60.8 overall.
            auto token = [&](double length, std::optional<CutReason> reason, bool pause) {
                TranscriptWord w;
                w.id = QUuid::createUuid();
                w.text = pause ? QString() : QStringLiteral("word");
                w.isPauseToken = pause;
                w.localStart = w.rawStart = t;
                w.localEnd = w.rawEnd = t + length;
                w.start = timeline + t;
                w.end = timeline + t + length;
                w.sourceID = source;
                w.clipID = clipID;
                w.clipIndex = index++;
                w.cutReason = reason;
                para.words.append(w);
                t += length;
            };
            for (int k = 0; k < keptPerClip; ++k) {
                for (int w = 0; w < wordsPerKept; ++w) token(uniform(0.15, 0.45), std::nullopt, false);
                // Every kept passage, the last one too, is followed by one cut token, with the
                // reasons taking turns: over 20 passages that gives 7 silences, 7 fillers and 6
                // retakes. Only the silences are pause tokens with empty text.
                const CutReason reason = cutReasons[k % 3];
                token(uniform(0.3, 1.2), reason, reason == CutReason::silence);
            }
            // The clip runs a little past its last token, leaving a tail that no token covers.
            const double duration = t + uniform(0.2, 1.0);
            paragraphs.append(para);

            out.media.clips.append(
                ReviewMedia::Clip{source, clipID, QUrl::fromLocalFile(path), duration, timeline, uniform(-2, 30)});
            ClipMedia m;
            m.clipID = clipID;
            m.durationS = duration;
            m.fps = rates[c % 3];
            // Every fifth clip, starting with the first, is portrait: 40 of the 200.
            m.width = c % 5 ? 1920 : 1080;
            m.height = c % 5 ? 1080 : 1920;
            m.videoCodec = QStringLiteral("h264");
            m.audioCodec = QStringLiteral("aac");
            m.audioSampleRate = 48000;
            m.audioChannels = 2;
            out.probe.clips.push_back(C0Probe::Clip{clipID, clipID + QStringLiteral(".mov"), path,
                                                    ProjectFileRole::aRoll, ProjectFileState::ok, std::nullopt, m});
            // Advanced only after the words and the media clip have used it as their start, so the
            // clips lie end to end.
            timeline += duration;
        }

        // The recording outlasts the whole timeline by a minute and has no frame rate, picture
        // size or video codec set.
        ClipMedia mic;
        mic.clipID = QStringLiteral("mic");
        mic.durationS = timeline + 60;
        mic.audioCodec = QStringLiteral("pcm_s24le");
        mic.audioSampleRate = 48000;
        mic.audioChannels = 1;
        out.probe.clips.push_back(C0Probe::Clip{QStringLiteral("mic"), QStringLiteral("mic.wav"),
                                                QStringLiteral("/footage/mic.wav"), ProjectFileRole::externalAudio,
                                                ProjectFileState::ok, std::nullopt, mic});
        // Has to equal the clip ID of the microphone entry in the probe above.
        out.sync.externalClipID = QStringLiteral("mic");
        out.transcript = Transcript(sources, paragraphs);
        return out;
    }();
    return in;
}

ExportPlan buildPlan()
{
    const Inputs& in = inputs();
    return ExportPlanner::plan(QStringLiteral("Benchmark"), in.transcript, in.media, in.probe, &in.sync, {});
}

void BM_ExportPlan(benchmark::State& state)
{
    const ExportPlan check = buildPlan();
    // Were the planner to join kept passages across a cut, fewer than 4,000 enabled segments would
    // come out and the timing would describe a smaller job.
    if (check.clips.size() != 200 || check.enabledCount() != 200 * 20) {
        state.SkipWithError("the fixture does not give 200 clips of 20 kept segments");
        return;
    }
    for (auto _ : state) {
        ExportPlan plan = buildPlan();
        benchmark::DoNotOptimize(plan);
    }
    state.counters["segments"] = double(check.segmentCount());
}
BENCHMARK(BM_ExportPlan)->Unit(benchmark::kMillisecond);

// The plan of the same review, with the clips synced one after another in
// the recording, as a single camera shoots them (the fixture's random
// offsets let clips share recording time, which reads as leaked sound).
ExportPlan sequentiallySyncedPlan()
{
    ExportPlan plan = buildPlan();
    double offset = 0;
    for (ExportPlan::Clip& clip : plan.clips) {
        // Each clip starts where the one before ended: lengths of 60 and 55 s give offsets 0, 60
        // and 115.
        clip.externalOffsetS = offset;
        offset += clip.media.durationS;
    }
    return plan;
}

// The FCPXML export of the same review: plan, write the document to a file,
// read it back and run every check but xmllint (no DTD folder is given).
void BM_ExportPlanWriteValidate(benchmark::State& state)
{
    FCPXMLValidation::setDataDirectoryOverride(QString());
    // Lives until the function returns, so the file is still there when its size is read at the
    // end.
    QTemporaryDir dir;
    const QUrl target = QUrl::fromLocalFile(dir.filePath(QStringLiteral("output.fcpxml")));
    // Only this first result has its checks examined; the timed runs overwrite the same file and
    // just count theirs.
    const FCPXMLWriteStep::ExportResult first = FCPXMLWriteStep::write(sequentiallySyncedPlan(), target);
    for (const FCPXMLValidation::Check& check : first.report.checks) {
        // The footage is imaginary, so only the relink check may fail.
        if (!check.passed && check.name != QStringLiteral("every asset relinks to media on disk")) {
            state.SkipWithError(
                (check.name + QStringLiteral(": ") + check.detail.value_or(QString())).toUtf8().constData());
            return;
        }
    }
    qsizetype checks = 0;
    for (auto _ : state) {
        // Planning and the offset rewrite are inside the timed work, so this figure includes what
        // BM_ExportPlan measures.
        const FCPXMLWriteStep::ExportResult result = FCPXMLWriteStep::write(sequentiallySyncedPlan(), target);
        checks = result.report.checks.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["checks"] = double(checks);
    state.counters["bytes"] = double(QFileInfo(target.toLocalFile()).size());
}
BENCHMARK(BM_ExportPlanWriteValidate)->Unit(benchmark::kMillisecond);

} // namespace
