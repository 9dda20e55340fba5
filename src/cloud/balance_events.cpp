#include "cloud/balance_events.h"

#include <QCoreApplication>

namespace kavri::cloud {

BalanceEvents& BalanceEvents::instance()
{
    static auto* events = [] {
        auto* e = new BalanceEvents;
        // Wherever it is first asked for, it belongs to the main thread.
        if (QCoreApplication* app = QCoreApplication::instance()) e->moveToThread(app->thread());
        return e;
    }();
    return *events;
}

void BalanceEvents::changed()
{
    BalanceEvents* events = &instance();
    QMetaObject::invokeMethod(
        events, [events] { Q_EMIT events->balanceChanged(); }, Qt::QueuedConnection);
}

} // namespace kavri::cloud
