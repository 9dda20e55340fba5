#pragma once

#include "model/project.h"

#include <QSet>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri::library {

// The grid's multi-selection, its range anchor and the focused card, over
// the list of projects in grid order. The anchor is set exactly when the
// selection is not empty, and is then one of its members.
struct ProjectSelection {
    QSet<QUuid> selected;
    std::optional<QUuid> anchor;
    std::optional<QUuid> focused;

    bool isEmpty() const { return selected.isEmpty(); }
    bool contains(const QUuid& id) const { return selected.contains(id); }

    // Ctrl-click: in or out; a removed anchor passes to the first member
    // still selected, in list order.
    void toggle(const QUuid& id, const std::vector<Project>& projects);
    // Shift-click: adds the range from the anchor, both ends included;
    // without a usable anchor it toggles.
    void extend(const QUuid& to, const std::vector<Project>& projects);
    // Arrow keys: along the list, no wrap; with no focused card, the first.
    void moveFocus(int step, const std::vector<Project>& projects);
    // Drops projects that are gone.
    void prune(const std::vector<Project>& projects);
    void clear();
    // The whole selection when it holds `id`, else `id` alone.
    QSet<QUuid> deletionTargets(const QUuid& id) const;

    // The staged projects in list order.
    static std::vector<Project> staged(const QSet<QUuid>& ids, const std::vector<Project>& projects);
    static QString deletionTitle(const std::vector<Project>& staged);
    static QString deletionButton(const std::vector<Project>& staged);

private:
    void reanchor(const std::vector<Project>& projects);
};

} // namespace kavri::library
