#pragma once

#include "cloud/api_client.h"
#include "review/review_event_sink.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kavri::cloud {

// When the quiet time before an idle send has passed. The real one is a
// single-shot QTimer; tests drive their own.
class IdleTimer {
public:
    virtual ~IdleTimer() = default;
    // Replaces any pending wait.
    virtual void arm(std::chrono::milliseconds after, std::function<void()> fire) = 0;
    virtual void cancel() = 0;
    virtual bool isPending() const = 0;
};

// Sends review events to the service in batches: 5 s after the last one, at
// once when 25 wait, and whenever flush() is asked (closing a review,
// quitting). Holds at most 500 events in memory, nothing on disk: the
// project's event log keeps its own copy. Each event belongs to the account
// that was signed in when it was recorded and is sent only with that
// account's session. Lives on the main thread; record() may be called from
// any thread.
class EventUploader : public QObject, public ReviewEventSink {
    Q_OBJECT
public:
    static constexpr int capacity = 500;
    static constexpr int sendNowCount = 25;
    static constexpr int batchSize = 500;
    static constexpr std::chrono::milliseconds idleDelay{5000};

    // `account`: whose session the client's tokens are now (the shared
    // instance asks the token session).
    EventUploader(APIClient client, std::function<std::optional<QString>()> account,
                  std::unique_ptr<IdleTimer> timer = {}, QObject* parent = nullptr);
    ~EventUploader() override;

    // Made on first use; install it as the review sink at start-up.
    static std::shared_ptr<EventUploader> shared();

    void record(const ReviewEvent& event) override;
    // Sends what waits now; returns when the buffer is empty, a send failed,
    // or at once while another send runs.
    QCoro::Task<void> flush();
    // The coroutine behind record(), for callers already on the main thread.
    QCoro::Task<void> enqueue(ReviewEvent event, std::optional<QString> account);

    // Stops for good, as the uploader's owner is going away: the idle send
    // is disarmed, the send in flight is cancelled (isSending() turns false
    // once it has ended), later events and flushes do nothing, and neither
    // the account supplier nor the client's token session is asked again, so
    // both may go at once, however long something else holds the uploader.
    void stop();

    std::vector<ReviewEvent> buffered() const;
    bool isSending() const { return m_sending; }
    bool isIdleFlushPending() const;

private:
    struct Entry {
        quint64 seq = 0;
        ReviewEvent event;
        std::optional<QString> account;
    };
    void scheduleIdleFlush();
    std::optional<QString> currentAccount() const;
    void dropOtherAccounts();
    QCoro::Task<void> drain();

    APIClient m_client;
    std::function<std::optional<QString>()> m_account;
    std::unique_ptr<IdleTimer> m_timer;
    std::deque<Entry> m_buffer;
    quint64 m_nextSeq = 0;
    bool m_sending = false;
    CancellationSource m_stop;
};

} // namespace kavri::cloud
