/*
 * Ends the application in order and only once. A request saves, starts the deadline, then awaits
 * the stop and drain steps; the end of those steps or the deadline, whichever comes first, emits
 * finished() through finish(). Separately, the SIGTERM and SIGINT handler writes the signal number
 * into a socket pair, and a notifier on the other end re-emits it from the event loop.
 */
#include "ui/shell/quit_path.h"

#include "app/app_state.h"
#include "review/review_state.h"
#include "ui/kit/theme.h"

#include <QPointer>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavri::shell {

void saveBeforeQuitting(app::AppState& state)
{
    if (ReviewState* review = state.review()) review->savedEdits().flushEdits();
    state.flushPersist();
}

QuitPath::QuitPath(Steps steps, QObject* parent) : QObject(parent), m_steps(std::move(steps))
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kDrainLimit);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // giveUp runs before finish(), while the drain may still be suspended; m_finished then
        // keeps the resumed coroutine from finishing twice.
        if (m_steps.giveUp) m_steps.giveUp();
        finish();
    });
}

void QuitPath::request()
{
    if (m_quitting) return;
    m_quitting = true;
    // An edit made a moment ago is still waiting for its delayed save.
    if (m_steps.save) m_steps.save();
    // Started after the save, whose time does not count toward the 2000 ms.
    m_deadline.start();
    drainThenFinish();
}

QCoro::Task<void> QuitPath::drainThenFinish()
{
    QPointer<QuitPath> self(this);
    if (m_steps.stop) {
        auto stopping = m_steps.stop();
        co_await std::move(stopping);
        // The deadline may have passed while stop was awaited; a drain begun now would send after
        // finished().
        if (!self || m_finished) co_return;
    }
    if (m_steps.drain) {
        auto draining = m_steps.drain();
        co_await std::move(draining);
    }
    if (self) self->finish();
}

void QuitPath::finish()
{
    if (m_finished) return;
    m_finished = true;
    m_deadline.stop();
    Q_EMIT finished();
}

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int signal)
{
    const unsigned char byte = static_cast<unsigned char>(signal);
    // write() is allowed in a signal handler, and the non-blocking socket drops the byte when full
    // instead of hanging the interrupted thread.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        qCWarning(lcUi) << "no pipe for termination signals";
        return;
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction action {};
    // Back to the system default, not to an earlier handler: a later SIGTERM ends the process.
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) Q_EMIT received(int(byte));
}

} // namespace kavri::shell
