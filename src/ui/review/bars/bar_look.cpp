/*
 * Supplies the fonts and the two painted shapes that the review's bars share, as free functions
 * that keep no state between calls.
 */
#include "ui/review/bars/bar_look.h"

#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace kavri::bars {

QFont monospaced(qreal pixelSize, QFont::Weight weight)
{
    QFont f = Theme::Typography::code();
    // Qt accepts only pixel sizes above zero, so 0.3, which rounds to 0, becomes 1, while 10.6
    // becomes 11.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

QFont spacedCapitals()
{
    QFont f = Theme::Typography::system(10, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    return f;
}

void paintCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& border, qreal borderWidth)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = rect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    if (border.alpha() > 0 && borderWidth > 0) {
        // Inside the edge: the stroke's centre line runs half a width in.
        const qreal h = borderWidth / 2;
        // For a height of 22 and a border of 1 the inner shape is 21 high with radius 10.5, so the
        // stroke's outer side meets the capsule's edge exactly.
        const QRectF inner = rect.adjusted(h, h, -h, -h);
        painter.setPen(QPen(border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    }
    painter.restore();
}

void paintBottomHairline(QPainter& painter, const QWidget& widget)
{
    painter.fillRect(QRect(0, widget.height() - 1, widget.width(), 1), Theme::stroke);
}

} // namespace kavri::bars
