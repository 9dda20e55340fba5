#pragma once

// The application model of one signed-in account, for the benchmarks of the
// application model. Apart from bench_support.h because it needs the GUI
// module's headers, which the other benchmark programs do not link.

#include "app/app_state.h"
#include "cloud/account_partition.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <memory>

namespace kavri::bench {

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
