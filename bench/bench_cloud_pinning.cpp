// Pin evaluation of one new connection (chain built with OpenSSL, each key
// hashed) against the TLS handshake of a new loopback connection to the local
// service, measured in the same run.
//
//   build/bench/bench_cloud_pinning
//
// Counters: "pin_us" and "handshake_us" (medians) and "ratio" (pin evaluation
// over the handshake).

#include "cloud/certificate_pinning.h"

#include "support/local_service.h"

#include <QFile>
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

void PinEvaluation(benchmark::State& state)
{
    LocalService service({QStringLiteral("--tls")});
    QFile ca(service.caFile());
    if (!ca.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no CA file");
        return;
    }
    const QList<QSslCertificate> roots = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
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

} // namespace
