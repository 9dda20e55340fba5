// Peak memory of an answer far larger than its cap: a 1 GiB chunked API
// answer refused at the 64 MiB cap, and a 1 GiB result document streamed to
// its file up to the review's read limit. The baseline of the same run is
// the cap itself held in memory once; the same API answer read with Qt's
// read-ahead unbounded shows what the bound saves. The HTTP/2 rows ask a
// server that speaks HTTP/2 for the same huge answer without a length: Qt 6.4
// does not apply the read-ahead bound to HTTP/2 streams, so the API answer is
// held back by a small stream window only, and the document is asked for
// over HTTP/1.1.
//
//   build/bench/bench_cloud_reply_memory
//
// Counters (medians, MiB above the resident size before each step, sampled
// every millisecond): "peak_mib", "baseline_mib" (a 64 MiB buffer filled) and
// "ratio".

#include "cloud/api_error.h"
#include "cloud/transport.h"

#include "support/async_test.h"
#include "support/scripted_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

using namespace kavri::cloud;
using kavri::test::ScriptedServer;

namespace {

// The resident size now, in KiB.
qint64 residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    qint64 size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The largest resident size while it lives, sampled every millisecond (the
// kernel's own high-water mark misses memory freed before it is read).
class PeakSampler {
public:
    // Memory freed earlier goes back to the system first, so what the step
    // takes is counted even where it reuses it.
    PeakSampler()
        : m_start((malloc_trim(0), residentKiB())), m_thread([this] {
              while (!m_stop) {
                  m_peak = std::max<qint64>(m_peak, residentKiB());
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {}
    // MiB above the resident size when it began.
    double stop()
    {
        m_stop = true;
        m_thread.join();
        m_peak = std::max<qint64>(m_peak, residentKiB());
        return double(m_peak - m_start) / 1024.0;
    }

private:
    qint64 m_start;
    std::atomic<qint64> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double baselineMiB()
{
    PeakSampler sampler;
    QByteArray held(qsizetype(64) << 20, Qt::Uninitialized);
    std::memset(held.data(), ' ', size_t(held.size()));
    benchmark::DoNotOptimize(held.data());
    return sampler.stop();
}

void measure(benchmark::State& state, bool toFile, qint64 readBuffer = TransportLimits{}.readBuffer, bool http2 = false)
{
    TransportLimits limits;
    limits.readBuffer = readBuffer;
    limits.http2Cleartext = http2;
    setTransportLimitsForTesting(limits);
    const ScriptedServer server(
        http2 ? ScriptedServer::Answer{ScriptedServer::Protocol::http2, {}, {{":status", "200"}}, {}, qint64(1) << 30}
              : ScriptedServer::Answer{ScriptedServer::Protocol::http1,
                                       ScriptedServer::http1(200, {"Transfer-Encoding: chunked"}, {}),
                                       {},
                                       {},
                                       qint64(1) << 30});
    QTemporaryDir dir;
    std::vector<double> peaks, baselines;
    for (auto _ : state) {
        baselines.push_back(baselineMiB());
        QFile file(dir.filePath(QStringLiteral("doc.json")));
        if (toFile && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) state.SkipWithError("no file");
        PeakSampler sampler;
        HttpRequest r;
        r.request = QNetworkRequest(server.url());
        if (toFile) r.sink = &file;
        try {
            kavri::test::await(exchange(std::move(r)));
            state.SkipWithError("the huge answer was taken");
        } catch (const APIError& e) {
            if (e.kind() != APIError::Kind::Decoding) state.SkipWithError(qPrintable(e.text()));
        }
        peaks.push_back(sampler.stop());
        // The reply and what it held go now, not at the end of the run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        file.remove();
    }
    state.counters["peak_mib"] = median(peaks);
    state.counters["baseline_mib"] = median(baselines);
    state.counters["ratio"] = median(peaks) / median(baselines);
    resetTransportLimitsForTesting();
}

void HugeApiAnswer(benchmark::State& state) { measure(state, false); }
void HugeDocumentToFile(benchmark::State& state) { measure(state, true); }
// The same over HTTP/2, with no length.
void HugeApiAnswerHttp2(benchmark::State& state) { measure(state, false, TransportLimits{}.readBuffer, true); }
void HugeDocumentToFileHttp2(benchmark::State& state) { measure(state, true, TransportLimits{}.readBuffer, true); }
// For comparison: Qt reading ahead without bound, as it does by default.
void HugeApiAnswerUnboundedReadAhead(benchmark::State& state) { measure(state, false, 0); }

} // namespace

BENCHMARK(HugeApiAnswer)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeDocumentToFile)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeApiAnswerHttp2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeDocumentToFileHttp2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(HugeApiAnswerUnboundedReadAhead)->Iterations(5)->Unit(benchmark::kMillisecond);
