// The profile work of an account load on the main thread: the migration
// (nothing older to move, a current state file) and the profile list, with
// 200 profiles in the index. Baseline of the same run: parsing the same index
// bytes with QJsonDocument alone.
//
//   build/bench/bench_cloud_profiles
//
// Counters: "load_ms" and "parse_ms" (medians) and "ratio" (load over parse).
// The load should stay below 5 ms.

#include "cloud/profile_migration.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace kavri;
using namespace kavri::cloud;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename F>
double millis(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void AccountLoadProfiles(benchmark::State& state)
{
    QTemporaryDir dir;
    const ProfileStore profiles(dir.path());
    const StateStore states(dir.path());
    std::vector<CreatorProfile> list;
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1772000000, Qt::UTC);
    for (int i = 0; i < 200; ++i)
        list.push_back({QUuid::createUuid(), QStringLiteral("Profile %1").arg(i), t0.addSecs(i)});
    profiles.write(list);
    states.save(PersistedState{});
    QFile index(profiles.indexPath());
    index.open(QIODevice::ReadOnly);
    const QByteArray bytes = index.readAll();

    std::vector<double> load, parse;
    for (auto _ : state) {
        load.push_back(millis([&] {
            ProfileMigration::run(states, profiles);
            benchmark::DoNotOptimize(profiles.profiles());
        }));
        parse.push_back(millis([&] {
            QFile f(profiles.indexPath());
            f.open(QIODevice::ReadOnly);
            benchmark::DoNotOptimize(QJsonDocument::fromJson(f.readAll()));
        }));
    }
    const double l = median(load), p = median(parse);
    state.counters["load_ms"] = l;
    state.counters["parse_ms"] = p;
    state.counters["ratio"] = p > 0 ? l / p : 0;
}

} // namespace

BENCHMARK(AccountLoadProfiles)->Iterations(200)->Unit(benchmark::kMillisecond);
