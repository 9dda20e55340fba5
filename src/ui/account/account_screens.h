#pragma once

#include "ui/shell/screen_factories.h"

class QWidget;

namespace kavri::account {

// Replaces the shell's stand-ins for the sign-in screen, the two walls, the
// feedback sheet, the settings window and the About window.
void installAccountScreens(shell::ScreenFactories& factories);

// Shows the one Licences window of `owner`'s application, or raises it.
QWidget* showLicences(QWidget* owner);

} // namespace kavri::account
