#include "bench_ui_review_fixtures.h"

#include "app/app_state.h"
#include "cloud/api_client.h"
#include "cloud/cloud_profile_store.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "review/review_find.h"
#include "review/review_state.h"
#include "ui/review/player/player_controller.h"
#include "ui/review/screen/review_view.h"
#include "ui/timeline/timeline_strip.h"
#include "ui/transcript/transcript_view.h"
#include "ui/wiring/screens.h"

#include "support/review_fixtures.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kavri;

// The wired review screen with both panes (transcript, preview, timeline) at
// 1280 × 760 over a two-hour review of 20,000 words with a cut every 60th
// word and its waveform. One iteration is one whole frame: the model change, the event loop
// that takes it in, and the repaint of what it marked dirty, synchronously
// into the window's backing store. Each benchmark reports the median and the
// 95th percentile of its frames in ms (counters p50_ms and p95_ms). Baselines
// of the same run: a frame with nothing to do, and a repaint of the whole
// window. The budget of one frame is 16 ms.
namespace {

constexpr qint64 kWords = 20000;
constexpr int kFrames = 60;

// Nothing listens here: the screen makes no request in these frames.
cloud::APIClient deadClient()
{
    return cloud::APIClient(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("bench"));
}

struct WiredScreen {
    QTemporaryDir home;
    std::unique_ptr<cloud::FootageUploader> footage;
    std::unique_ptr<cloud::CloudProfileStore> profiles;
    std::unique_ptr<app::AppState> state;
    std::unique_ptr<ReviewView> view;

    WiredScreen()
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        footage = std::make_unique<cloud::FootageUploader>(deadClient(), home.filePath(QStringLiteral("queue")),
                                                           [] { return std::optional<QString>(); });
        profiles = std::make_unique<cloud::CloudProfileStore>(deadClient());
        app::AppState::Dependencies deps;
        deps.footage = footage.get();
        deps.events = std::make_shared<cloud::EventUploader>(deadClient(), [] { return std::optional<QString>(); });
        deps.profileService = profiles.get();
        deps.subject = [] { return std::optional<QString>(); };
        deps.isSignedIn = [] { return false; };
        deps.toolCheck = [] { return ToolPreflight(); };
        state = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));

        auto f = test::ReviewFixture::make({test::numberedClip(QStringLiteral("A"), kWords)});
        ReviewState& review = *state->review();
        review.replace(f.transcript, f.media, std::nullopt);
        QSet<QUuid> cuts;
        for (qint64 i = 30; i < kWords; i += 60) cuts.insert(word(i));
        review.document().setCutReason(CutReason::filler, cuts, ReviewEvent::Source::user);
        bench::loadWaveforms(review, home.filePath(QStringLiteral("waveform.json")), 8100);

        ReviewPanes panes = reviewPanes();
        panes.playerBackend = [] { return new bench::SilentBackend; };
        panes.reveal = [](const QUrl&) {};
        panes.finalCutIcon = [] { return std::optional<QIcon>(); };
        panes.modifiers = [] { return Qt::KeyboardModifiers(); };
        Project project;
        project.id = QUuid::createUuid();
        project.name = QStringLiteral("Two hours");
        view = std::make_unique<ReviewView>(*state, project, panes);
        view->resize(1280, 760);
        view->show();
        for (int i = 0; i < 3; ++i) frame();
        if (view->reloadSoon().isActive()) view->reloadSoon().stop();
        // Opened and left alone: the transcript's layout finishes while idle.
        while (!list().isLayoutComplete() || list().hasIdleWork()) frame();
        frame();
    }

    static QUuid word(qint64 i) { return test::ReviewFixture::wordID(QStringLiteral("A"), i); }
    ReviewState& review() { return *state->review(); }
    TimelineStrip& strip() { return *view->findChild<TimelineStrip*>(); }
    transcript::TranscriptView& list() { return *view->findChild<transcript::TranscriptView*>(); }

    // The event loop takes in what changed; the window's dirty region is
    // painted into its backing store before the call returns.
    void frame()
    {
        QApplication::processEvents();
        QEvent sync(QEvent::UpdateRequest);
        QApplication::sendEvent(view.get(), &sync);
    }
};

// Kept until the process ends: its widgets must not outlive the application
// object, which main() destroys before static objects go.
WiredScreen& screen()
{
    static auto* s = new WiredScreen;
    return *s;
}

// The median and the 95th percentile of the frames, in ms.
void reportPercentiles(benchmark::State& state, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
}

// Times `change` followed by the frame it causes, kFrames times, and reports
// the median and the 95th percentile of one frame.
template <typename Change>
void measureFrames(benchmark::State& state, Change change)
{
    WiredScreen& s = screen();
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        change(n++);
        s.frame();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    reportPercentiles(state, std::move(ms));
}

void BM_WiredIdleFrame(benchmark::State& state)
{
    measureFrames(state, [](int) {});
}
BENCHMARK(BM_WiredIdleFrame)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void BM_WiredFullRepaint(benchmark::State& state)
{
    measureFrames(state, [](int) { screen().view->update(); });
}
BENCHMARK(BM_WiredFullRepaint)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// One word near the top of both panes cut by hand, and restored.
void BM_WiredOneCut(benchmark::State& state)
{
    measureFrames(state, [](int n) {
        screen().review().document().setCutReason(n % 2 == 0 ? std::optional(CutReason::manual) : std::nullopt,
                                                  {WiredScreen::word(12)}, ReviewEvent::Source::user);
    });
}
BENCHMARK(BM_WiredOneCut)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// A drag from the first word reaches the last, and goes back to the first.
void BM_WiredDragSelectsAll(benchmark::State& state)
{
    measureFrames(state, [](int n) {
        screen().review().selection().selectRange(WiredScreen::word(0), WiredScreen::word(n % 2 == 0 ? kWords - 1 : 0));
    });
    screen().review().selection().selectRange(WiredScreen::word(0), WiredScreen::word(0));
}
BENCHMARK(BM_WiredDragSelectsAll)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

void BM_WiredToggleCuts(benchmark::State& state)
{
    measureFrames(state, [](int) { screen().review().setShowsCuts(!screen().review().showsCuts()); });
    screen().review().setShowsCuts(true);
    screen().frame();
}
BENCHMARK(BM_WiredToggleCuts)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// The strip between the whole review and the default zoom, repainted.
void BM_WiredStripInBetweenZoom(benchmark::State& state)
{
    TimelineStrip& strip = screen().strip();
    const double zoom = strip.zoom();
    strip.setZoom(3.8);
    strip.scrollTo(strip.contentWidth() / 3);
    screen().frame();
    measureFrames(state, [&strip](int) { strip.laneView()->viewport()->update(); });
    strip.setZoom(zoom);
    screen().frame();
}
BENCHMARK(BM_WiredStripInBetweenZoom)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// Find's Return with a search that hits many words: the fresh search (its
// matches highlighted across the transcript and the timeline, the first one
// selected and scrolled to) alternating between "w1" (11,111 words) and "w"
// (all 20,000), so every frame runs a new search.
void BM_WiredFindReturnManyMatches(benchmark::State& state)
{
    ReviewFind& find = screen().review().find();
    find.openFind();
    screen().frame();
    measureFrames(state, [&find](int n) {
        find.setSearchText(n % 2 == 0 ? QStringLiteral("w1") : QStringLiteral("w"));
        find.runSearch(true);
    });
    find.closeFind();
    screen().review().selection().selectRange(WiredScreen::word(0), WiredScreen::word(0));
    screen().frame();
}
BENCHMARK(BM_WiredFindReturnManyMatches)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// Return again on the same search: the next of 11,111 matches.
void BM_WiredFindNextOfManyMatches(benchmark::State& state)
{
    ReviewFind& find = screen().review().find();
    find.openFind();
    find.setSearchText(QStringLiteral("w1"));
    find.runSearch(true);
    screen().frame();
    measureFrames(state, [&find](int) { find.runSearch(true); });
    find.closeFind();
    screen().review().selection().selectRange(WiredScreen::word(0), WiredScreen::word(0));
    screen().frame();
}
BENCHMARK(BM_WiredFindNextOfManyMatches)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// A drag on the timeline zoomed out to the whole review: one pointer move a
// frame, sweeping from the left edge to the right and back.
void BM_WiredTimelineDragOverAll(benchmark::State& state)
{
    TimelineStrip& strip = screen().strip();
    const double zoom = strip.zoom();
    strip.setZoom(0);
    screen().frame();
    QWidget* lanes = strip.laneView()->viewport();
    const double y = lanes->height() * 0.6;
    const double width = lanes->width() - 4;
    const auto send = [lanes](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, lanes->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(lanes, &e);
    };
    send(QEvent::MouseButtonPress, QPointF(2, y), Qt::LeftButton);
    screen().frame();
    constexpr int kSteps = 20;
    measureFrames(state, [&](int n) {
        const int phase = n % (2 * kSteps);
        const double at = phase < kSteps ? phase + 1 : 2 * kSteps - phase - 1;
        send(QEvent::MouseMove, QPointF(2 + width * at / kSteps, y), Qt::LeftButton);
    });
    send(QEvent::MouseButtonRelease, QPointF(2, y), Qt::NoButton);
    strip.setZoom(zoom);
    screen().review().selection().selectRange(WiredScreen::word(0), WiredScreen::word(0));
    screen().frame();
}
BENCHMARK(BM_WiredTimelineDragOverAll)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

// 5,000 words cut at once (a quarter of the review), then undone: odd frames
// cut, even ones undo. Reported separately.
void wiredLargeCut(benchmark::State& state, bool timeUndo)
{
    QSet<QUuid> words;
    for (qint64 i = 5000; i < 10000; ++i) words.insert(WiredScreen::word(i));
    ReviewState& review = screen().review();
    std::vector<double> ms;
    for (auto _ : state) {
        QElapsedTimer timer;
        if (!timeUndo) timer.start();
        review.document().setCutReason(CutReason::manual, words, ReviewEvent::Source::user);
        screen().frame();
        if (timeUndo)
            timer.start();
        else
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        review.undo();
        screen().frame();
        if (timeUndo) ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    reportPercentiles(state, std::move(ms));
}
void BM_WiredCutFiveThousandWords(benchmark::State& state) { wiredLargeCut(state, false); }
BENCHMARK(BM_WiredCutFiveThousandWords)->Unit(benchmark::kMillisecond)->Iterations(kFrames);
void BM_WiredUndoFiveThousandWordCut(benchmark::State& state) { wiredLargeCut(state, true); }
BENCHMARK(BM_WiredUndoFiveThousandWordCut)->Unit(benchmark::kMillisecond)->Iterations(kFrames);

} // namespace
