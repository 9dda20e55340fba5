/*
 * Runs the web sign-in against a local service and checks the reading of callbacks on its own. In
 * the live tests startWebSignIn yields an attempt and a page address, browse plays the user on
 * that page over HTTP, and the redirect it returns goes into handleCallback, which claims the
 * code. The state value ties these steps together: it travels from the page address through the
 * form into the callback, and a callback from a replaced attempt fails on it. The remaining tests
 * call static WebSignIn functions with fixed input and need no service.
 */
#include "cloud/auth_session.h"
#include "cloud/keychain.h"
#include "cloud/web_sign_in.h"

#include "support/async_test.h"
#include "support/local_service_suite.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace kavri::cloud;
using kavri::test::LocalService;

namespace {

// Calls each callback before returning. A read finds nothing and a write reports 0, so a test
// starts without stored credentials and puts none into the real keychain.
class NullSecrets : public SecretBackend {
public:
    void read(const QString&, std::function<void(std::optional<QByteArray>)> done) override { done(std::nullopt); }
    void write(const QString&, const QByteArray&, std::function<void(int)> done) override { done(0); }
    void remove(const QString&, std::function<void()> done) override { done(); }
};

class RecordingOpener : public UrlOpener {
public:
    std::vector<QUrl> opened;
    bool open(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
};

// Returns a copy of the AuthFlowError that f throws, so a test can look at its kind and text.
// Another exception type passes through to the caller. If f doesn't throw, the test is marked
// failed but runs on, and Cancelled is just a value to return.
AuthFlowError flowFailure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AuthFlowError& e) {
        return e;
    }
    ADD_FAILURE() << "no failure";
    return AuthFlowError::of(AuthFlowError::Kind::Cancelled);
}

class WebSignInLive : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        // The base class goes first because the next lines use service.
        LocalServiceSuite::SetUp();
        qputenv("KAVRI_WEBSITE_URL", service->website().toUtf8());
        // Installed before the session is created, so the session meets this backend from the
        // start.
        Keychain::setBackendForTesting(std::make_shared<NullSecrets>());
        session = std::make_unique<AuthSession>(APIClient(QUrl(service->api()), QStringLiteral("1.0.0")));
    }
    void TearDown() override
    {
        // The variable and the backend are process-wide and would otherwise carry over into later
        // tests.
        qunsetenv("KAVRI_WEBSITE_URL");
        Keychain::setBackendForTesting(nullptr);
    }

    // The browser's part: the page, the form, the redirect to the app.
    QUrl browse(const QUrl& signInPage, const QString& email, const char* action = "sign_in")
    {
        // The checks in here are EXPECT because ASSERT needs a function that returns void. A wrong
        // status is recorded and the steps go on.
        const auto page = service->request(QStringLiteral("GET"), signInPage.toString());
        EXPECT_EQ(page.status, 200);
        // Both values must go back as the page address had them: the claim is later checked
        // against the challenge, and the session compares the state.
        const QUrlQuery q(signInPage);
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("challenge"), q.queryItemValue(QStringLiteral("challenge")));
        form.addQueryItem(QStringLiteral("state"), q.queryItemValue(QStringLiteral("state")));
        form.addQueryItem(QStringLiteral("email"), email);
        form.addQueryItem(QStringLiteral("action"), QString::fromLatin1(action));
        // The redirect must not be followed here: the caller needs the 302 itself, whose Location
        // holds the callback address.
        const auto answer = service->request(QStringLiteral("POST"), service->website() + QStringLiteral("/login/"),
                                             form.toString(QUrl::FullyEncoded).toUtf8(),
                                             {{"Content-Type", "application/x-www-form-urlencoded"}});
        EXPECT_EQ(answer.status, 302);
        return QUrl(answer.header("Location"));
    }

    std::unique_ptr<AuthSession> session;
};

} // namespace

TEST_F(WebSignInLive, SignsInThroughTheBrowserAndClaimsTheCode)
{
    const auto [attempt, page] = session->startWebSignIn();
    EXPECT_EQ(page.path(), QStringLiteral("/login/"));
    const QUrl callback = browse(page, QStringLiteral("new@example.com"));
    ASSERT_TRUE(WebSignIn::isAuthCallback(callback)) << callback.toString().toStdString();
    EXPECT_TRUE(kavri::test::await(session->handleCallback(callback)));
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_EQ(session->email(), QStringLiteral("new@example.com"));
    EXPECT_FALSE(session->pendingWebSignIn());
    const Me me = kavri::test::await(session->me());
    EXPECT_EQ(me.email, QStringLiteral("new@example.com"));
    // The same callback again is ignored: nothing is pending.
    EXPECT_FALSE(kavri::test::await(session->handleCallback(callback)));
}

TEST_F(WebSignInLive, CancelWrongStateAndASecondStart)
{
    const auto first = session->startWebSignIn();
    const QUrl cancelled = browse(first.second, QStringLiteral("a@example.com"), "cancel");
    EXPECT_EQ(flowFailure([&] { kavri::test::await(session->handleCallback(cancelled)); }),
              AuthFlowError::provider("User cancelled"));
    // A cancel reported by the provider leaves the attempt open, which is why the same page can be
    // browsed again below.
    EXPECT_TRUE(session->pendingWebSignIn());

    const QUrl ofFirst = browse(first.second, QStringLiteral("a@example.com"));
    session->startWebSignIn(); // voids the first attempt
    EXPECT_EQ(flowFailure([&] { kavri::test::await(session->handleCallback(ofFirst)); }).kind(),
              AuthFlowError::Kind::StateMismatch);
    EXPECT_FALSE(session->isSignedIn());
}

TEST_F(WebSignInLive, UsedCodeIsRejectedAndTheAttemptStaysPending)
{
    const auto [attempt, page] = session->startWebSignIn();
    const QUrl callback = browse(page, QStringLiteral("a@example.com"));
    // Reads the code directly instead of through handleCallback, so that the claim below can be
    // made with another verifier.
    const QString code = WebSignIn::code(callback, attempt.state);
    // The 86 characters match the length of a real verifier, but their hash is not the challenge
    // sent with the page, so the service refuses the claim.
    EXPECT_EQ(
        flowFailure([&] { kavri::test::await(session->claimSignIn(code, QString(86, QLatin1Char('x')))); }).kind(),
        AuthFlowError::Kind::CodeRejected);
    EXPECT_TRUE(session->pendingWebSignIn());
}

TEST_F(WebSignInLive, SignOutOpensTheLogoutPageOfTheLocalService)
{
    RecordingOpener opener;
    session->signOutIncludingWebSession(&opener);
    // Nothing is awaited before this check, so the address has to be opened before the sign-out
    // call returns. The size is asserted because the next line indexes the list.
    ASSERT_EQ(opener.opened.size(), 1u);
    const auto answer = service->request(QStringLiteral("GET"), opener.opened[0].toString());
    EXPECT_EQ(answer.status, 302) << opener.opened[0].toString().toStdString();
    EXPECT_TRUE(answer.header("Location").endsWith(QStringLiteral("/signed-out")));
}

TEST(WebSignInCallback, Reading)
{
    struct Case {
        const char* url;
        std::optional<AuthFlowError::Kind> failure;
        const char* result; // the code, or the provider text
    };
    // A provider error wins over the state check: the row with state=X still gives Provider. Codes
    // are trimmed, so "%20c1%0A" gives "c1" and two spaces give NoCode. In descriptions "+" is a
    // space, and control and invisible format characters are dropped: CR, LF and ESC vanish from
    // "a%0D%0Ab%1B%5B31mc", while the printable "[31m" stays. Without a description the error code
    // is the text.
    const Case cases[] = {
        {"kavri://auth/callback?code=c1&state=S", std::nullopt, "c1"},
        {"kavri://auth/callback?code=%20c1%0A&state=S", std::nullopt, "c1"},
        {"kavri://auth/callback?code=c1", AuthFlowError::Kind::StateMismatch, ""},
        {"kavri://auth/callback?code=%20%20&state=S", AuthFlowError::Kind::NoCode, ""},
        {"kavri://auth/callback?error=access_denied&error_description=User+cancelled&state=X",
         AuthFlowError::Kind::Provider, "User cancelled"},
        {"kavri://auth/callback?error=e&error_description=a%0D%0Ab%1B%5B31mc&state=S", AuthFlowError::Kind::Provider,
         "ab[31mc"},
        {"kavri://auth/callback?error=e&error_description=a%E2%80%AEb%E2%80%8Bc%EF%BB%BF%F3%A0%80%81&state=S",
         AuthFlowError::Kind::Provider, "abc"},
        {"kavri://auth/callback?error=server_error&state=S", AuthFlowError::Kind::Provider, "server_error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromLatin1(c.url));
        if (!c.failure) {
            EXPECT_EQ(WebSignIn::code(url, QStringLiteral("S")), QString::fromLatin1(c.result));
            continue;
        }
        const AuthFlowError e = flowFailure([&] { WebSignIn::code(url, QStringLiteral("S")); });
        EXPECT_EQ(e.kind(), *c.failure);
        // The empty results of the StateMismatch and NoCode rows are not compared.
        if (e.kind() == AuthFlowError::Kind::Provider) {
            EXPECT_EQ(e.text(), QString::fromLatin1(c.result));
        }
    }
    const QString longText(500, QLatin1Char('x'));
    const AuthFlowError capped = flowFailure([&] {
        WebSignIn::code(QUrl(QStringLiteral("kavri://auth/callback?error=e&error_description=") + longText),
                        QStringLiteral("S"));
    });
    EXPECT_EQ(capped.text().size(), 200);
}

TEST(WebSignInCallback, Recognition)
{
    // Scheme and host match in either case, but the path must match exactly, including its case
    // and the absence of a trailing slash.
    const std::pair<const char*, bool> cases[] = {
        {"kavri://auth/callback?code=1", true}, {"KAVRI://AUTH/callback", true},   {"kavri://auth/callback/", false},
        {"kavri://auth/Callback", false},       {"kavri://other/callback", false}, {"https://auth/callback", false},
    };
    for (const auto& [url, ok] : cases) EXPECT_EQ(WebSignIn::isAuthCallback(QUrl(QString::fromLatin1(url))), ok) << url;
}

TEST(WebSignInCallback, RandomValuesAndChallenge)
{
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    const QString verifier = WebSignIn::randomURLSafeString(64), state = WebSignIn::randomURLSafeString(24);
    // Unpadded base64url takes 4 characters for 3 bytes, rounded up: 64 bytes give 86, 24 give 32,
    // and the 32 bytes of a SHA-256 give 43.
    EXPECT_EQ(verifier.size(), 86);
    EXPECT_EQ(state.size(), 32);
    EXPECT_NE(verifier, WebSignIn::randomURLSafeString(64));
    const QString challenge = WebSignIn::codeChallenge(verifier);
    EXPECT_EQ(challenge.size(), 43);
    for (const QString& s : {verifier, state, challenge}) EXPECT_TRUE(alphabet.match(s).hasMatch()) << s.toStdString();
    // SHA-256 of "abc", base64url without padding.
    EXPECT_EQ(WebSignIn::codeChallenge(QStringLiteral("abc")),
              QStringLiteral("ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"));

    // With or without a trailing slash in the setting, exactly one slash must precede "login".
    for (const char* site : {"http://127.0.0.1:9/", "http://127.0.0.1:9"}) {
        qputenv("KAVRI_WEBSITE_URL", site);
        const auto url = WebSignIn::signInURL(QStringLiteral("C"), QStringLiteral("S"));
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString(), QStringLiteral("http://127.0.0.1:9/login/?app=1&challenge=C&state=S"));
    }
    qunsetenv("KAVRI_WEBSITE_URL");
}
