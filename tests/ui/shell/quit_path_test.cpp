/*
 * Checks what happens between a request to quit and the end of the application. A QuitPath is
 * given its steps as functions: save the work, send what the uploader holds, stop the uploader. It
 * emits `finished` when they are through or its deadline fires. The tests run it with an empty
 * buffer, a held event, a service that answers too late and an unsaved edit, and at last close a
 * whole application during a render.
 */
#include "shell_fixture.h"

#include "review/review_opening.h"
#include "review/review_state.h"
#include "ui/shell/main_window.h"
#include "ui/shell/quit_path.h"
#include "ui/shell/shell_application.h"

#include "cloud/live_service_helpers.h"
#include "support/project_folder.h"
#include "support/review_fixtures.h"
#include "support/ui/real_input.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::QuitPath;

namespace {

class QuitPathTest : public ShellFixture {
protected:
    // An event of the signed-in account, held by the uploader.
    void holdEvent()
    {
        ReviewEvent event;
        event.timestamp = kWhen;
        event.endS = 1;
        // The event is filed under the session's account, so reachApp() has to run before this
        // helper.
        await(events->enqueue(event, session->sub()));
        // A failed ASSERT leaves only this helper; the calling test would run on.
        ASSERT_EQ(events->buffered().size(), 1u);
    }
    // In order: save, send, stop. The lambdas hold `this`, so a QuitPath made from them must not
    // outlive the fixture.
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
    // Read without turning the event loop: with nothing to send, `finished` comes within request()
    // itself.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(quit.deadline().isActive());
    quit.request();
    EXPECT_EQ(finished.count(), 1) << "once";
}

TEST_F(QuitPathTest, HeldEventsAreSentBeforeQuittingAndTheIdleSendIsCancelled)
{
    reachApp();
    // The idle send stays armed until the quit, however long the event takes.
    QTimer* idle = events->findChild<QTimer*>();
    ASSERT_TRUE(idle);
    const HeldTimer held(*idle);
    holdEvent();
    // The send has to be pending first, or the check after request() would pass without anything
    // being cancelled.
    ASSERT_TRUE(events->isIdleFlushPending());
    QuitPath quit(uploaderSteps());
    QSignalSpy finished(&quit, &QuitPath::finished);
    quit.request();
    EXPECT_FALSE(events->isIdleFlushPending());
    ASSERT_TRUE(finished.wait(30000));
    // `finished` could also come from the deadline; the empty buffer and the single POST show that
    // the event was really sent, and sent once.
    EXPECT_TRUE(events->buffered().empty());
    EXPECT_EQ(kavri::test::logged(service, s("POST"), s("/v1/events")).size(), 1);
}

TEST_F(QuitPathTest, AServiceThatDoesNotAnswerIsGivenTwoSeconds)
{
    reachApp();
    holdEvent();
    // One answer to the events request is held back for 3000 ms, longer than the limit of 2000 ms,
    // so the send is still under way when the deadline fires.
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
    // The service never confirmed the event, so it stays in the buffer instead of being lost.
    EXPECT_EQ(events->buffered().size(), 1u);
}

TEST_F(QuitPathTest, AnEditMadeJustBeforeQuittingIsOnDisk)
{
    ProjectFolder folder;
    folder.probe({probeClip("A", 4.0)});
    folder.transcript({transcriptClip("A", {{"one", 0.5, 0.9}, {"two", 1.0, 1.4}, {"three", 1.5, 1.9}})});
    ReviewState& review = *state->review();
    ASSERT_TRUE(await(ReviewOpening::open(&review, folder.pipeline(), kProject)));
    // The middle word of three; its index, counted from 0, is the 1 expected as "word_start" in
    // the file.
    const TranscriptWord two = review.document().transcript().words()[1];
    review.document().setCutReason(CutReason::manual, {two.id}, ReviewEvent::Source::user);
    ASSERT_FALSE(QFile::exists(folder.path("review_edits.json"))) << "the delayed save has not run";

    // The send step is empty here, so only the saving is at work.
    QuitPath quit({[this] { shell::saveBeforeQuitting(*state); }, {}});
    quit.request();
    // Read straight after request(), with no turn of the event loop, so the delayed save cannot
    // have written the file in the meantime.
    const QByteArray saved = readFile(folder.path("review_edits.json"));
    EXPECT_TRUE(saved.contains("\"reason\": \"manual\"") && saved.contains("\"word_start\": 1")) << saved.constData();
}

// Quitting during a render is delayed, never refused and never asks: the
// window's close stops the render within the limit and the application ends.
TEST_F(QuitPathTest, ClosingTheWindowDuringARenderQuitsWithoutAsking)
{
    shell::ShellApplication::Options options;
    options.updater = updater.get();
    // The fixture's: the process's own are not stopped for the tests after.
    options.events = events;
    options.footage = footage.get();
    shell::ShellApplication shell(std::move(options));
    shell.show();
    QSignalSpy ready(&shell, &shell::ShellApplication::quitReady);
    // Only the state says that a render is working; the test starts none.
    shell.context().state->setRenderState(app::RenderState::working(0.4));
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<shell::MainWindow*>(w)) window = w;
    ASSERT_TRUE(window);
    window->close();
    // quitReady may already have come inside close(), and wait() sees only later signals, so the
    // count is looked at first.
    ASSERT_TRUE(ready.count() == 1 || ready.wait(5000));
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QDialog*>(w) && w->isVisible()) << "no question";
    EXPECT_EQ(shell.context().state->renderState().kind, app::RenderState::Kind::idle);
}
