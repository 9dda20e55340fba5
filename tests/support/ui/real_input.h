#pragma once

#include <QPoint>
#include <QString>
#include <Qt>

class QWidget;
class QWindow;

// Input as a person gives it. Every widget test drives screens through these:
// keys go to the widget that has focus (after a click put it there), a second
// click is Qt's double-click event, and after each step the event loop runs
// and deferred deletes are delivered, so a control removed with deleteLater()
// inside its own handler is really gone before the next step.
namespace kavri::test::ui {

// Shows the widget's window and makes it the active window, so clicks give
// focus and keys reach the focused widget the way they do on a desktop.
void showActive(QWidget* widget);

// Runs posted events and delivers deferred deletes, round after round, until
// a round delivers nothing. Fails the current test when work is still being
// queued after many rounds.
void settle();

// A press and a release at `pos` (the centre when null), then settle().
void click(QWidget* widget, QPoint pos = {}, Qt::KeyboardModifiers modifiers = {},
           Qt::MouseButton button = Qt::LeftButton);

// What Qt delivers for a double click: press, release, double-click, release.
void doubleClick(QWidget* widget, QPoint pos = {}, Qt::KeyboardModifiers modifiers = {});

// A double click followed by a third press and release at the same place,
// soon after the second whatever the desktop's double-click interval.
inline constexpr int kTripleClickGapMs = 20;
void tripleClick(QWidget* widget, QPoint pos = {}, Qt::KeyboardModifiers modifiers = {});

// Moves the pointer, no button held, to `pos` of `widget` (its centre when
// null) through the window, so the widgets it leaves and enters get their
// leave, enter and hover events; then settle(). A button an earlier step
// left pressed fails the test.
void hoverOver(QWidget* widget, QPoint pos = {});

// A press at `from`, moves in `steps` to `to` with the button and the
// modifier keys held, a release.
void drag(QWidget* widget, QPoint from, QPoint to, int steps = 4, Qt::KeyboardModifiers modifiers = {});

// The widget keys go to now: a keyboard grab, else an open popup (its
// focused child), else QApplication::focusWidget(), else the active window.
// Fails the current test (and returns null) when there is neither. For
// looking; pressKey() and typeText() leave the routing to Qt.
QWidget* keyTarget();

// The window the platform hands keys to (QGuiApplication::focusWindow()).
// Fails the current test (and returns null) when there is none.
QWindow* keyWindow();

// A key press and release handed to keyWindow(), as the platform does: Qt
// offers it to the shortcuts and routes it to a grab, a popup or the focus
// widget; then settle(). Returns false (and fails the test) when no window
// has the keyboard.
bool pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {});

// Types the text into keyWindow(), one key at a time, then settle().
bool typeText(const QString& text);

} // namespace kavri::test::ui
