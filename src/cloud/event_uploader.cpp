#include "cloud/event_uploader.h"

#include "cloud/auth_session.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

namespace kavri::cloud {

namespace {

// The timer is a child of the uploader, so it moves with it to the main thread.
class QtIdleTimer final : public IdleTimer {
public:
    explicit QtIdleTimer(QObject* owner) : m_timer(new QTimer(owner)) { m_timer->setSingleShot(true); }
    void arm(std::chrono::milliseconds after, std::function<void()> fire) override
    {
        m_timer->stop();
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start(after);
    }
    void cancel() override
    {
        m_timer->stop();
        QObject::disconnect(m_connection);
    }
    bool isPending() const override { return m_timer->isActive(); }

private:
    QTimer* m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace

EventUploader::EventUploader(APIClient client, std::function<std::optional<QString>()> account,
                             std::unique_ptr<IdleTimer> timer, QObject* parent)
    : QObject(parent),
      m_client(std::move(client)),
      m_account(std::move(account)),
      m_timer(timer ? std::move(timer) : std::make_unique<QtIdleTimer>(this))
{}

EventUploader::~EventUploader() { stop(); }

void EventUploader::stop()
{
    m_timer->cancel();
    m_stop.cancel();
    // What it captured may go with the owner.
    m_account = nullptr;
}

std::shared_ptr<EventUploader> EventUploader::shared()
{
    static std::shared_ptr<EventUploader> uploader = [] {
        auto u = std::make_shared<EventUploader>(APIClient::fromConfig(&AuthSession::shared()),
                                                 [] { return AuthSession::shared().sub(); });
        // Its timer and its sends belong to the main thread, wherever it is first asked for.
        if (QCoreApplication* app = QCoreApplication::instance()) u->moveToThread(app->thread());
        return u;
    }();
    return uploader;
}

void EventUploader::record(const ReviewEvent& event)
{
    if (QThread::currentThread() == thread()) {
        // The account is taken now: a switch before the hop must not adopt it.
        const std::optional<QString> account = currentAccount();
        QMetaObject::invokeMethod(
            this, [this, event, account] { enqueue(event, account); }, Qt::QueuedConnection);
        return;
    }
    // The account (the token session) is read on its own thread only: from
    // elsewhere it is taken when the event arrives there.
    QMetaObject::invokeMethod(
        this, [this, event] { enqueue(event, currentAccount()); }, Qt::QueuedConnection);
}

std::vector<ReviewEvent> EventUploader::buffered() const
{
    std::vector<ReviewEvent> out;
    for (const Entry& e : m_buffer) out.push_back(e.event);
    return out;
}

bool EventUploader::isIdleFlushPending() const { return m_timer->isPending(); }

std::optional<QString> EventUploader::currentAccount() const
{
    if (!m_account) return std::nullopt;
    return m_account();
}

void EventUploader::dropOtherAccounts()
{
    const std::optional<QString> current = currentAccount();
    std::erase_if(m_buffer, [&](const Entry& e) { return e.account != current; });
}

QCoro::Task<void> EventUploader::enqueue(ReviewEvent event, std::optional<QString> account)
{
    if (m_stop.isCancelled()) co_return;
    dropOtherAccounts();
    const std::optional<QString> current = currentAccount();
    // Signed out, or recorded before a switch: no session may send it.
    if (!account || account != current) co_return;
    m_buffer.push_back(Entry{m_nextSeq++, std::move(event), std::move(account)});
    while (m_buffer.size() > size_t(capacity)) m_buffer.pop_front();
    if (m_buffer.size() < size_t(sendNowCount)) {
        scheduleIdleFlush();
        co_return;
    }
    m_timer->cancel();
    auto task = drain();
    co_await std::move(task);
}

void EventUploader::scheduleIdleFlush()
{
    QPointer<EventUploader> self(this);
    m_timer->arm(idleDelay, [self] {
        if (self) self->drain();
    });
}

QCoro::Task<void> EventUploader::flush()
{
    m_timer->cancel();
    auto task = drain();
    co_await std::move(task);
}

QCoro::Task<void> EventUploader::drain()
{
    if (m_sending || m_stop.isCancelled()) co_return;
    m_sending = true;
    QPointer<EventUploader> self(this);
    const APIClient client = m_client;
    const CancellationToken stopped = m_stop.token();
    // Stopped while a send was out: its owner may be gone.
    while (!m_stop.isCancelled()) {
        dropOtherAccounts();
        if (m_buffer.empty()) break;
        std::vector<ReviewEvent> batch;
        QSet<quint64> sent;
        for (const Entry& e : m_buffer) {
            if (batch.size() == size_t(batchSize)) break;
            batch.push_back(e.event);
            sent.insert(e.seq);
        }
        try {
            auto post = client.postEvents(std::move(batch), stopped);
            co_await std::move(post);
        } catch (...) {
            if (!self) co_return;
            break; // kept for the next attempt
        }
        if (!self) co_return;
        // Exactly the events that went out: newer ones, and older ones the
        // cap has dropped meanwhile, are not touched twice.
        std::erase_if(m_buffer, [&](const Entry& e) { return sent.contains(e.seq); });
    }
    m_sending = false;
}

} // namespace kavri::cloud
