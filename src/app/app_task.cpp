#include "app/app_task.h"

#include "app/app_logging.h"
#include "model/error.h"

#include <QTimer>

namespace kavri::app {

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

CancellationToken AppTask::token() const { return m_state ? m_state->source.token() : CancellationToken(); }

} // namespace kavri::app
