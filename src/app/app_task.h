#pragma once

#include "model/cancellation.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace kavri::app {

// A piece of work the model started and may cancel. The work begins on the
// next turn of the event loop (so the caller finishes its own changes
// first) and runs on the main thread between its waits. A default handle
// holds nothing. Dropping a handle does not cancel the work.
class AppTask {
public:
    using Work = std::function<QCoro::Task<void>(CancellationToken)>;

    AppTask() = default;

    // Starts `work` on the next turn while `context` lives; when `context`
    // is gone by then, the work never starts and the handle counts as
    // finished. A failure other than a cancel is logged.
    static AppTask start(QObject* context, Work work);

    bool isValid() const noexcept { return m_state != nullptr; }
    // Fires the work's token; the work ends at its next wait.
    void cancel() const;
    bool isCancelled() const;
    // Whether the work ran to its end (or never started).
    bool isFinished() const;
    CancellationToken token() const;

    // For the end of the process, once the models are gone: cancels every
    // task still running and turns the event loop until all have ended, for
    // at most `limit`. Work left suspended when the loop stops would never
    // end, nor free what it holds. Returns whether all ended.
    static bool settleAll(std::chrono::milliseconds limit);

private:
    struct State {
        CancellationSource source;
        Work work;
        bool finished = false;
    };
    static QCoro::Task<void> run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace kavri::app
