#include "review/review_state.h"
#include "review/waveform_store.h"
#include "ui/review/player/player_backend.h"
#include "ui/review/player/player_controller.h"
#include "ui/timeline/timeline_strip.h"

#include "support/review_fixtures.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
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

// A player without media: the strip only reads its position and mapping.
class SilentBackend : public PlayerBackend {
public:
    void setCut(const std::optional<Composition>& c, double) override { m_has = c.has_value(); }
    void setAudition(const std::optional<Composition>&) override {}
    bool showsAudition() const override { return false; }
    bool hasItem() const override { return m_has; }
    Capabilities capabilities() const override { return {}; }
    void play(double) override {}
    void pause() override {}
    void seek(double) override {}
    void observeTime(double) override {}

private:
    bool m_has = false;
};

struct TwoHourStrip {
    QTemporaryDir folder;
    std::unique_ptr<ReviewState> review = std::make_unique<ReviewState>();
    PlayerController player{new SilentBackend};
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
        review->setCutReason(CutReason::filler, cuts, ReviewEvent::Source::user);

        // Envelopes through the waveform cache, as a reopened project has them.
        QJsonObject tracks;
        for (const auto& key : WaveformStore::keys(review->media())) {
            WaveformStore::Envelope values(7300 * 50);
            for (std::size_t i = 0; i < values.size(); ++i) values[i] = float(0.5 + 0.5 * std::sin(double(i) / 9.0));
            tracks.insert(key.key, WaveformStore::encodeTrack(values));
        }
        const QString cache = folder.filePath(QStringLiteral("waveform.json"));
        QFile file(cache);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                             {QStringLiteral("rateHz"), 50},
                                             {QStringLiteral("tracks"), tracks}})
                       .toJson(QJsonDocument::Compact));
        file.close();
        auto* store = new WaveformStore;
        QSignalSpy loaded(store, &WaveformStore::loadFinished);
        store->load(review->media(), cache);
        loaded.wait(60000);
        review->setWaveforms(store);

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
        f.review->setCutReason(cut ? std::optional(CutReason::manual) : std::nullopt, word, ReviewEvent::Source::user);
        cut = !cut;
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.strip->blocks().size());
    }
}
BENCHMARK(BM_BlocksAfterOneEdit)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", p95);

} // namespace
