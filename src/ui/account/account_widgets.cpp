#include "ui/account/account_widgets.h"

#include "ui/kit/theme.h"

#include <QBoxLayout>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace kavri::account {

namespace {
// The busy text starts after room for the spinner: an em space and an en
// space are about a spinner and its gap wide.
const QString kBusyIndent = QStringLiteral("\u2003\u2002");
} // namespace

Surface::Surface(const QColor& fill, QWidget* parent) : QWidget(parent), m_fill(fill) {}

void Surface::setTopGlow(bool on)
{
    m_glow = on;
    update();
}

void Surface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_fill);
    if (!m_glow) return;
    // The glow has faded out before it reaches an edge, so it never ends in
    // a hard line; it fades to the accent's own clear colour, not to black.
    const QPointF centre(width() / 2.0, 0);
    const qreal radius = std::min({260.0, width() / 2.0, qreal(height())});
    if (radius <= 0) return;
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, Theme::withOpacity(Theme::accent, 0.13));
    glow.setColorAt(1, Theme::withOpacity(Theme::accent, 0));
    p.fillRect(rect(), glow);
}

Panel::Panel(const QColor& fill, qreal radius, QWidget* parent) : QWidget(parent), m_fill(fill), m_radius(radius) {}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Theme::kavriPanel(p, rect(), m_fill, m_radius, Theme::stroke, 1);
}

void fillBackground(QWidget* widget, const QColor& colour)
{
    widget->setAutoFillBackground(true);
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
}

SpinningButton::SpinningButton(const QString& title, Kind kind, const QColor& tint, QWidget* parent)
    : KavriButton(title, kind, Size::regular, parent), m_title(title), m_spinner(new ActivitySpinner(12, tint, this))
{
    m_spinner->hide();
}

void SpinningButton::setSpinning(bool on)
{
    if (m_spinning == on) return;
    m_spinning = on;
    m_busyTitle.clear();
    setText(on ? QString() : m_title);
    m_spinner->setVisible(on);
    placeSpinner();
}

void SpinningButton::setBusy(const QString& busyTitle)
{
    m_spinning = false;
    m_busyTitle = busyTitle;
    setText(busyTitle.isEmpty() ? m_title : kBusyIndent + busyTitle);
    setAccessibleName(busyTitle.isEmpty() ? m_title : busyTitle);
    m_spinner->setVisible(!busyTitle.isEmpty());
    updateGeometry();
    placeSpinner();
}

QSize SpinningButton::sizeHint() const
{
    if (!m_spinning) return KavriButton::sizeHint();
    // The hidden title keeps its room.
    const QSize own = KavriButton::sizeHint();
    const QFontMetrics fm(Theme::Typography::bodyMedium());
    return {own.width() + fm.horizontalAdvance(m_title), own.height()};
}

void SpinningButton::resizeEvent(QResizeEvent* event)
{
    KavriButton::resizeEvent(event);
    placeSpinner();
}

void SpinningButton::placeSpinner()
{
    const int px = m_spinner->width();
    const int y = (height() - px) / 2;
    if (m_busyTitle.isEmpty()) {
        m_spinner->move((width() - px) / 2, y);
        return;
    }
    // At the start of the busy text, as the button centres it.
    const QFontMetrics fm(Theme::Typography::bodyMedium());
    const int textWidth = fm.horizontalAdvance(text());
    m_spinner->move((width() - textWidth) / 2, y);
}

QBoxLayout* column(QWidget* owner, int spacing, int margin)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

QBoxLayout* row(QWidget* owner, int spacing, int margin)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    return layout;
}

} // namespace kavri::account
