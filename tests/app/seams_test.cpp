#include "app/app_task.h"
#include "app/url_rules.h"
#include "cloud/api_error.h"

#include "app_fakes.h"
#include "support/test_support.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::app;

namespace {

struct ServerUrlCase {
    const char* api;
    const char* url;
    bool opens;
};

class OpenServerUrl : public ::testing::TestWithParam<ServerUrlCase> {
protected:
    void TearDown() override { qunsetenv("KAVRI_API_URL"); }
};

TEST_P(OpenServerUrl, OpensOnlyHttpsOrLoopbackHttpUnderALoopbackApi)
{
    const auto& c = GetParam();
    if (*c.api) qputenv("KAVRI_API_URL", c.api);
    test::RecordingOpener opener;
    const QUrl url(QString::fromUtf8(c.url));
    if (c.opens) {
        EXPECT_TRUE(openServerUrl(opener, url));
        ASSERT_EQ(opener.opened.size(), 1u);
        EXPECT_EQ(opener.opened.front(), url);
    } else {
        try {
            openServerUrl(opener, url);
            ADD_FAILURE() << "opened " << c.url;
        } catch (const cloud::APIError& e) {
            EXPECT_EQ(e.kind(), cloud::APIError::Kind::Decoding);
        }
        EXPECT_TRUE(opener.opened.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenServerUrl,
    ::testing::Values(ServerUrlCase{"", "https://pay.example.com/credits?s=1", true},
                      ServerUrlCase{"", "http://pay.example.com/credits", false},
                      ServerUrlCase{"", "http://127.0.0.1:9000/credits", false},
                      ServerUrlCase{"http://127.0.0.1:8123/v1", "http://127.0.0.1:9000/credits", true},
                      ServerUrlCase{"http://127.0.0.1:8123/v1", "http://localhost:9000/credits", true},
                      ServerUrlCase{"http://127.0.0.1:8123/v1", "http://pay.example.com/credits", false},
                      ServerUrlCase{"http://127.0.0.1:8123/v1", "file:///etc/passwd", false},
                      ServerUrlCase{"", "javascript:alert(1)", false},
                      ServerUrlCase{"", "kavri://auth/callback", false}, ServerUrlCase{"", "", false}));

TEST(OpenServerUrl, AnswersWhatTheOpenerSaid)
{
    test::RecordingOpener opener;
    opener.accepts = false;
    EXPECT_FALSE(openServerUrl(opener, QUrl(QStringLiteral("https://pay.example.com/x"))));
}

TEST(AppTask, StartsOnTheNextTurnAndCanBeCancelledAtItsWait)
{
    QObject context;
    bool started = false;
    bool sawCancel = false;
    auto task = AppTask::start(&context, [&](CancellationToken token) -> QCoro::Task<void> {
        started = true;
        QTimer poll;
        while (!token.isCancelled()) {
            poll.start(1);
            co_await poll;
        }
        sawCancel = true;
        token.throwIfCancelled();
    });
    EXPECT_FALSE(started);
    EXPECT_FALSE(task.isFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return started; }));
    task.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isFinished(); }));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(task.isCancelled());
}

TEST(AppTask, NeverStartsWhenItsContextIsGoneFirst)
{
    bool started = false;
    AppTask task;
    {
        QObject context;
        task = AppTask::start(&context, [&](CancellationToken) -> QCoro::Task<void> {
            started = true;
            co_return;
        });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(started);
    EXPECT_TRUE(task.isFinished());
}

TEST(AppTask, AFailureEndsTheTaskWithoutEscaping)
{
    QObject context;
    auto task = AppTask::start(&context, [](CancellationToken) -> QCoro::Task<void> {
        throw cloud::APIError::transport(QStringLiteral("down"));
        co_return;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isFinished(); }));
    EXPECT_FALSE(AppTask().isValid());
    EXPECT_TRUE(AppTask().isFinished());
}

} // namespace

namespace {

TEST(AppTask, ATaskCancelledBeforeItsTurnNeverRuns)
{
    QObject context;
    bool started = false;
    auto task = AppTask::start(&context, [&](CancellationToken) -> QCoro::Task<void> {
        started = true;
        co_return;
    });
    task.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return task.isFinished(); }));
    EXPECT_FALSE(started);
}

} // namespace

namespace {

// At the end of the process the models are gone and the event loop has
// stopped: whatever they started must be woken and run to its end.
TEST(AppTask, SettlingCancelsTheTasksStillRunningAndWaitsForThemToEnd)
{
    int started = 0;
    int ended = 0;
    struct Ends {
        int* count;
        ~Ends() { ++*count; }
    };
    const auto pollingUntilCancelled = [&](CancellationToken token) -> QCoro::Task<void> {
        ++started;
        const Ends end{&ended};
        QTimer poll;
        while (!token.isCancelled()) {
            poll.start(1);
            co_await poll;
        }
        token.throwIfCancelled();
    };
    {
        QObject context;
        AppTask::start(&context, pollingUntilCancelled);
        AppTask::start(&context, pollingUntilCancelled);
        ASSERT_TRUE(QTest::qWaitFor([&] { return started == 2; }));
    }
    // A task deaf to its token holds the settling up to its limit only. It
    // waits for the test to let it go, not for a time a slow machine may pass.
    QTimer letGo;
    letGo.setSingleShot(true);
    letGo.start(std::chrono::hours(1));
    QObject context;
    const auto deaf = AppTask::start(&context, [&](CancellationToken) -> QCoro::Task<void> {
        ++started;
        const Ends end{&ended};
        co_await letGo;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return started == 3; }));
    EXPECT_FALSE(AppTask::settleAll(std::chrono::milliseconds(30)));
    EXPECT_EQ(ended, 2) << "both polling tasks ended, the deaf one still waits";
    EXPECT_TRUE(deaf.isCancelled());
    test::fireTimer(letGo);
    EXPECT_TRUE(AppTask::settleAll(std::chrono::seconds(5)));
    EXPECT_EQ(ended, 3);
    EXPECT_TRUE(AppTask::settleAll(std::chrono::milliseconds(0))) << "nothing left to wait for";
}

} // namespace
