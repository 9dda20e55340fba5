/*
 * Paints a project's picture in one of three forms: its image, a seeded film strip or a draft
 * prompt. The widget only stores the inputs; paintEvent hands them to the static paint, which
 * works with any painter and frame. An image wins over the other two, even for a draft. Otherwise
 * palette picks the gradient, the stripes go over it, and the film strip or the prompt comes last.
 */
#include "ui/library/project_thumbnail.h"

#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace kavri::library {

namespace {

const std::array<ThumbnailPalette, 4>& seededPalettes()
{
    static const std::array<ThumbnailPalette, 4> table{{
        {QColor(58, 51, 64), QColor(36, 36, 42)},
        {QColor(46, 58, 64), QColor(34, 38, 42)},
        {QColor(64, 53, 46), QColor(38, 35, 42)},
        {QColor(44, 58, 51), QColor(33, 38, 41)},
    }};
    return table;
}

// Ten 9 × 6 holes, 10 apart, centred on `y`'s row.
void paintPerforations(QPainter& painter, const QRectF& frame, qreal top)
{
    constexpr int kHoles = 10;
    constexpr qreal kHoleW = 9, kHoleH = 6, kGap = 10;
    // Ten holes and nine gaps make 180, so in a frame 240 wide the first hole starts 30 from the
    // left edge. `top` is the upper edge of the holes.
    const qreal rowWidth = kHoles * kHoleW + (kHoles - 1) * kGap;
    qreal x = frame.center().x() - rowWidth / 2;
    for (int i = 0; i < kHoles; ++i, x += kHoleW + kGap) {
        QPainterPath hole;
        hole.addRoundedRect(QRectF(x, top, kHoleW, kHoleH), 1.5, 1.5);
        painter.fillPath(hole, QColor(0, 0, 0, qRound(0.28 * 255)));
    }
}

void paintSymbol(QPainter& painter, const QString& name, int px, const QColor& colour, const QPointF& centre)
{
    // The icon is requested at the device's pixel ratio to stay sharp on dense screens, while `px`
    // and the centring remain in logical units.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
    const QPixmap icon = Icons::pixmap(name, px, colour, ratio);
    painter.drawPixmap(QPointF(centre.x() - px / 2.0, centre.y() - px / 2.0), icon);
}

} // namespace

ProjectThumbnail::ProjectThumbnail(qint64 seed, bool isDraft, QImage image, QWidget* parent)
    : QWidget(parent), m_seed(seed), m_isDraft(isDraft), m_image(std::move(image))
{}

void ProjectThumbnail::set(qint64 seed, bool isDraft, QImage image)
{
    m_seed = seed;
    m_isDraft = isDraft;
    m_image = std::move(image);
    update();
}

int ProjectThumbnail::paletteIndex(qint64 seed)
{
    // The remainder keeps the seed's sign and is small, so the lowest seed,
    // which has no magnitude, needs no special case (it gives 0).
    const qint64 r = seed % qint64(seededPalettes().size());
    return int(r < 0 ? -r : r);
}

ThumbnailPalette ProjectThumbnail::palette(qint64 seed, bool isDraft)
{
    // A draft ignores its seed, so drafts share the same colours.
    if (isDraft) return {Theme::panel, Theme::window};
    return seededPalettes()[size_t(paletteIndex(seed))];
}

void ProjectThumbnail::paint(QPainter& painter, const QRectF& frame, qint64 seed, bool isDraft, const QImage& image)
{
    painter.save();
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(frame, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!image.isNull()) {
        // Shown whole: scaled to fit, the panel colour beside it.
        painter.fillRect(frame, Theme::panel);
        QSizeF size = image.size();
        // A 1920 × 1080 image in a 240 × 150 frame becomes 240 × 135, leaving 7.5 above and below.
        size.scale(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                            size.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
        // This early return needs its own restore to balance the save above.
        painter.restore();
        return;
    }

    const ThumbnailPalette colours = palette(seed, isDraft);
    QLinearGradient gradient(frame.topLeft(), frame.bottomRight());
    gradient.setColorAt(0, colours.start);
    gradient.setColorAt(1, colours.end);
    painter.fillRect(frame, gradient);

    // Lightens six of twelve equal columns; at a width of 240 they are 20 wide and start at 0, 40,
    // 80 and so on.
    const qreal stripe = frame.width() / 12;
    for (int i = 0; i < 12; i += 2)
        painter.fillRect(QRectF(frame.left() + i * stripe, frame.top(), stripe, frame.height()),
                         QColor(255, 255, 255, qRound(0.03 * 255)));

    if (!isDraft) {
        paintPerforations(painter, frame, frame.top() + 5);
        // The hole's height of 6 comes off as well as the margin, so the lower row sits 5 from its
        // edge like the upper one.
        paintPerforations(painter, frame, frame.bottom() - 5 - 6);
        paintSymbol(painter, QStringLiteral("film"), 22, QColor(255, 255, 255, qRound(0.18 * 255)), frame.center());
    } else {
        QPen pen(Theme::strokeStrong, 1);
        // The default square cap would lengthen each dash at both ends and eat into the gaps.
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The half pixel centres the 1 px line on whole pixels when the frame starts on one, which
        // keeps it crisp.
        painter.drawRoundedRect(frame.adjusted(10.5, 10.5, -10.5, -10.5), 6, 6);

        const QFont& font = Theme::Typography::label();
        const QString text = QStringLiteral("Add footage");
        const QFontMetricsF metrics(font);
        // Icon, gap and text are centred as one block. With text 14 high the block is 40, so in a
        // frame 150 high it starts at 55, the icon's centre is at 65 and the text begins at 81.
        const qreal height = 20 + 6 + metrics.height();
        const qreal top = frame.center().y() - height / 2;
        paintSymbol(painter, QStringLiteral("tray.and.arrow.down"), 20, Theme::textTertiary,
                    QPointF(frame.center().x(), top + 10));
        painter.setFont(font);
        painter.setPen(Theme::textTertiary);
        painter.drawText(QRectF(frame.left(), top + 26, frame.width(), metrics.height()), Qt::AlignCenter, text);
    }
    painter.restore();
}

void ProjectThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_seed, m_isDraft, m_image);
}

} // namespace kavri::library
