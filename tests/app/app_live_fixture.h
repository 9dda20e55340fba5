#pragma once

// The application model as the shell makes it, against the local service:
// a token session on an in-memory keychain, the account model, the cloud
// processing runner with a poll wait that never really waits, and the
// browser's part of a sign-in. The service knows the words of the coded
// camera clip, so a processed project has a transcript to review.

#include "app/activation_source.h"
#include "app/app_state.h"
#include "app/auth_model.h"
#include "app/cloud_processing_runner.h"
#include "app/style_library.h"
#include "cloud/account_partition.h"
#include "cloud/auth_session.h"
#include "cloud/cloud_profile_store.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/keychain.h"
#include "media/content_hash.h"

#include "app_state_fixture.h"
#include "cloud/live_service_helpers.h"
#include "session_owner.h"
#include "support/export_fixtures.h"
#include "support/local_service_suite.h"
#include "support/memory_secrets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <source_location>

namespace kavri::test {

// Counts the wrapped runs as they start and as they end, however they end.
class EndCountingRunner : public app::ProcessingRunner {
public:
    EndCountingRunner(std::unique_ptr<app::ProcessingRunner> inner, std::shared_ptr<std::atomic<int>> started,
                      std::shared_ptr<std::atomic<int>> ended)
        : m_inner(std::move(inner)), m_started(std::move(started)), m_ended(std::move(ended))
    {}

    QCoro::Task<void> runProcess(Project project, bool resume, Progress progress, CancellationToken cancel) override
    {
        const Count count{m_started, m_ended};
        auto running = m_inner->runProcess(std::move(project), resume, std::move(progress), cancel);
        co_await std::move(running);
    }

private:
    struct Count {
        Count(std::shared_ptr<std::atomic<int>> started, std::shared_ptr<std::atomic<int>> ended)
            : ended(std::move(ended))
        {
            ++*started;
        }
        Count(const Count&) = delete;
        ~Count() { ++*ended; }
        std::shared_ptr<std::atomic<int>> ended;
    };
    std::unique_ptr<app::ProcessingRunner> m_inner;
    std::shared_ptr<std::atomic<int>> m_started;
    std::shared_ptr<std::atomic<int>> m_ended;
};

class AppLiveFixture : public LocalServiceSuite {
protected:
    // The service, told the words of the coded camera clip by its clip id.
    static void SetUpTestSuite()
    {
        manifestDir = new QTemporaryDir();
        const QString clipID = ContentHash::videoIDBlocking(exportfx::landscape25().path);
        QJsonArray words;
        double at = 0.5;
        for (const char* text : {"one", "two", "three", "four", "five", "six"}) {
            words.append(QJsonObject{{"text", QLatin1String(text)}, {"start", at}, {"end", at + 0.4}});
            at += 0.5;
        }
        // And, by its file name, a "talk.mp4" whose first four words are
        // retaken by the next four.
        QJsonArray talk;
        for (int i = 0; i < 8; ++i)
            talk.append(
                QJsonObject{{"text", QStringLiteral("w%1").arg(i)}, {"start", 0.5 + 0.6 * i}, {"end", 0.9 + 0.6 * i}});
        const QJsonObject retaken{{"filename", "talk.mp4"},
                                  {"words", talk},
                                  {"retake", QJsonObject{{"first", QJsonArray{0, 4}}, {"second", QJsonArray{4, 8}}}}};
        writeFile(manifestPath(),
                  QJsonDocument(
                      QJsonObject{{"clips", QJsonArray{QJsonObject{{"clip_id", clipID}, {"words", words}}, retaken}}})
                      .toJson());
        service = new LocalService({QStringLiteral("--sample-manifest"), manifestPath()});
    }
    static QString manifestPath() { return manifestDir->filePath(QStringLiteral("sample-manifest.json")); }

    // The suite's service started anew with `extra` arguments (a data
    // folder, say), as after a quit: the model's services are made again to
    // talk to it, and start() makes the model.
    void startServiceAnew(const QStringList& extra = {})
    {
        dropServices();
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        delete service;
        service = nullptr;
        service = new LocalService(QStringList{QStringLiteral("--sample-manifest"), manifestPath()} + extra);
        qputenv("KAVRI_API_URL", service->api().toUtf8());
        qputenv("KAVRI_WEBSITE_URL", service->website().toUtf8());
        makeServices();
    }
    static void TearDownTestSuite()
    {
        LocalServiceSuite::TearDownTestSuite();
        delete manifestDir;
        manifestDir = nullptr;
    }

    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        ASSERT_TRUE(home.isValid());
        QDir().mkpath(home.filePath(QStringLiteral("tmp")));
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("TMPDIR", home.filePath(QStringLiteral("tmp")).toUtf8());
        qputenv("KAVRI_API_URL", service->api().toUtf8());
        qputenv("KAVRI_WEBSITE_URL", service->website().toUtf8());
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        secrets = std::make_shared<MemorySecrets>();
        cloud::Keychain::setBackendForTesting(secrets);
        makeServices();
    }

    void TearDown() override
    {
        dropServices();
        cloud::Keychain::setBackendForTesting(nullptr);
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "KAVRI_API_URL", "KAVRI_WEBSITE_URL"})
            qunsetenv(name);
    }

    // The session and the uploaders of one run of the application.
    void makeServices()
    {
        session = std::make_shared<cloud::AuthSession>(cloud::APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
        profiles = std::make_unique<cloud::CloudProfileStore>(client());
        footage = std::make_unique<cloud::FootageUploader>(client(), home.filePath(QStringLiteral("queue")),
                                                           subjectOf(session, lateCalls));
        events = std::make_shared<cloud::EventUploader>(client(), subjectOf(session, lateCalls));
    }

    // The end of one run of the application, in the order it must go: what
    // reads the session ends first, then the session.
    void dropServices()
    {
        if (quitting) quitting->cancel();
        // As the application quits: a footage copy under way is stopped, not
        // waited for; a test that checks the queue waits for it itself.
        if (app) await(app->stopLocalWork());
        // Items recorded just now reach the queue file on this turn; a
        // stopped queue starts no drain for them.
        QCoreApplication::processEvents();
        if (events && footage) endUploads(*events, *footage);
        app.reset();
        // The model's work still running (a run, an analysis, a flush) ends
        // before the services and the session it holds go.
        EXPECT_TRUE(app::AppTask::settleAll(std::chrono::seconds(60))) << "background work did not end";
        auth.reset();
        QCoreApplication::processEvents();
        events.reset();
        footage.reset();
        profiles.reset();
        session.reset();
    }

    // A client on the session; made after the session went, it has none.
    cloud::APIClient client()
    {
        if (!session) ++*lateCalls;
        return cloud::APIClient::fromConfig(session.get());
    }

    // The model the shell makes after a start: a new account model on the
    // stored session, and the application model on it.
    void start()
    {
        app.reset();
        auth = std::make_unique<app::AuthModel>(*session, opener, &activation);
        app::AppState::Dependencies deps;
        deps.opener = &opener;
        deps.chooser = &chooser;
        deps.footage = footage.get();
        deps.events = events;
        deps.auth = auth.get();
        deps.profileService = profiles.get();
        // Runs ask for a client as they go; none outlives the session.
        const auto api = [this] { return client(); };
        // A quit ends the runs of this start at their next wait, as the end
        // of the process would.
        quitting = std::make_shared<CancellationSource>();
        cloud::Sleeper sleeper = [this, quit = quitting->token()](std::chrono::milliseconds,
                                                                  CancellationToken cancel) -> QCoro::Task<void> {
            quit.throwIfCancelled();
            ++polls;
            if (onPoll) onPoll();
            auto waiting = cloud::sleepFor(std::chrono::milliseconds(0), cancel);
            co_await std::move(waiting);
        };
        deps.processingRunner = [runners = app::cloudProcessingRunners(api, sleeper), started = runsStarted,
                                 ended = runsEnded](const app::AccountRoot& root) {
            return std::make_unique<EndCountingRunner>(runners(root), started, ended);
        };
        deps.ingestPipeline = app::cloudPipelines(api, sleeper);
        app = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
        // The window root's reaction to the signed-in flag.
        app::AppState* state = app.get();
        QObject::connect(auth.get(), &app::AuthModel::isSignedInChanged, state, [state] {
            app::AppTask::start(state, [state](CancellationToken) { return state->followSignIn(); });
        });
    }

    // As after a quit and a new start: only the keychain and the files stay.
    void restart()
    {
        dropServices();
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        makeServices();
        start();
    }

    void plantSession(const QString& email) { session->applySignIn(mintedSignIn(service, email), email); }

    // The model started on a planted session of `email`, its account loaded.
    void startSignedInAs(const QString& email)
    {
        plantSession(email);
        start();
        await(app->bootstrap());
        ASSERT_TRUE(app->isAccountActive());
    }

    void setBalance(const QString& email, qint64 minutes)
    {
        service->admin(QStringLiteral("POST"), QStringLiteral("accounts"),
                       QJsonObject{{"email", email}, {"balance_minutes", minutes}});
    }

    // The browser sign-in from the model's page to the callback it takes;
    // answers the callback link.
    QUrl signInInBrowser(const QString& email)
    {
        const qsizetype before = opener.opened.size();
        await(auth->openSignInInBrowser());
        EXPECT_EQ(opener.opened.size(), before + 1);
        const QUrl callback = signInThroughBrowser(service, opener.opened.back(), email);
        EXPECT_EQ(callback.scheme(), QStringLiteral("kavri"));
        EXPECT_TRUE(auth->handleCallback(callback));
        until([&] { return auth->callbackTask().isFinished(); });
        until([&] { return app->isAccountActive() && app->profileSnapshot().fetchedAt.has_value(); });
        return callback;
    }

    // A new project as the new-project sheet makes it, with its footage
    // checked.
    Project addProject(const QString& name, const QList<std::pair<QString, ProjectFileRole>>& footageFiles)
    {
        Project made;
        made.id = QUuid::createUuid();
        made.name = name;
        made.createdAt = QDateTime::currentDateTimeUtc();
        app->insertProject(made);
        for (const auto& [path, role] : footageFiles) app->addFiles({QUrl::fromLocalFile(path)}, role, made.id);
        until([&] {
            const auto files = app->project(made.id)->files;
            return qsizetype(files.size()) == footageFiles.size()
                   && std::none_of(files.begin(), files.end(),
                                   [](const ProjectFile& f) { return f.state == ProjectFileState::pending; });
        });
        return *app->project(made.id);
    }

    // The processing record of a project of the active account.
    QString jobRecord(const QUuid& projectID) const
    {
        return app->accountRoot().workspace.artifactPath(QStringLiteral("cloud_job.json"), projectID);
    }

    // The stored objects or events of one account.
    QList<QJsonObject> stored(const char* what, const QString& email)
    {
        QList<QJsonObject> out;
        const QJsonArray all =
            service->admin(QStringLiteral("GET"), QString::fromLatin1(what)).json()[QLatin1String(what)].toArray();
        for (const QJsonValue& v : all)
            if (v[QStringLiteral("account")].toString() == email) out.append(v.toObject());
        return out;
    }

    // The limit only ends a wait that is stuck: on a loaded machine the
    // footage's transcode and upload alone can take minutes.
    template <typename F>
    static void until(F done, std::source_location where = std::source_location::current())
    {
        ASSERT_TRUE(QTest::qWaitFor(done, 300000)) << "waiting at line " << where.line();
    }

    static inline QTemporaryDir* manifestDir = nullptr;
    QTemporaryDir home;
    std::shared_ptr<MemorySecrets> secrets;
    std::shared_ptr<cloud::AuthSession> session;
    // Calls of the services into the session, or for a client, after it went.
    std::shared_ptr<int> lateCalls = std::make_shared<int>(0);
    std::unique_ptr<cloud::CloudProfileStore> profiles;
    std::unique_ptr<cloud::FootageUploader> footage;
    std::shared_ptr<cloud::EventUploader> events;
    FakeOpener opener;
    FakeChooser chooser;
    app::ActivationSource activation;
    std::unique_ptr<app::AuthModel> auth;
    std::unique_ptr<app::AppState> app;
    // Each wait between two polls of a job calls `onPoll` first.
    int polls = 0;
    std::function<void()> onPoll;
    std::shared_ptr<std::atomic<int>> runsStarted = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> runsEnded = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<CancellationSource> quitting;
};

} // namespace kavri::test
