#include "app/app_task.h"

#include "app/app_logging.h"
#include "model/error.h"

#include <QCoreApplication>
#include <QTimer>

#include <vector>

namespace kavri::app {

namespace {

// Every task started and not yet seen finished; main thread only.
template <typename State>
std::vector<std::weak_ptr<State>>& liveTasks()
{
    static std::vector<std::weak_ptr<State>> tasks;
    return tasks;
}

template <typename State>
void forget(std::vector<std::weak_ptr<State>>& tasks)
{
    std::erase_if(tasks, [](const std::weak_ptr<State>& weak) {
        const auto state = weak.lock();
        return !state || state->finished;
    });
}

} // namespace

AppTask AppTask::start(QObject* context, Work work)
{
    AppTask task;
    task.m_state = std::make_shared<State>();
    task.m_state->work = std::move(work);
    // Marks the handle finished when the timer is dropped unfired (its
    // context went first).
    struct Starter {
        std::shared_ptr<State> state;
        bool started = false;
        ~Starter()
        {
            if (!started) state->finished = true;
        }
    };
    auto starter = std::make_shared<Starter>();
    starter->state = task.m_state;
    auto& live = liveTasks<State>();
    // Pruned as it grows, so a long session keeps only what still runs.
    if (live.size() >= 64 && live.size() == live.capacity()) forget(live);
    live.push_back(task.m_state);
    QTimer::singleShot(0, context, [starter] {
        starter->started = true;
        // Cancelled before it began: nothing of it runs.
        if (starter->state->source.isCancelled()) {
            starter->state->finished = true;
            return;
        }
        // The task object may go: the coroutine then runs on and frees
        // itself; the state keeps the work (and its captures) alive.
        run(starter->state);
    });
    return task;
}

QCoro::Task<void> AppTask::run(std::shared_ptr<State> state)
{
    try {
        auto working = state->work(state->source.token());
        co_await std::move(working);
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "background task failed:" << e.what();
    }
    state->finished = true;
    state->work = nullptr;
}

void AppTask::cancel() const
{
    if (m_state) m_state->source.cancel();
}

bool AppTask::isCancelled() const { return m_state && m_state->source.isCancelled(); }

bool AppTask::isFinished() const { return !m_state || m_state->finished; }

bool AppTask::settleAll(std::chrono::milliseconds limit)
{
    auto& live = liveTasks<State>();
    // Cancelling may start other work: each pass cancels a copy.
    const auto cancelAll = [&live] {
        forget(live);
        const auto tasks = live;
        for (const auto& weak : tasks)
            if (const auto state = weak.lock()) state->source.cancel();
        forget(live);
        return live.empty();
    };
    if (cancelAll()) return true;
    // Not a nested QEventLoop: after the application's exec() has returned
    // one may refuse to start. The tick bounds each wait.
    QTimer tick;
    tick.start(5);
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (cancelAll()) return true;
    }
    return false;
}

CancellationToken AppTask::token() const { return m_state ? m_state->source.token() : CancellationToken(); }

} // namespace kavri::app
