/*
 * Builds the menu bar and keeps its actions in step with the state behind them. When the
 * application model changes its review, followReview() drops the old subscriptions, takes new ones
 * and ends in refreshUndo(), which sets texts and enabled states; the updater's signal does the
 * same for its own entry. Undo and redo go first to the focused text field and reach the review
 * when that declines. Settings, Quit and About are just passed on as signals for the owner to act
 * on.
 */
#include "ui/shell/shell_menus.h"

#include "app/app_state.h"
#include "app/updater.h"
#include "review/review_find.h"
#include "review/review_state.h"
#include "ui/shell/menu_text.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kavri::shell {

namespace TextFieldUndo {

bool send(Action action)
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused) return false;
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
        // A read-only field has no edits of its own to take back, so the command is left to the
        // review.
        if (line->isReadOnly()) return false;
        if (action == Action::undo) {
            if (line->isUndoAvailable()) line->undo();
        } else if (line->isRedoAvailable()) {
            line->redo();
        }
        // Taken even with an empty history: otherwise one Ctrl+Z too many in a field would undo an
        // edit of the review behind it.
        return true;
    }
    QTextDocument* document = nullptr;
    // Neither editor class derives from the other, so both casts are tried and at most one
    // matches. For any other widget, or a read-only editor, the document stays null and the
    // command is declined below.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focused); plain && !plain->isReadOnly())
        document = plain->document();
    if (auto* rich = qobject_cast<QTextEdit*>(focused); rich && !rich->isReadOnly()) document = rich->document();
    if (!document || !document->isUndoRedoEnabled()) return false;
    if (action == Action::undo) {
        if (document->isUndoAvailable()) document->undo();
    } else if (document->isRedoAvailable()) {
        document->redo();
    }
    return true;
}

} // namespace TextFieldUndo

// The menus and actions belong to the bar, not to this object, so the action pointers kept here
// hold only while the bar lives. The updater in the context may be null; the application model may
// not, as it is used unchecked.
ShellMenus::ShellMenus(ShellContext context, QMenuBar* bar, QObject* parent) : QObject(parent), m_context(context)
{
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    m_settings = file->addAction(QStringLiteral("Settings\u2026"));
    m_settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    file->addSeparator();
    m_quit = file->addAction(QStringLiteral("Quit"));
    m_quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    m_undo = edit->addAction(QStringLiteral("Undo"));
    m_undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    m_redo = edit->addAction(QStringLiteral("Redo"));
    m_redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    edit->addSeparator();
    m_find = edit->addAction(QStringLiteral("Find\u2026"));
    m_find->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    m_checkForUpdates = help->addAction(QStringLiteral("Check for Updates\u2026"));
    help->addSeparator();
    m_about = help->addAction(QStringLiteral("About Kavri"));

    // Shortcuts work wherever the focus is in the window.
    for (QAction* a : {m_settings, m_quit, m_undo, m_redo, m_find}) a->setShortcutContext(Qt::WindowShortcut);

    connect(m_settings, &QAction::triggered, this, &ShellMenus::settingsRequested);
    connect(m_quit, &QAction::triggered, this, &ShellMenus::quitRequested);
    connect(m_about, &QAction::triggered, this, &ShellMenus::aboutRequested);
    connect(m_undo, &QAction::triggered, this, &ShellMenus::undo);
    connect(m_redo, &QAction::triggered, this, &ShellMenus::redo);
    connect(m_find, &QAction::triggered, this, &ShellMenus::find);
    if (app::Updater* updater = m_context.updater) {
        // The updater is also the context object of the connection, so the captured pointer is not
        // used after the updater has gone.
        connect(m_checkForUpdates, &QAction::triggered, updater,
                [updater] { updater->controller().checkForUpdates(); });
        connect(updater, &app::Updater::canCheckForUpdatesChanged, this, &ShellMenus::refreshUpdates);
    }
    connect(m_context.state, &app::AppState::reviewChanged, this, &ShellMenus::followReview);
    // The signals report later changes only, so the state at start-up is read once by hand.
    followReview();
    refreshUpdates();
}

void ShellMenus::followReview()
{
    // The old connections go first: a review that lives on after being replaced would otherwise
    // still trigger refreshes here.
    for (const QMetaObject::Connection& c : std::as_const(m_reviewConnections)) disconnect(c);
    m_reviewConnections.clear();
    m_review = m_context.state->review();
    if (ReviewState* review = m_review) {
        for (auto signal : {&ReviewDocument::canUndoChanged, &ReviewDocument::canRedoChanged,
                            &ReviewDocument::undoTitleChanged, &ReviewDocument::redoTitleChanged})
            m_reviewConnections.append(connect(&review->document(), signal, this, &ShellMenus::refreshUndo));
        // Undo's title and both enabled states are asked of the review, not of its document, so a
        // change of the adjust session has to refresh them as well.
        m_reviewConnections.append(connect(&review->cutAdjustment(), &ReviewCutAdjustment::adjustSessionChanged, this,
                                           &ShellMenus::refreshUndo));
        // A review goes with its model too (the window closing): the model
        // is no longer one to ask then, and a replacement says so itself.
        m_reviewConnections.append(connect(review, &QObject::destroyed, this, [this] {
            // Just the QObject part of the review is left at this point. refreshUndo() must find
            // null here, not call into a half-destroyed review.
            m_review = nullptr;
            refreshUndo();
        }));
    }
    refreshUndo();
}

// Rebuilds all three entries from the current review, so it can be called at any time and in any
// order. Without a review they are disabled and undo and redo fall back to their plain words; a
// review with an empty redo title also shows "Redo".
void ShellMenus::refreshUndo()
{
    ReviewState* review = m_review;
    const auto title = [](const QString& text, const char* fallback) {
        return MenuText::plain(text.isEmpty() ? QString::fromLatin1(fallback) : text);
    };
    m_undo->setText(review ? title(review->undoTitle(), "Undo") : QStringLiteral("Undo"));
    m_redo->setText(review ? title(review->document().redoTitle(), "Redo") : QStringLiteral("Redo"));
    m_undo->setEnabled(review && review->canUndo());
    m_redo->setEnabled(review && review->canRedo());
    m_find->setEnabled(review != nullptr);
}

// Without an updater the entry stays disabled; the constructor leaves it unconnected in that case
// too.
void ShellMenus::refreshUpdates()
{
    m_checkForUpdates->setEnabled(m_context.updater && m_context.updater->canCheckForUpdates());
}

void ShellMenus::undo()
{
    if (TextFieldUndo::send(TextFieldUndo::Action::undo)) return;
    if (ReviewState* review = m_review) review->undo();
}

void ShellMenus::redo()
{
    if (TextFieldUndo::send(TextFieldUndo::Action::redo)) return;
    if (ReviewState* review = m_review) review->redo();
}

void ShellMenus::find()
{
    if (ReviewState* review = m_review) review->find().openFind();
}

} // namespace kavri::shell
