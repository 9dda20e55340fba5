// Probing and decode-checking the clips of a project: one after the other
// (the sum of single runs) against all started at once, which the runner
// bounds to one tool per core.

#include "media/background_work.h"
#include "media/ffmpeg_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

using namespace kavri;

namespace {

constexpr int kClips = 50;

// Short, small clips with sound, each a little different; made on first use,
// outside the timed loops.
QStringList makeClips(const QTemporaryDir& folder)
{
    QStringList paths;
    for (int i = 0; i < kClips; ++i) {
        const QString path = folder.filePath(QStringLiteral("clip%1.mp4").arg(i));
        const auto out = ProcessRunner::runBlocking(
            QStringLiteral("/usr/bin/ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=s=320x240:r=25:d=%1").arg(2 + i % 3), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=f=%1:d=%2").arg(300 + 10 * i).arg(2 + i % 3), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"),
             QStringLiteral("aac"), QStringLiteral("-shortest"), path});
        if (out.status != 0) {
            std::cerr << "cannot make the clips: " << out.text.toStdString() << "\n";
            std::exit(1);
        }
        paths << path;
    }
    return paths;
}

const QStringList& clips()
{
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kavri-bench-XXXXXX"));
    static const QStringList paths = makeClips(folder);
    return paths;
}

// What the per-file check does: probe, then decode the first 60 seconds.
QCoro::Task<FFmpegRunner::DecodeIntegrity> check(QString path)
{
    auto probing = FFmpegRunner::probe(path);
    FFmpegRunner::Probe probe = co_await std::move(probing);
    auto decoding = FFmpegRunner::checkIntegrity(path, 60.0, probe);
    co_return co_await std::move(decoding);
}

QCoro::Task<qint64> checkOneAfterAnother()
{
    qint64 frames = 0;
    for (const QString& clip : clips()) {
        auto task = check(clip);
        frames += (co_await std::move(task)).decodedFrames;
    }
    co_return frames;
}

QCoro::Task<qint64> checkAllAtOnce()
{
    std::vector<QCoro::Task<FFmpegRunner::DecodeIntegrity>> tasks;
    for (const QString& clip : clips()) tasks.push_back(check(clip));
    qint64 frames = 0;
    for (auto& t : tasks) frames += (co_await std::move(t)).decodedFrames;
    co_return frames;
}

qint64 runToEnd(QCoro::Task<qint64> (*work)())
{
    // Every run measures real probes, not the facts kept from the one before.
    FFmpegRunner::clearProbeCache();
    QEventLoop loop;
    qint64 result = -1;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        auto task = work();
        result = co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done) loop.exec();
    return result;
}

void BM_CheckClips_OneAfterAnother(benchmark::State& state)
{
    clips();
    qint64 frames = 0;
    for (auto _ : state) frames = runToEnd(&checkOneAfterAnother);
    state.counters["frames"] = double(frames);
}

void BM_CheckClips_Bounded(benchmark::State& state)
{
    clips();
    qint64 frames = 0;
    for (auto _ : state) frames = runToEnd(&checkAllAtOnce);
    state.counters["frames"] = double(frames);
    state.counters["tools_at_once"] = BackgroundWork::toolLimit();
}

BENCHMARK(BM_CheckClips_OneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CheckClips_Bounded)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace
