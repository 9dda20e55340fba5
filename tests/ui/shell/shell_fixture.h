#pragma once

#include "app/activation_source.h"
#include "app/app_state.h"
#include "app/auth_model.h"
#include "app/style_library.h"
#include "app/updater.h"
#include "cloud/account_partition.h"
#include "cloud/auth_session.h"
#include "cloud/cloud_profile_store.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/keychain.h"
#include "ui/shell/shell_context.h"

#include "app/session_owner.h"

#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/memory_secrets.h"
#include "support/project_folder.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace kavri::test {

class ShellOpener : public cloud::UrlOpener {
public:
    QList<QUrl> opened;
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// The window's models over the local service and a private home: an account
// model (not yet restored), an application model (still booting) and an
// updater without a key. Tests move them along with the helpers below.
class ShellFixture : public LocalServiceSuite {
public:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("KAVRI_API_URL", service->api().toUtf8());
        qputenv("KAVRI_WEBSITE_URL", service->website().toUtf8());
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        secrets = std::make_shared<MemorySecrets>();
        cloud::Keychain::setBackendForTesting(secrets);
        const cloud::APIClient client(QUrl(service->api()), QStringLiteral("1.0.0"));
        session = std::make_shared<cloud::AuthSession>(client);
        auth = std::make_unique<app::AuthModel>(*session, opener, &activation);
        tools = {};
        footage = std::make_unique<cloud::FootageUploader>(client, home.filePath(QStringLiteral("queue")),
                                                           [] { return std::optional<QString>(); });
        // Events go out with the session's tokens, as the shared uploader's do.
        events = std::make_shared<cloud::EventUploader>(
            cloud::APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), session.get()),
            subjectOf(session, lateCalls));
        profiles = std::make_unique<cloud::CloudProfileStore>(
            cloud::APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), session.get()));
        makeState();
        updater = std::make_unique<app::Updater>(app::UpdateController::Config{});
    }

    void TearDown() override
    {
        updater.reset();
        // A send the service held (a quit cut short) must end before the
        // session its client asks for tokens goes.
        if (events && footage) endUploads(*events, *footage);
        // Profile calls read the session's tokens until they end.
        ASSERT_TRUE(QTest::qWaitFor([this] { return state->styles().runningProfileCalls() == 0; }));
        state.reset();
        // And so does whatever else the model left running.
        EXPECT_TRUE(app::AppTask::settleAll(std::chrono::seconds(60))) << "background work did not end";
        auth.reset();
        events.reset();
        profiles.reset();
        QCoreApplication::processEvents();
        session.reset();
        cloud::Keychain::setBackendForTesting(nullptr);
        cloud::AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "KAVRI_API_URL", "KAVRI_WEBSITE_URL"})
            qunsetenv(name);
    }

    void makeState()
    {
        app::AuthModel* model = auth.get();
        app::AppState::Dependencies deps;
        deps.opener = &opener;
        deps.footage = footage.get();
        deps.events = events;
        deps.profileService = profiles.get();
        deps.subject = [this] { return session->sub(); };
        deps.isSignedIn = [this] { return session->isSignedIn(); };
        deps.toolCheck = [this] { return tools; };
        deps.refreshMe = [model] { return model->refreshMe(); };
        deps.signOut = [model] { model->signOut(); };
        deps.requestMoreMinutes = [model] { return model->requestMoreMinutes(); };
        state = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
    }

    shell::ShellContext context() const { return {state.get(), auth.get(), updater.get()}; }

    // The stored session read (none there): restoring ends.
    void finishRestore() { await(auth->restore()); }
    void finishBooting() { await(state->bootstrap()); }
    void signIn(const QString& email = QStringLiteral("ada@example.com"), bool synchronise = true)
    {
        const QJsonObject o =
            service->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"), QJsonObject{{"email", email}})
                .json()
                .toObject();
        session->applySignIn(cloud::answerDecoder.fromJson<cloud::TokenResponse>(o), email);
        auth->syncIdentity();
        if (synchronise) await(state->syncAccount());
    }
    // Restored, booted and signed in: the application shell.
    void reachApp()
    {
        finishRestore();
        finishBooting();
        signIn();
    }
    // The account record the service answers next, fetched now.
    void setMe(qint64 balance, qint64 held, std::optional<QString> role = std::nullopt)
    {
        QJsonObject body{{"user_id", "u1"}, {"balance_minutes", balance}, {"held_minutes", held}};
        if (role) body.insert(QStringLiteral("role"), *role);
        serviceAnswer(QStringLiteral("/v1/me"), 200, body);
        await(auth->refreshMe());
    }
    void serviceAnswer(const QString& path, int status, const QJsonObject& body)
    {
        QJsonObject fault{{"method", "GET"}, {"path", path}, {"status", status}, {"body", body}, {"times", 1}};
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{fault});
    }

    QTemporaryDir home;
    ToolPreflight tools;
    std::shared_ptr<MemorySecrets> secrets;
    std::shared_ptr<cloud::AuthSession> session;
    // Calls of the services into the session after it went.
    std::shared_ptr<int> lateCalls = std::make_shared<int>(0);
    ShellOpener opener;
    app::ActivationSource activation;
    std::unique_ptr<app::AuthModel> auth;
    std::unique_ptr<cloud::FootageUploader> footage;
    std::shared_ptr<cloud::EventUploader> events;
    std::unique_ptr<cloud::CloudProfileStore> profiles;
    std::unique_ptr<app::AppState> state;
    std::unique_ptr<app::Updater> updater;
};

} // namespace kavri::test
