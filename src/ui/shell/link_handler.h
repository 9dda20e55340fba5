#pragma once

#include <QUrl>

namespace kavri::app {
class AuthModel;
}

namespace kavri::shell::LinkHandler {

// A "kavri" link opened with the application: the sign-in callback goes to
// the account model while a browser sign-in is pending; every other link is
// reported on standard error ("kavri: ignoring …") and changes nothing.
// True when taken.
bool handle(const QUrl& url, app::AuthModel& auth);

} // namespace kavri::shell::LinkHandler
