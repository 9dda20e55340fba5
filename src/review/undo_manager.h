#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kavri {

// The review's undo history. A step is a list of actions; undoing runs them
// (last registered first), and whatever they register meanwhile becomes the
// inverse step: registered while undoing it lands on the redo stack, while
// redoing on the undo stack. Any other registration goes to the undo stack
// and empties the redo stack. Grouping is always explicit: every
// registration between the outermost beginUndoGrouping() and its
// endUndoGrouping() forms one step; a registration outside any group is a
// step of its own. There is no limit on the number of steps.
class UndoManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(QString undoMenuItemTitle READ undoMenuItemTitle NOTIFY undoMenuItemTitleChanged)
    Q_PROPERTY(QString redoMenuItemTitle READ redoMenuItemTitle NOTIFY redoMenuItemTitleChanged)

public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    void beginUndoGrouping();
    // Closing the outermost group files its registrations as one step; a
    // group that registered nothing leaves no step. Unbalanced calls are ignored.
    void endUndoGrouping();
    int groupingLevel() const noexcept { return m_level; }

    void registerUndo(Action action);
    // Names the open group; with none open, the step on top of the undo stack.
    void setActionName(const QString& name);

    bool canUndo() const noexcept { return !m_undo.empty(); }
    bool canRedo() const noexcept { return !m_redo.empty(); }
    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo <name>" / "Redo <name>", or the bare verb without a name or step.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    bool isUndoing() const noexcept { return m_mode == Mode::undoing; }
    bool isRedoing() const noexcept { return m_mode == Mode::redoing; }

    // Run the top step. False (and nothing happens) when there is none, a
    // group is open, or an undo or redo is already running.
    bool undo();
    bool redo();

    void removeAllActions();

    qsizetype undoCount() const noexcept { return qsizetype(m_undo.size()); }
    qsizetype redoCount() const noexcept { return qsizetype(m_redo.size()); }

Q_SIGNALS:
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);
    void undoMenuItemTitleChanged(const QString& title);
    void redoMenuItemTitleChanged(const QString& title);

private:
    struct Step {
        QString name;
        std::vector<Action> actions;
    };
    enum class Mode { idle, undoing, redoing };

    bool replay(Mode mode);
    void notify();

    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    std::optional<Step> m_open; // the step being collected
    int m_level = 0;
    Mode m_mode = Mode::idle;

    // Last announced values, so that signals fire only on a real change.
    bool m_shownCanUndo = false;
    bool m_shownCanRedo = false;
    QString m_shownUndoTitle;
    QString m_shownRedoTitle;
};

} // namespace kavri
