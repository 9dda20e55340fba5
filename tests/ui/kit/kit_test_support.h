#pragma once

#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

namespace kavri::test {

// Tells `widget` the pointer entered or left it, as the window system would.
inline void hover(QWidget& widget, bool inside)
{
    if (inside) {
        const QPointF centre = QRectF(widget.rect()).center();
        QEnterEvent enter(centre, centre, widget.mapToGlobal(centre));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

} // namespace kavri::test
