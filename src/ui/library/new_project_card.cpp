/*
 * Draws and drives two small hand-painted controls, a tile that acts as a button and an on/off
 * switch. Each takes the mouse, the Space key and assistive tools, and sends all three to the same
 * result: `clicked` for the tile, `setOn` for the switch. Their looks follow an ease that moves
 * between two levels, so state changes at once while the colours, and the switch's knob, catch up.
 */
#include "ui/library/new_project_card.h"

#include "ui/kit/accessibility.h"
#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kavri::library {

NewProjectCard::NewProjectCard(QWidget* parent)
    : QWidget(parent), m_hover(new Motion::Ease(this, QStringLiteral("hover"), Motion::kFocusMs))
{
    setObjectName(QStringLiteral("newProjectCard"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(kMinimumHeight);
    setAccessibleName(QStringLiteral("New Project"));
    // A press from an assistive tool emits the same signal as a click, so listeners need no second
    // path.
    Accessibility::describe(
        this, {QAccessible::Button, {}, [](QWidget* w) { Q_EMIT static_cast<NewProjectCard*>(w)->clicked(); }});
}

void NewProjectCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, 10, 10);
    painter.fillPath(shape, m_hover->blend(Theme::panel, Theme::accentMuted));
    QPen pen(m_hover->blend(Theme::strokeStrong, Theme::withOpacity(Theme::accent, 0.5)), 1);
    pen.setDashPattern({5, 4});
    painter.setPen(pen);
    painter.drawPath(shape);

    const QColor ink = m_hover->blend(Theme::textSecondary, Theme::accent);
    const QFontMetricsF metrics(Theme::Typography::bodyMedium());
    // Icon (20), gap (10) and one text line are centred as a block. With a 16-pixel line the block
    // is 46 high and starts 23 above the centre; the text begins 30 below that start.
    const qreal height = 20 + 10 + metrics.height();
    const qreal top = face.center().y() - height / 2;
    painter.drawPixmap(QPointF(face.center().x() - 10, top),
                       Icons::pixmap(QStringLiteral("plus"), 20, ink, devicePixelRatioF()));
    painter.setFont(Theme::Typography::bodyMedium());
    painter.setPen(ink);
    painter.drawText(QRectF(face.left(), top + 30, face.width(), metrics.height()), Qt::AlignCenter,
                     QStringLiteral("New Project"));
    if (hasFocus()) {
        painter.setPen(QPen(Theme::focusRing, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring is two pixels wide, so a one-pixel inset keeps its outer half inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
    }
}

void NewProjectCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the tile does nothing, which lets a press be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void NewProjectCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        Q_EMIT clicked();
        return;
    }
    // Other keys are left unhandled so that the parent can use them.
    event->ignore();
}

void NewProjectCard::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    m_hover->setOn(true);
}

void NewProjectCard::leaveEvent(QEvent*)
{
    m_hovering = false;
    m_hover->setOn(false);
}

MiniSwitch::MiniSwitch(bool on, QWidget* parent)
    : QWidget(parent), m_on(on), m_ease(new Motion::Ease(this, QStringLiteral("on"), Motion::kFocusMs, [this] {
          // Each step of the ease repaints the switch and reports its level, so dependent looks
          // move in step with the knob.
          update();
          Q_EMIT eased(m_ease->level());
      }))
{
    Accessibility::describe(this, {QAccessible::CheckBox,
                                   [](const QWidget* w) { return static_cast<const MiniSwitch*>(w)->isOn(); },
                                   [](QWidget* w) {
                                       auto* s = static_cast<MiniSwitch*>(w);
                                       s->setOn(!s->isOn());
                                   }});
    // `m_on` is already true here, so `setOn(true)` would return early; the ease has to be brought
    // to the on level directly.
    if (on) m_ease->restart(1, true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

// Every way of flipping the switch ends here. `toggled` is emitted last and only on a real change,
// so listeners that read `isOn` get the new value.
void MiniSwitch::setOn(bool on)
{
    if (on == m_on) return;
    m_on = on;
    m_ease->setOn(on);
    QAccessible::State checked;
    // The flag names which state changed, so it is set whether the switch goes on or off.
    checked.checked = true;
    Accessibility::announceState(this, checked);
    Q_EMIT toggled(on);
}

double MiniSwitch::level() const { return m_ease->level(); }

void MiniSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = track.height() / 2;
    painter.setPen(Qt::NoPen);
    const double level = m_ease->level();
    painter.setBrush(m_ease->blend(Theme::strokeStrong, Theme::accent));
    painter.drawRoundedRect(track, r, r);
    // At 26 by 15 the track is 25 by 14 and the knob 11 wide. Its left edge runs from x = 2 at
    // level 0 to x = 13 at level 1, with 1.5 to spare at both ends.
    const qreal knob = track.height() - 3;
    const qreal x = track.left() + 1.5 + (track.width() - 3 - knob) * level;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
    if (hasFocus()) {
        painter.setPen(QPen(Theme::focusRing, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track, r, r);
    }
}

void MiniSwitch::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) setOn(!m_on);
}

void MiniSwitch::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        setOn(!m_on);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kavri::library
