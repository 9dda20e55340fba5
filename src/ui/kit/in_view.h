#pragma once

// Bringing a control into view inside the pages that scroll around it (the
// screen under the notice column, a list inside it). A page shows what has
// the keys; a control that keeps the keyboard on one spot of a painted
// surface (a handle on the timeline) names that spot as Qt's micro focus
// (Qt::ImCursorRectangle), as a text field names its cursor.

#include <QRect>

class QWidget;

namespace kavri::InView {

// Scrolls every QScrollArea that holds `widget`, the innermost first, so that
// all of it shows where the area has room; where it has not, `spot` (in the
// widget's coordinates) when given, else its top left part. Areas that paint
// their own content (the transcript, the timeline's lanes) are left alone:
// they keep their own spot in view.
void show(QWidget* widget, const QRect& spot = {});

// The spot `widget` names as its micro focus, when it names one of its own;
// a null rectangle otherwise.
QRect focusSpot(const QWidget* widget);

// show() with the widget's own micro focus as the spot.
void showFocus(QWidget* widget);

} // namespace kavri::InView
