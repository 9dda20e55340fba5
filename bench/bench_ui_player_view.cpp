/*
 * Makes a test clip with ffmpeg, loads it into a real player and view, waits for a frame of the
 * view's own size, then times forced repaints. Both benchmarks share this set-up and the timing
 * loop and differ only in the widget they repaint. If set-up stops early, a flag stays false and
 * the benchmark is skipped instead of timing a view with no picture.
 */
#include "ui/review/player/player_controller.h"
#include "ui/review/player/preview_player.h"
#include "ui/review/screen/player_view.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kavri;

// The GUI thread's cost of showing one frame: PlayerView painting the
// player's latest picture (drawn at the view's size on the player's thread)
// against a widget that blits a QImage of the same size, in the same run.
namespace {

// A widget that only blits its picture: the baseline.
class BlitView : public QWidget {
public:
    // With this attribute Qt doesn't erase the background before a paint, so the image has to
    // cover the whole widget.
    explicit BlitView(QImage image) : m_image(std::move(image)) { setAttribute(Qt::WA_OpaquePaintEvent); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), m_image);
    }

private:
    QImage m_image;
};

// Runs the event loop while it polls, so queued events still get delivered. The condition is
// checked once more after the deadline, so success in the last pass counts.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A 1080p clip made once per run, a player showing its first second.
struct Shown {
    QTemporaryDir folder;
    PreviewPlayer* player = nullptr;
    std::unique_ptr<PlayerController> controller;
    std::unique_ptr<PlayerView> view;
    bool ready = false;

    explicit Shown(QSize size)
    {
        const QString clip = folder.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=2"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), clip});
        // False on a timeout and also when ffmpeg can't start; returning here leaves the view
        // null, so `ready` must be checked first.
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) return;
        ExportPlan::Clip c;
        c.clipID = QStringLiteral("clip");
        c.filename = QStringLiteral("clip.mp4");
        c.url = QUrl::fromLocalFile(clip);
        c.media.clipID = c.clipID;
        c.media.fps = 25;
        c.media.width = 1920;
        c.media.height = 1080;
        c.segments.append(ExportPlan::Segment{0, 2, 0, std::nullopt});
        ExportPlan plan;
        plan.projectName = QStringLiteral("Bench");
        plan.clips = {c};

        player = new PreviewPlayer(PreviewPlayer::Options{false});
        controller = std::make_unique<PlayerController>(player);
        view = std::make_unique<PlayerView>(player);
        view->resize(size);
        view->show();
        controller->load(plan, {});
        if (!waitFor([&] { return controller->keptDuration() > 0; }, 30000)) return;
        controller->seek(1);
        // The exact size match makes both widgets paint the same number of pixels.
        ready = waitFor([&] { return player->latestFrame().size() == size; }, 30000);
    }
    ~Shown()
    {
        // The folder is declared first and so destroyed last: the clip outlives the view and
        // controller.
        view.reset();
        controller.reset();
    }
};

void paintOf(benchmark::State& state, bool blit)
{
    // Multiplying first keeps the integer division exact: 640 * 9 / 16 = 360, and 1920 gives 1080.
    const QSize size(int(state.range(0)), int(state.range(0)) * 9 / 16);
    Shown shown(size);
    if (!shown.ready) {
        state.SkipWithError("no frame (ffmpeg or libmpv missing)");
        return;
    }
    std::unique_ptr<QWidget> baseline;
    QWidget* target = shown.view.get();
    if (blit) {
        // A deep copy, so the baseline shares no pixels with the player.
        baseline = std::make_unique<BlitView>(shown.player->latestFrame().copy());
        baseline->resize(size);
        baseline->show();
        target = baseline.get();
    }
    QCoreApplication::processEvents();
    // repaint() paints before it returns, whereas update() would merge requests into a later
    // paint.
    for (auto _ : state) target->repaint();
    state.SetLabel(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
}

void BM_PlayerViewPaint(benchmark::State& state) { paintOf(state, false); }
void BM_BlitBaseline(benchmark::State& state) { paintOf(state, true); }

} // namespace

BENCHMARK(BM_BlitBaseline)->Arg(640)->Arg(1920)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayerViewPaint)->Arg(640)->Arg(1920)->Unit(benchmark::kMicrosecond);
