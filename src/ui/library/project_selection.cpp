/*
 * Keeps selected projects, a range anchor and a focused card as ids, and looks them up in whatever
 * list a call passes, so a reordered list needs no update here. Toggling moves the anchor along
 * with the selection, and ranges are measured from it. After projects leave the list, prune has to
 * run to drop their ids. For deletion, a card's id becomes a target set, then the listed projects,
 * then the wording.
 */
#include "ui/library/project_selection.h"

#include <algorithm>

namespace kavri::library {

namespace {

std::optional<size_t> indexOf(const QUuid& id, const std::vector<Project>& projects)
{
    const auto it = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == id; });
    if (it == projects.end()) return std::nullopt;
    return size_t(it - projects.begin());
}

} // namespace

void ProjectSelection::reanchor(const std::vector<Project>& projects)
{
    anchor.reset();
    for (const Project& p : projects)
        if (selected.contains(p.id)) {
            anchor = p.id;
            return;
        }
    // Members the list no longer has are pruned separately; any one will do.
    if (!selected.isEmpty()) anchor = *selected.begin();
}

void ProjectSelection::toggle(const QUuid& id, const std::vector<Project>& projects)
{
    if (selected.remove(id)) {
        if (anchor == id) reanchor(projects);
        return;
    }
    selected.insert(id);
    anchor = id;
}

// With the anchor at 4 and `to` at 1, projects 1 to 4 are added. The anchor stays at 4, so a later
// call for 6 adds 4 to 6 and keeps the earlier range.
void ProjectSelection::extend(const QUuid& to, const std::vector<Project>& projects)
{
    if (!anchor) return toggle(to, projects);
    const auto a = indexOf(*anchor, projects);
    const auto b = indexOf(to, projects);
    if (!a || !b) return toggle(to, projects);
    for (size_t i = std::min(*a, *b); i <= std::max(*a, *b); ++i) selected.insert(projects[i].id);
}

void ProjectSelection::moveFocus(int step, const std::vector<Project>& projects)
{
    if (projects.empty()) return;
    // A focused project that has left the list counts as no focus.
    const auto at = focused ? indexOf(*focused, projects) : std::nullopt;
    if (!at) {
        focused = projects.front().id;
        return;
    }
    // Signed, so a step back from 0 gives -1 and is refused instead of wrapping to a huge index.
    const qint64 next = qint64(*at) + step;
    if (next < 0 || next >= qint64(projects.size())) return;
    focused = projects[size_t(next)].id;
}

void ProjectSelection::prune(const std::vector<Project>& projects)
{
    QSet<QUuid> present;
    for (const Project& p : projects) present.insert(p.id);
    selected.intersect(present);
    // Runs after the intersection, so the new anchor comes from the survivors.
    if (anchor && !selected.contains(*anchor)) reanchor(projects);
}

void ProjectSelection::clear()
{
    // The focused card is kept, so arrow keys carry on from it.
    selected.clear();
    anchor.reset();
}

QSet<QUuid> ProjectSelection::deletionTargets(const QUuid& id) const
{
    if (selected.contains(id)) return selected;
    return {id};
}

// Ids with no project in the list are left out, so the result can be shorter than `ids`.
std::vector<Project> ProjectSelection::staged(const QSet<QUuid>& ids, const std::vector<Project>& projects)
{
    std::vector<Project> out;
    for (const Project& p : projects)
        if (ids.contains(p.id)) out.push_back(p);
    return out;
}

QString ProjectSelection::deletionTitle(const std::vector<Project>& staged)
{
    if (staged.size() == 1) return QStringLiteral("Delete “") + staged.front().name + QStringLiteral("”?");
    return QStringLiteral("Delete ") + QString::number(staged.size()) + QStringLiteral(" projects?");
}

QString ProjectSelection::deletionButton(const std::vector<Project>& staged)
{
    if (staged.size() == 1) return QStringLiteral("Delete Project");
    return QStringLiteral("Delete ") + QString::number(staged.size()) + QStringLiteral(" Projects");
}

} // namespace kavri::library
