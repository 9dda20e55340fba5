#include "cloud/sleeper.h"

#include <QCoroTimer>
#include <QTimer>

namespace kavri::cloud {

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken cancel)
{
    cancel.throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(duration);
    timer.start();
    {
        // Runs on the cancelling thread: end the wait on the timer's own.
        const CancellationCallback wake(cancel, [&timer] {
            QMetaObject::invokeMethod(
                &timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
        });
        co_await qCoro(timer).waitForTimeout();
    }
    cancel.throwIfCancelled();
}

} // namespace kavri::cloud
