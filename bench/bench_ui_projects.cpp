#include "app/app_state.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "ui/library/projects_view.h"

#include "bench_support.h"

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kavri;

// The projects grid with 500 projects: opening the screen against opening it
// empty; a page of scrolling with its repaint against a repaint in place, and
// a first page down (its cards made and painted for the first time); a
// progress tick of one project (the card repaints) against a list assignment
// that changes nothing; the resident memory the screen adds, against the
// empty screen.
namespace {

struct GridModel {
    QTemporaryDir home;
    cloud::APIClient client{QUrl(QStringLiteral("http://127.0.0.1:9/v1")), QStringLiteral("1.0.0")};
    std::unique_ptr<cloud::FootageUploader> footage;
    std::unique_ptr<app::AppState> state;

    explicit GridModel(int projects)
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        footage = std::make_unique<cloud::FootageUploader>(client, home.filePath(QStringLiteral("queue")),
                                                           [] { return std::optional<QString>(); });
        app::AppState::Dependencies deps;
        deps.footage = footage.get();
        deps.events = std::make_shared<cloud::EventUploader>(client, [] { return std::optional<QString>(); });
        deps.subject = [] { return std::optional<QString>(); };
        deps.isSignedIn = [] { return false; };
        deps.toolCheck = [] { return ToolPreflight{}; };
        state = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
        std::vector<Project> list;
        for (int i = 0; i < projects; ++i) {
            Project p;
            p.id = QUuid::createUuid();
            p.name = QStringLiteral("Project ") + QString::number(i);
            p.createdAt = QDateTime::currentDateTimeUtc();
            p.status = ProjectStatus(i % 4);
            p.thumbnailSeed = i % 8;
            p.progressFraction = 0.5;
            list.push_back(p);
        }
        state->setProjects(std::move(list));
    }
};

// Paints what is dirty now, as the window's next frame would: the platform
// asks for that frame on a timer, so nothing posted is there to send.
void flushPaint(QWidget& window)
{
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

void openGrid(benchmark::State& state, int projects)
{
    GridModel model(projects);
    for (auto _ : state) {
        library::ProjectsView view(*model.state);
        view.resize(1280, 820);
        view.show();
        QPixmap picture = view.grab();
        benchmark::DoNotOptimize(picture);
    }
}

void BM_OpenGrid500(benchmark::State& state) { openGrid(state, 500); }
void BM_OpenGridEmpty(benchmark::State& state) { openGrid(state, 0); }

void scroll(benchmark::State& state, bool move)
{
    GridModel model(500);
    library::ProjectsView view(*model.state);
    view.resize(1280, 820);
    view.show();
    QScrollBar* bar = view.verticalScrollBar();
    int step = bar->pageStep();
    for (auto _ : state) {
        if (move) {
            if (bar->value() + step > bar->maximum() || bar->value() + step < 0) step = -step;
            bar->setValue(bar->value() + step);
        }
        QPixmap picture = view.viewport()->grab();
        benchmark::DoNotOptimize(picture);
    }
    state.counters["cards"] = view.builtCardCount();
}

void BM_ScrollPageAndRepaint(benchmark::State& state) { scroll(state, true); }
void BM_RepaintInPlace(benchmark::State& state) { scroll(state, false); }

// Three wheel steps, painted the way the window paints: only what the move
// leaves dirty.
void BM_WheelStepAndPaint(benchmark::State& state)
{
    GridModel model(500);
    library::ProjectsView view(*model.state);
    view.resize(1280, 820);
    view.show();
    // The window is mapped once its exposure has been handled.
    QCoreApplication::processEvents();
    flushPaint(view);
    QScrollBar* bar = view.verticalScrollBar();
    int step = 3 * bar->singleStep();
    for (auto _ : state) {
        if (bar->value() + step > bar->maximum() || bar->value() + step < 0) step = -step;
        bar->setValue(bar->value() + step);
        flushPaint(view);
    }
}

// A fresh screen each time: the second page's cards are made as they scroll
// in, and painted through the window (a grab would add a fresh picture's
// memory to fill).
void BM_ScrollFirstPageDown(benchmark::State& state)
{
    GridModel model(500);
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<library::ProjectsView>(*model.state);
        view->resize(1280, 820);
        view->show();
        QCoreApplication::processEvents();
        flushPaint(*view);
        QScrollBar* bar = view->verticalScrollBar();
        state.ResumeTiming();
        bar->setValue(bar->value() + bar->pageStep());
        flushPaint(*view);
        state.PauseTiming();
        view.reset();
        state.ResumeTiming();
    }
}

// Measured once per process (freed memory is reused by a second screen): run
// one argument at a time for a figure no earlier benchmark has touched.
// "screen_kib" is what the open screen adds to the resident size, "scrolled_kib"
// what it adds once every card has been scrolled through, "peak_kib" the
// highest it went on the way, all above the size before the screen was made.
void BM_ProjectsScreenMemory(benchmark::State& state)
{
    GridModel model(int(state.range(0)));
    QCoreApplication::processEvents();
    long screenKiB = 0, scrolledKiB = 0, peakKiB = 0;
    for (auto _ : state) {
        bench::resetPeak();
        const long before = bench::statusKB("VmRSS");
        {
            library::ProjectsView view(*model.state);
            view.resize(1280, 820);
            view.show();
            QCoreApplication::processEvents();
            view.grab();
            screenKiB = bench::statusKB("VmRSS") - before;
            QScrollBar* bar = view.verticalScrollBar();
            while (bar->value() < bar->maximum()) {
                bar->setValue(bar->value() + bar->pageStep());
                view.viewport()->grab();
            }
            scrolledKiB = bench::statusKB("VmRSS") - before;
            peakKiB = bench::statusKB("VmHWM") - before;
        }
    }
    state.counters["screen_kib"] = double(screenKiB);
    state.counters["scrolled_kib"] = double(scrolledKiB);
    state.counters["peak_kib"] = double(peakKiB);
}

void tick(benchmark::State& state, bool change)
{
    GridModel model(500);
    library::ProjectsView view(*model.state);
    view.resize(1280, 820);
    view.show();
    // The window is mapped once its exposure has been handled.
    QCoreApplication::processEvents();
    flushPaint(view);
    std::vector<Project> list = model.state->projects();
    // A processing project in view.
    size_t index = 0;
    while (list[index].status != ProjectStatus::processing) ++index;
    double fraction = 0;
    for (auto _ : state) {
        if (change) {
            fraction = fraction >= 1 ? 0 : fraction + 0.01;
            list[index].progressFraction = fraction;
        }
        model.state->setProjects(list);
        flushPaint(view);
    }
    state.counters["cards"] = view.builtCardCount();
}

void BM_ProgressTick(benchmark::State& state) { tick(state, true); }
void BM_UnchangedAssignment(benchmark::State& state) { tick(state, false); }

} // namespace

BENCHMARK(BM_ProjectsScreenMemory)->Arg(0)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGrid500)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenGridEmpty)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollPageAndRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RepaintInPlace)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WheelStepAndPaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScrollFirstPageDown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ProgressTick)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnchangedAssignment)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
