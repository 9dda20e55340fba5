/*
 * Paints the logo from one SVG, as a widget or as a pixmap, sets the product name as a label, and
 * stacks the two. The widget and the pixmap share a single renderer that is loaded at first use
 * and kept until the program ends.
 */
#include "ui/kit/marks.h"

#include "ui/kit/theme.h"

#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace kavri {

namespace {
QSvgRenderer& markArtwork()
{
    static QSvgRenderer renderer(QStringLiteral(":/kavri/KavriMark.svg"));
    return renderer;
}
} // namespace

KavriMark::KavriMark(qreal size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(sizeHint());
}

QSize KavriMark::sizeHint() const { return {qRound(m_size), qRound(m_size)}; }

QPixmap KavriMark::render(qreal size, qreal devicePixelRatio)
{
    // Rounded up to whole device pixels: 21 at a ratio of 1.5 is 31.5, drawn as 32.
    const int px = qCeil(size * devicePixelRatio);
    QPixmap pixmap(px, px);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        markArtwork().render(&p, QRectF(0, 0, px, px));
    }
    // Set only after painting. A painter on a pixmap with a ratio of 2 counts in units of two
    // pixels, so a drawing `px` wide would run past the edge.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

void KavriMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Square artwork, scaled to fit the square frame.
    const qreal side = qMin(width(), height());
    markArtwork().render(&p, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

KavriWordmark::KavriWordmark(qreal size, QWidget* parent) : QLabel(parent)
{
    // Keeps QLabel from guessing whether the text is markup.
    setTextFormat(Qt::PlainText);
    setText(tr("Kavri"));
    QFont f = Theme::Typography::system(size, QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Theme::textPrimary);
    setPalette(p);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

KavriLockup::KavriLockup(qreal size, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Gap and mark scale with the type size: 20 gives a gap of 8 and a mark of 42.
    column->setSpacing(qRound(0.4 * size));
    m_mark = new KavriMark(2.1 * size);
    m_wordmark = new KavriWordmark(size);
    // Both children are made without a parent; adding them to the layout gives them to this
    // widget, which then deletes them.
    column->addWidget(m_mark, 0, Qt::AlignHCenter);
    column->addWidget(m_wordmark, 0, Qt::AlignHCenter);
    setAccessibleName(tr("Kavri"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace kavri
