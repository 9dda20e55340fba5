// Peak memory of an answer far larger than its cap: a 1 GiB chunked API
// answer refused at the 64 MiB cap, and a 1 GiB result document streamed to
// its file up to the review's read limit. The baseline of the same run is
// the cap itself held in memory once.
//
//   build/bench/bench_cloud_reply_memory
//
// Counters (MiB above the resident size before each step, peaks from
// VmHWM): "peak_mib", "baseline_mib" (a 64 MiB buffer filled) and "ratio".

#include "cloud/api_error.h"
#include "cloud/transport.h"

#include "support/async_test.h"
#include "support/scripted_server.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace kavri::cloud;
using kavri::test::ScriptedServer;

namespace {

// A field of /proc/self/status in KiB.
qint64 statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return -1;
}

// Starts a new peak: what follows is measured from here.
qint64 resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusKiB("VmRSS:");
}

double peakAboveMiB(qint64 startKiB) { return double(statusKiB("VmHWM:") - startKiB) / 1024.0; }

double baselineMiB()
{
    const qint64 start = resetPeak();
    QByteArray held(qsizetype(64) << 20, Qt::Uninitialized);
    std::memset(held.data(), ' ', size_t(held.size()));
    benchmark::DoNotOptimize(held.data());
    return peakAboveMiB(start);
}

void measure(benchmark::State& state, bool toFile)
{
    const ScriptedServer server({ScriptedServer::Protocol::http1,
                                 ScriptedServer::http1(200, {"Transfer-Encoding: chunked"}, {}),
                                 {},
                                 {},
                                 qint64(1) << 30});
    QTemporaryDir dir;
    double peak = 0, baseline = 0;
    for (auto _ : state) {
        baseline = baselineMiB();
        QFile file(dir.filePath(QStringLiteral("doc.json")));
        if (toFile && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) state.SkipWithError("no file");
        const qint64 start = resetPeak();
        HttpRequest r;
        r.request = QNetworkRequest(server.url());
        if (toFile) r.sink = &file;
        try {
            kavri::test::await(exchange(std::move(r)));
            state.SkipWithError("the huge answer was taken");
        } catch (const APIError& e) {
            if (e.kind() != APIError::Kind::Decoding) state.SkipWithError(qPrintable(e.text()));
        }
        peak = peakAboveMiB(start);
        file.remove();
    }
    state.counters["peak_mib"] = peak;
    state.counters["baseline_mib"] = baseline;
    state.counters["ratio"] = peak / baseline;
}

void HugeApiAnswer(benchmark::State& state) { measure(state, false); }
void HugeDocumentToFile(benchmark::State& state) { measure(state, true); }

} // namespace

BENCHMARK(HugeApiAnswer)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeDocumentToFile)->Iterations(3)->Unit(benchmark::kMillisecond);
