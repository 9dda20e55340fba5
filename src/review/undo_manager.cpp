/*
 * Keeps undo and redo history as two stacks of steps. A replay pops a step from one stack, runs
 * its actions and files what they register on the other. Registrations gather in m_open while a
 * group or a replay is open; m_level counts nested groups, and m_mode tells a replay from ordinary
 * editing. notify() compares the state with the last announced values and emits only the
 * differences.
 */
#include "review/undo_manager.h"

#include <utility>

namespace kavri {

namespace {

QString menuTitle(const QString& verb, const QString& name)
{
    return name.isEmpty() ? verb : verb + QLatin1Char(' ') + name;
}

} // namespace

// The titles are computed from m_undo and m_redo, which are declared before them and so are
// already constructed and empty. Keep that member order.
UndoManager::UndoManager(QObject* parent)
    : QObject(parent), m_shownUndoTitle(undoMenuItemTitle()), m_shownRedoTitle(redoMenuItemTitle())
{}

UndoManager::~UndoManager() = default;

void UndoManager::beginUndoGrouping()
{
    // During a replay m_open already collects the inverse, so a group begun by an action joins it
    // instead of replacing it.
    if (m_level == 0 && !m_open) m_open = Step{};
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    if (m_level == 0) return;
    --m_level;
    // While replaying, the collected inverse is filed when the replay ends.
    if (m_level > 0 || m_mode != Mode::idle) return;
    // m_open is always set here: in idle mode the level can only be above zero after a begin that
    // opened it.
    Step step = std::move(*m_open);
    m_open.reset();
    if (!step.actions.empty()) m_undo.push_back(std::move(step));
    notify();
}

void UndoManager::registerUndo(Action action)
{
    if (!action) return;
    // A new edit makes the undone steps stale. During a redo they must stay, because the remaining
    // ones are still to be redone.
    if (m_mode == Mode::idle) m_redo.clear();
    if (m_open) {
        m_open->actions.push_back(std::move(action));
    } else {
        Step step;
        step.actions.push_back(std::move(action));
        m_undo.push_back(std::move(step));
    }
    if (m_mode == Mode::idle) notify();
}

void UndoManager::setActionName(const QString& name)
{
    if (m_open) {
        m_open->name = name;
        return;
    }
    if (m_undo.empty()) return;
    m_undo.back().name = name;
    notify();
}

QString UndoManager::undoActionName() const { return m_undo.empty() ? QString() : m_undo.back().name; }

QString UndoManager::redoActionName() const { return m_redo.empty() ? QString() : m_redo.back().name; }

QString UndoManager::undoMenuItemTitle() const { return menuTitle(QStringLiteral("Undo"), undoActionName()); }

QString UndoManager::redoMenuItemTitle() const { return menuTitle(QStringLiteral("Redo"), redoActionName()); }

bool UndoManager::undo() { return replay(Mode::undoing); }

bool UndoManager::redo() { return replay(Mode::redoing); }

bool UndoManager::replay(Mode mode)
{
    std::vector<Step>& source = mode == Mode::undoing ? m_undo : m_redo;
    std::vector<Step>& target = mode == Mode::undoing ? m_redo : m_undo;
    if (m_mode != Mode::idle || m_level > 0 || source.empty()) return false;

    // Moved out before it runs, so the actions stay alive even if one of them calls
    // removeAllActions().
    Step step = std::move(source.back());
    source.pop_back();
    m_mode = mode;
    // The inverse keeps the step's name unless the actions rename it.
    m_open = Step{step.name, {}};

    // Files the collected inverse even when an action throws, so the manager
    // is never left half-way through a replay.
    struct Finish {
        UndoManager* self;
        std::vector<Step>* target;
        ~Finish()
        {
            // Drops the level of any group an action left open, so that later registrations do not
            // end up in it.
            self->m_level = 0;
            self->m_mode = Mode::idle;
            if (self->m_open && !self->m_open->actions.empty()) target->push_back(std::move(*self->m_open));
            self->m_open.reset();
            self->notify();
        }
    } finish{this, &target};

    // For actions A, B this runs B, then A. Their inverses are registered in that order, so the
    // next replay, again backwards, runs A's inverse before B's and restores the original order.
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it) (*it)();
    return true;
}

void UndoManager::removeAllActions()
{
    m_undo.clear();
    m_redo.clear();
    // Only the actions go. The group stays open, because endUndoGrouping() still reads m_open when
    // it closes.
    if (m_open) m_open->actions.clear();
    if (m_mode == Mode::idle) notify();
}

void UndoManager::notify()
{
    const bool undoable = canUndo();
    const bool redoable = canRedo();
    const QString undoTitle = undoMenuItemTitle();
    const QString redoTitle = redoMenuItemTitle();
    if (undoable != m_shownCanUndo) {
        m_shownCanUndo = undoable;
        Q_EMIT canUndoChanged(undoable);
    }
    if (redoable != m_shownCanRedo) {
        m_shownCanRedo = redoable;
        Q_EMIT canRedoChanged(redoable);
    }
    if (undoTitle != m_shownUndoTitle) {
        m_shownUndoTitle = undoTitle;
        Q_EMIT undoMenuItemTitleChanged(undoTitle);
    }
    if (redoTitle != m_shownRedoTitle) {
        m_shownRedoTitle = redoTitle;
        Q_EMIT redoMenuItemTitleChanged(redoTitle);
    }
}

} // namespace kavri
