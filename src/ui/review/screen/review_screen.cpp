/*
 * Registers a factory that builds a new ReviewView on the context's app state at each call, giving
 * it a copy of the panes captured at installation.
 */
#include "ui/review/screen/review_screen.h"

#include "app/app_state.h"
#include "ui/review/screen/review_view.h"
#include "ui/shell/screen_factories.h"

namespace kavri {

void installReviewScreen(shell::ScreenFactories& factories, ReviewPanes panes)
{
    factories.review = [panes = std::move(panes)](shell::ShellContext context, const Project& project,
                                                  QWidget* parent) -> QWidget* {
        return new ReviewView(*context.state, project, panes, parent);
    };
}

} // namespace kavri
