#ifdef KAVRI_BENCH_GUI
#include <QApplication>
#else
#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

// The one main() of every benchmark program: the code under test needs a
// QCoreApplication for its event loops, timers and thread pools.
// Widget benchmarks get a QApplication on the offscreen platform.
int main(int argc, char** argv)
{
#ifdef KAVRI_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
