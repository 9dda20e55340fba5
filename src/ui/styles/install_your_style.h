#pragma once

#include "ui/styles/your_style_view.h"

namespace kavri::shell {
struct ScreenFactories;
}

namespace kavri::styles {

// Puts the style profiles screen in the place of the shell's stand-in.
void installYourStyle(shell::ScreenFactories& factories, YourStyleSeams seams = {});

} // namespace kavri::styles
