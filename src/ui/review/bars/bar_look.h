#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;
class QWidget;

namespace kavri::bars {

// The kit's monospaced font at another size, for clocks and counts.
QFont monospaced(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// The small spaced capitals of pane titles and zone labels.
QFont spacedCapitals();

// A capsule filled with `fill`, with an optional border drawn inside its edge.
void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border = Qt::transparent,
                  qreal borderWidth = 1);

// The 1-point hairline that bars laid across a pane carry along their bottom.
void paintBottomHairline(QPainter& painter, const QWidget& widget);

} // namespace kavri::bars
