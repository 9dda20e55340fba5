// Pin evaluation of one new connection (chain built with OpenSSL, each key
// hashed) against the TLS handshake of a new loopback connection to the local
// service, measured in the same run.
//
// PinnedCalls: 50 API calls one after another to the pinned host against the
// same 50 calls through the same client to a host that is not pinned, and
// against 50 plain GETs of the same route and answer by a bare
// QNetworkAccessManager that only trusts the service's root (the baseline),
// each over reused connections to the local service over TLS (which closes
// one after five requests), alternating in the same run.
//
//   build/bench/bench_cloud_pinning
//
// Counters: "pin_us" and "handshake_us" (medians) and "ratio" (pin evaluation
// over the handshake); "pinned_ms", "unpinned_ms" and "plain_ms" (per call,
// medians of runs of 50) and "ratio" (pinned over plain).

#include "cloud/api_client.h"
#include "cloud/certificate_pinning.h"
#include "cloud/transport.h"

#include "support/async_test.h"
#include "support/local_service.h"
#include "support/planted_token.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace kavri::cloud;
using kavri::test::LocalService;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One new TLS connection; the chain the server sent, empty on failure.
QList<QSslCertificate> handshake(const QUrl& api, const QList<QSslCertificate>& roots)
{
    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(roots);
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(api.host(), quint16(api.port()));
    if (!socket.waitForEncrypted(10'000)) return {};
    QList<QSslCertificate> sent = socket.peerCertificateChain();
    socket.disconnectFromHost();
    return sent;
}

// The service's generated root; empty (and the benchmark skipped) without one.
QList<QSslCertificate> rootsOf(const LocalService& service, benchmark::State& state)
{
    QFile ca(service.caFile());
    if (!ca.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no CA file");
        return {};
    }
    QList<QSslCertificate> roots = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    if (roots.isEmpty()) state.SkipWithError("no certificate in the CA file");
    return roots;
}

void PinEvaluation(benchmark::State& state)
{
    LocalService service({QStringLiteral("--tls")});
    const QList<QSslCertificate> roots = rootsOf(service, state);
    if (roots.isEmpty()) return;
    const QUrl api(service.api());
    // The root's pin: the whole chain is built and every key hashed.
    CertificatePinning::setForTesting({api.host(), {service.pins()[QStringLiteral("root")].toString()}, roots});

    using Clock = std::chrono::steady_clock;
    std::vector<double> pin, shake;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QList<QSslCertificate> sent = handshake(api, roots);
        const auto t1 = Clock::now();
        if (sent.isEmpty()) {
            state.SkipWithError("handshake failed");
            return;
        }
        const auto t2 = Clock::now();
        const auto rejection = CertificatePinning::rejectionFor(sent, roots);
        const auto t3 = Clock::now();
        if (rejection) state.SkipWithError("the chain was rejected");
        const double p = std::chrono::duration<double>(t3 - t2).count();
        shake.push_back(std::chrono::duration<double>(t1 - t0).count());
        pin.push_back(p);
        state.SetIterationTime(p);
    }
    CertificatePinning::resetForTesting();
    state.counters["pin_us"] = median(pin) * 1e6;
    state.counters["handshake_us"] = median(shake) * 1e6;
    state.counters["ratio"] = median(pin) / median(shake);
}
BENCHMARK(PinEvaluation)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// One GET as a client without pinning, limits or checks of its own makes it.
QCoro::Task<void> plainGet(QNetworkAccessManager& access, QNetworkRequest request)
{
    QNetworkReply* reply = access.get(request);
    co_await reply;
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError || reply->readAll().isEmpty())
        throw std::runtime_error("the plain call failed");
}

void PinnedCalls(benchmark::State& state)
{
    LocalService service({QStringLiteral("--tls")});
    const QList<QSslCertificate> roots = rootsOf(service, state);
    if (roots.isEmpty()) return;
    const QUrl api(service.api());
    const QString root = service.pins()[QStringLiteral("root")].toString();
    const QString token = service
                              .admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
                                     QJsonObject{{QStringLiteral("email"), QStringLiteral("b@example.com")}})
                              .json()[QStringLiteral("id_token")]
                              .toString();
    kavri::test::PlantedToken tokens(token);
    const APIClient client(api, QStringLiteral("1.0.0"), &tokens);
    const CertificatePinning::Settings pinned{api.host(), {root}, roots};
    const CertificatePinning::Settings unpinned{QStringLiteral("pinned.example.com"), {root}, roots};

    using Clock = std::chrono::steady_clock;
    const auto fifty = [&](const CertificatePinning::Settings& settings) {
        CertificatePinning::setForTesting(settings);
        // One call first: the connection and the pinned roots are made once.
        kavri::test::await(client.me());
        const auto t0 = Clock::now();
        for (int i = 0; i < 50; ++i) kavri::test::await(client.me());
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    QNetworkAccessManager plain;
    QNetworkRequest me(client.makeRequest({QStringLiteral("me")}, "GET", std::nullopt, token).request);
    // The same answer as the client asks for: uncompressed.
    me.setRawHeader("Accept-Encoding", "identity");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(roots);
    me.setSslConfiguration(tls);
    const auto plainFifty = [&] {
        kavri::test::await(plainGet(plain, me));
        const auto t0 = Clock::now();
        for (int i = 0; i < 50; ++i) kavri::test::await(plainGet(plain, me));
        return std::chrono::duration<double>(Clock::now() - t0).count();
    };
    std::vector<double> pinnedTimes, unpinnedTimes, plainTimes;
    try {
        for (auto _ : state) {
            const double p = fifty(pinned);
            unpinnedTimes.push_back(fifty(unpinned));
            plainTimes.push_back(plainFifty());
            pinnedTimes.push_back(p);
            state.SetIterationTime(p);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    CertificatePinning::resetForTesting();
    networkAccess().clearConnectionCache();
    state.counters["pinned_ms"] = median(pinnedTimes) * 1e3 / 50;
    state.counters["unpinned_ms"] = median(unpinnedTimes) * 1e3 / 50;
    state.counters["plain_ms"] = median(plainTimes) * 1e3 / 50;
    state.counters["ratio"] = median(pinnedTimes) / median(plainTimes);
}
BENCHMARK(PinnedCalls)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace
