/*
 * Holds one signed-in session and keeps its ID token current. A browser sign-in runs from
 * startWebSignIn through handleCallback and claimSignIn to applySignIn, while restore fills the
 * session from the keychain. Requests ask idToken, which answers from memory or through refresh,
 * where waiting callers share one Flight. Restore, runRefresh and me note the account before
 * suspending and check it on resuming; endSession makes those notes stale, so it runs before a new
 * session's tokens are taken over.
 */
#include "cloud/auth_session.h"

#include "cloud/keychain.h"

#include <QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

namespace kavri::cloud {

namespace {
const QString signInSentence = QStringLiteral("Sign in to continue.");
// Exactly 120 seconds left already counts as too few: a token that expires at 12:00:00 is
// refreshed from 11:58:00 on.
constexpr int kRefreshMarginSeconds = 120;
constexpr qint64 kDefaultLifetimeSeconds = 3600;
} // namespace

// One running refresh. m_flight and runRefresh both own it, so it can still be settled after
// m_flight has dropped it. The account stays first because refresh() initialises it by position.
struct AuthSession::Flight {
    Account account;
    QPromise<QString> promise;
    QFuture<QString> future;
};

AuthSession& AuthSession::shared()
{
    static AuthSession* session = new AuthSession();
    return *session;
}

AuthSession::AuthSession(APIClient client, Clock clock) : m_client(std::move(client)), m_clock(std::move(clock)) {}

QCoro::Task<bool> AuthSession::restore()
{
    const Account account = this->account();
    auto reading = Keychain::read(Keychain::sessionAccount);
    const auto data = co_await std::move(reading);
    // A sign-in or sign-out while the keychain answered is newer than the
    // item (and a session gone meanwhile is not touched).
    if (!account.isCurrent() || !data) co_return false;
    const auto record = StoredSession::decode(*data);
    if (!record) co_return false;
    // Comes after decoding, so an unreadable item leaves the session as it was, and before the
    // fields, so refreshes of the old session cannot overwrite the new one.
    endSession();
    m_email = record->email;
    m_sub = record->sub ? record->sub : claim(QStringLiteral("sub"), record->idToken);
    m_refreshToken = record->refreshToken;
    m_idToken = record->idToken;
    m_expiresAt = record->expiresAt ? std::optional<QDateTime>(record->expiresAt->value) : std::nullopt;
    co_return true;
}

QCoro::Task<QString> AuthSession::idToken()
{
    if (m_idToken && m_expiresAt && now().secsTo(*m_expiresAt) > kRefreshMarginSeconds) co_return QString(*m_idToken);
    auto task = refresh();
    co_return co_await std::move(task);
}

QCoro::Task<QString> AuthSession::refresh()
{
    std::shared_ptr<Flight> flight = m_flight;
    if (!flight) {
        if (!m_refreshToken) throw APIError::unauthorized(signInSentence);
        flight = std::make_shared<Flight>(account());
        flight->future = flight->promise.future();
        flight->promise.start();
        // Set before runRefresh starts: a QCoro task runs at once and could finish and clear
        // m_flight before returning. Set later, the finished flight would stay and answer later
        // refreshes with its old result.
        m_flight = flight;
        // Runs on its own; every caller, this one included, waits for the
        // shared result.
        runRefresh(flight, *m_refreshToken);
    }
    QFuture<QString> future = flight->future;
    co_return co_await future;
}

QCoro::Task<void> AuthSession::runRefresh(std::shared_ptr<Flight> flight, QString refreshToken)
{
    const APIClient client = m_client;
    // The failure is kept rather than handled in the catch, because the account check must come
    // first for failures and answers alike.
    std::exception_ptr failure;
    std::optional<TokenResponse> answer;
    try {
        auto task = client.refresh(refreshToken);
        answer = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    auto fail = [&](std::exception_ptr e) {
        flight->promise.setException(e);
        flight->promise.finish();
    };
    // The session this refresh belonged to has ended, or is gone with its
    // owner: nothing of it may be touched.
    if (!flight->account.isCurrent()) {
        fail(std::make_exception_ptr(APIError::accountGone()));
        co_return;
    }
    // Cleared before the promise is settled, so a waiter that asks again at once starts a new
    // request.
    if (m_flight == flight) m_flight.reset();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const APIError& e) {
            // Only an Unauthorized answer ends the session. After a transport failure the tokens
            // stay and a later call can try again; the waiters get the failure either way.
            if (e.kind() == APIError::Kind::Unauthorized) signOut();
        } catch (...) {}
        fail(failure);
        co_return;
    }
    if (!answer->idToken) {
        fail(std::make_exception_ptr(APIError::decoding(QStringLiteral("refresh returned no id_token"))));
        co_return;
    }
    // Hands over the token just used, to be kept when the answer brings no new one. It must
    // precede the result, which is read from m_idToken.
    apply(*answer, m_email, refreshToken);
    flight->promise.addResult(*m_idToken);
    flight->promise.finish();
}

QCoro::Task<Me> AuthSession::me(CancellationToken cancel)
{
    const Account account = this->account();
    const APIClient client(m_client.baseURL(), m_client.clientVersion(), this);
    auto task = client.me(cancel);
    const Me record = co_await std::move(task);
    // Another account's address is not this session's (and a session gone
    // meanwhile is not touched).
    if (!account.isCurrent()) co_return record;
    if (record.email && record.email != m_email) {
        m_email = record.email;
        persist();
    }
    co_return record;
}

void AuthSession::signOut()
{
    m_email.reset();
    m_sub.reset();
    m_idToken.reset();
    m_accessToken.reset();
    m_refreshToken.reset();
    m_expiresAt.reset();
    m_pending.reset();
    // A save still queued by persist() finds its account no longer current and cannot bring the
    // item back after the removal.
    endSession();
    Keychain::remove(Keychain::sessionAccount);
}

void AuthSession::apply(const TokenResponse& answer, std::optional<QString> email, std::optional<QString> keeping)
{
    if (answer.idToken) m_idToken = answer.idToken;
    if (auto sub = claim(QStringLiteral("sub"), m_idToken)) m_sub = sub;
    if (answer.accessToken) m_accessToken = answer.accessToken;
    if (answer.refreshToken)
        m_refreshToken = answer.refreshToken;
    else if (keeping)
        m_refreshToken = keeping;
    // With 900 seconds given, idToken() starts refreshing after 780; without a lifetime, 3600 is
    // assumed and it does so after 3480.
    m_expiresAt = now().addSecs(answer.expiresIn.value_or(kDefaultLifetimeSeconds));
    if (email) m_email = email;
    persist();
}

void AuthSession::applySignIn(const TokenResponse& answer, std::optional<QString> email)
{
    // Must precede apply(): its persist() notes the account current at that moment, and a save
    // noted under the old one would be skipped.
    endSession();
    apply(answer, std::move(email), std::nullopt);
}

void AuthSession::endSession()
{
    endAccount();
    m_flight.reset();
}

void AuthSession::persist()
{
    if (!m_refreshToken) return;
    StoredSession record{m_email, m_sub, *m_refreshToken, m_idToken,
                         m_expiresAt ? std::optional<ReferenceDate>(ReferenceDate{*m_expiresAt}) : std::nullopt};
    try {
        // Written in turn after the keychain jobs before it; by then a
        // sign-out (or another sign-in) may have ended this session.
        Keychain::save(record.encode(), Keychain::sessionAccount,
                       [account = account()] { return account.isCurrent(); });
    } catch (const json::EncodeError&) {
        // Nothing is written; the session stays usable in memory.
    }
}

std::pair<WebSignIn::Attempt, QUrl> AuthSession::startWebSignIn()
{
    WebSignIn::Attempt attempt{WebSignIn::randomURLSafeString(64), WebSignIn::randomURLSafeString(24)};
    const auto url = WebSignIn::signInURL(WebSignIn::codeChallenge(attempt.verifier), attempt.state);
    // Thrown before m_pending changes, so an earlier attempt stays pending.
    if (!url) throw AuthFlowError::tokenExchange(QStringLiteral("Could not build the sign-in URL."));
    m_pending = attempt;
    return {attempt, *url};
}

QCoro::Task<bool> AuthSession::handleCallback(QUrl url)
{
    if (!WebSignIn::isAuthCallback(url) || !m_pending) co_return false;
    // A copy, because m_pending can be replaced or cleared while the claim waits.
    const WebSignIn::Attempt attempt = *m_pending;
    const QString code = WebSignIn::code(url, attempt.state);
    auto task = claimSignIn(code, attempt.verifier);
    co_await std::move(task);
    co_return true;
}

QCoro::Task<void> AuthSession::claimSignIn(QString code, QString verifier)
{
    const APIClient client = m_client;
    std::optional<TokenResponse> answer;
    try {
        auto task = client.claim(code, verifier);
        answer = co_await std::move(task);
    } catch (const APIError& e) {
        if (e.kind() == APIError::Kind::BadRequest || e.kind() == APIError::Kind::Unauthorized)
            throw AuthFlowError::of(AuthFlowError::Kind::CodeRejected);
        throw;
    }
    if (!answer->idToken || !answer->refreshToken)
        throw AuthFlowError::tokenExchange(QStringLiteral("Sign-in returned no tokens."));
    // Cleared only once the tokens are in hand, so a failed claim leaves the attempt for another
    // callback.
    m_pending.reset();
    applySignIn(*answer, claim(QStringLiteral("email"), answer->idToken));
}

void AuthSession::signOutIncludingWebSession(UrlOpener* opener)
{
    signOut();
    if (const auto url = WebSignIn::webSignOutURL(); url && opener) opener->open(*url);
}

std::optional<QString> AuthSession::claim(const QString& name, const std::optional<QString>& token)
{
    if (!token) return std::nullopt;
    // A token is header.payload.signature in base64url; two pieces are enough, since the signature
    // is not read.
    const QStringList pieces = token->split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() < 2) return std::nullopt;
    QByteArray payload = pieces[1].toLatin1();
    // Maps the URL alphabet to the standard one; the padding then fills up to a multiple of four,
    // so 10 characters get two '='.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0) payload.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    if (!doc.isObject()) return std::nullopt;
    const QJsonValue v = doc.object().value(name);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

} // namespace kavri::cloud
