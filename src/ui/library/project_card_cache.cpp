/*
 * Draws the panel and thumbnail pictures for project cards and keeps them in one hash shared by
 * both kinds. Each request builds a text key from what decides the pixels, returns the kept
 * picture on a match, and otherwise paints a new one and stores it. A project's own image skips
 * the hash and is painted at each call. Copies of a QImage share their data, so a hit costs no
 * repaint.
 */
#include "ui/library/project_card_cache.h"

#include "ui/kit/theme.h"
#include "ui/library/project_thumbnail.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavri::library {

namespace {

// A grid shows one column width, so a handful of pictures serve it; a resize
// through many widths must not keep them all.
constexpr qsizetype kMostPictures = 48;

QHash<QString, QImage>& keptPictures()
{
    static QHash<QString, QImage> kept;
    return kept;
}

QImage blank(QSizeF size, qreal ratio, const QColor& colour)
{
    // Rounds up so a fractional size is still covered: 100.5 wide at ratio 1.5 is 150.75, so 151
    // pixels.
    QImage out(QSize(int(std::ceil(size.width() * ratio)), int(std::ceil(size.height() * ratio))),
               QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(ratio);
    out.fill(colour);
    return out;
}

// Empties the whole hash once it holds 48 pictures, then inserts, so the count never passes 48.
// The reference points into the hash and lasts only until the next insert or clear; both callers
// copy the QImage at once.
const QImage& keepPicture(const QString& key, QImage image)
{
    QHash<QString, QImage>& kept = keptPictures();
    if (kept.size() >= kMostPictures) kept.clear();
    return *kept.insert(key, std::move(image));
}

QString colourKey(const QColor& c) { return QString::number(c.rgba64(), 16); }

} // namespace

QImage ProjectCardCache::panel(QSize size, int rim, const QColor& fill, const QColor& border, int borderWidth,
                               qreal ratio)
{
    // An argument that changes the pixels must be in the key, or cards with different looks would
    // share one picture.
    const QString key = QStringLiteral("panel/%1x%2/%3/%4/%5/%6/%7")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(rim)
                            .arg(colourKey(fill), colourKey(border))
                            .arg(borderWidth)
                            .arg(ratio);
    if (const auto found = keptPictures().constFind(key); found != keptPictures().constEnd()) return *found;
    QImage out = blank(size, ratio, Theme::window);
    {
        // This scope ends the painter before the image is moved.
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        Theme::kavriPanel(painter, QRectF(QPointF(0, 0), size).adjusted(rim, rim, -rim, -rim), fill, 10, border,
                          borderWidth);
    }
    return keepPicture(key, std::move(out));
}

QImage ProjectCardCache::thumbnail(QSizeF size, const QColor& face, qint64 seed, bool isDraft, const QImage& image,
                                   qreal ratio)
{
    const auto render = [&] {
        QImage out = blank(size, ratio, face);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame(QPointF(0, 0), size);
        painter.save();
        QPainterPath clip;
        clip.addRoundedRect(frame, 6, 6);
        painter.setClipPath(clip);
        ProjectThumbnail::paint(painter, frame, seed, isDraft, image);
        painter.restore();
        painter.setPen(QPen(Theme::stroke, 1));
        painter.setBrush(Qt::NoBrush);
        // The 1 px pen straddles its path; the half-pixel inset keeps the whole line inside the
        // frame.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.end();
        return out;
    };
    if (!image.isNull()) return render();
    // Seeds with the same palette index share one picture, and all drafts share -1, so paint must
    // draw alike for them.
    const int look = isDraft ? -1 : ProjectThumbnail::paletteIndex(seed);
    const QString key = QStringLiteral("thumbnail/%1x%2/%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(colourKey(face))
                            .arg(look)
                            .arg(ratio);
    if (const auto found = keptPictures().constFind(key); found != keptPictures().constEnd()) return *found;
    return keepPicture(key, render());
}

int ProjectCardCache::keptCount() { return int(keptPictures().size()); }

void ProjectCardCache::clear() { keptPictures().clear(); }

} // namespace kavri::library
