#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>

namespace kavri::library {

// The costly layers of a card's picture, painted once and kept: the panel on
// the window colour for a size and look, and the seeded or draft placeholder
// for a thumbnail size. Every card of a grid shares the few there are, so a
// page of cards scrolling in paints no gradient, rounded outline or clip path.
// Main thread only, like the cards.
class ProjectCardCache {
public:
    // The card's face inside a rim of `rim` px, filled and outlined, on the
    // window colour (cards sit on it), so the picture is opaque.
    static QImage panel(QSize size, int rim, const QColor& fill, const QColor& border, int borderWidth, qreal ratio);
    // A thumbnail in its rounded frame with its hairline, on the card's
    // `face` colour; the placeholders are kept, a project's own image is not.
    static QImage thumbnail(QSizeF size, const QColor& face, qint64 seed, bool isDraft, const QImage& image,
                            qreal ratio);
    // The pieces kept now.
    static int keptCount();
    static void clear();
};

} // namespace kavri::library
