/*
 * Checks that BackgroundWork runs a callable on the chosen pool and brings its value, exception or
 * cancellation back to the thread that awaits it. The tests start a task with run(), drive it with
 * test::await and read atomics shared with the worker to see what has run at a given moment. The
 * two tests whose work captures locals drain the pool before they end, so that no worker outlives
 * what it refers to. The last test turns to the permits that limit running tools.
 */
#include "media/background_work.h"
#include "media/process_runner.h"
#include "support/async_test.h"

#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace kavri {
namespace {

TEST(BackgroundWork, RunsOnTheNamedPoolAndResumesOnTheAwaitingThread)
{
    const QThread* mainThread = QThread::currentThread();
    for (const auto& [pool, name] :
         {std::pair{BackgroundWork::Pool::cpu, "kavri-cpu"}, std::pair{BackgroundWork::Pool::files, "kavri-files"},
          std::pair{BackgroundWork::Pool::processes, "kavri-processes"}}) {
        EXPECT_EQ(BackgroundWork::pool(pool)->objectName(), QString::fromLatin1(name));
        const QThread* worker = nullptr;
        // Named: a temporary coroutine lambda would die while its frame waits.
        auto body = [&]() -> QCoro::Task<const QThread*> {
            auto running = BackgroundWork::run(pool, {}, [] { return QThread::currentThread(); });
            // The work hands back its own thread as the value, while the statement after this one
            // reports where the coroutine resumed; the two must differ.
            worker = co_await std::move(running);
            co_return QThread::currentThread();
        };
        auto task = body();
        EXPECT_EQ(test::await(std::move(task)), mainThread) << name;
        EXPECT_NE(worker, mainThread) << name;
    }
}

TEST(BackgroundWork, RethrowsTheWorksExceptionUnchanged)
{
    auto failing = BackgroundWork::run(BackgroundWork::Pool::cpu, {}, []() -> int { throw std::range_error("x"); });
    EXPECT_THROW(test::await(std::move(failing)), std::range_error);
    auto cancelled = BackgroundWork::run(BackgroundWork::Pool::files, {}, [] { throw Cancelled(); });
    EXPECT_THROW(test::await(std::move(cancelled)), Cancelled);
}

TEST(BackgroundWork, AFiredTokenStartsNothing)
{
    CancellationSource source;
    source.cancel();
    std::atomic<bool> ran = false;
    auto task = BackgroundWork::run(BackgroundWork::Pool::cpu, source.token(), [&] { ran = true; });
    EXPECT_THROW(test::await(std::move(task)), Cancelled);
    // Draining the pool first means that work queued in spite of the token would have run by now,
    // so a false flag is conclusive.
    BackgroundWork::pool(BackgroundWork::Pool::cpu)->waitForDone();
    EXPECT_FALSE(ran);
}

// A cancel is answered at once, even while the work still runs; the work
// ends on its own later.
TEST(BackgroundWork, ACancelIsAnsweredWhileTheWorkStillRuns)
{
    CancellationSource source;
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    std::atomic<bool> finished = false;
    auto task = BackgroundWork::run(BackgroundWork::Pool::files, source.token(), [&] {
        started = true;
        while (!release) QThread::yieldCurrentThread();
        finished = true;
        return 1;
    });
    while (!started) QThread::yieldCurrentThread();
    // Cancelling only once the work has started sets this apart from the fired-token test. The
    // join makes sure cancel() has returned before the await begins.
    std::thread([&] { source.cancel(); }).join();
    EXPECT_THROW(test::await(std::move(task)), Cancelled);
    EXPECT_FALSE(finished);
    // Must come before waitForDone(), which would otherwise wait forever for the spinning worker.
    // The checks above are EXPECTs, so a failed one still gets here.
    release = true;
    BackgroundWork::pool(BackgroundWork::Pool::files)->waitForDone();
    EXPECT_TRUE(finished);
}

// The tool budget is shared by launchers on any thread: a permit given back
// on another thread wakes the waiter on its own.
TEST(BackgroundWork, TheToolBudgetIsSharedAcrossThreads)
{
    EXPECT_EQ(BackgroundWork::toolLimit(), std::max(1, QThread::idealThreadCount()));
    EXPECT_EQ(&BackgroundWork::tools(), &BackgroundWork::tools());

    ConcurrencyLimit limit(1);
    // Held in an optional so that another thread can end the permit's life with reset().
    auto held = std::make_optional(test::await(limit.acquire()));
    auto waiting = limit.acquire();
    EXPECT_EQ(limit.waiting(), 1);
    std::thread([&] { held.reset(); }).join();
    auto slot = test::await(std::move(waiting));
    // The returned permit went straight to the waiter, so none is free until slot gives it back.
    EXPECT_EQ(limit.available(), 0);
    slot.release();
    EXPECT_EQ(limit.available(), 1);
}

} // namespace
} // namespace kavri
