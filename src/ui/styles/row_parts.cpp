/*
 * Small widgets and helpers for building rows: text cut to a line limit, a progress bar, an icon
 * button, a divider and a see-through scroll area. ClampedText breaks its text afresh for a given
 * width, and its height follows from the number of lines that gives. The widgets store plain
 * values and turn them into pixels when painting, so a setter needs only a repaint, plus a new
 * layout pass where the size can change.
 */
#include "ui/styles/row_parts.h"

#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextLayout>

#include <cmath>

namespace kavri::styles {

// A limit below 1 is raised to 1. Height depends on width only when the text may wrap, so a single
// line does not ask the layout for it.
ClampedText::ClampedText(const QFont& font, const QColor& colour, int maxLines, QWidget* parent)
    : QWidget(parent), m_colour(colour), m_maxLines(qMax(1, maxLines))
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(m_maxLines > 1);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text)
{
    if (text == m_text) return;
    m_text = text;
    // New text can change the width and line count, so the layout must ask for the size again; a
    // new colour needs only the repaint.
    updateGeometry();
    update();
}

void ClampedText::setColour(const QColor& colour)
{
    if (colour == m_colour) return;
    m_colour = colour;
    update();
}

// Wraps all but the last permitted line normally, then fits the remaining text into that last one
// with an ellipsis. With a limit of 3, two lines are wrapped and the third takes the rest; with a
// limit of 1 the loop is skipped and the whole text is elided.
QStringList ClampedText::lines(int width) const
{
    const QFontMetrics fm(font());
    // Line breaks in notes and titles would defeat the line limit.
    QString text = m_text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.isEmpty()) return {};
    if (width <= 0) return {fm.elidedText(text, Qt::ElideRight, 0)};
    QStringList out;
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (out.size() < m_maxLines - 1) {
        QTextLine line = layout.createLine();
        // The text ran out before the limit, so fewer lines are returned.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Trimming drops the space left at the end where the line was broken.
        out.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    QTextLine last = layout.createLine();
    if (last.isValid()) {
        last.setLineWidth(width);
        // Takes everything from this line's start, not just what fitted on it; otherwise nothing
        // would overflow and no ellipsis would show that text was cut.
        out.append(fm.elidedText(text.mid(last.textStart()), Qt::ElideRight, width));
    }
    layout.endLayout();
    return out;
}

QSize ClampedText::sizeHint() const
{
    const QFontMetrics fm(font());
    const int natural = fm.horizontalAdvance(m_text) + 1;
    return {natural, m_maxLines > 1 ? heightForWidth(natural) : fm.height()};
}

// Two ellipses wide and one line high, so a layout may squeeze the text far below its natural
// width.
QSize ClampedText::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("…")) * 2, fm.height()};
}

int ClampedText::heightForWidth(int width) const
{
    // Empty text still counts as one line, so a row keeps its height without it. Two lines in a
    // font 16 px high give 32.
    return qMax<qsizetype>(1, lines(width).size()) * QFontMetrics(font()).height();
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_colour);
    const int lineHeight = QFontMetrics(font()).height();
    int y = 0;
    for (const QString& line : shownLines()) {
        p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

bool ClampedText::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    return QWidget::event(event);
}

FractionBar::FractionBar(double fraction, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_fraction(fraction), m_tint(tint)
{
    // Inside the constructor this calls FractionBar's own sizeHint; an override in a subclass
    // would not be used.
    setFixedSize(sizeHint());
}

void FractionBar::setFraction(double fraction)
{
    if (fraction == m_fraction) return;
    m_fraction = fraction;
    update();
}

void FractionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(0, 1, 0, -1);
    // Half the height rounds the ends fully: a widget 6 px high has a 4 px track and a radius of
    // 2.
    const qreal r = track.height() / 2;
    p.setBrush(Theme::strokeStrong);
    p.drawRoundedRect(track, r, r);
    // The fraction is stored as given and limited only here: 1.4 fills the track, while -0.2, NaN
    // and either infinity leave it empty.
    const double f = std::isfinite(m_fraction) ? std::clamp(m_fraction, 0.0, 1.0) : 0.0;
    if (f <= 0) return;
    QRectF done = track;
    done.setWidth(track.width() * f);
    p.setBrush(m_tint);
    p.drawRoundedRect(done, r, r);
}

SymbolButton::SymbolButton(const QString& symbol, int px, const QColor& colour, QWidget* parent)
    : QAbstractButton(parent),
      m_symbol(symbol),
      m_px(px),
      m_colour(colour),
      m_hover(new Motion::Ease(this, QStringLiteral("hover"), Motion::kHoverMs))
{
    setCursor(Qt::PointingHandCursor);
    // Makes Qt send the HoverEnter and HoverLeave events that event() turns into the hover ease.
    setAttribute(Qt::WA_Hover);
    // Clicking does not take the focus, so a mouse click alone does not bring up the ring.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(sizeHint());
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Pressed wins over hover and switches at once; otherwise the colour follows the ease.
    const QColor colour = isDown() ? Theme::textPrimary : m_hover->blend(m_colour, Theme::textSecondary);
    // The device pixel ratio keeps the symbol sharp on scaled displays, while the centring below
    // stays in logical pixels.
    const QPixmap pm = Icons::pixmap(m_symbol, m_px, colour, devicePixelRatioF());
    p.drawPixmap((width() - m_px) / 2, (height() - m_px) / 2, pm);
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        Theme::kavriPanel(p, QRectF(rect()), Qt::transparent, 4, Theme::focusRing, 1.5);
    }
}

bool SymbolButton::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
        m_hover->setOn(event->type() == QEvent::HoverEnter);
    // Hover events go on to the base class as well, so its own handling still runs.
    return QAbstractButton::event(event);
}

Divider* rowDivider(QWidget* parent)
{
    auto* divider = new Divider(parent);
    divider->setObjectName(QStringLiteral("rowDivider"));
    return divider;
}

// The scroll area takes ownership of the content and is returned without a parent, for the caller
// to place. The content is resized with the viewport, and anything too wide is cut off because the
// horizontal bar is off.
QScrollArea* clearScrollArea(QWidget* content)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(content);
    // setWidget() turns the content's own fill on.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

// The bar has no parent until the caller places it.
QWidget* placeholderProcessingBar(double fraction, bool)
{
    auto* bar = new FractionBar(fraction, Theme::processing);
    bar->setObjectName(QStringLiteral("processingBar"));
    return bar;
}

} // namespace kavri::styles
