/*
 * Builds named thread pools with a limited thread count.
 */
#include "model/thread_pool.h"

#include <QThreadPool>

#include <algorithm>

namespace kavri {

QThreadPool* makeThreadPool(const QString& name, int maxThreads)
{
    auto* pool = new QThreadPool;
    pool->setObjectName(name);
    // Zero or a negative limit becomes 1.
    pool->setMaxThreadCount(std::max(1, maxThreads));
    return pool;
}

} // namespace kavri
