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
// comes back to where it started or `limit` presses are made, and names
// each widget the focus reached: its accessible name, else its object
// name, else its class.
QStringList tabOrder(int limit = 40);

} // namespace kavri::test::ui
