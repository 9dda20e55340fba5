#include "review/review_state.h"
#include "review/review_view_state.h"
#include "support/review_fixtures.h"
#include "ui/transcript/transcript_pane.h"
#include "ui/transcript/transcript_view.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kavri;
using kavri::transcript::TranscriptPane;
using kavri::transcript::TranscriptView;

// The transcript pane over a review of 20,000 words in a 1280×820 window.
// Painting the visible page is compared with filling the same page (the
// least any repaint costs); a selection or playhead change with its repaint
// of the changed words against a full repaint; the hover lookup against a
// plain scan of every word rectangle.
namespace {

constexpr QSize kWindow(1280, 820);
constexpr qint64 kWords = 20000;

struct Pane {
    test::ReviewFixture fixture = test::ReviewFixture::make({test::numberedClip(QStringLiteral("N"), kWords)});
    ReviewState review;
    ReviewViewState view{review};
    std::unique_ptr<TranscriptPane> pane;
    QImage page{kWindow, QImage::Format_ARGB32_Premultiplied};

    Pane()
    {
        review.replace(fixture.transcript, fixture.media, std::nullopt);
        pane = std::make_unique<TranscriptPane>(review, view, nullptr);
        pane->resize(kWindow);
        pane->show();
        QApplication::processEvents();
    }
    TranscriptView& list() { return *pane->view(); }
    void paintPage() { list().viewport()->render(&page); }
};

// Kept until the process ends: its widgets must not outlive the application
// object, which main() destroys before static objects go.
Pane& pane()
{
    static auto* p = new Pane;
    return *p;
}

double p95(const std::vector<double>& v)
{
    auto sorted = v;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.95))];
}

void BM_FillPageBaseline(benchmark::State& state)
{
    auto& p = pane();
    for (auto _ : state) {
        QPainter painter(&p.page);
        painter.fillRect(p.page.rect(), Qt::black);
    }
}
BENCHMARK(BM_FillPageBaseline)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ComputeStatistics("p95", p95);

void BM_PaintPage(benchmark::State& state)
{
    auto& p = pane();
    for (auto _ : state) p.paintPage();
}
BENCHMARK(BM_PaintPage)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ComputeStatistics("p95", p95);

void BM_PageScrollAndPaint(benchmark::State& state)
{
    auto& p = pane();
    auto* bar = p.list().verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        p.paintPage();
    }
}
BENCHMARK(BM_PageScrollAndPaint)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// A selection change and the repaint it asks for.
void BM_SelectionChange(benchmark::State& state)
{
    auto& p = pane();
    p.list().verticalScrollBar()->setValue(0);
    qint64 i = 0;
    for (auto _ : state) {
        const qint64 from = i % 40;
        p.review.selection().selectRange(test::ReviewFixture::wordID(QStringLiteral("N"), from),
                                         test::ReviewFixture::wordID(QStringLiteral("N"), from + 5));
        QApplication::processEvents();
        ++i;
    }
}
BENCHMARK(BM_SelectionChange)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// The playhead moves on by one word, and the repaint it asks for.
void BM_PlayheadWordChange(benchmark::State& state)
{
    auto& p = pane();
    const auto& words = p.review.document().transcript().words();
    qint64 i = 0;
    for (auto _ : state) {
        const auto& w = words[i % 40];
        p.list().setPlayheadTime(w.start + 0.01, false);
        QApplication::processEvents();
        ++i;
    }
}
BENCHMARK(BM_PlayheadWordChange)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// A fresh list given the window's size without being shown: the resize a
// hidden widget keeps for later is delivered now, so the viewport takes its
// width (else it would stay at a default one).
void sizeHidden(TranscriptView& view)
{
    view.resize(kWindow);
    QResizeEvent resized(kWindow, QSize());
    QApplication::sendEvent(&view, &resized);
}

// The first layout at the window's width, word widths not yet known: what
// the list needs before it paints its first page with its scroll range.
void BM_FirstLayout(benchmark::State& state)
{
    auto& p = pane();
    for (auto _ : state) {
        TranscriptView view(p.review, p.view);
        sizeHidden(view);
        benchmark::DoNotOptimize(view.contentHeight());
    }
}
BENCHMARK(BM_FirstLayout)->Unit(benchmark::kMillisecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// Every word measured and placed, word widths not yet known.
void BM_WholeLayout(benchmark::State& state)
{
    auto& p = pane();
    for (auto _ : state) {
        TranscriptView view(p.review, p.view);
        sizeHidden(view);
        benchmark::DoNotOptimize(view.frames().count());
    }
}
BENCHMARK(BM_WholeLayout)->Unit(benchmark::kMillisecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// A screen reader's first question to a fresh list: how many words there
// are, and the first one's name. Answered from what is laid out, it costs
// about the first layout (the baseline above), not the whole one.
void BM_FirstAccessibilityQuery(benchmark::State& state)
{
    auto& p = pane();
    for (auto _ : state) {
        TranscriptView view(p.review, p.view);
        sizeHidden(view);
        QAccessibleInterface* words = QAccessible::queryAccessibleInterface(view.viewport());
        benchmark::DoNotOptimize(words->childCount());
        benchmark::DoNotOptimize(words->child(0)->text(QAccessible::Name));
    }
}
BENCHMARK(BM_FirstAccessibilityQuery)->Unit(benchmark::kMillisecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// A resize: the layout again at a new width, word widths known.
void BM_RelayoutOnResize(benchmark::State& state)
{
    auto& p = pane();
    int w = kWindow.width();
    for (auto _ : state) {
        w = w == kWindow.width() ? kWindow.width() - 7 : kWindow.width();
        p.list().resize(w, p.list().height());
        benchmark::DoNotOptimize(p.list().contentHeight());
    }
}
BENCHMARK(BM_RelayoutOnResize)->Unit(benchmark::kMillisecond)->Repetitions(10)->ComputeStatistics("p95", p95);

std::vector<QPointF> hoverPoints()
{
    std::vector<QPointF> points;
    for (int i = 0; i < 64; ++i) points.emplace_back(30 + (i * 37) % 1200, 20 + (i * 9973) % 60000);
    return points;
}

void BM_HoverHit(benchmark::State& state)
{
    auto& p = pane();
    const auto& frames = p.list().frames();
    const auto points = hoverPoints();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(frames.hit(points[i++ % points.size()]));
}
BENCHMARK(BM_HoverHit)->Unit(benchmark::kNanosecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// The baseline: every word rectangle scanned for each point.
void BM_HoverScanBaseline(benchmark::State& state)
{
    auto& p = pane();
    std::vector<QRectF> rects;
    for (const auto& w : p.review.document().transcript().words())
        if (const auto r = p.list().frames().frame(w.id)) rects.push_back(*r);
    const auto points = hoverPoints();
    size_t i = 0;
    for (auto _ : state) {
        const QPointF q = points[i++ % points.size()];
        const auto it = std::find_if(rects.begin(), rects.end(), [&](const QRectF& r) { return r.contains(q); });
        benchmark::DoNotOptimize(it);
    }
}
BENCHMARK(BM_HoverScanBaseline)->Unit(benchmark::kNanosecond)->Repetitions(10)->ComputeStatistics("p95", p95);

// Resident memory the pane adds to a loaded 20,000-word review.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const auto fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

void BM_PaneResidentGrowth(benchmark::State& state)
{
    auto& p = pane();
    qint64 growth = 0;
    for (auto _ : state) {
        const qint64 before = residentBytes();
        auto extra = std::make_unique<TranscriptPane>(p.review, p.view, nullptr);
        extra->resize(kWindow);
        extra->show();
        QApplication::processEvents();
        extra->view()->viewport()->render(&p.page);
        growth = residentBytes() - before;
    }
    state.counters["rss_growth_MB"] = double(growth) / (1024.0 * 1024.0);
}
BENCHMARK(BM_PaneResidentGrowth)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
