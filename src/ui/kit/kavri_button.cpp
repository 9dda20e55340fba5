/*
 * Draws a flat push button whose colours fade between states. Hover, press, enabled and kind
 * changes all end in refreshLook(), which works out the target colours with look() and restarts
 * one fade; each step of the fade mixes from the colours last shown towards the target and asks
 * for a repaint. sizeHint() and paintEvent() measure the label with the same font, metrics and
 * symbol size, and have to be changed together. The focus ring and the disabled opacity are added
 * at paint time and are not part of the fade.
 */
#include "ui/kit/kavri_button.h"

#include "ui/kit/icons.h"
#include "ui/kit/motion.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace kavri {

namespace {

struct ButtonMetrics {
    int horizontalPadding;
    int verticalPadding;
    qreal radius;
};

ButtonMetrics buttonMetrics(KavriButton::Size size)
{
    // In the order of the fields: horizontal padding, vertical padding, corner radius.
    return size == KavriButton::Size::regular ? ButtonMetrics{16, 8, 8} : ButtonMetrics{10, 4, 6};
}

constexpr int kButtonSymbolSpacing = 6;

// The ring of the keyboard focus. On the accent or the failed fill the
// accent ring would vanish (it is the fill's own colour): those take white.
QColor focusRingOf(KavriButton::Kind kind)
{
    // These are the kinds look() fills with a solid colour at rest; another filled kind would have
    // to be listed here as well.
    const bool filled = kind == KavriButton::Kind::primary || kind == KavriButton::Kind::destructive;
    return filled ? Theme::textPrimary : Theme::focusRing;
}
constexpr double kButtonDisabledOpacity = 0.45;

} // namespace

// Pressed wins over hovered in the background, while foreground and border follow the hover alone.
// The disabled state has no colours of its own: refreshLook() passes hovered as false for it.
KavriButton::Look KavriButton::look(Kind kind, bool hovered, bool pressed)
{
    using namespace Theme;
    const QColor white = Qt::white;
    // Transparent but a valid colour, so Motion::mix() can fade to and from it.
    const QColor clear(0, 0, 0, 0);
    switch (kind) {
    case Kind::primary:
        return {white, pressed ? withOpacity(accent, 0.75) : hovered ? withOpacity(accent, 0.92) : accent, clear};
    case Kind::secondary:
        return {hovered ? textPrimary : withOpacity(textPrimary, 0.85),
                pressed   ? card
                : hovered ? toQColor(cardRaised)
                          : withOpacity(card, 0.9),
                hovered ? strokeStrong : stroke};
    case Kind::destructive:
        return {white, pressed ? withOpacity(failed, 0.75) : hovered ? withOpacity(failed, 0.92) : failed, clear};
    case Kind::quiet:
        return {hovered ? accent : textSecondary,
                pressed   ? QColor::fromRgbF(1, 1, 1, 0.1f)
                : hovered ? QColor::fromRgbF(1, 1, 1, 0.06f)
                          : clear,
                clear};
    }
    // Reached only with a value outside the enum; the colours are then invalid ones.
    return {};
}

KavriButton::KavriButton(const QString& text, Kind kind, Size size, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind), m_size(size)
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    // Reached with Tab, not taken by a click: clicking a button must not pull
    // the keyboard away from the field being edited.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The step reads m_fade, which is set by the time it runs: Ease stores the function in its
    // constructor and calls it only once a fade starts.
    m_fade = new Motion::Ease(this, QStringLiteral("fade"), Motion::kHoverMs, [this] {
        const double t = m_fade->level();
        // At the end the target is copied rather than mixed, so currentLook() equals it exactly
        // with no rounding left over.
        m_current = t >= 1 ? m_target
                           : Look{Motion::mix(m_from.foreground, m_target.foreground, t),
                                  Motion::mix(m_from.background, m_target.background, t),
                                  Motion::mix(m_from.border, m_target.border, t)};
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &KavriButton::refreshLook);
    connect(this, &QAbstractButton::released, this, &KavriButton::refreshLook);
    // Both start at the resting look, so the first paint shows it without a fade.
    m_target = m_current = look(m_kind, false, false);
}

void KavriButton::setKind(Kind kind)
{
    if (m_kind == kind) return;
    m_kind = kind;
    refreshLook();
}

void KavriButton::setSize(Size size)
{
    if (m_size == size) return;
    m_size = size;
    // The padding and the font both hang on the size, so the layout has to ask for the hint again.
    // The colours do not, and no fade is started.
    updateGeometry();
    update();
}

void KavriButton::setFullWidth(bool on)
{
    if (m_fullWidth == on) return;
    m_fullWidth = on;
    setSizePolicy(on ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void KavriButton::setSymbol(const QString& name)
{
    if (m_symbol == name) return;
    m_symbol = name;
    updateGeometry();
    update();
}

QFont KavriButton::buttonFont() const
{
    return m_size == Size::regular ? Theme::Typography::bodyMedium() : Theme::Typography::label();
}

QSize KavriButton::sizeHint() const
{
    const ButtonMetrics m = buttonMetrics(m_size);
    const QFontMetrics fm(buttonFont());
    // With a font height of 20, a text 50 wide and a symbol, a regular button comes to 20 + 6 + 50
    // + 2 * 16 = 108 by 20 + 2 * 8 = 36. A symbol alone gets no spacing.
    int width = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    if (!m_symbol.isEmpty()) width += fm.height() + (text().isEmpty() ? 0 : kButtonSymbolSpacing);
    return {width + 2 * m.horizontalPadding, fm.height() + 2 * m.verticalPadding};
}

// The same as the hint, so a layout does not squeeze the button below its label.
QSize KavriButton::minimumSizeHint() const { return sizeHint(); }

// Safe to call after any change of state, since an unchanged target does nothing.
void KavriButton::refreshLook()
{
    const bool hovered = m_hovering && isEnabled();
    const bool pressed = isDown();
    const Look next = look(m_kind, hovered, pressed);
    // Compared with the target, not with the colours on screen, so a second call during a fade
    // does not start it over.
    if (next == m_target) return;
    // A change in mid-fade sets out from the colours now shown, without a jump. Both ends are set
    // before restart(), which runs the step at once when motion is off.
    m_from = m_current;
    m_target = next;
    m_fade->restart(0, true);
}

void KavriButton::updateHover(bool hovering)
{
    if (m_hovering == hovering) return;
    m_hovering = hovering;
    refreshLook();
}

void KavriButton::enterEvent(QEnterEvent* event)
{
    updateHover(true);
    QAbstractButton::enterEvent(event);
}

void KavriButton::leaveEvent(QEvent* event)
{
    updateHover(false);
    QAbstractButton::leaveEvent(event);
}

void KavriButton::changeEvent(QEvent* event)
{
    // m_hovering is kept while disabled, so a button enabled again under the pointer returns to
    // its hovered look.
    if (event->type() == QEvent::EnabledChange) refreshLook();
    QAbstractButton::changeEvent(event);
}

void KavriButton::checkStateSet() { refreshLook(); }

void KavriButton::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    // Set before the base handler, which asks for the repaint that shows the ring. Focus by click,
    // by window activation or from a plain setFocus() leaves the flag false.
    m_keyboardFocus =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void KavriButton::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

bool KavriButton::event(QEvent* event)
{
    // A tool tip event handled here does not reach the base class, so no second tip is shown.
    if (PlainText::showToolTip(this, event)) return true;
    // The base may end the button: a deferred delete does, and so may a
    // click whose handler deletes it. Nothing of it is touched after that.
    const QPointer<KavriButton> alive(this);
    const bool handled = QAbstractButton::event(event);
    if (!alive) return handled;
    // setDown() from keyboard presses emits no signal; follow it here.
    if (isDown() != m_wasDown) {
        m_wasDown = isDown();
        refreshLook();
    }
    return handled;
}

void KavriButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Set ahead of all drawing, so panel, ring, symbol and text dim alike.
    if (!isEnabled()) p.setOpacity(kButtonDisabledOpacity);
    const ButtonMetrics m = buttonMetrics(m_size);
    const QRectF box = rect();
    Theme::kavriPanel(p, box, m_current.background, m.radius, m_current.border, 1);
    // A second panel with a transparent fill: only its border shows, laid over the normal one.
    if (hasFocus() && m_keyboardFocus) Theme::kavriPanel(p, box, Qt::transparent, m.radius, focusRingOf(m_kind), 1.5);

    const QFont font = buttonFont();
    const QFontMetrics fm(font);
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int symbolSize = m_symbol.isEmpty() ? 0 : fm.height();
    const int gap = (symbolSize && textWidth) ? kButtonSymbolSpacing : 0;
    const int contentWidth = symbolSize + gap + textWidth;
    // At exactly the hinted width this gives back the padding: (108 - 76) / 2 = 16. A full-width
    // button centres symbol and text as one block.
    int x = (width() - contentWidth) / 2;
    if (symbolSize) {
        // The symbol takes the fading foreground, so a fade asks the icon cache for each colour in
        // between.
        const QPixmap icon = Icons::pixmap(m_symbol, symbolSize, m_current.foreground, devicePixelRatioF());
        p.drawPixmap(QRect(x, (height() - symbolSize) / 2, symbolSize, symbolSize), icon);
        x += symbolSize + gap;
    }
    if (textWidth) {
        p.setFont(font);
        p.setPen(m_current.foreground);
        p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    }
}

} // namespace kavri
