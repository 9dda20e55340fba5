#include "app/app_state.h"
#include "app/style_library.h"
#include "cloud/cloud_profile_store.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/web_sign_in.h"
#include "ui/styles/style_video_list.h"
#include "ui/styles/your_style_view.h"

#include "bench_support.h"

#include <QApplication>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kavri;

// The style profiles screen with a profile of N reference videos: a full
// repaint, and a progress tick of one analysis (the model's change, the
// list's update and the repaint), against the same screen with a profile
// of no videos in the same run; the list's own repaint with 300 rows against
// one row. The counter "screen_kib" is the resident
// memory the screen added when it was built, "peak_kib" the highest it went
// while being built; BM_StyleScreenMemory gives both for a process no other
// screen has run in (run one argument at a time).
namespace {

class NoOpener : public cloud::UrlOpener {
public:
    bool open(const QUrl&) override { return true; }
};

struct StyleModels {
    QTemporaryDir home;
    NoOpener opener;
    cloud::APIClient client{QUrl(QStringLiteral("http://127.0.0.1:9/v1")), QStringLiteral("1.0.0")};
    std::unique_ptr<cloud::FootageUploader> footage;
    std::unique_ptr<cloud::CloudProfileStore> profiles;
    std::unique_ptr<app::AppState> state;
    QUuid profile;

    explicit StyleModels(int videos)
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        footage = std::make_unique<cloud::FootageUploader>(client, home.filePath(QStringLiteral("queue")),
                                                           [] { return std::optional<QString>(); });
        profiles = std::make_unique<cloud::CloudProfileStore>(client);
        app::AppState::Dependencies deps;
        deps.opener = &opener;
        deps.footage = footage.get();
        deps.events = std::make_shared<cloud::EventUploader>(client, [] { return std::optional<QString>(); });
        deps.subject = [] { return std::optional<QString>(QStringLiteral("bench")); };
        deps.isSignedIn = [] { return true; };
        deps.toolCheck = [] { return ToolPreflight{}; };
        deps.profileService = profiles.get();
        state = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
        finish(state->syncAccount());
        profile = state->styles().local().create(QStringLiteral("Studio talks")).id;
        state->styles().reloadLocalProfiles();
        state->select(profile);
        std::vector<StyleVideo> list;
        for (int i = 0; i < videos; ++i) {
            StyleVideo v;
            v.id = QUuid::createUuid();
            v.filename = QStringLiteral("Reference video %1.mp4").arg(i);
            v.url = QUrl::fromLocalFile(QStringLiteral("/videos/") + v.filename);
            v.profileID = profile;
            v.status = std::array{StyleVideoStatus::analyzed, StyleVideoStatus::analyzing, StyleVideoStatus::queued,
                                  StyleVideoStatus::failed}[size_t(i % 4)];
            if (v.status == StyleVideoStatus::analyzing) v.progress = 0.25;
            if (v.status == StyleVideoStatus::failed) v.note = QStringLiteral("The upload stalled.");
            list.push_back(v);
        }
        state->setPendingVideos(std::move(list));
    }

    static void finish(QCoro::Task<void> task)
    {
        bool done = false;
        auto waiting = [&]() -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        };
        auto running = waiting();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
};

struct Screen {
    StyleModels models;
    long screenKiB = 0;
    long peakKiB = 0;
    std::unique_ptr<styles::YourStyleView> view;

    explicit Screen(int videos) : models(videos)
    {
        bench::resetPeak();
        const long before = bench::statusKB("VmRSS");
        view = std::make_unique<styles::YourStyleView>(*models.state);
        view->resize(1280, 820);
        view->show();
        QCoreApplication::processEvents();
        view->grab();
        screenKiB = bench::statusKB("VmRSS") - before;
        peakKiB = bench::statusKB("VmHWM") - before;
    }
};

void BM_StyleScreenMemory(benchmark::State& state)
{
    long screenKiB = 0, peakKiB = 0;
    for (auto _ : state) {
        Screen screen(int(state.range(0)));
        screenKiB = screen.screenKiB;
        peakKiB = screen.peakKiB;
    }
    state.counters["screen_kib"] = double(screenKiB);
    state.counters["peak_kib"] = double(peakKiB);
}
// Measured once, ahead of the others.
BENCHMARK(BM_StyleScreenMemory)->Arg(0)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StyleScreenRepaint(benchmark::State& state)
{
    Screen screen(int(state.range(0)));
    for (auto _ : state) {
        QPixmap picture = screen.view->grab();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["screen_kib"] = double(screen.screenKiB);
}
BENCHMARK(BM_StyleScreenRepaint)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

// The list's own area: as many rows as fit, or all of them scrolled through.
void BM_VideoListRepaint(benchmark::State& state)
{
    Screen screen(int(state.range(0)));
    QWidget* list = screen.view->videoList()->scrollArea()->viewport();
    for (auto _ : state) {
        QPixmap picture = list->grab();
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_VideoListRepaint)->Arg(1)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_StyleProgressTickAndRepaint(benchmark::State& state)
{
    Screen screen(int(state.range(0)));
    std::vector<StyleVideo> videos = screen.models.state->pendingVideos();
    const auto analysing = std::find_if(videos.begin(), videos.end(),
                                        [](const StyleVideo& v) { return v.status == StyleVideoStatus::analyzing; });
    int tick = 0;
    for (auto _ : state) {
        if (analysing != videos.end()) {
            analysing->progress = (++tick % 100) / 100.0;
            screen.models.state->setPendingVideos(videos);
        }
        QPixmap picture = screen.view->grab();
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_StyleProgressTickAndRepaint)->Arg(0)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace
