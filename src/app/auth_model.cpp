/*
 * Keeps the account state the screens show in step with the session, and runs the network work
 * that changes it. Sign-in steps go through perform, which turns a thrown failure into an error
 * sentence; refreshMe fetches the account record for start-up, balance changes, the return from
 * the browser and a finished sign-in. Each call that waits takes a guard on the model and a mark
 * of the current account first, then checks what it needs of them before it touches members or
 * settles a failure. Every way of losing the account ends in forgetAccount, which copies the
 * session's state here last.
 */
#include "app/auth_model.h"

#include "app/activation_source.h"
#include "app/auth_copy.h"
#include "app/url_rules.h"
#include "app/user_facing_error.h"
#include "cloud/api_client.h"
#include "cloud/balance_events.h"
#include "model/logging.h"

#include <QSysInfo>

namespace kavri::app {

using cloud::APIError;
using cloud::AuthFlowError;

namespace {

// The type of a held exception can only be learnt by throwing it again. Null is answered first,
// since rethrowing a null pointer is undefined.
bool isUnauthorized(const std::exception_ptr& error)
{
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        return e.kind() == APIError::Kind::Unauthorized;
    } catch (...) {
        return false;
    }
}

} // namespace

AuthModel::AuthModel(cloud::AuthSession& session, cloud::UrlOpener& opener, ActivationSource* activation,
                     QObject* parent)
    : QObject(parent), m_session(session), m_opener(opener), m_activation(activation)
{
    // With this model as the receiver, the connection ends when the model is destroyed, though the
    // event source lives on.
    connect(&cloud::BalanceEvents::instance(), &cloud::BalanceEvents::balanceChanged, this,
            &AuthModel::refreshBalanceSoon);
}

// Cancelling the tasks does not reach a refreshMe that a caller awaits directly with its own or no
// token; the lifetime source does. Both are fired here, while the members are still alive.
AuthModel::~AuthModel()
{
    stopWaitingForReturn();
    for (const AppTask& task : runningWork()) task.cancel();
    m_lifetime.cancel();
}

// Answers copies of the handles. A copy shares the state of its task, so cancelling it cancels the
// work itself.
QList<AppTask> AuthModel::runningWork() const
{
    QList<AppTask> running;
    for (const AppTask* task : {&m_restoreRefresh, &m_balanceRefresh, &m_callback, &m_returnRefresh})
        if (!task->isFinished()) running.append(*task);
    return running;
}

QCoro::Task<void> AuthModel::restore()
{
    QPointer<AuthModel> self(this);
    auto reading = m_session.restore();
    const bool found = co_await std::move(reading);
    if (!self) co_return;
    // The identity is copied before restoring ends, so whoever reacts to isRestoringChanged
    // already reads the right signed-in state.
    syncIdentity();
    setIsRestoring(false);
    if (found) {
        // Start-up does not wait for the account record.
        m_restoreRefresh = AppTask::start(this, [this](CancellationToken cancel) -> QCoro::Task<void> {
            auto refreshing = refreshMe(cancel);
            co_await std::move(refreshing);
        });
    }
    co_return;
}

void AuthModel::syncIdentity()
{
    setIsSignedIn(m_session.isSignedIn());
    // A signed-out session shows no e-mail, whatever its own email() still answers.
    setEmail(m_session.isSignedIn() ? m_session.email() : std::nullopt);
}

QCoro::Task<void> AuthModel::refreshMe(CancellationToken cancel)
{
    if (!m_session.isSignedIn()) {
        setMe(std::nullopt);
        co_return;
    }
    QPointer<AuthModel> self(this);
    // Marked before the wait: taken afterwards, it would name whoever is signed in by then, and
    // the comparison below could not notice a change.
    const auto account = m_session.account();
    std::exception_ptr failure;
    std::optional<cloud::Me> record;
    // Ends with the caller's token or with the model, whichever goes first:
    // an answer must not resume into a session that went with the model.
    CancellationSource either;
    // Both registrations refer to `either` and are declared after it, so they are destroyed first
    // and cannot call into a source that is gone.
    const CancellationCallback byCaller(cancel, [&either] { either.cancel(); });
    const CancellationCallback byModel(m_lifetime.token(), [&either] { either.cancel(); });
    try {
        auto asking = m_session.me(either.token());
        record = co_await std::move(asking);
    } catch (...) {
        // The failure is kept rather than settled here, so that the checks below stand before
        // success and failure alike.
        failure = std::current_exception();
    }
    // The model is checked first because all that follows uses its members. Leaving on a cancel
    // before looking at the failure keeps the cancel from showing as an error.
    if (!self || either.isCancelled()) co_return;
    // An answer for an account that went meanwhile (signed out, or replaced
    // by any sign-in, the same user's included) is not the present one's:
    // it neither shows nor signs anybody out.
    if (accountGoneSince(account)) co_return;
    if (record) {
        setMe(*record);
        // A record without an e-mail leaves the one copied from the session in place.
        if (record->email) setEmail(*record->email);
        setIsSignedIn(true);
        co_return;
    }
    // Refused as it stands: signed out, as on every other refusal.
    if (isUnauthorized(failure)) {
        signOut();
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const APIError& e) {
        handle(e);
    } catch (const std::exception& e) {
        UserFacingError::log(QStringLiteral("refresh me"), e);
        setErrorMessage(UserFacingError::message(e));
    } catch (...) {
        setErrorMessage(UserFacingError::message(std::current_exception()));
    }
}

// Runs one sign-in step with the working flag up and the previous attempt's page and error
// cleared. The action is taken by value on purpose: a coroutine lambda keeps its captures in the
// function object, not in its own frame, so that object must outlive the wait.
QCoro::Task<void> AuthModel::perform(Action action)
{
    QPointer<AuthModel> self(this);
    setIsWorking(true);
    m_unopenedSignInPage.reset();
    setErrorMessage(std::nullopt);
    const auto account = m_session.account();
    std::exception_ptr failure;
    try {
        auto acting = action();
        co_await std::move(acting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A sign-in that failed after another one landed (or a sign-out) says
    // nothing to the session there now.
    if (failure && !accountGoneSince(account)) {
        try {
            std::rethrow_exception(failure);
        } catch (const APIError& e) {
            handle(e);
        } catch (const AuthFlowError& e) {
            // A cancel is the user's own doing and gets no sentence, though AuthCopy has one.
            if (e.kind() != AuthFlowError::Kind::Cancelled) setErrorMessage(AuthCopy::message(e));
        } catch (const std::exception& e) {
            UserFacingError::log(QStringLiteral("auth"), e);
            setErrorMessage(UserFacingError::message(e));
        } catch (...) {
            setErrorMessage(UserFacingError::message(std::current_exception()));
        }
    }
    // Lowered last, so that a screen reacting to the end of the work already finds the final error
    // text.
    setIsWorking(false);
}

QCoro::Task<void> AuthModel::openSignInInBrowser()
{
    auto performing = perform([this]() -> QCoro::Task<void> {
        const auto page = m_session.startWebSignIn();
        if (!m_opener.open(page.second)) {
            m_unopenedSignInPage = page.second;
            // Thrown to reach the handler in perform, where AuthCopy logs it and gives the
            // sentence about the browser. The attempt started above is left as it is.
            throw AuthFlowError::tokenExchange(QStringLiteral("No browser would open the sign-in page."));
        }
        co_return;
    });
    co_await std::move(performing);
}

// True means the link was taken, not that the sign-in succeeded; the outcome shows later in the
// signed-in state or the error text.
bool AuthModel::handleCallback(const QUrl& url)
{
    if (!cloud::WebSignIn::isAuthCallback(url) || !m_session.pendingWebSignIn()) {
        writeStandardErrorLine(ignoredLinkLine(url));
        return false;
    }
    // The link is captured by value, because the task starts on the next turn, when the caller's
    // reference may no longer hold.
    m_callback = AppTask::start(this, [this, url](CancellationToken cancel) -> QCoro::Task<void> {
        auto finishing = finishSignIn(url, cancel);
        co_await std::move(finishing);
    });
    return true;
}

QString AuthModel::ignoredLinkLine(const QUrl& url)
{
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("?") : url.scheme();
    return QStringLiteral("kavri: ignoring ") + scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded)
           + url.path(QUrl::FullyEncoded) + QStringLiteral(" \u2014 no handler for this link");
}

QCoro::Task<void> AuthModel::finishSignIn(QUrl url, CancellationToken cancel)
{
    auto performing = perform([this, url, cancel]() -> QCoro::Task<void> {
        // Another callback may have finished the attempt in the meantime.
        if (!cloud::WebSignIn::isAuthCallback(url) || !m_session.pendingWebSignIn()) co_return;
        // A copy, so the verifier stays usable whatever happens to the pending attempt during the
        // wait.
        const cloud::WebSignIn::Attempt attempt = *m_session.pendingWebSignIn();
        const QString code = cloud::WebSignIn::code(url, attempt.state);
        QPointer<AuthModel> self(this);
        auto claiming = m_session.claimSignIn(code, attempt.verifier);
        co_await std::move(claiming);
        if (!self) co_return;
        // The claim alone signs the user in. Copying the identity before the refresh shows that
        // even when the account record cannot be fetched; refreshMe settles that failure itself,
        // so it does not reach perform as a failed sign-in.
        syncIdentity();
        auto refreshing = refreshMe(cancel);
        co_await std::move(refreshing);
    });
    co_await std::move(performing);
}

// An update demand goes to its own property and clears the error text, so the two are not shown
// for one failure; other kinds become a sentence.
void AuthModel::handle(const APIError& error)
{
    if (error.kind() == APIError::Kind::UpdateRequired) {
        setUpdateRequired({error.minVersion(), error.updateURL(), error.text()});
        setErrorMessage(std::nullopt);
        return;
    }
    setErrorMessage(AuthCopy::message(error));
}

// Merges bursts: if three balance changes arrive while a refresh is running, they set one flag and
// lead to one further refresh, not three. That last one starts after the changes, so the record
// does not stay behind them.
void AuthModel::refreshBalanceSoon()
{
    if (m_balanceRefreshRunning) {
        m_wantsAnotherBalanceRefresh = true;
        return;
    }
    m_balanceRefreshRunning = true;
    m_balanceRefresh = AppTask::start(this, [this](CancellationToken cancel) -> QCoro::Task<void> {
        QPointer<AuthModel> self(this);
        auto refreshing = refreshMe(cancel);
        co_await std::move(refreshing);
        if (!self) co_return;
        // Must be lowered before the call below, which would otherwise only set the flag again and
        // return without starting anything.
        m_balanceRefreshRunning = false;
        if (m_wantsAnotherBalanceRefresh) {
            m_wantsAnotherBalanceRefresh = false;
            // This replaces the handle of the task that is still running this code. That is
            // harmless to it, since dropping a handle does not cancel, and the running work holds
            // its own share of the state.
            refreshBalanceSoon();
        }
    });
}

void AuthModel::refreshBalanceWhenAppReturns()
{
    // One wait at a time: asking again while one is registered adds no second refresh.
    if (m_returnObserver || !m_activation) return;
    m_returnObserver = connect(m_activation, &ActivationSource::becameActive, this, [this] {
        // Once per registration.
        stopWaitingForReturn();
        m_returnRefresh = AppTask::start(this, [this](CancellationToken cancel) -> QCoro::Task<void> {
            auto refreshing = refreshMe(cancel);
            co_await std::move(refreshing);
        });
    });
}

void AuthModel::stopWaitingForReturn()
{
    if (!m_returnObserver) return;
    disconnect(m_returnObserver);
    // Cleared so that isWaitingForReturn answers false and a later request can register again.
    m_returnObserver = {};
}

// Needs a non-null error. An answered sentence is for the caller to show; none means the model has
// dealt with it, by signing out or by raising the update demand.
std::optional<QString> AuthModel::settleFailure(const std::exception_ptr& error, bool feedback)
{
    const QString area = feedback ? QStringLiteral("feedback") : QStringLiteral("credit link");
    const QString prefix = feedback ? QStringLiteral("Could not send your feedback. ")
                                    : QStringLiteral("Could not open the request page. ");
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        switch (e.kind()) {
        case APIError::Kind::Unauthorized:
        case APIError::Kind::UserNotConfirmed:
            signOut();
            return std::nullopt;
        case APIError::Kind::UpdateRequired:
            handle(e);
            return std::nullopt;
        // For feedback this answer is worded as sending too often and is not logged. For the
        // credit link it goes on to the general logged sentence.
        case APIError::Kind::NotFound:
            if (feedback)
                return QStringLiteral("You're sending feedback too quickly. Please wait a few minutes and try again.");
            break;
        default:
            break;
        }
        UserFacingError::log(area, e);
        return prefix + UserFacingError::message(e);
    } catch (const std::exception& e) {
        UserFacingError::log(area, e);
        return prefix + UserFacingError::message(e);
    } catch (...) {
        return prefix + UserFacingError::message(std::current_exception());
    }
}

QCoro::Task<std::optional<QString>> AuthModel::requestMoreMinutes()
{
    QPointer<AuthModel> self(this);
    const cloud::APIClient client = cloud::APIClient::fromConfig(&m_session);
    const auto account = m_session.account();
    std::exception_ptr failure;
    bool opened = false;
    try {
        auto asking = client.creditLink();
        const cloud::CreditLink link = co_await std::move(asking);
        // The page of an account that went is not shown to the one signed in since.
        if (!self || !account.isCurrent()) co_return std::nullopt;
        // The page comes from the service: only an address it may hand out.
        opened = openServerUrl(m_opener, link.url);
    } catch (...) {
        failure = std::current_exception();
    }
    // The model is checked before accountGoneSince, which uses its members. A success has already
    // passed its own account check inside the try.
    if (!self || (failure && accountGoneSince(account))) co_return std::nullopt;
    if (failure) co_return settleFailure(failure, false);
    if (!opened) co_return QStringLiteral("No browser would open the request page.");
    // Only a page that opened is worth waiting for; on return the refresh can pick up a changed
    // balance.
    refreshBalanceWhenAppReturns();
    co_return std::nullopt;
}

// The texts are taken by value because a coroutine may outlive its caller's strings.
QCoro::Task<FeedbackAnswer> AuthModel::sendFeedback(QString kind, QString description, QString context)
{
    QPointer<AuthModel> self(this);
    const cloud::APIClient client = cloud::APIClient::fromConfig(&m_session);
    cloud::FeedbackSubmission submission;
    submission.kind = kind;
    submission.description = description;
    submission.context = context;
    submission.os = QSysInfo::prettyProductName();
    const auto account = m_session.account();
    std::exception_ptr failure;
    try {
        auto sending = client.submitFeedback(submission);
        co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // A delivered feedback counts as sent even if the model or the account went during the wait,
    // so this comes before those checks.
    if (!failure) co_return FeedbackAnswer{};
    if (!self || accountGoneSince(account)) co_return FeedbackAnswer{FeedbackAnswer::Outcome::takenOver, {}};
    const std::optional<QString> sentence = settleFailure(failure, true);
    if (!sentence) co_return FeedbackAnswer{FeedbackAnswer::Outcome::takenOver, {}};
    co_return FeedbackAnswer{FeedbackAnswer::Outcome::refused, *sentence};
}

// More than a question: if the session turns out to be signed out, it also clears the account
// state here. With another account signed in, it leaves that one's state alone.
bool AuthModel::accountGoneSince(const cloud::TokenSupplier::Account& account)
{
    if (account.isCurrent()) return false;
    // Signed out or another account signed in since the call was made: its
    // failure is not the present account's to settle. A refused refresh has
    // signed the session out itself: the account goes here too.
    if (!m_session.isSignedIn()) forgetAccount();
    return true;
}

// The session goes first, because forgetAccount copies the signed-in state from it and would
// otherwise copy the old one.
void AuthModel::signOut()
{
    m_session.signOut();
    forgetAccount();
}

void AuthModel::signOutIncludingWebSession()
{
    m_session.signOutIncludingWebSession(&m_opener);
    forgetAccount();
}

// The record goes before the signed-in flag changes, so a screen reacting to the sign-out no
// longer finds the old account's record. An update demand is left standing.
void AuthModel::forgetAccount()
{
    setMe(std::nullopt);
    setErrorMessage(std::nullopt);
    stopWaitingForReturn();
    syncIdentity();
}

// Like the setters below that compare first, it stores before it signals and stays silent when
// nothing changed, so repeated copying of the identity causes no needless updates.
void AuthModel::setIsRestoring(bool v)
{
    if (m_isRestoring == v) return;
    m_isRestoring = v;
    Q_EMIT isRestoringChanged();
}

void AuthModel::setIsSignedIn(bool v)
{
    if (m_isSignedIn == v) return;
    m_isSignedIn = v;
    Q_EMIT isSignedInChanged();
}

void AuthModel::setEmail(std::optional<QString> v)
{
    if (m_email == v) return;
    m_email = std::move(v);
    Q_EMIT emailChanged();
}

void AuthModel::setMe(std::optional<cloud::Me> v)
{
    if (m_me == v) return;
    m_me = std::move(v);
    Q_EMIT meChanged();
}

void AuthModel::setIsWorking(bool v)
{
    if (m_isWorking == v) return;
    m_isWorking = v;
    Q_EMIT isWorkingChanged();
}

void AuthModel::setErrorMessage(std::optional<QString> v)
{
    if (m_errorMessage == v) return;
    m_errorMessage = std::move(v);
    Q_EMIT errorMessageChanged();
}

void AuthModel::setUpdateRequired(UpdateRequirement v)
{
    m_updateRequired = std::move(v);
    Q_EMIT updateRequiredChanged();
}

} // namespace kavri::app
