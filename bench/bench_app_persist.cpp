// Saving the state file of a large account: what the main thread pays per
// persist() against writing the same state synchronously, in the same run.

#include "app/style_library.h"

#include "bench_app_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace kavri;

namespace {

constexpr int kProjects = 200;
constexpr int kFilesPerProject = 20;
constexpr int kProfiles = 20;
constexpr int kVideosPerProfile = 300;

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
            media.clipID = QStringLiteral("%1").arg(f, 16, 16, QLatin1Char('0'));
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

// 20 profiles of 300 analysed videos each, as the service lists them.
ProfileSnapshot bigSnapshot()
{
    ProfileSnapshot snapshot;
    snapshot.fetchedAt = QDateTime::currentDateTimeUtc();
    for (int p = 0; p < kProfiles; ++p) {
        ProfileSnapshot::Entry entry;
        entry.id = QUuid::createUuid();
        entry.name = QStringLiteral("Profile %1").arg(p);
        entry.createdAt = QDateTime::currentDateTimeUtc();
        for (int v = 0; v < kVideosPerProfile; ++v) {
            ProfileSnapshot::Video video;
            video.id = QStringLiteral("video-%1-%2").arg(p).arg(v);
            video.filename = QStringLiteral("20240131_talk-%1-%2.mp4").arg(p).arg(v);
            video.publishedAt = QDateTime::currentDateTimeUtc();
            video.ingestedAt = QDateTime::currentDateTimeUtc();
            video.durationS = 600.5;
            video.sourceURL =
                QUrl(QStringLiteral("https://www.youtube.com/watch?v=abcdefgh%1").arg(v, 3, 10, QLatin1Char('0')));
            entry.videos.push_back(video);
        }
        snapshot.profiles.push_back(entry);
    }
    return snapshot;
}

// The account with its projects and profile list, saved once.
struct Account : bench::BenchAccount {
    Account()
    {
        app->setProjects(bigProjects());
        app->styles().setProfileSnapshot(bigSnapshot());
        app->flushPersist();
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
// Each call is followed by an untimed flush of a ~5 MB file: a fixed count
// keeps the run short.
BENCHMARK(BM_PersistMainThread)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// From the call until the file is on disk.
void BM_PersistFullWrite(benchmark::State& state)
{
    Account account;
    for (auto _ : state) {
        account.app->persist();
        account.app->flushPersist();
    }
}
BENCHMARK(BM_PersistFullWrite)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The baseline: encoding and writing the same state on the calling thread.
void BM_SynchronousSave(benchmark::State& state)
{
    Account account;
    PersistedState persisted;
    persisted.version = 3;
    persisted.projects = account.app->projects();
    persisted.profileSnapshot = account.app->profileSnapshot();
    const cloud::StateStore store;
    for (auto _ : state) store.save(persisted);
}
BENCHMARK(BM_SynchronousSave)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
