#pragma once

#include "app/app_state.h"
#include "app/app_task.h"
#include "app/file_chooser.h"
#include "cloud/account_partition.h"
#include "cloud/api_client.h"
#include "cloud/cloud_profile_store.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/web_sign_in.h"
#include "model/transcript_document.h"
#include "review/project_workspace.h"

#include "session_owner.h"
#include "support/async_test.h"
#include "support/fake_fcpxml_editor.h"
#include "support/fake_opener.h"
#include "support/project_folder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace kavri::test {

// Answers the file chooser with the queued answers, in order; none when
// empty (the user cancelled). `whileOpen` runs as the dialog would stand open.
class FakeChooser : public app::FileChooser {
public:
    std::deque<std::optional<QString>> answers;
    QList<app::FileChoice> asked;
    std::function<void()> whileOpen;

    QCoro::Task<std::optional<QString>> choose(app::FileChoice choice) override
    {
        asked.append(choice);
        if (whileOpen) whileOpen();
        std::optional<QString> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
};

// Cancels the render of `state` once it has reported progress short of the
// end; the flag says it did.
inline std::shared_ptr<bool> cancelRenderOnceRunning(app::AppState& state)
{
    auto cancelled = std::make_shared<bool>(false);
    QObject::connect(&state, &app::AppState::renderStateChanged, &state, [&state, cancelled] {
        const app::RenderState& render = state.renderState();
        if (*cancelled || render.kind != app::RenderState::Kind::working || render.fraction <= 0
            || render.fraction >= 1)
            return;
        // At once, as a click handled right after this report would: a
        // posted cancel can land after the render ended on a loaded machine.
        *cancelled = true;
        state.cancelRender();
    });
    return cancelled;
}

// Nothing listens here: every request fails at once.
inline cloud::APIClient deadClient()
{
    return cloud::APIClient(QUrl(QStringLiteral("http://127.0.0.1:9/")), QStringLiteral("test"));
}

// An application model over a private data folder, signed in as `subject`
// (changeable), with fakes for the shell's seams and no outside service.
class AppStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        footage = std::make_unique<cloud::FootageUploader>(deadClient(), home.filePath(QStringLiteral("queue")),
                                                           [] { return std::optional<QString>(); });
        events = std::make_shared<cloud::EventUploader>(deadClient(), [] { return std::optional<QString>(); });
        profileService = std::make_unique<cloud::CloudProfileStore>(deadClient());
        app = make();
    }

    void TearDown() override
    {
        if (events && footage) endUploads(*events, *footage);
        app.reset();
        // As the application does when it quits: the model's work still
        // running (a probe, a download) is stopped and ends within this
        // test, not in a later one or never.
        EXPECT_TRUE(app::AppTask::settleAll(std::chrono::seconds(10))) << "background work did not end";
        QCoreApplication::processEvents();
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
    }

    std::unique_ptr<app::AppState> make()
    {
        app::AppState::Dependencies deps;
        deps.opener = &opener;
        deps.fcpxmlEditor = &editor;
        deps.chooser = &chooser;
        deps.footage = footage.get();
        deps.events = events;
        deps.subject = [this] { return subject; };
        deps.isSignedIn = [this] { return subject.has_value(); };
        deps.toolCheck = [this] { return tools; };
        deps.processingRunner = runners;
        deps.ingestPipeline = ingests ? ingests : app::cloudPipelines(deadClient);
        deps.profileService = profileService.get();
        deps.signOut = signOut;
        deps.now = [this] { return now; };
        return std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
    }

    void signIn(const char* sub)
    {
        subject = QString::fromUtf8(sub);
        await(app->syncAccount());
    }

    // A draft project of the current account, already in the list.
    Project addProject(const QString& name = QStringLiteral("Talk"))
    {
        Project p;
        p.id = QUuid::createUuid();
        p.name = name;
        p.createdAt = kWhen;
        app->insertProject(p);
        return p;
    }

    QString stateFile() const { return cloud::StateStore().filePath(); }

    // Runs the event loop until `done` holds (the ctest timeout stops a hang).
    template <typename F>
    static void until(F done)
    {
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }

    QTemporaryDir home;
    // The model's monotonic clock: stands still unless a test moves it.
    std::chrono::steady_clock::time_point now;
    std::optional<QString> subject;
    ToolPreflight tools;
    app::ProcessingRunnerFactory runners;
    app::CloudPipelineFactory ingests;
    std::function<void()> signOut;
    FakeChooser chooser;
    FakeOpener opener;
    FakeFcpxmlEditor editor{opener};
    std::unique_ptr<cloud::FootageUploader> footage;
    std::shared_ptr<cloud::EventUploader> events;
    std::unique_ptr<cloud::CloudProfileStore> profileService;
    std::unique_ptr<app::AppState> app;
};

} // namespace kavri::test
