#pragma once

#include "ui/review/screen/review_panes.h"

namespace kavri::shell {
struct ScreenFactories;
}

namespace kavri {

// The review screen's real panes: the transcript with its find bar, cut
// legend and header, the timeline strip with its adjust bar and go-to
// field, the legend bar, the pane headers and the rating sheet.
ReviewPanes reviewPanes();

// Every screen of the application in place of the shell's stand-ins.
void installScreens(shell::ScreenFactories& factories);

} // namespace kavri
