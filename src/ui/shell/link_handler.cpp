#include "ui/shell/link_handler.h"

#include "app/auth_model.h"

namespace kavri::shell::LinkHandler {

// The account model checks the link and the pending attempt itself and
// writes the ignoring line otherwise.
bool handle(const QUrl& url, app::AuthModel& auth) { return auth.handleCallback(url); }

} // namespace kavri::shell::LinkHandler
