// Hostile input that used to cost quadratic time: a validator fed a document
// of deeply nested clips, and a plan document with tens of thousands of
// sections. Each runs at n and 2n so the two medians show how the cost grows
// (about 2 for linear work, 4 for quadratic), measured in the same run.
//
//   bench_export_hostile --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "export/export_plan.h"
#include "export/fcpxml_validation.h"
#include "model/plan_document.h"

#include <benchmark/benchmark.h>

using namespace kavri;

namespace {

// n clips, each nested in the one before, all audible and all reading a
// removed range of the plan's only clip.
QString nestedClips(int n)
{
    QString xml = QStringLiteral("<fcpxml><resources><asset id=\"cam\" hasAudio=\"1\" hasVideo=\"1\">"
                                 "<media-rep src=\"file:///m/a.mov\"/></asset></resources><spine>");
    for (int i = 0; i < n; ++i) xml += QStringLiteral("<asset-clip ref=\"cam\" start=\"1s\" duration=\"1s\">");
    for (int i = 0; i < n; ++i) xml += QStringLiteral("</asset-clip>");
    xml += QStringLiteral("</spine></fcpxml>");
    return xml;
}

ExportPlan planWithOneCut()
{
    ExportPlan plan;
    ExportPlan::Clip clip;
    clip.clipID = QStringLiteral("a");
    clip.url = QUrl::fromLocalFile(QStringLiteral("/m/a.mov"));
    clip.media.durationS = 4;
    clip.media.fps = 25;
    clip.segments = {{0, 1, 0, std::nullopt}, {1, 2, 1, CutReason::filler}, {2, 4, 1, std::nullopt}};
    plan.clips = {clip};
    return plan;
}

void BM_GhostAudioNestedClips(benchmark::State& state)
{
    const int n = int(state.range(0));
    const FCPXMLValidation::Parsed parsed = FCPXMLValidation::parse(nestedClips(n));
    const FCPXMLValidation::Elements elements = FCPXMLValidation::flatten(*parsed.root);
    const ExportPlan plan = planWithOneCut();
    const auto check = FCPXMLValidation::ghostAudioCheck(elements, plan);
    if (check.passed || !check.detail->startsWith(QString::number(n) + QStringLiteral(" leak(s)"))) {
        state.SkipWithError("the nested clips are not all checked");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(FCPXMLValidation::ghostAudioCheck(elements, plan));
    state.counters["clips"] = n;
}
BENCHMARK(BM_GhostAudioNestedClips)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// n one-word sections over n one-word clips, every one of them taken.
void BM_PlanSections(benchmark::State& state)
{
    const int n = int(state.range(0));
    C1Plan plan;
    plan.schemaVersion = PlanSections::supportedSchemaVersion;
    QHash<QString, qint64> counts;
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        plan.clipOrder.push_back(id);
        counts.insert(id, 1);
        plan.sections.push_back({i, i + 1, QStringLiteral("s"), std::nullopt});
    }
    QStringList notes;
    if (PlanSections::resolve(plan, counts, notes).size() != std::size_t(n)) {
        state.SkipWithError("not every section resolves");
        return;
    }
    for (auto _ : state) {
        QStringList n2;
        benchmark::DoNotOptimize(PlanSections::resolve(plan, counts, n2));
    }
    state.counters["sections"] = n;
}
BENCHMARK(BM_PlanSections)->Arg(20'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

} // namespace
