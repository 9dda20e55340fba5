#pragma once

#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>

class QSocketNotifier;

namespace kavri::app {
class AppState;
}

namespace kavri::shell {

// Writes what waits for a delayed save: the open review's edits and the
// state file.
void saveBeforeQuitting(app::AppState& state);

// The one way out of the application, whatever asked (the window's close
// button, Ctrl+Q, SIGTERM or SIGINT, the session ending), never refused and
// never asking: save the review's pending edits at once; stop local work and
// give the held review events, together at most `limit`; then let the event
// loop end so that every model is destroyed in order.
class QuitPath : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDrainLimit{2000};

    struct Steps {
        // Synchronous: the edits and the state file on disk.
        std::function<void()> save;
        // Cancels the idle send and sends what is held; may outlast `limit`.
        std::function<QCoro::Task<void>()> drain;
        // When the limit ends the wait: stops the send still out, so no
        // request outlives the models it reads.
        std::function<void()> giveUp;
        // Stops local work and lets it take away what it leaves unfinished;
        // awaited before the drain, within the limit.
        std::function<QCoro::Task<void>()> stop = {};
    };

    explicit QuitPath(Steps steps, QObject* parent = nullptr);

    // Starts quitting; later requests join the one under way.
    void request();
    bool isQuitting() const { return m_quitting; }
    bool isFinished() const { return m_finished; }
    // The timer that ends the wait for the drain (tests fire it).
    QTimer& deadline() { return m_deadline; }

Q_SIGNALS:
    // The application may end now. Emitted once.
    void finished();

private:
    QCoro::Task<void> drainThenFinish();
    void finish();

    Steps m_steps;
    QTimer m_deadline;
    bool m_quitting = false;
    bool m_finished = false;
};

// SIGTERM and SIGINT become a signal on the main thread: the handler only
// writes one byte into a pipe the event loop watches.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

Q_SIGNALS:
    void received(int signal);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kavri::shell
