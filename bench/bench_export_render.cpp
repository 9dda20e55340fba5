// Rendering long cuts against one plain ffmpeg encode of a file as long as
// the output, with the same encoder settings, measured in the same run:
//  - 10 minutes of 1080p kept material in 200 pieces of 3 s from three
//    clips, short stretches removed between them;
//  - half of three clips cut in long stretches (15 s kept, 15 s removed),
//    which the render seeks past instead of decoding.
// Reports the ratio of the wall times and the peak memory of each whole
// process tree (this process and every tool it started), sampled every 20 ms.
//
// Takes a quarter of an hour or more and several GB of temporary media, so
// it runs only when KAVRI_BENCH_RENDER is set; the media is cached in
// KAVRI_BENCH_DIR (default: <temp>/kavri-bench-render) between runs.

#include "export/mp4_renderer.h"
#include "export/mp4_renderer_graph.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace kavri;

namespace {

constexpr int kClipSeconds = 240; // three clips of 4 minutes…
constexpr int kPieces = 200;      // …give 200 pieces of 3 s: 10 minutes kept
constexpr int kPieceFrames = 75;
constexpr int kGapFrames = 14;
constexpr int kFps = 25;
constexpr int kHalfKeptS = 15; // the half-cut case: 15 s kept, 15 s removed, in turn

QString folder()
{
    const QByteArray env = qgetenv("KAVRI_BENCH_DIR");
    const QString dir =
        env.isEmpty() ? QDir::tempPath() + QStringLiteral("/kavri-bench-render") : QString::fromLocal8Bit(env);
    QDir().mkpath(dir);
    return dir;
}

void run(const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForStarted(-1) || !p.waitForFinished(-1) || p.exitCode() != 0) {
        std::cerr << "ffmpeg failed: " << args.join(QLatin1Char(' ')).toStdString() << "\n";
        std::exit(1);
    }
}

// 1080p camera-like footage (H.264 with a keyframe every 2 s, AAC stereo),
// made once and kept.
QString footage(const QString& name, int seconds, int toneHz)
{
    const QString path = folder() + QLatin1Char('/') + name;
    if (QFileInfo::exists(path)) return path;
    std::cerr << "making " << path.toStdString() << " …\n";
    const QString partial = path + QStringLiteral(".part.mp4");
    run({QStringLiteral("-nostdin"),  QStringLiteral("-v"),
         QStringLiteral("error"),     QStringLiteral("-y"),
         QStringLiteral("-f"),        QStringLiteral("lavfi"),
         QStringLiteral("-i"),        QStringLiteral("testsrc2=s=1920x1080:r=%1:d=%2").arg(kFps).arg(seconds),
         QStringLiteral("-f"),        QStringLiteral("lavfi"),
         QStringLiteral("-i"),        QStringLiteral("sine=f=%1:sample_rate=48000:d=%2").arg(toneHz).arg(seconds),
         QStringLiteral("-ac"),       QStringLiteral("2"),
         QStringLiteral("-c:v"),      QStringLiteral("libx264"),
         QStringLiteral("-preset"),   QStringLiteral("veryfast"),
         QStringLiteral("-crf"),      QStringLiteral("20"),
         QStringLiteral("-g"),        QStringLiteral("50"),
         QStringLiteral("-pix_fmt"),  QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"),      QStringLiteral("aac"),
         QStringLiteral("-shortest"), partial});
    QFile::rename(partial, path);
    return path;
}

// The resident memory of this process and all its descendants, summed, at
// its highest while sampling runs.
class TreeMemory {
public:
    TreeMemory() : m_thread([this] { loop(); }) {}
    ~TreeMemory() { stop(); }
    qint64 stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_peakKiB;
    }

private:
    static qint64 rssKiB(const std::string& pid)
    {
        std::ifstream f("/proc/" + pid + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
        return 0;
    }
    static qint64 sample()
    {
        std::map<std::string, std::string> parent;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            pid.toLongLong(&ok);
            if (!ok) continue;
            std::ifstream f("/proc/" + pid.toStdString() + "/stat");
            std::string stat;
            std::getline(f, stat);
            const auto close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state, ppid;
            rest >> state >> ppid;
            parent[pid.toStdString()] = ppid;
        }
        std::set<std::string> tree{std::to_string(::getpid())};
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [pid, ppid] : parent)
                if (tree.count(ppid) && !tree.count(pid)) grew = tree.insert(pid).second;
        }
        qint64 sum = 0;
        for (const std::string& pid : tree) sum += rssKiB(pid);
        return sum;
    }
    void loop()
    {
        while (!m_stop) {
            m_peakKiB = std::max(m_peakKiB.load(), sample());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_peakKiB{0};
    std::thread m_thread;
};

// One of the 1080p footage clips, with no segments yet.
ExportPlan::Clip planClip(qsizetype index, const QString& path)
{
    ExportPlan::Clip clip;
    clip.clipID = QStringLiteral("clip%1").arg(index);
    clip.url = QUrl::fromLocalFile(path);
    clip.media.durationS = kClipSeconds;
    clip.media.fps = kFps;
    clip.media.width = 1920;
    clip.media.height = 1080;
    return clip;
}

ExportPlan longCut(const QStringList& clips)
{
    ExportPlan plan;
    const auto frame = FCPXMLFrameRate(double(kFps));
    const auto t = [&](qint64 k) { return double(k) * double(frame.frameNum) / double(frame.frameDen); };
    const qint64 total = qint64(kClipSeconds) * kFps;
    int pieces = 0;
    for (qsizetype c = 0; c < clips.size(); ++c) {
        ExportPlan::Clip clip = planClip(c, clips[c]);
        const int here = kPieces / 3 + (c < kPieces % 3 ? 1 : 0);
        qint64 cursor = 0;
        for (int p = 0; p < here; ++p, ++pieces) {
            const qint64 a = cursor + (p == 0 ? 0 : kGapFrames);
            if (a > cursor) clip.segments.append(ExportPlan::Segment{t(cursor), t(a), 0, CutReason::silence});
            clip.segments.append(ExportPlan::Segment{t(a), t(a + kPieceFrames), 0, std::nullopt});
            cursor = a + kPieceFrames;
        }
        clip.segments.append(ExportPlan::Segment{t(cursor), t(total), 0, CutReason::silence});
        plan.clips.append(clip);
    }
    return plan;
}

// Every clip cut in half: long kept and long removed stretches in turn,
// starting with a kept one.
ExportPlan halfCut(const QStringList& clips)
{
    ExportPlan plan;
    for (qsizetype c = 0; c < clips.size(); ++c) {
        ExportPlan::Clip clip = planClip(c, clips[c]);
        for (int s = 0; s < kClipSeconds; s += 2 * kHalfKeptS) {
            clip.segments.append(ExportPlan::Segment{double(s), double(s + kHalfKeptS), 0, std::nullopt});
            clip.segments.append(
                ExportPlan::Segment{double(s + kHalfKeptS), double(s + 2 * kHalfKeptS), 0, CutReason::silence});
        }
        plan.clips.append(clip);
    }
    return plan;
}

QStringList clipFiles()
{
    return {footage(QStringLiteral("clip-a.mp4"), kClipSeconds, 300),
            footage(QStringLiteral("clip-b.mp4"), kClipSeconds, 500),
            footage(QStringLiteral("clip-c.mp4"), kClipSeconds, 700)};
}

void renderAgainstPlainEncode(benchmark::State& state, const ExportPlan& plan, int keptSeconds)
{
    if (qEnvironmentVariableIsEmpty("KAVRI_BENCH_RENDER")) {
        state.SkipWithError("set KAVRI_BENCH_RENDER=1 to run it (about 25 minutes)");
        return;
    }
    const QString plain = footage(QStringLiteral("plain-%1s.mp4").arg(keptSeconds), keptSeconds, 440);
    const QString out = folder() + QStringLiteral("/out.mp4");

    for (auto _ : state) {
        // The plain encode: one file in, the renderer's encoder settings.
        Composition same;
        same.frameDuration = FCPXMLFrameRate(double(kFps));
        same.duration = RationalTime(keptSeconds, 1);
        double plainS = 0, renderS = 0;
        qint64 plainKiB = 0, renderKiB = 0;
        {
            TreeMemory memory;
            QElapsedTimer clock;
            clock.start();
            run(QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                            QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), plain}
                + render_detail::encoderArguments(same, out));
            plainS = clock.nsecsElapsed() / 1e9;
            plainKiB = memory.stop();
        }
        {
            TreeMemory memory;
            QElapsedTimer clock;
            clock.start();
            QEventLoop loop;
            std::exception_ptr error;
            auto body = [&]() -> QCoro::Task<> {
                try {
                    const QUrl to = QUrl::fromLocalFile(out);
                    auto rendering = MP4Renderer::render(plan, to, ExportResolution::hd1080);
                    co_await std::move(rendering);
                } catch (...) {
                    error = std::current_exception();
                }
                loop.quit();
            };
            auto task = body();
            loop.exec();
            renderS = clock.nsecsElapsed() / 1e9;
            renderKiB = memory.stop();
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const MP4Renderer::Failure& f) {
                    state.SkipWithError((f.userMessage() + QStringLiteral(": ") + f.detail()).toUtf8().constData());
                    return;
                }
            }
        }
        state.counters["plain_s"] = plainS;
        state.counters["render_s"] = renderS;
        state.counters["ratio"] = renderS / plainS;
        state.counters["plain_peak_MB"] = double(plainKiB) / 1024;
        state.counters["render_peak_MB"] = double(renderKiB) / 1024;
    }
}

void BM_RenderAgainstPlainEncode(benchmark::State& state)
{
    renderAgainstPlainEncode(state, longCut(clipFiles()), kPieces * kPieceFrames / kFps);
}

void BM_HalfCutRenderAgainstPlainEncode(benchmark::State& state)
{
    const ExportPlan plan = halfCut(clipFiles());
    renderAgainstPlainEncode(state, plan, int(std::lround(plan.keptDuration())));
}

BENCHMARK(BM_RenderAgainstPlainEncode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_HalfCutRenderAgainstPlainEncode)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
