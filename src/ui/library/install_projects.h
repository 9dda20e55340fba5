#pragma once

namespace kavri::shell {
struct ScreenFactories;
}

namespace kavri::library {

// Puts the projects screen in place of the shell's stand-in.
void installProjects(shell::ScreenFactories& factories);

} // namespace kavri::library
