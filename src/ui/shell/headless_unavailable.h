#pragma once

namespace kavri::shell::HeadlessUnavailable {

inline constexpr char kMessage[] = "headless commands are not available in this build\n";

// Whether an argument (the program path excluded) is exactly "--headless".
bool isRequested(int argc, const char* const* argv);

// Ends the process with status 2 after one write of the message to standard
// error when "--headless" was given. Runs before the application object
// exists, so nothing is there to tear down.
void refuseIfRequested(int argc, const char* const* argv);

} // namespace kavri::shell::HeadlessUnavailable
