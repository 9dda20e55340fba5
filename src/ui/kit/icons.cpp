/*
 * Turns a symbol name, size, colours and pixel ratio into a pixmap and keeps the result, so a
 * repeated request is not drawn again until the cache is cleared. Both pixmap() forms go through
 * lookUp(), which gets the SVG text from source() and has drawKnown() build the image from black
 * masks tinted afterwards; a name without a resource gets a crossed box instead. Texts, pixmaps,
 * warned names and the draw count share one static registry that takes no lock. SymbolView holds
 * no pixmap and asks for one at each paint.
 */
#include "ui/kit/icons.h"

#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

namespace kavri {

namespace Icons {

namespace {

// Colour roles written in the SVGs (see icons/generate_icons.py).
constexpr const char* kMain = "\"@1\"";
constexpr const char* kBack = "\"@2\"";
constexpr const char* kInlay = "\"@3\"";
constexpr const char* kUnderlay = "\"@4\"";

struct Key {
    QString name;
    int px;
    QRgb primary;
    QRgb secondary;
    // Tells a one-colour request from a two-colour one whose secondary is transparent black: both
    // store 0 in `secondary`.
    bool twoColour;
    qreal dpr;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& k, size_t seed = 0)
{
    return qHashMulti(seed, k.name, k.px, k.primary, k.secondary, k.twoColour, k.dpr);
}

struct Registry {
    // Outlives clearCache(), so a redraw does not read the resource again.
    QHash<QString, QByteArray> sources; // name -> SVG text, read on first use
    QHash<Key, QPixmap> cache;
    QSet<QString> warned;
    quint64 renders = 0;
};

Registry& registry()
{
    static Registry r;
    // Pixmaps go before the application does.
    static const bool cleared = [] {
        // The static registry would otherwise hold its pixmaps until after the application object
        // is gone, and QPixmap needs that object.
        qAddPostRoutine([] { registry().cache.clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    return r;
}

QString resourcePath(const QString& name) { return QStringLiteral(":/kavri/icons/%1.svg").arg(name); }

// The pointer leads into the hash and holds only until the next insert, so callers use it at once.
// A failed name is not remembered: the resource is tried again at the next call.
const QByteArray* source(const QString& name)
{
    Registry& r = registry();
    auto it = r.sources.constFind(name);
    if (it != r.sources.cend()) return &*it;
    // Names come from code, but keep them to plain symbol names all the same.
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return nullptr;
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return &*r.sources.insert(name, file.readAll());
}

// The SVG with the roles in `shown` drawn opaque black and every other role
// left out, rendered at `side` device pixels.
QImage renderRoles(const QByteArray& svg, std::initializer_list<const char*> shown, int side)
{
    QByteArray text = svg;
    for (const char* role : {kMain, kBack, kInlay, kUnderlay}) {
        const bool visible = std::find(shown.begin(), shown.end(), role) != shown.end();
        text.replace(role, visible ? "\"#000000\"" : "\"none\"");
    }
    // Premultiplied alpha is the form the composition modes in tint() and knockOut() work on
    // directly.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(text);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, side, side));
    return image;
}

// Paints `colour` through the alpha of `mask`.
void tint(QImage& mask, const QColor& colour)
{
    QPainter p(&mask);
    // SourceIn keeps the mask's coverage and replaces its colour; a translucent `colour` scales
    // the coverage down as well.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(mask.rect(), colour);
}

void knockOut(QImage& image, const QImage& shape)
{
    QPainter p(&image);
    // DestinationOut lowers the image's alpha by the shape's: where the shape is opaque a hole is
    // left, and its soft edges cut softly.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.drawImage(0, 0, shape);
}

QImage drawKnown(const QByteArray& svg, int side, const QColor& primary, const std::optional<QColor>& secondary)
{
    const QImage inlay = renderRoles(svg, {kInlay}, side);
    if (!secondary) {
        // In one colour the inlay could not be told from the shape around it, so it is cut out as
        // a hole, and the underlay is left out.
        QImage image = renderRoles(svg, {kMain, kBack}, side);
        knockOut(image, inlay);
        tint(image, primary);
        return image;
    }
    QImage back = renderRoles(svg, {kBack, kUnderlay}, side);
    // The inlay is cut from the back before the front fills it with the primary colour, so no
    // secondary colour lies beneath it.
    knockOut(back, inlay);
    tint(back, *secondary);
    QImage front = renderRoles(svg, {kMain, kInlay}, side);
    tint(front, primary);
    QPainter p(&back);
    p.drawImage(0, 0, front);
    // Ended by hand because the painter is still in scope when the image is returned, and an image
    // must not be handed on while it is painted on.
    p.end();
    return back;
}

// A crossed box: plainly not a symbol, so a wrong name shows on screen.
QImage drawPlaceholder(int side, const QColor& colour)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A twelfth of the side but at least one pixel: 24 gives a pen of 2, and 8 still gives 1. The
    // box is inset by the same width, so the outer half of the stroke is not clipped.
    const qreal w = qMax<qreal>(1, side / 12.0);
    p.setPen(QPen(colour, w));
    const QRectF box = QRectF(image.rect()).adjusted(w, w, -w, -w);
    p.drawRect(box);
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
    return image;
}

QPixmap lookUp(const QString& name, int px, const QColor& primary, const std::optional<QColor>& secondary, qreal dpr)
{
    Registry& r = registry();
    if (px <= 0) return {};
    // Written as a negation so that NaN is caught too; as a key field it would never equal itself
    // and the cache would never hit.
    if (!(dpr > 0)) dpr = 1;
    const Key key{name, px, primary.rgba(), secondary ? secondary->rgba() : 0u, secondary.has_value(), dpr};
    if (auto it = r.cache.constFind(key); it != r.cache.cend()) return *it;

    // Rounded up to whole device pixels: 15 at a ratio of 1.25 is 18.75, drawn as 19.
    const int side = qCeil(px * dpr);
    QImage image;
    if (const QByteArray* svg = source(name)) {
        image = drawKnown(*svg, side, primary, secondary);
    } else {
        if (!r.warned.contains(name)) {
            r.warned.insert(name);
            qCWarning(lcUi).noquote() << "no icon named" << name << "- drawing a placeholder";
        }
        image = drawPlaceholder(side, primary);
    }
    // Placeholders count too, and they are cached like real icons. clearCache() does not reset the
    // count.
    ++r.renders;
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(dpr);
    r.cache.insert(key, pixmap);
    return pixmap;
}

} // namespace

QPixmap pixmap(const QString& name, int px, const QColor& colour, qreal devicePixelRatio)
{
    return lookUp(name, px, colour, std::nullopt, devicePixelRatio);
}

QPixmap pixmap(const QString& name, int px, const QColor& primary, const QColor& secondary, qreal devicePixelRatio)
{
    return lookUp(name, px, primary, secondary, devicePixelRatio);
}

bool contains(const QString& name) { return source(name) != nullptr; }

QStringList names()
{
    QStringList out;
    // The four characters cut off are the ".svg" the filter has just matched.
    for (const QString& file : QDir(QStringLiteral(":/kavri/icons")).entryList({QStringLiteral("*.svg")}, QDir::Files))
        out.append(file.chopped(4));
    out.sort();
    return out;
}

quint64 renderCount() { return registry().renders; }

void clearCache() { registry().cache.clear(); }

} // namespace Icons

SymbolView::SymbolView(const QString& name, int px, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_name(name), m_px(px), m_colour(colour)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setName(const QString& name)
{
    if (m_name == name) return;
    m_name = name;
    // A repaint is enough, since the size depends on m_px and the margins, not on the symbol.
    update();
}

void SymbolView::setColour(const QColor& colour)
{
    if (m_colour == colour) return;
    m_colour = colour;
    update();
}

QSize SymbolView::sizeHint() const
{
    const QMargins m = contentsMargins();
    return {m_px + m.left() + m.right(), m_px + m.top() + m.bottom()};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect area = contentsRect();
    const QPixmap icon = Icons::pixmap(m_name, m_px, m_colour, devicePixelRatioF());
    // Centred across but held to the top of the contents area, so a top margin moves the symbol
    // down by just that much.
    p.drawPixmap(QRect(area.x() + (area.width() - m_px) / 2, area.y(), m_px, m_px), icon);
}

} // namespace kavri
