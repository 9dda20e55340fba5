// A 200 MB presigned PUT to the local service, streamed from disk, against a
// plain Qt PUT of the same file in the same run.
//
//   build/bench/bench_cloud_put
//
// Counters: "peak_growth_MB" (largest growth of resident memory during one of
// our PUTs; the goal is under 20), "ours_s" and "plain_s" (median seconds of a
// PUT) and "ratio" (ours over plain).

#include "cloud/api_client.h"
#include "cloud/transport.h"

#include "support/async_test.h"
#include "support/local_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QEventLoop>

#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using namespace kavri;
using namespace kavri::bench;
using namespace kavri::cloud;
using kavri::test::LocalService;

namespace {

constexpr qint64 kBytes = 200LL * 1000 * 1000;

QString makeFile()
{
    const QString path = QDir::tempPath() + QStringLiteral("/kavri-bench-put-%1.bin").arg(kBytes);
    if (QFileInfo(path).size() == kBytes) return path;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    std::vector<quint64> block(1 << 17);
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

class FixedToken : public TokenSupplier {
public:
    explicit FixedToken(QString t) : token(std::move(t)) {}
    QString token;
    QCoro::Task<QString> idToken() override { co_return QString(token); }
    QCoro::Task<QString> refresh() override { co_return QString(token); }
};

void PresignedPut(benchmark::State& state)
{
    const QString path = makeFile();
    if (path.isEmpty()) {
        state.SkipWithError("no file");
        return;
    }
    LocalService service;
    FixedToken tokens(service
                          .admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
                                 QJsonObject{{QStringLiteral("email"), QStringLiteral("bench@example.com")}})
                          .json()[QStringLiteral("id_token")]
                          .toString());
    const APIClient client(QUrl(service.api()), QStringLiteral("1.0.0"), &tokens);
    const auto presign = [&] {
        const UploadBatch batch = kavri::test::await(
            client.presignUploads({UploadRequestFile{QStringLiteral("big.m4a"), QStringLiteral("audio/mp4"), kBytes}}));
        QNetworkRequest r{QUrl(batch.urls.at(0).putUrl)};
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("audio/mp4"));
        r.setHeader(QNetworkRequest::ContentLengthHeader, kBytes);
        return r;
    };

    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, plain;
    long peakGrowthKB = 0;
    for (auto _ : state) {
        // Ours: the transport, body streamed from the open file.
        {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            HttpRequest put{presign(), "PUT", std::nullopt, &file};
            resetPeak();
            const long before = statusKB("VmRSS");
            const auto t0 = Clock::now();
            const HttpAnswer answer = kavri::test::await(exchange(put));
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            peakGrowthKB = std::max(peakGrowthKB, statusKB("VmHWM") - before);
            if (answer.status / 100 != 2) state.SkipWithError("our PUT failed");
            ours.push_back(s);
            state.SetIterationTime(s);
        }
        // Baseline: Qt's own PUT of the same open file.
        {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            const QNetworkRequest r = presign();
            const auto t0 = Clock::now();
            QNetworkReply* reply = networkAccess().put(r, &file);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            plain.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            if (reply->error() != QNetworkReply::NoError) state.SkipWithError("plain PUT failed");
            reply->deleteLater();
        }
    }
    state.counters["peak_growth_MB"] = double(peakGrowthKB) / 1000.0;
    state.counters["ours_s"] = median(ours);
    state.counters["plain_s"] = median(plain);
    state.counters["ratio"] = median(ours) / median(plain);
    state.SetBytesProcessed(kBytes * state.iterations());
}
BENCHMARK(PresignedPut)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
