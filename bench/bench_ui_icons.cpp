#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <benchmark/benchmark.h>

using namespace kavri;

// Icon lookup as screens do it on every paint: the same symbol, size and
// colour again and again, served from the cache; against drawing it the first
// time (SVG parse and rasterisation). Both run in this one program, so the
// ratio compares like with like.
namespace {

const QString kSymbols[] = {QStringLiteral("checkmark.circle.fill"), QStringLiteral("waveform"),
                            QStringLiteral("person.crop.circle.badge.plus"), QStringLiteral("xmark")};

void BM_IconFromCache(benchmark::State& state)
{
    for (const QString& name : kSymbols) Icons::pixmap(name, 16, Theme::accent);
    std::size_t i = 0;
    for (auto _ : state) {
        QPixmap p = Icons::pixmap(kSymbols[i++ % std::size(kSymbols)], 16, Theme::accent);
        benchmark::DoNotOptimize(p);
    }
}

void BM_IconFirstRasterisation(benchmark::State& state)
{
    std::size_t i = 0;
    for (auto _ : state) {
        Icons::clearCache();
        QPixmap p = Icons::pixmap(kSymbols[i++ % std::size(kSymbols)], 16, Theme::accent);
        benchmark::DoNotOptimize(p);
    }
}

} // namespace

BENCHMARK(BM_IconFromCache)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_IconFirstRasterisation)->Repetitions(9)->ReportAggregatesOnly(true);
