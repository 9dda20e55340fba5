#include "app/app_state.h"

namespace kavri::app {

// Interim until the account-wide alerts land.
bool AppState::handleCloudError(const std::exception_ptr&) { return false; }
void AppState::note(const JobPause&) {}

} // namespace kavri::app
