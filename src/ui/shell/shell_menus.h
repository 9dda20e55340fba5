#pragma once

#include "ui/shell/shell_context.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenuBar;
class QWidget;

namespace kavri {
class ReviewState;
}

namespace kavri::shell {

// Undo and redo of the text field that has the keyboard focus, before the
// review's own.
namespace TextFieldUndo {
enum class Action { undo, redo };
// False when the focus is not in an editable text field with undo; true
// otherwise, also when it had nothing to undo.
bool send(Action action);
} // namespace TextFieldUndo

// The window's menu bar: File (Settings…, Quit), Edit (Undo and Redo of
// the review, Find…) and Help (Check for Updates…, About Kavri). Undo, Redo
// and Find act on the model's current review, followed through every
// replacement.
class ShellMenus : public QObject {
    Q_OBJECT
public:
    ShellMenus(ShellContext context, QMenuBar* bar, QObject* parent = nullptr);

    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }
    QAction* undoAction() const { return m_undo; }
    QAction* redoAction() const { return m_redo; }
    QAction* findAction() const { return m_find; }
    QAction* checkForUpdatesAction() const { return m_checkForUpdates; }
    QAction* aboutAction() const { return m_about; }

    void undo();
    void redo();
    void find();

Q_SIGNALS:
    void settingsRequested();
    void quitRequested();
    void aboutRequested();

private:
    void followReview();
    void refreshUndo();
    void refreshUpdates();

    ShellContext m_context;
    QPointer<ReviewState> m_review;
    QList<QMetaObject::Connection> m_reviewConnections;
    QAction* m_settings;
    QAction* m_quit;
    QAction* m_undo;
    QAction* m_redo;
    QAction* m_find;
    QAction* m_checkForUpdates;
    QAction* m_about;
};

} // namespace kavri::shell
