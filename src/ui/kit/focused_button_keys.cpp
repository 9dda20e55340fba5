/*
 * Gives plain Space and Return to a container's focused button ahead of shortcuts. Qt sends a
 * ShortcutOverride first; accepting it makes the key arrive as an ordinary press, where
 * pressWithReturn() clicks the button for Return or Enter.
 */
#include "ui/kit/focused_button_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace kavri::FocusedButtonKeys {

namespace {

bool isPlain(const QKeyEvent& key)
{
    // The keypad modifier is left out on purpose of the test, so Enter on the numeric keypad still
    // counts as plain.
    constexpr Qt::KeyboardModifiers counted =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return (key.modifiers() & counted) == Qt::NoModifier;
}

bool isReturn(const QKeyEvent& key) { return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter; }

} // namespace

QAbstractButton* focusedButton(const QWidget& scope)
{
    auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // A widget is not its own ancestor, so a `scope` that is itself the focused button yields
    // none.
    return button && scope.isAncestorOf(button) ? button : nullptr;
}

bool takeShortcutOverride(const QWidget& scope, QEvent* event)
{
    if (event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isPlain(*key) || !(key->key() == Qt::Key_Space || isReturn(*key)) || !focusedButton(scope)) return false;
    event->accept();
    return true;
}

bool pressWithReturn(const QWidget& scope, QKeyEvent* event)
{
    if (!isReturn(*event) || !isPlain(*event)) return false;
    QAbstractButton* button = focusedButton(scope);
    if (!button) return false;
    button->click();
    event->accept();
    return true;
}

} // namespace kavri::FocusedButtonKeys
