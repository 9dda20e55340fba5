#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

// What assistive technology reads of a screen, found in-process through
// QAccessible as a screen reader finds it.
namespace kavri::test::ui {

// Every control inside `root` a person can act on (shown, enabled, reached
// with Tab or a button of any kind) whose accessible interface has no role
// of a control or no name: one line each, "class objectName: what lacks".
// Empty when every control can be read.
QStringList unreadableControls(QWidget* root);

// How many controls unreadableControls() looked at.
qsizetype actionableControlCount(QWidget* root);

// Presses Tab (real key presses to the focused widget) until the focus
// comes back to the first widget it reached, or `limit` presses are made,
// and names each widget reached once: its accessible name, else its object
// name, else its class. One whole cycle, from the widget after the focus.
QStringList tabOrder(int limit = 40);

} // namespace kavri::test::ui
