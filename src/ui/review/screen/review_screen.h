#pragma once

#include "ui/review/screen/review_panes.h"

namespace kavri::shell {
struct ScreenFactories;
}

namespace kavri {

// Puts the review screen in place of the shell's stand-in, with the given panes.
void installReviewScreen(shell::ScreenFactories& factories, ReviewPanes panes = ReviewPanes::placeholders());

} // namespace kavri
