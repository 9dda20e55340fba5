/*
 * Paints one registry symbol in the centre of a fixed frame and leaves clicking to
 * QAbstractButton. The setters repaint only on a real change, and paintEvent() asks for the pixmap
 * anew with the current colour and pixel ratio.
 */
#include "ui/kit/symbol_button.h"

#include "ui/kit/icons.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QPainter>

namespace kavri {

SymbolButton::SymbolButton(const QString& symbol, int symbolPx, QSize frame, QWidget* parent)
    : QAbstractButton(parent),
      m_symbol(symbol),
      m_px(symbolPx),
      m_frame(frame),
      m_enabled(Theme::textSecondary),
      m_disabled(Theme::textSecondary)
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    // Clicking the button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void SymbolButton::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol) return;
    m_symbol = symbol;
    update();
}

void SymbolButton::setColours(const QColor& enabled, const QColor& disabled)
{
    if (m_enabled == enabled && m_disabled == disabled) return;
    m_enabled = enabled;
    m_disabled = disabled;
    update();
}

void SymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPixmap pm = Icons::pixmap(m_symbol, m_px, colour(), devicePixelRatioF());
    // The pixmap is measured in device pixels, the widget in logical ones: 32 pixels at ratio 2
    // count as 16, which in a frame 28 wide start at x = 6.
    const QSizeF logical = QSizeF(pm.size()) / pm.devicePixelRatio();
    p.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), pm);
}

bool SymbolButton::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    return QAbstractButton::event(event);
}

} // namespace kavri
