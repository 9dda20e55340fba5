/*
 * Keeps the process-wide event sink behind one mutex, starting with a sink that drops everything.
 * Callers get shared ownership, so a sink in use outlives its replacement by another thread.
 */
#include "review/review_event_sink.h"

#include <QMutex>
#include <QMutexLocker>

namespace kavri {

namespace {

class DroppingSink final : public ReviewEventSink {
public:
    void record(const ReviewEvent&) override {}
};

QMutex& sinkLock()
{
    static QMutex lock;
    return lock;
}

std::shared_ptr<ReviewEventSink>& installed()
{
    static std::shared_ptr<ReviewEventSink> sink = std::make_shared<DroppingSink>();
    return sink;
}

} // namespace

std::shared_ptr<ReviewEventSink> ReviewEventSink::shared()
{
    QMutexLocker locker(&sinkLock());
    return installed();
}

void ReviewEventSink::install(std::shared_ptr<ReviewEventSink> sink)
{
    QMutexLocker locker(&sinkLock());
    installed() = sink ? std::move(sink) : std::make_shared<DroppingSink>();
}

void ReviewEventSink::uninstall(const ReviewEventSink* sink)
{
    QMutexLocker locker(&sinkLock());
    // Compared by address under the lock, so an owner leaving late does not remove a newer sink.
    if (installed().get() == sink) installed() = std::make_shared<DroppingSink>();
}

} // namespace kavri
