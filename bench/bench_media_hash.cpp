// Content hash throughput against sha256sum on the same file, in the same run.
//
//   build/bench/bench_media_hash                      256 MiB (the default case)
//   KAVRI_BENCH_LARGE=1 build/bench/bench_media_hash  adds the 2 GiB case
//
// The file is generated in the temporary folder, read once to warm the page
// cache, and removed afterwards. Counters: "ours_MBps", "sha256sum_MBps" and
// "ratio" (our throughput over sha256sum's; the goal is at least 0.9).

#include "media/content_hash.h"
#include "media/process_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

using namespace kavri;

namespace {

QString makeFile(qint64 bytes)
{
    const QString path = QDir::tempPath() + QStringLiteral("/kavri-bench-hash-%1.bin").arg(bytes);
    if (QFileInfo(path).size() == bytes) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    std::vector<quint64> block(1 << 17); // 1 MiB
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < bytes;) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const qint64 n = std::min<qint64>(bytes - written, qint64(block.size() * sizeof(quint64)));
        f.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
    return path;
}

void HashVsSha256sum(benchmark::State& state)
{
    const qint64 bytes = state.range(0) * 1024 * 1024;
    const QString path = makeFile(bytes);
    const auto sha256sum =
        ProcessRunner::resolve(QStringLiteral("sha256sum"), ProcessRunner::standardExtraDirectories());
    if (path.isEmpty() || !sha256sum) {
        state.SkipWithError("no file or no sha256sum");
        return;
    }
    // Warm the page cache so both sides read from memory.
    const QString warm = ContentHash::videoIDBlocking(path);

    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QString id = ContentHash::videoIDBlocking(path);
        const auto t1 = Clock::now();
        const auto out = ProcessRunner::runBlocking(sha256sum->path, {path});
        const auto t2 = Clock::now();
        if (id != warm || !out.text.startsWith(id)) state.SkipWithError("digests disagree");
        const double a = std::chrono::duration<double>(t1 - t0).count();
        ours += a;
        theirs += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    const double mb = double(bytes) / 1e6 * double(state.iterations());
    state.counters["ours_MBps"] = mb / ours;
    state.counters["sha256sum_MBps"] = mb / theirs;
    state.counters["ratio"] = theirs / ours;
    state.SetBytesProcessed(bytes * state.iterations());
    QFile::remove(path);
}

const bool registered = [] {
    benchmark::RegisterBenchmark("HashVsSha256sum/256MiB", HashVsSha256sum)
        ->Arg(256)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    if (std::getenv("KAVRI_BENCH_LARGE"))
        benchmark::RegisterBenchmark("HashVsSha256sum/2GiB", HashVsSha256sum)
            ->Arg(2048)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
