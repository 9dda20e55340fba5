/*
 * Blurs one small rounded square per radius, blur and colour, then stretches it to fit a shape.
 * paintShadow() turns logical sizes into a key in device pixels, slices() finds or builds the
 * picture in a static cache, and nine draws spread it over shadowBounds(). ShapeShadowEffect
 * paints through the same function and reports its room from the same bounds, so the margin used
 * there must match the one the picture is built with.
 */
#include "ui/kit/shadow.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavri {

namespace {

// One pass of a box blur of `radius` pixels along rows (or columns) of a
// premultiplied image; three passes come close to a Gaussian.
void boxBlur(QImage& image, int radius, bool alongRows)
{
    const int lines = alongRows ? image.height() : image.width();
    const int length = alongRows ? image.width() : image.height();
    const int window = 2 * radius + 1;
    std::vector<QRgb> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> QRgb* {
            return alongRows ? reinterpret_cast<QRgb*>(image.scanLine(l)) + i
                             : reinterpret_cast<QRgb*>(image.scanLine(i)) + l;
        };
        // The results overwrite the image in place, so the sums read from this copy; otherwise
        // pixels already blurred would feed into the ones after them.
        for (int i = 0; i < length; ++i) line[size_t(i)] = *at(i);
        int sum[4] = {0, 0, 0, 0};
        const auto add = [&](int i, int sign) {
            if (i < 0 || i >= length) return;
            const QRgb c = line[size_t(i)];
            sum[0] += sign * qAlpha(c);
            sum[1] += sign * qRed(c);
            sum[2] += sign * qGreen(c);
            sum[3] += sign * qBlue(c);
        };
        // Loads the window for pixel 0 except its last pixel, which the loop adds first. With
        // radius 2, pixels 0 and 1 go in here, then each step adds i + 2, writes the average of
        // five and drops i - 2. Positions off the line add nothing but still count in the divisor,
        // so they act as transparent.
        for (int i = -radius; i < radius; ++i) add(i, 1);
        for (int i = 0; i < length; ++i) {
            add(i + radius, 1);
            *at(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(i - radius, -1);
        }
    }
}

struct SliceKey {
    int radius;  // in device pixels
    int blur;    // in device pixels
    QRgb colour; // opaque; the look's alpha is the painter's opacity
    bool operator==(const SliceKey&) const = default;
};

size_t qHash(const SliceKey& k, size_t seed = 0) noexcept { return qHashMulti(seed, k.radius, k.blur, k.colour); }

// The shadow of a rounded square of corner `radius` with a one-pixel middle,
// `2 × blur` of margin around it for the blur to spread into.
const QImage& slices(const SliceKey& key)
{
    static QHash<SliceKey, QImage> cache;
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // The size is tested before the insert, so the cache holds at most 33 pictures before it
    // starts over. A returned reference must be used before the next call, which may clear or
    // insert.
    if (cache.size() > 32) cache.clear();
    const int margin = 2 * key.blur;
    const int side = 2 * key.radius + 1 + 2 * margin;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgb(key.colour));
        p.drawRoundedRect(QRectF(margin, margin, 2 * key.radius + 1, 2 * key.radius + 1), key.radius, key.radius);
    }
    // Three passes together spread the edge by three times this radius: a blur of 12 gives passes
    // of 4 and a reach of 12 pixels, inside the margin of 24.
    const int pass = std::max(1, key.blur / 3);
    for (int i = 0; i < 3; ++i) {
        boxBlur(image, pass, true);
        boxBlur(image, pass, false);
    }
    return *cache.insert(key, image);
}

} // namespace

QRectF shadowBounds(const QRectF& shape, const ShadowLook& look)
{
    const qreal margin = 2 * std::ceil(look.blur);
    return shape.adjusted(-margin, -margin, margin, margin).translated(look.offset);
}

void paintShadow(QPainter& p, const QRectF& shape, qreal radius, const ShadowLook& look)
{
    if (look.colour.alpha() == 0 || shape.isEmpty()) return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // A corner can't exceed half the shorter side, so the left and right slices, or the top and
    // bottom ones, don't claim the same part of the shape.
    const qreal r = std::clamp(radius, 0.0, std::min(shape.width(), shape.height()) / 2);
    QColor opaque = look.colour;
    opaque.setAlpha(255);
    // At a pixel ratio of 2 a radius of 10 is keyed as 20. Alpha stays out of the key, so shadows
    // that differ only in strength share one picture, and the opacity set below brings the
    // strength back.
    const SliceKey key{int(std::lround(r * dpr)), int(std::ceil(look.blur * dpr)), opaque.rgba()};
    const QImage& image = slices(key);

    // Corners keep their size; the edges and the middle stretch.
    const qreal corner = (key.radius + 2 * key.blur) / dpr; // logical
    // For radius 10 and blur 12 at ratio 1 this is 34 and the picture is 69 wide, so the source
    // columns start at 0, 34 and 35, the middle one being a single pixel.
    const int c = key.radius + 2 * key.blur;                // device
    const QRectF to = shadowBounds(shape, look);
    const qreal xs[4] = {to.left(), to.left() + corner, to.right() - corner, to.right()};
    const qreal ys[4] = {to.top(), to.top() + corner, to.bottom() - corner, to.bottom()};
    const int us[4] = {0, c, c + 1, image.width()};

    p.save();
    p.setOpacity(p.opacity() * look.colour.alphaF());
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const QRectF target(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1]));
            // A shape no wider or taller than its two corners leaves no middle to stretch.
            if (target.width() <= 0 || target.height() <= 0) continue;
            p.drawImage(target, image, QRectF(QPointF(us[col], us[row]), QPointF(us[col + 1], us[row + 1])));
        }
    p.restore();
}

ShapeShadowEffect::ShapeShadowEffect(const ShadowLook& look, std::function<qreal(const QRectF&)> radius,
                                     QObject* parent)
    : QGraphicsEffect(parent), m_look(look), m_radius(std::move(radius))
{}

// The union matters when the offset is larger than the margin: a blur of 12 moved down by 30
// starts 6 below the widget's top, and the shadow's bounds alone would cut that strip off.
QRectF ShapeShadowEffect::boundingRectFor(const QRectF& rect) const { return rect.united(shadowBounds(rect, m_look)); }

void ShapeShadowEffect::draw(QPainter* painter)
{
    // Logical coordinates match the painter's, as paintShadow() applies the pixel ratio itself.
    // The source is drawn last so that it covers the shadow.
    const QRectF shape = sourceBoundingRect(Qt::LogicalCoordinates);
    paintShadow(*painter, shape, m_radius(shape), m_look);
    drawSource(painter);
}

} // namespace kavri
