#pragma once

// Service messages, names and notes are data: Qt would render any of them
// that looks like HTML as rich text. Every kit control shows its strings
// through these helpers, as plain text.

#include <QColor>
#include <QFont>
#include <QString>

class QEvent;
class QLabel;
class QWidget;

namespace kavri::PlainText {

// A label that shows `text` verbatim in `font` and `colour`.
QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent = nullptr);

// A word-wrapped label that asks for the width of its text up to `maxWidth`
// (the plain QLabel guesses a narrow width when it wraps).
QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour, int maxWidth,
                      QWidget* parent = nullptr);

// Sets the text colour of `label` through its palette.
void setColour(QLabel* label, const QColor& colour);

// Shows `widget`'s tool tip verbatim. Call from the widget's event() for
// QEvent::ToolTip; returns true when it handled the event.
bool showToolTip(QWidget* widget, QEvent* event);

} // namespace kavri::PlainText
