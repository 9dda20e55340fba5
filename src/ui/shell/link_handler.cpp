#include "ui/shell/link_handler.h"

#include "app/auth_model.h"
#include "cloud/web_sign_in.h"
#include "model/logging.h"

namespace kavri::shell::LinkHandler {

QString ignoredLine(const QUrl& url)
{
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("?") : url.scheme();
    return QStringLiteral("kavri: ignoring ") + scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded)
           + url.path(QUrl::FullyEncoded) + QStringLiteral(" \u2014 no handler for this link");
}

bool handle(const QUrl& url, app::AuthModel& auth)
{
    if (cloud::WebSignIn::isAuthCallback(url) && auth.session().pendingWebSignIn()) return auth.handleCallback(url);
    writeStandardErrorLine(ignoredLine(url));
    return false;
}

} // namespace kavri::shell::LinkHandler
