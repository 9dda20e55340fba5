#include "bench_ui_review_fixtures.h"
#include "review/review_state.h"
#include "review/waveform_store.h"
#include "ui/review/player/player_backend.h"
#include "ui/review/player/player_controller.h"
#include "ui/timeline/timeline_strip.h"

#include "media/ffmpeg_runner.h"
#include "media/process_runner.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/review_fixtures.h"
#include "ui/timeline/frame_grabber.h"
#include "ui/timeline/thumbnail_store.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kavri;

// The timeline strip of a two-hour review (18,000 words, a cut every 60th
// word: about 600 blocks) with clip and external waveform rows: one repaint
// of the lane view at the default and at the maximum zoom, a zoom step with
// its repaint, and the block list after one edit. Baselines of the same run:
// filling the same viewport with one colour, and the memoised block list.
// Run with --benchmark_report_aggregates_only=true for the median and p95.
namespace {

struct TwoHourStrip {
    QTemporaryDir folder;
    std::unique_ptr<ReviewState> review = std::make_unique<ReviewState>();
    PlayerController player{new bench::SilentBackend};
    std::unique_ptr<TimelineStrip> strip;
    QImage canvas;

    TwoHourStrip()
    {
        auto f = test::ReviewFixture::make({test::numberedClip(QStringLiteral("A"), 18000)});
        QList<SourceFile> sources = f.transcript.sources();
        sources.append(SourceFile{QUuid::createUuid(), QStringLiteral("room.wav"), 3,
                                  QUrl::fromLocalFile(QStringLiteral("/footage/room.wav")), SourceKind::externalAudio});
        f.transcript = Transcript(sources, f.transcript.paragraphs());
        f.media.clips[0].externalOffsetS = 2.0;
        f.media.externalURL = QUrl::fromLocalFile(QStringLiteral("/footage/room.wav"));
        f.media.externalSourceID = sources.last().id;
        review->replace(f.transcript, f.media, std::nullopt);
        QSet<QUuid> cuts;
        for (qint64 i = 30; i < 18000; i += 60) cuts.insert(test::ReviewFixture::wordID(QStringLiteral("A"), i));
        review->document().setCutReason(CutReason::filler, cuts, ReviewEvent::Source::user);

        // Envelopes through the waveform cache, as a reopened project has them.
        bench::loadWaveforms(*review, folder.filePath(QStringLiteral("waveform.json")), 7300);

        strip = std::make_unique<TimelineStrip>(*review, player);
        strip->resize(1280, strip->height());
        strip->show();
        QCoreApplication::processEvents();
        canvas = QImage(strip->laneView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }

    void repaint()
    {
        QPainter p(&canvas);
        strip->laneView()->viewport()->render(&p);
    }
};

// The 95th percentile of the repetitions, as the targets are stated.
double p95(const std::vector<double>& v)
{
    std::vector<double> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[std::size_t(0.95 * double(sorted.size() - 1) + 0.5)];
}

TwoHourStrip& fixture()
{
    static auto* f = new TwoHourStrip; // shared by the benchmarks, never torn down
    return *f;
}

void BM_FillBaseline(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        QPainter p(&f.canvas);
        p.fillRect(f.canvas.rect(), Qt::darkGray);
        benchmark::DoNotOptimize(f.canvas.constBits());
    }
}
BENCHMARK(BM_FillBaseline)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_RepaintDefaultZoom(benchmark::State& state)
{
    auto& f = fixture();
    f.strip->setZoom(f.strip->duration() / 180);
    f.strip->scrollTo(f.strip->contentWidth() / 2);
    for (auto _ : state) f.repaint();
    state.counters["blocks"] = double(f.strip->blocks().size());
}
BENCHMARK(BM_RepaintDefaultZoom)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_RepaintMaximumZoom(benchmark::State& state)
{
    auto& f = fixture();
    f.strip->setZoom(1e12);
    f.strip->scrollTo(f.strip->contentWidth() / 2);
    for (auto _ : state) f.repaint();
}
BENCHMARK(BM_RepaintMaximumZoom)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_RepaintWholeReview(benchmark::State& state)
{
    auto& f = fixture();
    f.strip->setZoom(1);
    for (auto _ : state) f.repaint();
}
BENCHMARK(BM_RepaintWholeReview)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_ZoomStepWithRepaint(benchmark::State& state)
{
    auto& f = fixture();
    f.strip->setZoom(f.strip->duration() / 180);
    bool in = true;
    for (auto _ : state) {
        f.strip->setZoom(in ? f.strip->zoom() * 1.6 : f.strip->zoom() / 1.6);
        in = !in;
        f.repaint();
    }
}
BENCHMARK(BM_ZoomStepWithRepaint)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_BlocksMemoised(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(f.strip->blocks().size());
}
BENCHMARK(BM_BlocksMemoised)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_BlocksAfterOneEdit(benchmark::State& state)
{
    auto& f = fixture();
    const QSet<QUuid> word{test::ReviewFixture::wordID(QStringLiteral("A"), 9001)};
    bool cut = true;
    for (auto _ : state) {
        state.PauseTiming();
        f.review->document().setCutReason(cut ? std::optional(CutReason::manual) : std::nullopt, word,
                                          ReviewEvent::Source::user);
        cut = !cut;
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.strip->blocks().size());
    }
}
BENCHMARK(BM_BlocksAfterOneEdit)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

// A strip of 8,000 blocks (18,000 words, every fourth of the first 16,000 cut)
// as assistive technology reads it: the item under a point, asked at the
// right end of the lanes at the default zoom. Baseline of the same run: one
// held item's rectangle, the least any question about an item costs.
struct ManyBlocksStrip {
    std::unique_ptr<ReviewState> review = std::make_unique<ReviewState>();
    PlayerController player{new bench::SilentBackend};
    std::unique_ptr<TimelineStrip> strip;
    QAccessibleInterface* lanes = nullptr;
    QPoint probe;

    ManyBlocksStrip()
    {
        auto f = test::ReviewFixture::make({test::numberedClip(QStringLiteral("A"), 18000)});
        review->replace(f.transcript, f.media, std::nullopt);
        QSet<QUuid> cuts;
        for (qint64 i = 2; i < 16000; i += 4) cuts.insert(test::ReviewFixture::wordID(QStringLiteral("A"), i));
        review->document().setCutReason(CutReason::filler, cuts, ReviewEvent::Source::user);
        strip = std::make_unique<TimelineStrip>(*review, player);
        strip->resize(1280, strip->height());
        strip->show();
        QCoreApplication::processEvents();
        strip->setZoom(strip->duration() / 180);
        QWidget* viewport = strip->laneView()->viewport();
        lanes = QAccessible::queryAccessibleInterface(viewport);
        const QRectF clips = strip->laneRect(TimelineStrip::Lane::clips);
        probe = viewport->mapToGlobal(QPoint(viewport->width() - 3, int(clips.center().y())));
    }
};

ManyBlocksStrip& manyBlocks()
{
    static auto* f = new ManyBlocksStrip; // never torn down, as above
    return *f;
}

void BM_AccessibleItemRectBaseline(benchmark::State& state)
{
    auto& f = manyBlocks();
    QAccessibleInterface* item = f.lanes->child(0);
    for (auto _ : state) benchmark::DoNotOptimize(item->rect());
    state.counters["blocks"] = double(f.strip->blocks().size());
}
BENCHMARK(BM_AccessibleItemRectBaseline)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("p95", p95);

void BM_AccessibleChildAt(benchmark::State& state)
{
    auto& f = manyBlocks();
    for (auto _ : state) {
        QAccessibleInterface* hit = f.lanes->childAt(f.probe.x(), f.probe.y());
        if (!hit) state.SkipWithError("no block under the probe");
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_AccessibleChildAt)->Unit(benchmark::kMicrosecond)->Repetitions(20)->ComputeStatistics("p95", p95);

} // namespace

// ---- the filmstrip's frames ------------------------------------------------
//
// With KAVRI_BENCH_THUMBNAILS=1 (it makes a 10-minute 1080p clip on first
// use, cached with the test media): where the time of one frame goes (the
// ffmpeg program starting alone, a frame from the program as the store ran it
// before, with tuned options, and decoded in-process), and the time to fill
// the visible filmstrip of that clip at the default zoom (13 tiles of a
// 1280-px viewport) each way, the program as before being the baseline.
// Then the memory a full store takes.
namespace {

bool thumbnailsWanted() { return qEnvironmentVariableIntValue("KAVRI_BENCH_THUMBNAILS") == 1; }

QString tenMinuteClip()
{
    return test::media::ffmpegFile(QStringLiteral("ten_minutes_1080p.mp4"),
                                   {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("testsrc2=size=1920x1080:rate=25:duration=600"),
                                    QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                                    QStringLiteral("ultrafast"), QStringLiteral("-crf"), QStringLiteral("32"),
                                    QStringLiteral("-g"), QStringLiteral("50")});
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Runs ffmpeg and keeps its standard output.
QCoro::Task<QByteArray> runFFmpeg(QStringList arguments)
{
    auto bytes = std::make_shared<QByteArray>();
    ProcessRunner::Handlers handlers;
    handlers.output = [bytes](QByteArrayView piece) { bytes->append(piece); };
    handlers.error = [](QByteArrayView) {};
    auto run = ProcessRunner::stream(*FFmpegRunner::ffmpegPath(), arguments, handlers);
    const qint32 status = co_await std::move(run);
    co_return status == 0 ? *bytes : QByteArray();
}

// The store's program run with one decoding thread and every stream but
// the picture left unread.
QCoro::Task<std::optional<QImage>> extractTuned(QString path, double seconds, CancellationToken)
{
    QStringList arguments = ThumbnailStore::ffmpegArguments(path, seconds);
    arguments.insert(arguments.indexOf(QStringLiteral("-an")) + 1, QStringLiteral("-sn"));
    arguments.insert(arguments.indexOf(QStringLiteral("-sn")) + 1, QStringLiteral("-dn"));
    arguments.prepend(QStringLiteral("1"));
    arguments.prepend(QStringLiteral("-threads"));
    auto run = runFFmpeg(arguments);
    const QByteArray bytes = co_await std::move(run);
    QImage image;
    if (bytes.isEmpty() || !image.loadFromData(bytes, "PPM")) co_return std::nullopt;
    co_return image;
}

enum class Way { programAsBefore, programTuned, oneProgramRun, inProcess };

const char* wayName(Way way)
{
    switch (way) {
    case Way::programAsBefore:
        return "ffmpeg per tile, 2 at once";
    case Way::programTuned:
        return "ffmpeg per tile tuned, more at once";
    case Way::oneProgramRun:
        return "one ffmpeg run for all tiles";
    case Way::inProcess:
        return "in-process";
    }
    return "";
}

void BM_ThumbnailProgramStart(benchmark::State& state)
{
    if (!thumbnailsWanted()) {
        state.SkipWithError("set KAVRI_BENCH_THUMBNAILS=1");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(test::await(runFFmpeg({QStringLiteral("-version")})));
}
BENCHMARK(BM_ThumbnailProgramStart)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(8)
    ->ReportAggregatesOnly(true);

void BM_ThumbnailOneFrame(benchmark::State& state)
{
    if (!thumbnailsWanted()) {
        state.SkipWithError("set KAVRI_BENCH_THUMBNAILS=1");
        return;
    }
    const auto way = Way(state.range(0));
    state.SetLabel(wayName(way));
    const QString clip = tenMinuteClip();
    static double at = 10; // another frame each repetition
    for (auto _ : state) {
        std::optional<QImage> image;
        if (way == Way::programAsBefore)
            image = test::await(ThumbnailStore::extractWithFFmpeg(clip, at, {}));
        else if (way == Way::programTuned)
            image = test::await(extractTuned(clip, at, {}));
        else
            image = FrameGrabber::grab(clip, at, ThumbnailStore::kExtractBound);
        if (!image) state.SkipWithError("no frame");
        at += 37;
    }
}
BENCHMARK(BM_ThumbnailOneFrame)
    ->Arg(int(Way::programAsBefore))
    ->Arg(int(Way::programTuned))
    ->Arg(int(Way::inProcess))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(8)
    ->ReportAggregatesOnly(true);

// All tiles from one program: an input per tile, each sought before it is
// opened, and an output per input.
bool fillWithOneRun(const QString& clip, const QList<ThumbnailRequest>& tiles)
{
    QTemporaryDir out;
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")};
    for (const auto& t : tiles)
        arguments << QStringLiteral("-ss") << QString::number(t.seconds(), 'f', 3) << QStringLiteral("-i")
                  << FFmpegRunner::toolPath(clip);
    for (int i = 0; i < tiles.size(); ++i)
        arguments << QStringLiteral("-map") << QStringLiteral("%1:v:0").arg(i) << QStringLiteral("-frames:v")
                  << QStringLiteral("1") << QStringLiteral("-vf")
                  << QStringLiteral("scale=w=512:h=288:force_original_aspect_ratio=decrease") << QStringLiteral("-y")
                  << out.filePath(QStringLiteral("%1.ppm").arg(i));
    test::await(runFFmpeg(arguments));
    for (int i = 0; i < tiles.size(); ++i)
        if (QImage(out.filePath(QStringLiteral("%1.ppm").arg(i))).isNull()) return false;
    return true;
}

void BM_ThumbnailVisibleFilmstrip(benchmark::State& state)
{
    if (!thumbnailsWanted()) {
        state.SkipWithError("set KAVRI_BENCH_THUMBNAILS=1");
        return;
    }
    const auto way = Way(state.range(0));
    state.SetLabel(wayName(way));
    const QString clip = tenMinuteClip();
    const QUrl url = QUrl::fromLocalFile(clip);
    // 600 s at 180 s across 1280 px: the block is 4267 px wide.
    const double width = 1280.0 * 600 / 180;
    const auto layout = timeline::filmstripLayout(width);
    static double from = 0;
    for (auto _ : state) {
        QList<ThumbnailRequest> visible;
        for (int i = 0; i < 13; ++i)
            visible.append(*ThumbnailRequest::of(url, timeline::tileTime(from, 600 - from, width, layout, i)));
        from = std::fmod(from + 40, 400); // a fresh stretch each time, so no frame is shared
        if (way == Way::oneProgramRun) {
            if (!fillWithOneRun(clip, visible)) state.SkipWithError("the frames did not arrive");
            continue;
        }
        ThumbnailStore::Extractor extractor;
        if (way == Way::programAsBefore) extractor = &ThumbnailStore::extractWithFFmpeg;
        if (way == Way::programTuned) extractor = &extractTuned;
        ThumbnailStore store(extractor, way == Way::programAsBefore ? 2 : ThumbnailStore::defaultConcurrency());
        store.want(visible);
        const bool filled = QTest::qWaitFor(
            [&] {
                return std::all_of(visible.cbegin(), visible.cend(),
                                   [&](const ThumbnailRequest& r) { return store.cached(r).has_value(); });
            },
            120000);
        if (!filled) state.SkipWithError("the frames did not arrive");
    }
}
BENCHMARK(BM_ThumbnailVisibleFilmstrip)
    ->Arg(int(Way::programAsBefore))
    ->Arg(int(Way::programTuned))
    ->Arg(int(Way::oneProgramRun))
    ->Arg(int(Way::inProcess))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ThumbnailFullStoreMemory(benchmark::State& state)
{
    for (auto _ : state) {
        const qint64 before = residentBytes();
        // Frames as ffmpeg hands them over: 512 × 288.
        ThumbnailStore store([](QString, double, CancellationToken) -> QCoro::Task<std::optional<QImage>> {
            QImage frame(512, 288, QImage::Format_RGB32);
            frame.fill(Qt::darkGreen);
            co_return frame;
        });
        for (qint64 b = 0; b < ThumbnailStore::kMaxEntries; ++b)
            test::await(store.image({QStringLiteral("/footage/a.mov"), b}));
        state.counters["store_MB"] = double(residentBytes() - before) / 1e6;
        state.counters["unscaled_MB"] = 512.0 * 288 * 4 * double(ThumbnailStore::kMaxEntries) / 1e6;
    }
}
BENCHMARK(BM_ThumbnailFullStoreMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
