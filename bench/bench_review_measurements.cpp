// The measurement pass over 40 clips and the write of a large
// measurements.json, each against a plain baseline of the same run.
//
//   build/bench/bench_review_measurements
//   KAVRI_BENCH_LARGE=1 build/bench/bench_review_measurements   (40 one-hour clips)
//
// MeasurementPass: 40 A-roll clips of 2 minutes (160×120, tone) measured by
// the exporter, against the same ffmpeg and ffprobe lines (recorded from a
// logged pass) run clip by clip through a plain pool of
// BackgroundWork::toolLimit() threads, with the same envelope reads.
// Counters: "ours_s", "plain_s" (medians), "ratio" (goal ≤ 1.25),
// "peak_tools" (most tools at once in the logged pass) and "limit".
//
// MeasurementsWrite: a document of 40 one-hour clips (envelope at 200 Hz and
// motion at 25 fps each, ~170 MB) encoded and written by the exporter,
// against QJsonDocument::toJson of the same tree plus a plain write.
// Counters: "ours_s", "plain_s", "ratio" (goal ≤ 1.5), "MB" (file size),
// "peak_x_size" (peak resident memory while writing, document included, over
// the file size; goal ≤ 3) and "growth_x_size" (the same, growth only).

#include "media/audio_sync.h"
#include "media/background_work.h"
#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"
#include "review/measurements_exporter.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include <unistd.h>

using namespace kavri;
using namespace kavri::bench;
using M = Measurements;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClips = 40;
const QUuid kProject = QUuid::fromString(QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d"));

// An unset or non-numeric variable reads as 0, so the short clips are the default.
bool large() { return qEnvironmentVariableIntValue("KAVRI_BENCH_LARGE") == 1; }

// Runs a coroutine to its end from ordinary code by spinning a local event loop. T can't be void,
// as the result is held in an optional. An exception is caught inside the coroutine and thrown
// again here, once the loop has ended.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        loop.quit();
    };
    // The task may finish before this line returns. Its quit() would then come before exec() and
    // have no effect, and the loop would wait forever, so exec() runs only while there is neither
    // a result nor an error. Both runner and running have to stay alive until then, since the
    // coroutine reaches its captures through the lambda object.
    auto running = runner();
    if (!result && !error) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

QString ffmpeg()
{
    return ProcessRunner::resolve(QStringLiteral("ffmpeg"), ProcessRunner::standardExtraDirectories())->path;
}
QString ffprobe()
{
    return ProcessRunner::resolve(QStringLiteral("ffprobe"), ProcessRunner::standardExtraDirectories())->path;
}

// One clip of picture and tone with pauses, cached in the temporary folder.
QString clipFixture()
{
    const int seconds = large() ? 3600 : 120;
    // The length is part of the name, so the 120 s and 3600 s fixtures are cached side by side and
    // switching modes can't pick up the wrong one.
    const QString path = QDir::tempPath() + QStringLiteral("/kavri-bench-measure-%1s.mp4").arg(seconds);
    // A missing file also has size 0, so one test covers both a missing and an empty fixture.
    if (QFileInfo(path).size() > 0) return path;
    // ffmpeg writes under a second name and the file is renamed afterwards, so an interrupted run
    // leaves nothing under the cached name. The name still ends in .mp4 because ffmpeg picks the
    // container from the extension.
    const QString part = path + QStringLiteral(".part.mp4");
    const QString n = QString::number(seconds);
    // The volume expression mutes the first second of every five and leaves the other four at full
    // level. eval=frame is needed for it to follow t; by default it is evaluated once.
    ProcessRunner::runBlocking(
        ffmpeg(), {QStringLiteral("-nostdin"),  QStringLiteral("-y"),
                   QStringLiteral("-v"),        QStringLiteral("error"),
                   QStringLiteral("-f"),        QStringLiteral("lavfi"),
                   QStringLiteral("-i"),        QStringLiteral("testsrc2=s=160x120:r=25:d=") + n,
                   QStringLiteral("-f"),        QStringLiteral("lavfi"),
                   QStringLiteral("-i"),        QStringLiteral("sine=f=440:r=48000:d=") + n,
                   QStringLiteral("-af"),       QStringLiteral("volume='if(lt(mod(t,5),1),0,1)':eval=frame"),
                   QStringLiteral("-c:v"),      QStringLiteral("libx264"),
                   QStringLiteral("-preset"),   QStringLiteral("ultrafast"),
                   QStringLiteral("-c:a"),      QStringLiteral("aac"),
                   QStringLiteral("-shortest"), part});
    QFile::rename(part, path);
    return path;
}

// A project of 40 A-roll clips (hard links of one file) with its probe
// document; the workspace root is `root`.
Project writeProject(const QString& root, const QString& source)
{
    // One probe serves all clips, since they are links to the same data; only the ID given to
    // mediaFrom differs.
    const FFmpegRunner::Probe probe = await(FFmpegRunner::probe(source));
    C0Probe doc;
    doc.projectID = json::formatUuid(kProject);
    doc.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < kClips; ++i) {
        const QString id = QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'));
        // A hard link gives each clip its own path without another copy of the data. It can't
        // cross file systems, so the fixture and the project root have to lie on the same one.
        // MeasurementPass later finds a clip's logged lines by this clip_<id>.mp4 name.
        const QString path = QDir(root).filePath(QStringLiteral("clip_%1.mp4").arg(id));
        ::link(QFile::encodeName(source).constData(), QFile::encodeName(path).constData());
        C0Probe::Clip c{id, QFileInfo(path).fileName(),          path, ProjectFileRole::aRoll, ProjectFileState::ok,
                        {}, MediaValidator::mediaFrom(probe, id)};
        doc.clips.push_back(c);
    }
    const ProjectWorkspace ws{root};
    // Has to come before the probe document is opened for writing, as QFile doesn't create missing
    // folders.
    ws.create(kProject);
    QFile f(ws.artifactPath(QStringLiteral("c0_probe.json"), kProject));
    f.open(QIODevice::WriteOnly);
    f.write(C0Probe::encoder.encode(doc));
    Project p;
    p.id = kProject;
    return p;
}

// Logging stand-ins for ffmpeg and ffprobe in a resources folder.
void writeLoggers(const QString& resources, const QString& log)
{
    // Each script appends a start line with the tool's name and arguments, runs the real tool,
    // appends an end line and exits with the tool's own status, so the exporter sees a failure as
    // it would without the log. Arguments are separated by the byte 0x1f rather than a space,
    // because paths and filter expressions may contain spaces.
    QDir().mkpath(resources + QStringLiteral("/ffmpeg"));
    for (const auto& [name, real] :
         {std::pair{QStringLiteral("ffmpeg"), ffmpeg()}, std::pair{QStringLiteral("ffprobe"), ffprobe()}}) {
        QFile f(resources + QStringLiteral("/ffmpeg/") + name);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\necho \"start " + name.toUtf8() + "\x1f$(printf '%s\\037' \"$@\")\" >> '" + log.toUtf8()
                + "'\n'" + real.toUtf8() + "' \"$@\"; s=$?\necho end >> '" + log.toUtf8() + "'\nexit $s\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

struct Line {
    QString tool;
    QStringList args;
};

// Runs the exporter once through the logging scripts, turns the log into a list of tool lines per
// clip, then times in each iteration first the exporter and then a plain replay of those lines.
// The logged pass itself is not timed.
void MeasurementPass(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString source = clipFixture();
    const Project project = writeProject(dir.path(), source);
    const MeasurementsExporter exporter{ProjectWorkspace{dir.path()}, {}, {}};
    // Set after clipFixture(), so the fixture stays cached in the usual temporary folder while the
    // temporary files of the passes go into dir and are removed with it.
    qputenv("TMPDIR", QFile::encodeName(dir.path()));

    // The lines of one pass, and how many tools it ran at once.
    const QString log = dir.filePath(QStringLiteral("tools.log"));
    writeLoggers(dir.filePath(QStringLiteral("res")), log);
    BundledTools::setResourcesDirectoryOverride(dir.filePath(QStringLiteral("res")));
    await(exporter.exportProject(project, dir.filePath(QStringLiteral("logged"))));
    // Cleared before the timed passes, so the cost of the scripts and the log stays out of both
    // times.
    BundledTools::setResourcesDirectoryOverride(std::nullopt);
    std::vector<std::vector<Line>> perClip(kClips);
    // Start lines count up and end lines count down in log order. The sequence start, start, end,
    // start gives 1, 2, 1, 2 and so a peak of 2.
    int running = 0, peak = 0;
    {
        QFile f(log);
        f.open(QIODevice::ReadOnly);
        // Matches the scratch folder of the logged pass, whose name is replaced by plain-wav so
        // that the replay writes to a folder of its own.
        const QRegularExpression scratch(QStringLiteral("kavri-measurements/[^/]+/"));
        for (const QByteArray& raw : f.readAll().split('\n')) {
            if (raw == "end") --running;
            if (!raw.startsWith("start ")) continue;
            peak = std::max(peak, ++running);
            QStringList parts = QString::fromUtf8(raw.mid(6)).split(QChar(0x1f));
            // The script puts a separator after the last argument too, which leaves an empty part
            // at the end of the split.
            if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
            Line line{parts.takeFirst() == QStringLiteral("ffmpeg") ? ffmpeg() : ffprobe(), {}};
            // Points the line's output away from the logged pass. Both target folders are created
            // below, before the first replay, because ffmpeg doesn't create them.
            for (QString a : parts)
                line.args << a.replace(scratch, QStringLiteral("kavri-measurements/plain-wav/"))
                                 .replace(QStringLiteral("/logged/"), QStringLiteral("/plain/"));
            const QString joined = line.args.join(QLatin1Char(' '));
            // Each line names its clip's file, WAV or upload copy.
            for (int i = 0; i < kClips; ++i) {
                const QString id = QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'));
                // IDs have two digits, so c01 can't match inside c10. Lines are added in log
                // order, which keeps a clip's steps in the order they were started. A line that
                // names no clip is left out of the replay.
                if (joined.contains(QStringLiteral("clip_") + id + QStringLiteral(".mp4"))
                    || joined.contains(QLatin1Char('-') + id + QStringLiteral(".wav"))
                    || joined.contains(QLatin1Char('/') + id + QStringLiteral(".m4a"))) {
                    perClip[i].push_back(line);
                    break;
                }
            }
        }
    }
    QDir().mkpath(dir.filePath(QStringLiteral("plain")));
    QDir().mkpath(dir.filePath(QStringLiteral("kavri-%1/kavri-measurements/plain-wav").arg(::geteuid())));

    std::vector<double> ours, plain;
    for (auto _ : state) {
        // Probes remembered from an earlier pass would spare the exporter work that the replay
        // repeats in each iteration.
        FFmpegRunner::clearProbeCache();
        auto t0 = Clock::now();
        await(exporter.exportProject(project, dir.filePath(QStringLiteral("ours"))));
        ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        // Only the exporter's time is reported as the iteration time; the replay shows up in the
        // counters alone.
        state.SetIterationTime(ours.back());

        // The same lines, clip by clip, on a plain pool of the same size.
        QThreadPool pool;
        pool.setMaxThreadCount(BackgroundWork::toolLimit());
        t0 = Clock::now();
        std::atomic<int> failures = 0;
        // The unit of parallel work is a clip: its lines run one after another on one thread, so a
        // WAV is written before it is read. An exception is counted and the clip goes on with its
        // next line. The counter is atomic because several threads may add to it.
        QtConcurrent::blockingMap(&pool, perClip, [&failures](const std::vector<Line>& lines) {
            for (const Line& l : lines) {
                try {
                    ProcessRunner::runBlocking(l.tool, l.args);
                    // The envelope is read inside the timed part, as the exporter's pass includes
                    // the same reads. The argument starts with "file:", five characters that are
                    // not part of the path.
                    if (l.args.last().endsWith(QStringLiteral(".wav")))
                        AudioSync::rawEnvelope(l.args.last().mid(5)); // after "file:"
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
        // A tool that fails early would make the plain time too short and the ratio meaningless.
        if (failures > 0) state.SkipWithError("a replayed line failed");
        plain.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["ours_s"] = median(ours);
    state.counters["plain_s"] = median(plain);
    // The ratio of the two medians, not the median of the ratios per iteration. With three
    // iterations a median is the middle time, so one slow pass doesn't move it far.
    state.counters["ratio"] = median(ours) / median(plain);
    state.counters["peak_tools"] = peak;
    state.counters["limit"] = BackgroundWork::toolLimit();
    if (peak > BackgroundWork::toolLimit()) state.SkipWithError("more tools at once than the limit");
}
BENCHMARK(MeasurementPass)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// 40 one-hour clips: 720,000 envelope values and 90,000 motion values each.
M largeDocument()
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(0, 1);
    M doc;
    doc.projectID = json::formatUuid(kProject);
    doc.meta = M::Meta{QStringLiteral("6.1.1")};
    for (int i = 0; i < kClips; ++i) {
        // One hour at 200 values a second and at 25. Over 40 clips that makes 40 × 810,000 = 32.4
        // million numbers. They are random, so the text can't profit from repeated values.
        std::vector<float> envelope(3600 * 200), motion(3600 * 25);
        for (float& v : envelope) v = value(rng);
        for (float& v : motion) v = value(rng) * 40;
        M::Clip c;
        c.clip.clipID = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
        c.clip.filename = QStringLiteral("clip_%1.mp4").arg(i);
        c.clip.path = QStringLiteral("/footage/") + c.clip.filename;
        c.clip.state = ProjectFileState::ok;
        c.sizeBytes = 1'000'000'000;
        c.envelope = M::Envelope::of(envelope);
        c.motion = M::Motion::of(motion, 25);
        c.audioName = c.clip.clipID + QStringLiteral(".m4a");
        doc.clips.push_back(std::move(c));
    }
    return doc;
}

void MeasurementsWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const M doc = largeDocument();
    std::vector<double> ours, plain;
    qint64 bytes = 0;
    long peakKB = 0, growthKB = 0;
    for (auto _ : state) {
        {
            // writeDocument takes the document by move, so each iteration needs a copy of its own.
            // It is made before the peak is reset and the clock started, which keeps the copying
            // out of both figures. Its memory is still in the peak, as is that of doc.
            M copy = doc;
            resetPeak();
            const long before = statusKB("VmRSS");
            const auto t0 = Clock::now();
            bytes = MeasurementsExporter::writeDocument(std::move(copy), dir.path()).measurementsBytes;
            ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            // Read after the time is taken, and kept as the worst of all iterations rather than a
            // median. The growth leaves out what was resident before the write began.
            peakKB = std::max(peakKB, statusKB("VmHWM"));
            growthKB = std::max(growthKB, statusKB("VmHWM") - before);
            state.SetIterationTime(ours.back());
        }
        {
            // The tree is built before the clock starts, so the plain time covers only making the
            // text and writing it.
            const QJsonObject tree = M::encoder.toJson(doc).toObject();
            const auto t0 = Clock::now();
            const QByteArray text = QJsonDocument(tree).toJson(QJsonDocument::Indented);
            QFile f(dir.filePath(QStringLiteral("plain.json")));
            f.open(QIODevice::WriteOnly);
            f.write(text);
            // Closing flushes the buffered data, so it has to happen before the time is taken.
            f.close();
            plain.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
    }
    state.counters["ours_s"] = median(ours);
    state.counters["plain_s"] = median(plain);
    state.counters["ratio"] = median(ours) / median(plain);
    state.counters["MB"] = double(bytes) / 1e6;
    // The readings are in units of 1024 bytes, the file size in bytes. For a file of 170,000,000
    // bytes, the goal of 3 is reached at about 498,000 KB.
    state.counters["peak_x_size"] = double(peakKB) * 1024 / double(bytes);
    state.counters["growth_x_size"] = double(growthKB) * 1024 / double(bytes);
}
BENCHMARK(MeasurementsWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
