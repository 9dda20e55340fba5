#pragma once

#include "model/project.h"

#include <QUuid>

#include <functional>
#include <optional>

namespace kavri::app {
class AppState;
}

namespace kavri::library {

struct NewProjectAnswers;

// The creation action of the grid: builds the draft from the sheet's answers
// (trimmed), puts it first, remembers its style for the next new project,
// then makes its folder; a folder that cannot be made is ignored, the project
// stays. `seed` draws the thumbnail seed, 0 to 7.
Project createProject(app::AppState& state, const NewProjectAnswers& answers, const std::function<qint64()>& seed = {});

} // namespace kavri::library
