// Saving the state file of a large account: what the main thread pays per
// persist() against writing the same state synchronously, in the same run.

#include "app/app_state.h"
#include "cloud/account_partition.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavri;

namespace {

constexpr int kProjects = 200;
constexpr int kFilesPerProject = 20;

std::vector<Project> bigProjects()
{
    std::vector<Project> list;
    for (int p = 0; p < kProjects; ++p) {
        Project project;
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("Project %1").arg(p);
        project.description = QStringLiteral("A talk about something worth a few words of description.");
        project.createdAt = QDateTime::currentDateTimeUtc();
        project.status = ProjectStatus::ready;
        for (int f = 0; f < kFilesPerProject; ++f) {
            ProjectFile file;
            file.id = QUuid::createUuid();
            file.url = QUrl::fromLocalFile(QStringLiteral("/home/someone/Videos/shoot-%1/clip-%2.mov").arg(p).arg(f));
            file.state = ProjectFileState::ok;
            ClipMedia media;
            media.clipId = QStringLiteral("%1").arg(f, 16, 16, QLatin1Char('0'));
            media.durationS = 63.5 + f;
            media.fps = 29.97;
            media.width = 1920;
            media.height = 1080;
            media.videoCodec = QStringLiteral("h264");
            media.audioCodec = QStringLiteral("aac");
            media.audioSampleRate = 48000;
            media.audioChannels = 2;
            file.media = media;
            project.files.push_back(file);
        }
        list.push_back(project);
    }
    return list;
}

struct Account {
    QTemporaryDir home;
    std::unique_ptr<app::AppState> app;

    Account()
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        app::AppState::Dependencies deps;
        deps.subject = [] { return std::optional<QString>(QStringLiteral("bench")); };
        deps.isSignedIn = [] { return true; };
        deps.toolCheck = [] { return ToolPreflight{}; };
        app = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
        auto syncing = app->syncAccount();
        QCoro::waitFor(std::move(syncing));
        app->setProjects(bigProjects());
        app->flushPersist();
    }
    ~Account()
    {
        app.reset();
        cloud::AccountPartition::setActive(std::nullopt);
    }
};

// What the main thread pays for one save.
void BM_PersistMainThread(benchmark::State& state)
{
    Account account;
    for (auto _ : state) {
        account.app->persist();
        state.PauseTiming();
        account.app->flushPersist();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PersistMainThread)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// From the call until the file is on disk.
void BM_PersistFullWrite(benchmark::State& state)
{
    Account account;
    for (auto _ : state) {
        account.app->persist();
        account.app->flushPersist();
    }
}
BENCHMARK(BM_PersistFullWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The baseline: encoding and writing the same state on the calling thread.
void BM_SynchronousSave(benchmark::State& state)
{
    Account account;
    PersistedState persisted;
    persisted.projects = account.app->projects();
    const cloud::StateStore store;
    for (auto _ : state) store.save(persisted);
}
BENCHMARK(BM_SynchronousSave)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
