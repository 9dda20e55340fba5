/*
 * Picks the sentence a user reads for a failed service call or a failed browser sign-in, by a
 * switch on the error's kind. The two overloads share no state. The sign-in one also logs two of
 * its kinds, so asking it twice about one such failure logs it twice.
 */
#include "app/auth_copy.h"

#include "app/user_facing_error.h"

namespace kavri::app::AuthCopy {

QString message(const cloud::APIError& error)
{
    using K = cloud::APIError::Kind;
    switch (error.kind()) {
    case K::Unauthorized:
        // The service's text is only searched here, not shown: "Session ended" picks the expiry
        // sentence, while "bad token" falls through to the general one.
        if (error.text().contains(QLatin1String("session"), Qt::CaseInsensitive))
            return QStringLiteral("Your session expired. Sign in again to continue.");
        return QStringLiteral("Kavri couldn't verify that sign-in. Please try again.");
    case K::Server:
        return QStringLiteral("Something broke on our side. Please try again in a moment.");
    case K::Transport:
        return QStringLiteral("Can't reach Kavri. Check your internet connection and try again.");
    case K::Decoding:
        return QStringLiteral("Kavri got an answer it couldn't read. Please try again.");
    default:
        // AuthModel::handle takes UpdateRequired out before it asks for a sentence, so from there
        // that kind does not arrive here.
        return UserFacingError::message(error);
    }
}

QString message(const cloud::AuthFlowError& error)
{
    using K = cloud::AuthFlowError::Kind;
    switch (error.kind()) {
    case K::Provider:
        UserFacingError::log(QStringLiteral("website sign-in"), error);
        return QStringLiteral("Signing in didn't finish. Please try again.");
    // AuthModel raises this kind when no browser would open the page, hence the wording.
    case K::TokenExchange:
        UserFacingError::log(QStringLiteral("website sign-in"), error);
        return QStringLiteral("Kavri couldn't open the sign-in page in your browser. Try again.");
    case K::Cancelled:
        return QStringLiteral("Sign-in was cancelled.");
    case K::StateMismatch:
        return QStringLiteral("We couldn't verify that sign-in. Please try again.");
    case K::NoCode:
        return QStringLiteral("The website didn't finish signing you in. Please try again.");
    case K::NoPendingSignIn:
        return QStringLiteral("Start signing in first \u2014 then paste the code the website gives you.");
    case K::CodeRejected:
        return QStringLiteral("That code didn't work \u2014 codes expire after 2 minutes. Try signing in again.");
    }
    // Reached only by a kind without a case above.
    return QStringLiteral("Something went wrong. Try again.");
}

} // namespace kavri::app::AuthCopy
