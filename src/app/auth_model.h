#pragma once

#include "app/app_task.h"
#include "app/cloud_alerts.h"
#include "cloud/api_error.h"
#include "cloud/auth_session.h"
#include "cloud/cloud_records.h"
#include "cloud/web_sign_in.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace kavri::app {

class ActivationSource;

// What became of a feedback: sent; refused, with the sentence to show; or
// taken over by the account model (signed out, or an update demanded), when
// the screen that sent it goes with the main sections.
struct FeedbackAnswer {
    enum class Outcome { sent, refused, takenOver };
    Outcome outcome = Outcome::sent;
    QString sentence; // when refused
    bool operator==(const FeedbackAnswer&) const = default;
};

// The account the screens share: whether the stored session is restored,
// who is signed in, the account record, the browser sign-in, the account
// record kept current after balance changes, the request for more minutes
// and feedback. Main thread only. Every failure ends as a sentence
// (`errorMessage` or an answered text); nothing leaves as an exception.
class AuthModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRestoring READ isRestoring NOTIFY isRestoringChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY isSignedInChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY isWorkingChanged)
public:
    // `activation` tells when the user came back from the browser; it may
    // be null (no refresh on return).
    AuthModel(cloud::AuthSession& session, cloud::UrlOpener& opener, ActivationSource* activation,
              QObject* parent = nullptr);
    ~AuthModel() override;

    bool isRestoring() const { return m_isRestoring; }
    bool isSignedIn() const { return m_isSignedIn; }
    const std::optional<QString>& email() const { return m_email; }
    const std::optional<cloud::Me>& me() const { return m_me; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // The sign-in page no browser would open, for the user to open by hand:
    // set before the error of that attempt is, cleared as the next action
    // starts. Its attempt stays pending, so its return signs the user in.
    const std::optional<QUrl>& unopenedSignInPage() const { return m_unopenedSignInPage; }
    const std::optional<UpdateRequirement>& updateRequired() const { return m_updateRequired; }
    cloud::AuthSession& session() const { return m_session; }

    // Reads the stored session, copies it here, ends restoring; the account
    // record follows in a task of its own.
    QCoro::Task<void> restore();
    // Copies the session's signed-in state and e-mail here.
    void syncIdentity();
    // A cancelled refresh changes nothing.
    QCoro::Task<void> refreshMe(CancellationToken cancel = {});
    QCoro::Task<void> openSignInInBrowser();
    // Takes a "kavri" link when it is a sign-in callback and a sign-in is
    // pending, and finishes the sign-in in a task. Otherwise writes the
    // "kavri: ignoring" line and answers false.
    bool handleCallback(const QUrl& url);
    // "kavri: ignoring <scheme>://<host><path> — no handler for this link":
    // host and path as encoded, "?" for a missing scheme, never the query.
    static QString ignoredLinkLine(const QUrl& url);
    // The sign-in the last taken callback started; none when none ran.
    const AppTask& callbackTask() const { return m_callback; }
    // The work this model started that has not ended. Destroying the model
    // cancels it; the session must stay until it has ended.
    QList<AppTask> runningWork() const;

    // Opens the page where more minutes are requested. Answers the sentence
    // to show, or none (opened, or handled here).
    QCoro::Task<std::optional<QString>> requestMoreMinutes();
    QCoro::Task<FeedbackAnswer> sendFeedback(QString kind, QString description, QString context);
    void stopWaitingForReturn();
    bool isWaitingForReturn() const { return static_cast<bool>(m_returnObserver); }

    // The sign-out the account chip and the settings pane share: the session
    // is forgotten (and, for the second, the website's session too), the
    // account record and the error cleared, the return wait dropped, the
    // identity copied.
    void signOut();
    void signOutIncludingWebSession();

Q_SIGNALS:
    void isRestoringChanged();
    void isSignedInChanged();
    void emailChanged();
    void meChanged();
    void isWorkingChanged();
    void errorMessageChanged();
    // On every assignment.
    void updateRequiredChanged();

private:
    // Fired when the model goes: every refresh it runs ends then.
    CancellationSource m_lifetime;
    using Action = std::function<QCoro::Task<void>()>;
    QCoro::Task<void> perform(Action action);
    QCoro::Task<void> finishSignIn(QUrl url, CancellationToken cancel);
    void handle(const cloud::APIError& error);
    // After the session is gone: no record, no error, no return wait.
    void forgetAccount();
    void refreshBalanceSoon();
    void refreshBalanceWhenAppReturns();
    // Settles a failed account call; `feedback` picks the feedback rows.
    std::optional<QString> settleFailure(const std::exception_ptr& error, bool feedback);
    // Whether the account a call was made for has gone since (signed out, or
    // any sign-in after it); then its answer is not settled for the session
    // there now.
    bool accountGoneSince(const cloud::TokenSupplier::Account& account);

    void setIsRestoring(bool v);
    void setIsSignedIn(bool v);
    void setEmail(std::optional<QString> v);
    void setMe(std::optional<cloud::Me> v);
    void setIsWorking(bool v);
    void setErrorMessage(std::optional<QString> v);
    void setUpdateRequired(UpdateRequirement v);

    cloud::AuthSession& m_session;
    cloud::UrlOpener& m_opener;
    QPointer<ActivationSource> m_activation;

    bool m_isRestoring = true;
    bool m_isSignedIn = false;
    std::optional<QString> m_email;
    std::optional<cloud::Me> m_me;
    bool m_isWorking = false;
    std::optional<QString> m_errorMessage;
    std::optional<QUrl> m_unopenedSignInPage;
    std::optional<UpdateRequirement> m_updateRequired;

    QMetaObject::Connection m_returnObserver;
    AppTask m_balanceRefresh;
    bool m_balanceRefreshRunning = false;
    bool m_wantsAnotherBalanceRefresh = false;
    AppTask m_callback;
    AppTask m_returnRefresh;
    AppTask m_restoreRefresh;
};

} // namespace kavri::app
