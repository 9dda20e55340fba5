/*
 * Turns the sheet's answers into a project record and stores it. The list and the style choice are
 * updated before the folder is attempted, so a disk failure can undo neither.
 */
#include "ui/library/new_project_flow.h"

#include "app/app_logging.h"
#include "app/app_state.h"
#include "model/error.h"
#include "ui/library/new_project_sheet.h"

#include <QRandomGenerator>

namespace kavri::library {

Project createProject(app::AppState& state, const NewProjectAnswers& answers, const std::function<qint64()>& seed)
{
    Project project;
    project.id = QUuid::createUuid();
    project.name = answers.name.trimmed();
    project.description = answers.description.trimmed();
    project.createdAt = QDateTime::currentDateTimeUtc();
    project.status = ProjectStatus::draft;
    // The caller's `seed` replaces the random draw when given, which makes the result predictable.
    project.thumbnailSeed = seed ? seed() : qint64(QRandomGenerator::system()->bounded(8));
    // No chosen profile is what marks a project as cut with generic settings.
    project.usedGenericSettings = !answers.profileID;
    project.profileID = answers.profileID;
    project.cutPolicy = answers.policy;

    // `setProjects` takes a whole list, so a new one is built with the project in front of the
    // existing ones.
    std::vector<Project> list;
    list.reserve(state.projects().size() + 1);
    list.push_back(project);
    list.insert(list.end(), state.projects().begin(), state.projects().end());
    state.setProjects(std::move(list));
    state.setNewProjectStyle(StyleChoice::fromProfileID(answers.profileID));
    try {
        state.accountRoot().workspace.create(project.id);
    } catch (const std::exception& error) {
        // Not fatal: the project stays in the list.
        qCInfo(app::lcApp) << "new project folder:" << error.what();
    }
    return project;
}

} // namespace kavri::library
