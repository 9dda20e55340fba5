// A 200 MB presigned PUT to the local service, streamed from disk, against a
// plain Qt PUT of the same file in the same run.
//
//   build/bench/bench_cloud_put
//
// UploadManagerSend does the same through the job-input upload (presign
// request, the measurements document and the 200 MB audio file), against a
// plain Qt PUT of the same 200 MB file in the same run.
//
// Counters: "peak_growth_MB" (largest growth of resident memory during one of
// our PUTs; the goal is under 20), "ours_s" and "plain_s" (median seconds of a
// PUT) and "ratio" (ours over plain).

#include "cloud/api_client.h"
#include "cloud/transport.h"
#include "cloud/upload_manager.h"

#include "support/async_test.h"
#include "support/local_service.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kavri;
using namespace kavri::bench;
using namespace kavri::cloud;
using kavri::test::LocalService;

namespace {

// Two upload paths are timed against a bare Qt PUT, with both sides of each comparison sending the
// same generated file in the same loop pass. PresignedPut drives the transport's exchange()
// directly, and UploadManagerSend goes through the whole job-input upload. Each pass first resets
// the memory peak, runs our upload and reads the peak, and only then runs the baseline, so the
// baseline's memory is not charged to ours. Both collect seconds and the largest growth, which
// report() turns into counters.
constexpr qint64 kBytes = 200LL * 1000 * 1000;

QString makeFile()
{
    // The file is kept between runs and reused when its size is exactly right; one left short by
    // an interrupted run is written again. An empty path tells the caller that the file could not
    // be opened.
    const QString path = QDir::tempPath() + QStringLiteral("/kavri-bench-put-%1.bin").arg(kBytes);
    if (QFileInfo(path).size() == kBytes) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    // 131,072 words of 8 bytes make a 1 MiB block, so the file is never whole in memory.
    // 200,000,000 bytes take 190 full blocks and a last one of 770,560 bytes, which is what the
    // min() below cuts off.
    std::vector<quint64> block(1 << 17);
    // The start value must not be zero, because the shifts and XORs below would then yield zeros
    // forever. Being fixed, it gives the same bytes each time the file is made.
    quint64 x = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < kBytes;) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        const qint64 n = std::min<qint64>(kBytes - written, qint64(block.size() * sizeof(quint64)));
        f.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
    return path;
}

// Hands out one token for the whole run; refresh() returns the same one, so a rejected token is
// not replaced. APIClient gets a pointer to it, so it is declared before the client and outlives
// it.
class FixedToken : public TokenSupplier {
public:
    explicit FixedToken(QString t) : token(std::move(t)) {}
    QString token;
    QCoro::Task<QString> idToken() override { co_return QString(token); }
    QCoro::Task<QString> refresh() override { co_return QString(token); }
};

QString mintToken(LocalService& service)
{
    return service
        .admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
               QJsonObject{{QStringLiteral("email"), QStringLiteral("bench@example.com")}})
        .json()[QStringLiteral("id_token")]
        .toString();
}

using Clock = std::chrono::steady_clock;

// Qt's own PUT of the open file; seconds, or a negative number on failure.
double plainPut(const QString& path, const QNetworkRequest& request)
{
    // The request reads from this local file while it runs, so the function stays in the event
    // loop until the reply has finished. The clock starts after the open and covers only the PUT.
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const auto t0 = Clock::now();
    QNetworkReply* reply = networkAccess().put(request, &file);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    return ok ? s : -1;
}

void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& plain,
            long peakGrowthKB);

void PresignedPut(benchmark::State& state)
{
    const QString path = makeFile();
    if (path.isEmpty()) {
        state.SkipWithError("no file");
        return;
    }
    LocalService service;
    FixedToken tokens(mintToken(service));
    const APIClient client(QUrl(service.api()), QStringLiteral("1.0.0"), &tokens);
    // Each PUT gets a fresh URL. Both callers below evaluate this before their clock starts, so
    // the presign request is not part of either time.
    const auto presign = [&] {
        const UploadBatch batch = kavri::test::await(
            client.presignUploads({UploadRequestFile{QStringLiteral("big.m4a"), QStringLiteral("audio/mp4"), kBytes}}));
        QNetworkRequest r{QUrl(batch.urls.at(0).putUrl)};
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/mp4"));
        r.setHeader(QNetworkRequest::ContentLengthHeader, kBytes);
        return r;
    };

    std::vector<double> ours, plain;
    long peakGrowthKB = 0;
    for (auto _ : state) {
        // Ours: the transport, body streamed from the open file.
        {
            auto file = std::make_shared<QFile>(path);
            file->open(QIODevice::ReadOnly);
            HttpRequest put{presign(), "PUT", std::nullopt, file};
            // VmHWM is the process's highest resident size, so without the reset an earlier peak
            // would count. The growth is that peak minus the resident size just before the PUT:
            // 60,000 kB before and a peak of 72,000 kB give 12,000 kB.
            resetPeak();
            const long before = statusKB("VmRSS");
            const auto t0 = Clock::now();
            const HttpAnswer answer = kavri::test::await(exchange(put));
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            peakGrowthKB = std::max(peakGrowthKB, statusKB("VmHWM") - before);
            if (answer.status / 100 != 2) state.SkipWithError("our PUT failed");
            ours.push_back(s);
            // With manual time, only our PUT counts as the iteration's time; the baseline goes
            // into its own list.
            state.SetIterationTime(s);
        }
        // Baseline: Qt's own PUT of the same open file.
        const double s = plainPut(path, presign());
        if (s < 0) state.SkipWithError("plain PUT failed");
        plain.push_back(s);
    }
    report(state, ours, plain, peakGrowthKB);
}
BENCHMARK(PresignedPut)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void UploadManagerSend(benchmark::State& state)
{
    const QString path = makeFile();
    if (path.isEmpty()) {
        state.SkipWithError("no file");
        return;
    }
    const QString doc = QDir::tempPath() + QStringLiteral("/kavri-bench-measurements.json");
    {
        // The inner scope closes the file, which flushes it, before its size is read from disk for
        // measurementsBytes.
        QFile f(doc);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(R"({"schema_version":"measurements/3"})");
    }
    LocalService service;
    FixedToken tokens(mintToken(service));
    const APIClient client(QUrl(service.api()), QStringLiteral("1.0.0"), &tokens);
    const UploadManager manager(client);

    MeasurementsExporter::Result inputs;
    Measurements::Clip clip;
    clip.clip.clipID = QStringLiteral("00112233445566ff");
    clip.clip.filename = QStringLiteral("long.mov");
    clip.clip.media = ClipMedia{};
    clip.clip.media->durationS = 3600;
    clip.audioName = QStringLiteral("00112233445566ff.m4a");
    inputs.document.clips = {clip};
    inputs.measurementsURL = doc;
    inputs.measurementsBytes = QFileInfo(doc).size();
    // The audio entry points at the big generated file but carries the clip's ID and audio name,
    // matching the clip in the document. The dereference relies on audioName having been set
    // above.
    inputs.audio = {{clip.clip.clipID, *clip.audioName, path, kBytes}};

    std::vector<double> ours, plain;
    long peakGrowthKB = 0;
    for (auto _ : state) {
        {
            resetPeak();
            const long before = statusKB("VmRSS");
            const auto t0 = Clock::now();
            // This time includes everything send() does, while the baseline's presign request
            // below stays outside its clock. The ratio therefore contains the cost of the extra
            // requests.
            const auto uploaded = kavri::test::await(manager.send(inputs));
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            peakGrowthKB = std::max(peakGrowthKB, statusKB("VmHWM") - before);
            // The total must be the audio plus the measurements document, so an upload that left
            // out either one is not reported as a fast run.
            if (uploaded.bytesSent != kBytes + inputs.measurementsBytes) state.SkipWithError("send incomplete");
            ours.push_back(s);
            state.SetIterationTime(s);
        }
        const UploadBatch batch = kavri::test::await(
            client.presignUploads({UploadRequestFile{QStringLiteral("big.m4a"), QStringLiteral("audio/mp4"), kBytes}}));
        QNetworkRequest r{QUrl(batch.urls.at(0).putUrl)};
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/mp4"));
        const double s = plainPut(path, r);
        if (s < 0) state.SkipWithError("plain PUT failed");
        plain.push_back(s);
    }
    report(state, ours, plain, peakGrowthKB);
}
void report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& plain,
            long peakGrowthKB)
{
    state.counters["peak_growth_MB"] = double(peakGrowthKB) / 1000.0;
    state.counters["ours_s"] = median(ours);
    state.counters["plain_s"] = median(plain);
    state.counters["ratio"] = median(ours) / median(plain);
    // Counts the 200 MB file once per iteration and leaves out the small measurements document.
    // The rate is based on the manual time, so it describes our upload and not the baseline.
    state.SetBytesProcessed(kBytes * state.iterations());
}

BENCHMARK(UploadManagerSend)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
