#pragma once

#include "cloud/api_client.h"
#include "cloud/cloud_records.h"
#include "cloud/web_sign_in.h"

#include <QDateTime>
#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kavri::cloud {

// The signed-in user's tokens for the whole process: hands every authorized
// request a current ID token, refreshes it (one refresh shared by all who
// wait), keeps the session in the keychain and signs out. Main thread only.
class AuthSession : public TokenSupplier {
public:
    using Clock = std::function<QDateTime()>;

    static AuthSession& shared();
    // `client` serves the claim and the refresh (no token supplier).
    explicit AuthSession(APIClient client = APIClient::fromConfig(), Clock clock = {});

    // Fills the session from the keychain item; no network call. Answers
    // whether a stored session was found and taken.
    QCoro::Task<bool> restore();
    QCoro::Task<QString> idToken() override;
    QCoro::Task<QString> refresh() override;
    // The account record; a changed e-mail address is kept and stored
    // while the account it was asked for is still signed in. A cancel
    // aborts the request.
    QCoro::Task<Me> me(CancellationToken cancel = {});
    // Forgets every token and removes the keychain item. A refresh still
    // running is forgotten and cannot refill the session.
    void signOut();
    // Takes over a token answer, then stores the session.
    void apply(const TokenResponse& answer, std::optional<QString> email, std::optional<QString> keeping);
    // Takes over the answer of a sign-in claim: a new session, so answers of
    // refreshes started before it are ignored.
    void applySignIn(const TokenResponse& answer, std::optional<QString> email);
    void persist();

    // Browser sign-in: a new attempt (replacing any earlier one) and the page
    // to open.
    std::pair<WebSignIn::Attempt, QUrl> startWebSignIn();
    const std::optional<WebSignIn::Attempt>& pendingWebSignIn() const { return m_pending; }
    // Handles a "kavri" callback: ignored when it is not a sign-in callback or
    // no attempt is pending; otherwise claims its code. Throws AuthFlowError
    // or APIError; the attempt stays pending after a failure.
    QCoro::Task<bool> handleCallback(QUrl url);
    QCoro::Task<void> claimSignIn(QString code, QString verifier);
    // Signs out here, then opens the website's logout page.
    void signOutIncludingWebSession(UrlOpener* opener);

    // One string claim of a token's payload; nothing is verified.
    static std::optional<QString> claim(const QString& name, const std::optional<QString>& token);

    bool isSignedIn() const { return m_refreshToken.has_value(); }
    const std::optional<QString>& email() const { return m_email; }
    const std::optional<QString>& sub() const { return m_sub; }
    const std::optional<QString>& currentIdToken() const { return m_idToken; }
    const std::optional<QDateTime>& expiresAt() const { return m_expiresAt; }
    const std::optional<QString>& refreshTokenValue() const { return m_refreshToken; }

private:
    struct Flight;
    // Sign-out, sign-in and restore: calls, refreshes and keychain writes of
    // the session before answer as for no account and change nothing here.
    void endSession();
    QCoro::Task<void> runRefresh(std::shared_ptr<Flight> flight, QString refreshToken);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    std::optional<QString> m_email;
    std::optional<QString> m_sub;
    std::optional<QString> m_idToken;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    std::optional<QDateTime> m_expiresAt;
    std::shared_ptr<Flight> m_flight;
    std::optional<WebSignIn::Attempt> m_pending;
    APIClient m_client;
    Clock m_clock;
};

} // namespace kavri::cloud
