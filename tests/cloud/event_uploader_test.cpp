/*
 * Drives EventUploader against a local service and checks what is buffered, when it is sent and
 * whose events go out. An event enters through enqueue or record, waits in the buffer, and leaves
 * in a POST started by the batch size, the idle timer or flush. The fixture replaces the idle
 * timer with one fired by hand and can make the token source fail, which stands for being offline.
 * Results are read back from the service's own request log and event store. The last test covers
 * how BalanceEvents brings its signal to the main thread.
 */
#include "cloud/event_uploader.h"

#include "app/session_owner.h"
#include "cloud/balance_events.h"
#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::LocalService;

namespace {

// Holds at most one callback and runs it only when a test calls elapse(), so no test has to wait
// out the real idle delay. Arming again replaces the earlier callback, and the counter records how
// often that happened.
class FakeIdleTimer : public IdleTimer {
public:
    void arm(std::chrono::milliseconds after, std::function<void()> f) override
    {
        delay = after;
        fire = std::move(f);
        ++armed;
    }
    void cancel() override { fire = {}; }
    bool isPending() const override { return bool(fire); }
    void elapse()
    {
        // The callback is taken out before it runs, so the timer already reads as idle inside the
        // call. If the callback arms the timer again, that new callback survives.
        auto f = std::exchange(fire, {});
        if (f) f();
    }
    std::function<void()> fire;
    std::chrono::milliseconds delay{0};
    int armed = 0;
};

// The number becomes startS, which the service stores as start_s. That is how the tests recognise
// each event and check order and loss; the other values are fixed filler.
ReviewEvent event(int n)
{
    ReviewEvent e;
    e.timestamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    e.action = ReviewEvent::Action::cut;
    e.source = ReviewEvent::Source::user;
    e.startS = n;
    e.endS = n + 0.5;
    e.wordCount = 1;
    return e;
}

class EventUploads : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("ev@example.com"));
        // Failing at the token stops a send before its request leaves, so posts() stays at zero
        // while offline. The flag is read on each call, so a test can switch it in the middle.
        tokens->onToken = [this] {
            if (offline) throw APIError::transport(QStringLiteral("offline"));
        };
        auto t = std::make_unique<FakeIdleTimer>();
        // The plain pointer is taken before ownership moves to the uploader. It is valid only as
        // long as that uploader lives.
        timer = t.get();
        uploader = std::make_unique<EventUploader>(
            APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()), accountSupplier(), std::move(t));
    }

    // Reads `account` while the test holds it.
    std::function<std::optional<QString>()> accountSupplier(std::function<void()> reading = {})
    {
        // Only a weak pointer goes into the supplier, so a test can end the account's life by
        // resetting the shared one. Calls made after that are counted in lateCalls.
        return kavri::test::whileAlive(
            std::weak_ptr(account),
            [reading = std::move(reading)](const std::optional<QString>& a) {
                if (reading) reading();
                return a;
            },
            lateCalls);
    }
    // Waits for the whole enqueue, including a send that this event sets off, which is why tests
    // can check posts() straight after it. The account must still exist, as it is dereferenced
    // here.
    void add(int n) { kavri::test::await(uploader->enqueue(event(n), *account)); }
    void waitUntilSent()
    {
        while (uploader->isSending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    int posts() const { return int(kavri::test::logged(service, "POST", "/v1/events").size()); }
    // start_s of the stored events, in the order stored.
    std::vector<int> stored() const
    {
        std::vector<int> out;
        const auto list =
            service->request("GET", "/_admin/events", {}, {{"X-Admin-Token", service->adminToken().toStdString()}})
                .json()["events"]
                .toArray();
        for (const auto& e : list) out.push_back(int(e.toObject().value("start_s").toDouble()));
        return out;
    }
    // The upper bound is excluded: range(0, 24) holds 0 to 23.
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> v;
        for (int i = from; i < to; ++i) v.push_back(i);
        return v;
    }

    // Declared before the uploader so that it is destroyed after it, because the uploader's
    // APIClient holds a plain pointer to these tokens.
    std::unique_ptr<kavri::test::PlantedTokens> tokens;
    std::unique_ptr<EventUploader> uploader;
    FakeIdleTimer* timer = nullptr;
    // There are two levels of absence: an empty optional means signed out, while a null shared
    // pointer means the owner of the account is gone.
    std::shared_ptr<std::optional<QString>> account = std::make_shared<std::optional<QString>>(QStringLiteral("sub-a"));
    // Calls of the uploader for the account after the test let it go.
    std::shared_ptr<int> lateCalls = std::make_shared<int>(0);
    bool offline = false;
};

TEST_F(EventUploads, TwentyFourWaitForQuietTwentyFiveGoAtOnce)
{
    for (int i = 0; i < 24; ++i) add(i);
    EXPECT_EQ(posts(), 0);
    EXPECT_TRUE(timer->isPending());
    EXPECT_EQ(timer->delay, std::chrono::milliseconds(5000));
    EXPECT_EQ(timer->armed, 24) << "each event pushes the send further out";
    timer->elapse();
    waitUntilSent();
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(stored(), range(0, 24));

    // Events 24 to 48 make exactly 25, so the last add sends them itself. That is the second post
    // in total, and no idle send may be left armed afterwards.
    for (int i = 24; i < 49; ++i) add(i);
    EXPECT_EQ(posts(), 2);
    EXPECT_FALSE(timer->isPending());
    EXPECT_TRUE(uploader->buffered().empty());
    EXPECT_EQ(stored(), range(0, 49));
}

TEST_F(EventUploads, OfflineKeepsTheNewestFiveHundredAndSendsThemInOneRequest)
{
    offline = true;
    // 600 events against a cap of 500 drop the oldest 100, so the buffer runs from 100 to 599.
    for (int i = 0; i < 600; ++i) add(i);
    const auto kept = uploader->buffered();
    ASSERT_EQ(kept.size(), 500u);
    EXPECT_EQ(kept.front().startS, 100);
    EXPECT_EQ(kept.back().startS, 599);
    EXPECT_EQ(posts(), 0);

    offline = false;
    // The 500 kept events go out in a single request; the 25 that trigger a send do not limit its
    // size.
    kavri::test::await(uploader->flush());
    EXPECT_EQ(posts(), 1);
    EXPECT_EQ(stored(), range(100, 600));
    EXPECT_TRUE(uploader->buffered().empty());
}

TEST_F(EventUploads, CapDuringASendRemovesExactlyTheSentEvents)
{
    for (int i = 0; i < 24; ++i) add(i);
    // The 25th sends; while that request is out, 500 newer events arrive and
    // the cap pushes the ones being sent out of the buffer.
    auto sending = uploader->enqueue(event(24), *account);
    // The 25 events being sent stay in the buffer until they are confirmed. With 500 more the
    // total is 525, so the cap pushes out 0 to 24, leaving 25 to 524. If the finished send then
    // removed the first 25 by position, 25 to 49 would be lost unsent, so removal has to go by
    // which events were sent.
    ASSERT_TRUE(uploader->isSending());
    for (int i = 25; i < 525; ++i) add(i);
    kavri::test::await(std::move(sending));
    waitUntilSent();
    EXPECT_EQ(posts(), 2);
    EXPECT_EQ(stored(), range(0, 525)) << "no unsent event is lost";
    EXPECT_TRUE(uploader->buffered().empty());
}

TEST_F(EventUploads, FailedSendKeepsEveryEventForTheNextDrain)
{
    offline = true;
    for (int i = 0; i < 3; ++i) add(i);
    // The await returns normally although the send failed: flush does not pass the error on, it
    // only leaves the events buffered.
    kavri::test::await(uploader->flush());
    EXPECT_EQ(uploader->buffered().size(), 3u);
    offline = false;
    kavri::test::await(uploader->flush());
    EXPECT_EQ(stored(), range(0, 3));
    EXPECT_FALSE(timer->isPending());
}

TEST_F(EventUploads, StoppingEndsAHeldSendWithoutTheTokensAndSendsNoMore)
{
    // The service holds its answer to one POST for three seconds, which keeps the send in flight
    // while the test stops the uploader and takes away what it depends on.
    service->admin(
        QStringLiteral("POST"), QStringLiteral("faults"),
        QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/v1/events"}, {"delay_ms", 3000}, {"times", 1}}});
    for (int i = 0; i < 3; ++i) add(i);
    auto sending = uploader->flush();
    ASSERT_TRUE(uploader->isSending());
    uploader->stop();
    // Gone before the held answer: a resumed send would ask it for a token,
    // or for the account.
    tokens.reset();
    account.reset();
    waitUntilSent();
    EXPECT_EQ(uploader->buffered().size(), 3u) << "nothing was confirmed";
    EXPECT_FALSE(timer->isPending());
    kavri::test::await(uploader->flush());
    // The account is written out because the shared pointer is null by now, so add() cannot be
    // used.
    kavri::test::await(uploader->enqueue(event(3), QStringLiteral("sub-a")));
    EXPECT_FALSE(uploader->isSending());
    EXPECT_EQ(uploader->buffered().size(), 3u) << "nor takes more";
    EXPECT_FALSE(timer->isPending()) << "nor arms its idle send";
    EXPECT_EQ(*lateCalls, 0) << "asked for the account after it went";
}

TEST_F(EventUploads, EventsGoOnlyWithTheirOwnAccount)
{
    // These three belong to sub-a and are still unsent when the account changes. They must be
    // discarded, not sent under sub-b's token.
    for (int i = 0; i < 3; ++i) add(i);
    *account = QStringLiteral("sub-b");
    // Recorded by A but arriving after the switch: dropped too.
    kavri::test::await(uploader->enqueue(event(90), QStringLiteral("sub-a")));
    EXPECT_TRUE(uploader->buffered().empty());
    add(10);
    add(11);
    kavri::test::await(uploader->flush());
    EXPECT_EQ(stored(), (std::vector<int>{10, 11}));
    // Clears the inner optional only, so the supplier still works and reports nobody signed in.
    // add(20) therefore passes no account, and the post count stays at one.
    account->reset();
    add(20); // signed out: nobody's to send
    kavri::test::await(uploader->flush());
    EXPECT_EQ(posts(), 1);
}

TEST_F(EventUploads, RecordFromAnotherThreadArrivesInOrderAndReadsTheAccountOnTheMainThread)
{
    // The account comes from the token session, which lives on the main thread.
    auto readElsewhere = std::make_shared<std::atomic<bool>>(false);
    // This replaces the fixture's uploader and passes no timer, so the old fake timer is destroyed
    // with its owner and `timer` must not be used in this test.
    uploader = std::make_unique<EventUploader>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()),
                                               accountSupplier([readElsewhere] {
                                                   if (QThread::currentThread() != qApp->thread())
                                                       *readElsewhere = true;
                                               }));
    QThread* worker = QThread::create([this] {
        for (int i = 0; i < 3; ++i) uploader->record(event(i));
    });
    worker->start();
    // The main thread is blocked here, so record must return without waiting for it. The events
    // reach the buffer only when processEvents runs below.
    worker->wait();
    delete worker;
    QCoreApplication::processEvents();
    EXPECT_EQ(uploader->buffered().size(), 3u);
    EXPECT_EQ(uploader->buffered().back().startS, 2);
    EXPECT_FALSE(*readElsewhere);
}

TEST(BalanceEvents, ChangedFromAnyThreadIsHeardOnTheMainThread)
{
    int heard = 0;
    QThread* seenOn = nullptr;
    // Connected without a context object, the lambda runs in whichever thread emits the signal.
    // Seeing the main thread therefore proves that changed() moves the emission itself there.
    const auto c = QObject::connect(&BalanceEvents::instance(), &BalanceEvents::balanceChanged, [&] {
        ++heard;
        seenOn = QThread::currentThread();
    });
    QThread* worker = QThread::create([] { BalanceEvents::changed(); });
    worker->start();
    worker->wait();
    delete worker;
    BalanceEvents::changed();
    // Delivers what the worker queued; without it that call would not have been heard before the
    // disconnect.
    QCoreApplication::processEvents();
    QObject::disconnect(c);
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(seenOn, QCoreApplication::instance()->thread());
}

} // namespace
