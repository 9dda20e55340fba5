// Sign-in refusals and the token rules of the local service.
#include "service_fixture.h"

using namespace kavri::test;

namespace {

class LocalServiceSignIn : public ServiceTest {
protected:
    // Signs in through the login form with the key's challenge and takes the one-time code out of
    // the callback address. Decoding it fully matters because claim() sends it as JSON, where
    // percent escapes would not be undone.
    static QString codeFor(const ProofKey& key)
    {
        return callbackQuery(postLoginForm(QStringLiteral("a@example.com"), key.challenge, QStringLiteral("s")))
            .queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }
    static Reply claim(const QString& code, const QByteArray& verifier)
    {
        return call(QStringLiteral("POST"), QStringLiteral("auth/claim"),
                    QJsonObject{{QStringLiteral("code"), code},
                                {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)}});
    }
    static Reply refresh(const QString& token)
    {
        return call(QStringLiteral("POST"), QStringLiteral("auth/refresh"),
                    QJsonObject{{QStringLiteral("refresh_token"), token}});
    }
};

TEST_F(LocalServiceSignIn, ClaimsThatAreRefused)
{
    struct Case {
        const char* name;
        // Gets a fresh key and its unused code, and returns the one reply that must be a refusal;
        // steps that should succeed are checked inside.
        std::function<Reply(const ProofKey&, const QString& code)> attempt;
    };
    // Each attempt breaks one rule: a verifier from another key, a second claim after a good one,
    // a claim after the service's clock has moved 301 s on, and a verifier cut to 42 characters,
    // one below the 43 that PKCE requires.
    const Case cases[] = {
        {"wrong verifier", [](const ProofKey&, const QString& code) { return claim(code, proofKey().verifier); }},
        {"replayed code",
         [](const ProofKey& key, const QString& code) {
             EXPECT_EQ(claim(code, key.verifier).status, 200);
             return claim(code, key.verifier);
         }},
        {"expired code",
         [](const ProofKey& key, const QString& code) {
             service->admin(QStringLiteral("POST"), QStringLiteral("clock"),
                            QJsonObject{{QStringLiteral("advance_s"), 301}});
             return claim(code, key.verifier);
         }},
        {"verifier too short",
         [](const ProofKey& key, const QString& code) { return claim(code, key.verifier.left(42)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the service's state, so that no case inherits anything from the one before. The
        // arrow matters: service.reset() would destroy the LocalService object itself.
        service->reset();
        const ProofKey key = proofKey();
        const QString code = codeFor(key);
        const Reply r = c.attempt(key, code);
        // The four refusals look alike to the client. The claim after them uses the right
        // verifier, so its 400 shows that even a failed attempt has spent the code.
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(r.json()[QStringLiteral("error")].toString(), QStringLiteral("bad_request"));
        // Any claim uses the code up.
        EXPECT_EQ(claim(code, key.verifier).status, 400);
    }
}

TEST_F(LocalServiceSignIn, PagesRefuseBadLinksWithoutRedirecting)
{
    const QString challenge = QString::fromLatin1(proofKey().challenge);
    const QString signedOut = service->website() + QStringLiteral("/signed-out");
    // Has to be the client ID the running service knows: the valid logout at the end is redirected
    // with it, while "other" is refused.
    const QString client = QStringLiteral("7qk2mzw9hx4tr8vn3pd6ycfj5b");
    const auto enc = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); };
    struct Case {
        const char* name;
        QString target;
    };
    // Every link has a single fault and is otherwise valid, so the 400 can be put down to that
    // fault. Where a link takes two values they go into one arg() call: with chained calls, the
    // %3C of an encoded value could be taken for a place marker.
    const Case cases[] = {
        {"markup in state", QStringLiteral("/login/?app=1&challenge=%1&state=%2")
                                .arg(challenge, enc(QStringLiteral("<script>x</script>")))},
        {"short challenge", QStringLiteral("/login/?app=1&challenge=abc&state=s")},
        {"not the app", QStringLiteral("/login/?challenge=%1&state=s").arg(challenge)},
        {"foreign logout_uri",
         QStringLiteral("/logout?client_id=%1&logout_uri=%2").arg(client, enc(QStringLiteral("https://example.com/")))},
        {"unknown client", QStringLiteral("/logout?client_id=other&logout_uri=%1").arg(enc(signedOut))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = service->request(QStringLiteral("GET"), c.target);
        EXPECT_EQ(r.status, 400);
        // A refused link must not send the browser anywhere, least of all to the address it asked
        // for.
        EXPECT_TRUE(r.header("Location").isEmpty());
        EXPECT_FALSE(r.body.contains("<script>"));
    }
    // Relies on the markup case staying first in the list. The page shows the state, but escaped,
    // so the browser displays it as text.
    EXPECT_TRUE(service->request(QStringLiteral("GET"), cases[0].target).body.contains("&lt;script&gt;"));

    // The counterpart to the refusals: with a known client and the service's own page as target,
    // the same route does redirect, and to exactly that address.
    const Reply out = service->request(
        QStringLiteral("GET"), QStringLiteral("/logout?client_id=%1&logout_uri=%2").arg(client, enc(signedOut)));
    EXPECT_EQ(out.status, 302);
    EXPECT_EQ(out.header("Location"), signedOut);
}

TEST_F(LocalServiceSignIn, CancelAndTestSwitchesRedirectToTheApp)
{
    const ProofKey key = proofKey();
    // Cancelling still returns to the app, with the state of the attempt, so that the app can tell
    // which sign-in has ended.
    EXPECT_EQ(
        postLoginForm(QStringLiteral("a@example.com"), key.challenge, QStringLiteral("s1"), QStringLiteral("cancel"))
            .header("Location"),
        QStringLiteral("kavri://auth/callback?error=access_denied&error_description=User+cancelled&state=s1"));

    const QString page = QStringLiteral("/login/?app=1&challenge=%1&state=s2").arg(QString::fromLatin1(key.challenge));
    // With this setting a plain GET of the login page redirects with a code at once; no form is
    // posted.
    service->admin(QStringLiteral("POST"), QStringLiteral("settings"),
                   QJsonObject{{QStringLiteral("sign_in_as"), QStringLiteral("b@example.com")}});
    const Reply at = service->request(QStringLiteral("GET"), page);
    ASSERT_EQ(at.status, 302);
    // The code is tied to the challenge in the page's link, so the key made above can claim it.
    const Reply claimed =
        claim(callbackQuery(at).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), key.verifier);
    EXPECT_EQ(claimed.status, 200);

    // Nothing here turns sign_in_as off again; the same page must now answer with the error all
    // the same.
    service->admin(QStringLiteral("POST"), QStringLiteral("settings"),
                   QJsonObject{{QStringLiteral("sign_in_error"), QStringLiteral("server_error")}});
    EXPECT_EQ(callbackQuery(service->request(QStringLiteral("GET"), page)).queryItemValue(QStringLiteral("error")),
              QStringLiteral("server_error"));
}

TEST_F(LocalServiceSignIn, RefreshRotatesWithAGraceThenRefuses)
{
    const QJsonObject first = signIn(QStringLiteral("a@example.com"));
    const QString old = first[QStringLiteral("refresh_token")].toString();
    const Reply rotated = refresh(old);
    ASSERT_EQ(rotated.status, 200);
    const QString next = rotated.json()[QStringLiteral("refresh_token")].toString();
    EXPECT_NE(next, old);
    EXPECT_EQ(
        call(QStringLiteral("GET"), QStringLiteral("me"), {}, rotated.json()[QStringLiteral("id_token")].toString())
            .status,
        200);

    // Within 60 s the replaced token still works; after that it does not.
    EXPECT_EQ(refresh(old).status, 200);
    service->admin(QStringLiteral("POST"), QStringLiteral("clock"), QJsonObject{{QStringLiteral("advance_s"), 61}});
    const Reply late = refresh(old);
    EXPECT_EQ(late.status, 401);
    EXPECT_EQ(late.json()[QStringLiteral("error")].toString(), QStringLiteral("unauthorized"));
    // Presenting the replaced token too late is refused but does not take its successor down with
    // it.
    EXPECT_EQ(refresh(next).status, 200);

    service->admin(QStringLiteral("POST"), QStringLiteral("tokens/revoke"),
                   QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")}});
    // The successor was itself exchanged a moment ago and would still be within its 60 s of grace,
    // so this refusal comes from the revocation.
    EXPECT_EQ(refresh(next).status, 401);
}

TEST_F(LocalServiceSignIn, IdTokensThatAreRefused)
{
    const QString token = mintToken(QStringLiteral("a@example.com"));
    // Shows that the token is good as it stands; otherwise the refusals below would prove nothing.
    ASSERT_EQ(call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).status, 200);
    struct Case {
        const char* name;
        QString authorization;
    };
    QString tampered = token;
    // Changes the last character but one, since the final character of unpadded Base64 can carry
    // bits that decoding drops, which would leave the signature as it was. Any character becomes
    // A, and an A becomes B, so the token always differs.
    tampered[tampered.size() - 2] =
        tampered[tampered.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const Case cases[] = {
        {"scheme word", QStringLiteral("Bearer ") + token},
        {"bad signature", tampered},
        {"not a token", QStringLiteral("abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("me"), {}, c.authorization).status, 401);
    }
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("me")).status, 401);

    service->admin(QStringLiteral("POST"), QStringLiteral("tokens/expire"),
                   QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")}});
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).status, 401);
    // Expiry hits the tokens already issued, not the account: a newly minted one works straight
    // away.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("me"), {}, mintToken(QStringLiteral("a@example.com"))).status,
              200);

    service->admin(
        QStringLiteral("POST"), QStringLiteral("accounts"),
        QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")}, {QStringLiteral("unconfirmed"), true}});
    const Reply unconfirmed =
        call(QStringLiteral("GET"), QStringLiteral("me"), {}, mintToken(QStringLiteral("a@example.com")));
    // The token itself is in order, so the answer is 403 with a reason of its own and not the 401
    // of a bad token.
    EXPECT_EQ(unconfirmed.status, 403);
    EXPECT_EQ(unconfirmed.json()[QStringLiteral("error")].toString(), QStringLiteral("user_not_confirmed"));

    // The log names tokens by a digest only.
    bool sawMalformed = false;
    for (const QJsonObject& e : service->log()) {
        const QString auth = e[QStringLiteral("auth")].toString();
        // The pattern below also accepts a log that never says "malformed", so this flag makes
        // sure that the bad tokens above really produced such an entry.
        sawMalformed = sawMalformed || auth == QLatin1String("malformed");
        EXPECT_TRUE(auth == QLatin1String("none") || auth == QLatin1String("malformed")
                    || QRegularExpression(QStringLiteral("^token:[0-9a-f]{8}$")).match(auth).hasMatch())
            << auth.toStdString();
    }
    EXPECT_TRUE(sawMalformed);
}

} // namespace

namespace {

TEST(LocalServiceOptions, StartUpOptionsChangeTheRules)
{
    LocalService service({QStringLiteral("--no-rotate"), QStringLiteral("--progress"), QStringLiteral("stage-only"),
                          QStringLiteral("--id-token-seconds"), QStringLiteral("5"),
                          QStringLiteral("--initial-minutes"), QStringLiteral("7"), QStringLiteral("--client-id"),
                          QStringLiteral("abc"), QStringLiteral("--min-version"), QStringLiteral("1.2.0")});
    // Plays the part of call() for this test's own service. The default version equals the
    // --min-version given above, so it also shows that the minimum itself is accepted. An empty
    // token leaves the Authorization header out.
    const auto api = [&](const QString& method, const QString& path, const QByteArray& body, const QString& token,
                         const char* version = "1.2.0") {
        std::map<std::string, std::string> h{{"X-Kavri-Client-Version", version}, {"Content-Type", "application/json"}};
        if (!token.isEmpty()) h.emplace("Authorization", token.toStdString());
        return service.request(method, service.api() + path, body, h);
    };
    const QJsonObject tokens = service
                                   .admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"),
                                          QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")}})
                                   .json()
                                   .toObject();
    const QString id = tokens[QStringLiteral("id_token")].toString();
    EXPECT_EQ(tokens[QStringLiteral("expires_in")].toInteger(), 5);
    EXPECT_EQ(
        api(QStringLiteral("GET"), QStringLiteral("/me"), {}, id).json()[QStringLiteral("balance_minutes")].toInteger(),
        7);
    // 1.1.9 lies just below the minimum of 1.2.0 and gets 426 (Upgrade Required), although the
    // token is valid.
    EXPECT_EQ(api(QStringLiteral("GET"), QStringLiteral("/me"), {}, id, "1.1.9").status, 426);

    // Without rotation the answer carries no refresh token and the old one lasts.
    const QByteArray refreshBody =
        QJsonDocument(QJsonObject{{QStringLiteral("refresh_token"), tokens[QStringLiteral("refresh_token")]}}).toJson();
    const auto refreshed = api(QStringLiteral("POST"), QStringLiteral("/auth/refresh"), refreshBody, {});
    EXPECT_EQ(refreshed.status, 200);
    EXPECT_FALSE(refreshed.json().toObject().contains(QStringLiteral("refresh_token")));
    // 61 s is past the grace a replaced token gets under rotation, so the same body working again
    // shows that the token was never replaced. It also takes the ID token beyond its 5 s.
    service.admin(QStringLiteral("POST"), QStringLiteral("clock"), QJsonObject{{QStringLiteral("advance_s"), 61}});
    EXPECT_EQ(api(QStringLiteral("POST"), QStringLiteral("/auth/refresh"), refreshBody, {}).status, 200);
    // The ID token outlived its 5 s.
    EXPECT_EQ(api(QStringLiteral("GET"), QStringLiteral("/me"), {}, id).status, 401);

    const QString signedOut =
        QString::fromLatin1(QUrl::toPercentEncoding(service.website() + QStringLiteral("/signed-out")));
    // Only the ID given with --client-id can make this a redirect; an unknown client gets 400.
    EXPECT_EQ(
        service.request(QStringLiteral("GET"), QStringLiteral("/logout?client_id=abc&logout_uri=") + signedOut).status,
        302);

    // A GET with a body is refused before the body is read.
    EXPECT_EQ(service
                  .request(QStringLiteral("GET"), service.api() + QStringLiteral("/me"), QByteArray(64, 'x'),
                           {{"X-Kavri-Client-Version", "1.2.0"}})
                  .status,
              400);
}

} // namespace
