#pragma once

#include <QObject>

namespace kavri::cloud {

// "The minutes balance may have changed": said by the cloud runs after an
// accepted submission and when a polled job ends; heard by the account model,
// which refreshes the account record. The cloud library cannot see the
// application model, so the two meet here.
class BalanceEvents : public QObject {
    Q_OBJECT
public:
    // Lives on the main thread.
    static BalanceEvents& instance();
    // Returns at once, from any thread; the signal follows on the
    // instance's thread.
    static void changed();

Q_SIGNALS:
    void balanceChanged();

private:
    BalanceEvents() = default;
};

} // namespace kavri::cloud
