#pragma once

#include <QString>
#include <QUrl>

namespace kavri::app {
class AuthModel;
}

namespace kavri::shell::LinkHandler {

// "kavri: ignoring <scheme>://<host><path> — no handler for this link", with
// the host and path as they were encoded and neither query nor fragment.
QString ignoredLine(const QUrl& url);

// Hands a sign-in callback to the account model while a browser sign-in is
// pending; writes the ignoring line for every other link. True when taken.
bool handle(const QUrl& url, app::AuthModel& auth);

} // namespace kavri::shell::LinkHandler
