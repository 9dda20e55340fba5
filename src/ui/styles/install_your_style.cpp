/*
 * Stores a factory that builds a YourStyleView on the context's state, passing it the seams
 * captured at installation.
 */
#include "ui/styles/install_your_style.h"

#include "ui/shell/screen_factories.h"

namespace kavri::styles {

void installYourStyle(shell::ScreenFactories& factories, YourStyleSeams seams)
{
    factories.yourStyle = [seams = std::move(seams)](shell::ShellContext context, QWidget* parent) -> QWidget* {
        return new YourStyleView(*context.state, seams, parent);
    };
}

} // namespace kavri::styles
