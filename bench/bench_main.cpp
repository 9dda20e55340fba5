#include <QCoreApplication>

#include <benchmark/benchmark.h>

// The one main() of every benchmark program: the code under test needs a
// QCoreApplication for its event loops, timers and thread pools.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
