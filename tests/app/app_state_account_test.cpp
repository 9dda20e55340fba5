// The application model with the shell's account model, against the local
// service: start-up with a stored session, sign-out, a browser sign-in as
// another user, and the profile list of each account.

#include "app/activation_source.h"
#include "app/app_state.h"
#include "app/auth_model.h"
#include "app/style_library.h"
#include "cloud/account_partition.h"
#include "cloud/auth_session.h"
#include "cloud/cloud_profile_store.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/keychain.h"

#include "app_fakes.h"
#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/memory_secrets.h"
#include "support/test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <map>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::await;

namespace {

// Every client here is built on the one session, so whatever signs in or out through it changes
// the account for all of them at once. The helpers split the work: plantSession stands for a
// stored sign-in, start builds the two models on it, browse plays the user's part in the browser,
// and until runs the event loop until a condition holds.
class AppStateAccountLive : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the addresses read from service below depend on it.
        LocalServiceSuite::SetUp();
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("KAVRI_API_URL", service->api().toUtf8());
        qputenv("KAVRI_WEBSITE_URL", service->website().toUtf8());
        // The active account is process-wide state, so it is cleared here as well as in TearDown;
        // a test must not begin in a folder another one left active.
        AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        secrets = std::make_shared<test::MemorySecrets>();
        // The memory backend goes in before the session is made, so the session works with these
        // secrets from its first access on.
        Keychain::setBackendForTesting(secrets);
        session = std::make_unique<AuthSession>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
        profiles = std::make_unique<CloudProfileStore>(APIClient::fromConfig(session.get()));
        // The uploader asks for the subject through a callback instead of taking a copy, so after
        // a switch from A to B it gets B's subject without being rebuilt. The callback reads the
        // session member, which therefore has to outlive the uploader.
        footage = std::make_unique<FootageUploader>(APIClient::fromConfig(session.get()),
                                                    home.filePath(QStringLiteral("queue")),
                                                    [this] { return session->sub(); });
        events =
            std::make_shared<EventUploader>(APIClient::fromConfig(session.get()), [this] { return session->sub(); });
    }
    void TearDown() override
    {
        // Users go before what they use: the application model holds plain pointers to the account
        // model, the uploader and the profile service, and those clients hold a plain pointer to
        // the session.
        app.reset();
        auth.reset();
        // Events still queued by the two models run here, while the session and the services they
        // may refer to still exist.
        QCoreApplication::processEvents();
        events.reset();
        footage.reset();
        profiles.reset();
        session.reset();
        Keychain::setBackendForTesting(nullptr);
        AccountPartition::setActive(std::nullopt);
        ActiveAccountFolder::deactivate();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("KAVRI_API_URL");
        qunsetenv("KAVRI_WEBSITE_URL");
    }

    // The model the shell makes after a start: a new account model on the
    // stored session, and the application model on it.
    void start()
    {
        // The old application model goes first, since it points at the account model that the next
        // line replaces.
        app.reset();
        auth = std::make_unique<app::AuthModel>(*session, opener, &activation);
        app::AppState::Dependencies deps;
        deps.opener = &opener;
        deps.chooser = &chooser;
        deps.footage = footage.get();
        deps.events = events;
        deps.auth = auth.get();
        deps.profileService = profiles.get();
        // An empty preflight result keeps the test independent of the tools installed on the
        // machine.
        deps.toolCheck = [] { return ToolPreflight{}; };
        app = std::make_unique<app::AppState>(StateStore(), ProfileStore(), std::move(deps));
        // The window root's reaction to the signed-in flag.
        app::AppState* state = app.get();
        // The model is the context object of the connection, so Qt drops the connection when the
        // model is destroyed and the lambda cannot run on a dangling pointer, even though the
        // account model lives longer.
        QObject::connect(auth.get(), &app::AuthModel::isSignedInChanged, state, [state] {
            app::AppTask::start(state, [state](CancellationToken) { return state->followSignIn(); });
        });
    }

    // Mints tokens for the address through the service's admin interface and applies them to the
    // session, which gives a signed-in state without the browser round trip.
    void plantSession(const QString& email)
    {
        const QJsonObject o =
            service->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"), QJsonObject{{"email", email}})
                .json()
                .toObject();
        session->applySignIn(answerDecoder.fromJson<TokenResponse>(o), email);
    }

    // Returns the callback link the sign-in ends in; the caller still has to pass it to
    // handleCallback.
    QUrl browse(const QUrl& signInPage, const QString& email)
    {
        return test::signInThroughBrowser(service, signInPage, email);
    }

    template <typename F>
    static void until(F done)
    {
        // A timeout after 20 seconds marks the test as failed but returns only from this helper,
        // so the test body goes on with its next line.
        ASSERT_TRUE(QTest::qWaitFor(done, 20000));
    }

    // Members are destroyed in reverse order, so the session stays above the clients that point to
    // it, and the two models stay last.
    QTemporaryDir home;
    std::shared_ptr<test::MemorySecrets> secrets;
    std::unique_ptr<AuthSession> session;
    std::unique_ptr<CloudProfileStore> profiles;
    std::unique_ptr<FootageUploader> footage;
    std::shared_ptr<EventUploader> events;
    test::RecordingOpener opener;
    test::ScriptedChooser chooser;
    app::ActivationSource activation;
    std::unique_ptr<app::AuthModel> auth;
    std::unique_ptr<app::AppState> app;
};

} // namespace

TEST_F(AppStateAccountLive, StartSignOutAndABrowserSignInAsAnotherUser)
{
    // Start-up with A's stored session: A's folder, A's profiles.
    plantSession(QStringLiteral("a@example.com"));
    // Kept as a value because the session's own subject changes once B signs in.
    const std::optional<QString> subA = session->sub();
    ASSERT_TRUE(subA);
    start();
    await(app->bootstrap());
    EXPECT_FALSE(app->isBooting());
    EXPECT_TRUE(auth->isSignedIn());
    ASSERT_TRUE(app->isAccountActive());
    EXPECT_EQ(AccountPartition::active(), AccountPartition::root(*subA, AccountPartition::base()));
    EXPECT_TRUE(app->profileSnapshot().fetchedAt);
    app->createProfile(QStringLiteral("Talks of A"));
    // createProfile returns before the service has answered; the count of running calls drops to
    // zero when the answer has been handled.
    until([&] { return app->styles().runningProfileCalls() == 0; });
    EXPECT_FALSE(app->profileIsMissing(app->selectedProfileID()));
    EXPECT_EQ(app->selectedProfile()->name, QStringLiteral("Talks of A"));

    // Sign out: the flag's change tears A's state down.
    QSignalSpy switched(app.get(), &app::AppState::accountChanged);
    app->signOut();
    EXPECT_FALSE(auth->isSignedIn());
    // The signed-in flag falls at once, but the teardown runs in the task started by the flag's
    // change, so it has to be waited for.
    until([&] { return !app->isAccountActive(); });
    EXPECT_TRUE(app->profiles().empty());
    EXPECT_FALSE(AccountPartition::active());

    // A browser sign-in as B: the recorded page, the redirect, the callback.
    await(auth->openSignInInBrowser());
    ASSERT_EQ(opener.opened.size(), 1);
    const QUrl callback = browse(opener.opened.back(), QStringLiteral("b@example.com"));
    EXPECT_EQ(callback.scheme(), QStringLiteral("kavri"));
    EXPECT_TRUE(auth->handleCallback(callback));
    until([&] { return auth->callbackTask().isFinished(); });
    EXPECT_EQ(auth->email(), QStringLiteral("b@example.com"));
    // An active account alone is not enough: the profile list arrives separately, and the checks
    // below need B's fetched list.
    until([&] { return app->isAccountActive() && app->profileSnapshot().fetchedAt.has_value(); });
    ASSERT_TRUE(session->sub());
    EXPECT_NE(session->sub(), subA);
    EXPECT_EQ(AccountPartition::active(), AccountPartition::root(*session->sub(), AccountPartition::base()));
    for (const CreatorProfile& p : app->profiles()) EXPECT_NE(p.name, QStringLiteral("Talks of A"));
    // The same link again is not taken.
    EXPECT_FALSE(auth->handleCallback(callback));
}
