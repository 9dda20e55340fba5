#pragma once

#include <QColor>
#include <QGraphicsEffect>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace kavri {

// How a soft shadow looks: its colour (its alpha the shadow's strongest),
// how far it fades out beyond the shape, and where it falls.
struct ShadowLook {
    QColor colour;
    qreal blur = 0;
    QPointF offset;
};

// Paints the shadow of a rounded rectangle from nine slices of one blurred
// picture, kept per radius and blur: a repaint costs nine image draws, where
// a blur of the whole widget (what a drop-shadow effect does) costs
// milliseconds on every repaint of a wide bar.
void paintShadow(QPainter& p, const QRectF& shape, qreal radius, const ShadowLook& look);

// A widget's shadow as an effect: the shape is the widget's rectangle with
// corners of `radius(rect)`; the widget paints over it as it would alone.
class ShapeShadowEffect : public QGraphicsEffect {
public:
    ShapeShadowEffect(const ShadowLook& look, std::function<qreal(const QRectF&)> radius, QObject* parent = nullptr);

    const ShadowLook& look() const { return m_look; }
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    ShadowLook m_look;
    std::function<qreal(const QRectF&)> m_radius;
};

// The rectangle a shadow of `look` covers around `shape`.
QRectF shadowBounds(const QRectF& shape, const ShadowLook& look);

} // namespace kavri
