/*
 * Sets the factory that builds the projects screen; it dereferences `context.state`, which must
 * therefore be non-null when the factory runs.
 */
#include "ui/library/install_projects.h"

#include "ui/library/projects_view.h"
#include "ui/shell/screen_factories.h"

namespace kavri::library {

void installProjects(shell::ScreenFactories& factories)
{
    factories.projects = [](shell::ShellContext context, QWidget* parent) -> QWidget* {
        return new ProjectsView(*context.state, parent);
    };
}

} // namespace kavri::library
