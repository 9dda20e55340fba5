#pragma once

class QAbstractButton;
class QEvent;
class QKeyEvent;
class QWidget;

// Space and Return press the button that has the keyboard focus, before a
// window-wide shortcut on the same key (play, Done) takes them. A container
// calls these from its event() and keyPressEvent() for the buttons inside it.
namespace kavri::FocusedButtonKeys {

// The focused button inside `scope`, or none.
QAbstractButton* focusedButton(const QWidget& scope);

// For a ShortcutOverride of plain Space, Return or Enter while a button
// inside `scope` has the focus: accepts it, so the key goes to the button.
bool takeShortcutOverride(const QWidget& scope, QEvent* event);

// Plain Return or Enter on a focused button inside `scope` clicks it (the
// button itself answers Space only).
bool pressWithReturn(const QWidget& scope, QKeyEvent* event);

} // namespace kavri::FocusedButtonKeys
