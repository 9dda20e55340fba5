#include "media/background_work.h"

#include "media/process_runner.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace kavri {

namespace {

QThreadPool* makePool(const QString& name, int maxThreads)
{
    auto* pool = new QThreadPool;
    pool->setObjectName(name);
    pool->setMaxThreadCount(std::max(1, maxThreads));
    return pool;
}

} // namespace

int BackgroundWork::toolLimit() { return std::max(1, QThread::idealThreadCount()); }

QThreadPool* BackgroundWork::pool(Pool which)
{
    switch (which) {
    case Pool::cpu: {
        static QThreadPool* cpu = makePool(QStringLiteral("kavri-cpu"), QThread::idealThreadCount());
        return cpu;
    }
    case Pool::files: {
        static QThreadPool* files = makePool(QStringLiteral("kavri-files"), toolLimit());
        return files;
    }
    case Pool::processes: {
        // Its threads mostly sleep in poll(); the limit only guards against
        // runaway thread creation. How many tools run is the budget's say.
        static QThreadPool* processes = makePool(QStringLiteral("kavri-processes"), 256);
        return processes;
    }
    }
    Q_UNREACHABLE();
}

ConcurrencyLimit& BackgroundWork::tools()
{
    static ConcurrencyLimit budget(toolLimit());
    return budget;
}

} // namespace kavri
