#pragma once

#include "model/cancellation.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace kavri {

class ConcurrencyLimit;

// The one place background work runs: a few named thread pools and one budget
// for the outside tools that run at once. No component keeps a pool or a
// limit of its own; every long operation takes a CancellationToken.
class BackgroundWork {
public:
    BackgroundWork() = delete;

    enum class Pool {
        cpu,       // computation: envelopes, correlation, mixing, building the review
        files,     // blocking file work: hashing, reading and writing caches and documents
        processes, // threads that sit in poll() while an outside tool runs
    };

    // The pool's threads are named after it ("kavri-cpu", …) so that they can
    // be told apart in a debugger. Created on first use, never deleted.
    static QThreadPool* pool(Pool which);

    // How many outside tools run at once: the number of cores.
    static int toolLimit();

    // The budget every launcher of outside tools (probes, file checks, sound
    // copies, render decoders, waveforms) takes a slot of around each run.
    // Thread-safe; a slot is taken by a coroutine on any thread with an event
    // loop. Never hold a slot while waiting for another.
    static ConcurrencyLimit& tools();

    // Runs `work` on `pool` and resumes the awaiting coroutine on its own
    // thread with the result, or with the work's exception rethrown. A token
    // that fired before the work started starts nothing and throws
    // Cancelled. A cancel while the work waits in the pool's queue or runs is
    // answered at once with Cancelled; the work itself (which holds copies of
    // what it captured) ends on its own, at its next look at the token.
    //
    // Build the task in a statement of its own, then co_await it: g++ 12
    // destroys temporaries of a co_await expression twice.
    template <typename F>
    static auto run(Pool which, CancellationToken cancellation, F work) -> QCoro::Task<std::invoke_result_t<F&>>;

private:
    template <typename R>
    struct Outcome {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };

    // Settled once: by the work or by the token, whichever comes first.
    template <typename R>
    struct Settlement {
        QPromise<Outcome<R>> promise;
        std::atomic<bool> settled = false;

        void settle(Outcome<R> outcome)
        {
            if (settled.exchange(true)) return;
            promise.addResult(std::move(outcome));
            promise.finish();
        }
    };
};

template <typename F>
auto BackgroundWork::run(Pool which, CancellationToken cancellation, F work) -> QCoro::Task<std::invoke_result_t<F&>>
{
    using R = std::invoke_result_t<F&>;
    cancellation.throwIfCancelled();

    const auto settlement = std::make_shared<Settlement<R>>();
    settlement->promise.start();
    QFuture<Outcome<R>> settled = settlement->promise.future();
    auto job = std::make_shared<F>(std::move(work));
    pool(which)->start([settlement, job, cancellation] {
        Outcome<R> o;
        try {
            cancellation.throwIfCancelled(); // cancelled while queued
            if constexpr (std::is_void_v<R>)
                (*job)();
            else
                o.value.emplace((*job)());
        } catch (...) {
            o.error = std::current_exception();
        }
        settlement->settle(std::move(o));
    });
    const CancellationCallback onCancel(cancellation, [settlement] {
        Outcome<R> o;
        o.error = std::make_exception_ptr(Cancelled());
        settlement->settle(std::move(o));
    });

    Outcome<R> o = co_await settled;
    if (o.error) std::rethrow_exception(o.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*o.value);
}

} // namespace kavri
