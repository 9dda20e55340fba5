#include "shell_fixture.h"

#include "review/review_opening.h"
#include "review/review_state.h"
#include "ui/shell/quit_path.h"

#include "cloud/live_service_helpers.h"
#include "support/project_folder.h"
#include "support/review_fixtures.h"
#include "support/ui/real_input.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::QuitPath;
namespace ui = kavri::test::ui;

namespace {

class QuitPathTest : public ShellFixture {
protected:
    // An event of the signed-in account, held by the uploader.
    void holdEvent()
    {
        ReviewEvent event;
        event.timestamp = kWhen;
        event.endS = 1;
        await(events->enqueue(event, session->sub()));
        ASSERT_EQ(events->buffered().size(), 1u);
    }
    QuitPath::Steps uploaderSteps()
    {
        return {[this] { shell::saveBeforeQuitting(*state); }, [this] { return events->flush(); },
                [this] { events->stop(); }};
    }
};

} // namespace

TEST_F(QuitPathTest, AnEmptyBufferQuitsAtOnce)
{
    reachApp();
    QuitPath quit(uploaderSteps());
    QSignalSpy finished(&quit, &QuitPath::finished);
    quit.request();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(quit.deadline().isActive());
    quit.request();
    EXPECT_EQ(finished.count(), 1) << "once";
}

TEST_F(QuitPathTest, HeldEventsAreSentBeforeQuittingAndTheIdleSendIsCancelled)
{
    reachApp();
    holdEvent();
    ASSERT_TRUE(events->isIdleFlushPending());
    QuitPath quit(uploaderSteps());
    QSignalSpy finished(&quit, &QuitPath::finished);
    quit.request();
    EXPECT_FALSE(events->isIdleFlushPending());
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(events->buffered().empty());
    EXPECT_EQ(kavri::test::logged(service, s("POST"), s("/v1/events")).size(), 1);
}

TEST_F(QuitPathTest, AServiceThatDoesNotAnswerIsGivenTwoSeconds)
{
    reachApp();
    holdEvent();
    service->admin(
        s("POST"), s("faults"),
        QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/v1/events"}, {"delay_ms", 3000}, {"times", 1}}});
    QuitPath quit(uploaderSteps());
    QSignalSpy finished(&quit, &QuitPath::finished);
    quit.request();
    EXPECT_EQ(quit.deadline().interval(), 2000);
    EXPECT_TRUE(quit.deadline().isActive());
    EXPECT_EQ(finished.count(), 0);
    fireTimer(quit.deadline());
    EXPECT_EQ(finished.count(), 1);
    // The held send is given up, not left to answer into torn-down models.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !events->isSending(); }));
    EXPECT_EQ(events->buffered().size(), 1u);
}

TEST_F(QuitPathTest, AnEditMadeJustBeforeQuittingIsOnDisk)
{
    ProjectFolder folder;
    folder.probe({probeClip("A", 4.0)});
    folder.transcript({transcriptClip("A", {{"one", 0.5, 0.9}, {"two", 1.0, 1.4}, {"three", 1.5, 1.9}})});
    ReviewState& review = *state->review();
    ASSERT_TRUE(await(ReviewOpening::open(&review, folder.pipeline(), kProject)));
    const TranscriptWord two = review.document().transcript().words()[1];
    review.document().setCutReason(CutReason::manual, {two.id}, ReviewEvent::Source::user);
    ASSERT_FALSE(QFile::exists(folder.path("review_edits.json"))) << "the delayed save has not run";

    QuitPath quit({[this] { shell::saveBeforeQuitting(*state); }, {}});
    quit.request();
    const QByteArray saved = readFile(folder.path("review_edits.json"));
    EXPECT_TRUE(saved.contains("\"reason\": \"manual\"") && saved.contains("\"word_start\": 1")) << saved.constData();
}

// Ctrl+Q or the window's close button during a render asks first; keeping it
// rendering changes nothing, stopping it ends the render before the quit. A
// signal or the session's end quits without asking.
TEST_F(QuitPathTest, QuittingDuringARenderAsksFirst)
{
    reachApp();
    QWidget window;
    ui::showActive(&window);
    int stops = 0;
    QuitPath::Steps steps = uploaderSteps();
    steps.confirm = [&] { return shell::confirmQuit(*state, &window); };
    steps.stop = [&]() -> QCoro::Task<void> {
        ++stops;
        auto stopping = state->stopRender();
        co_await std::move(stopping);
    };
    const auto question = [&] { return window.findChild<QMessageBox*>(QStringLiteral("quitWhileRendering")); };
    const auto answer = [&](const char* button) {
        QMessageBox* box = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (box = question()) && box->isVisible(); }));
        EXPECT_EQ(box->text(), s("An MP4 is still rendering."));
        QAbstractButton* chosen = nullptr;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QLatin1String(button)) chosen = b;
        ASSERT_NE(chosen, nullptr) << button;
        ui::click(chosen);
        ui::settle();
    };

    {
        state->setRenderState(app::RenderState::working(0.4));
        QuitPath quit(steps);
        QSignalSpy finished(&quit, &QuitPath::finished);
        quit.request();
        EXPECT_TRUE(quit.isAsking());
        quit.request();
        answer("Keep Rendering");
        EXPECT_FALSE(quit.isQuitting());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(state->renderState(), app::RenderState::working(0.4));

        quit.request();
        answer("Stop and Quit");
        ASSERT_TRUE(finished.wait(5000) || finished.count() == 1);
        EXPECT_EQ(state->renderState().kind, app::RenderState::Kind::idle);
        EXPECT_EQ(stops, 1);
    }
    {
        state->setRenderState(app::RenderState::working(0.4));
        QuitPath quit(steps);
        QSignalSpy finished(&quit, &QuitPath::finished);
        quit.requestNow();
        EXPECT_EQ(question(), nullptr);
        ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
        EXPECT_EQ(state->renderState().kind, app::RenderState::Kind::idle);
    }
    {
        // Nothing renders: no question.
        QuitPath quit(steps);
        QSignalSpy finished(&quit, &QuitPath::finished);
        quit.request();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
        EXPECT_EQ(question(), nullptr);
    }
}
