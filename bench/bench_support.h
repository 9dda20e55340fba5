#pragma once

// Small helpers the benchmark programs share: resident memory from
// /proc/self/status, the median of a run's samples, and the application model
// of one signed-in account.

#include "app/app_state.h"
#include "cloud/account_partition.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kavri::bench {

// kB from /proc/self/status ("VmRSS", "VmHWM"); -1 when not found.
inline long statusKB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Lets the peak resident size start again from the current one.
inline void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The application model of the account "bench", loaded, over a private data
// folder; no outside service or tool is asked.
struct BenchAccount {
    QTemporaryDir home;
    std::unique_ptr<app::AppState> app;

    BenchAccount()
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        app::AppState::Dependencies deps;
        deps.subject = [] { return std::optional<QString>(QStringLiteral("bench")); };
        deps.isSignedIn = [] { return true; };
        deps.toolCheck = [] { return ToolPreflight{}; };
        app = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
        auto syncing = app->syncAccount();
        QCoro::waitFor(std::move(syncing));
    }
    ~BenchAccount()
    {
        app.reset();
        cloud::AccountPartition::setActive(std::nullopt);
    }
    BenchAccount(const BenchAccount&) = delete;
    BenchAccount& operator=(const BenchAccount&) = delete;
};

} // namespace kavri::bench
