#include "ui/account/account_widgets.h"

#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QBoxLayout>
#include <QPainter>
#include <QRadialGradient>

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
    const QPointF centre(width() / 2.0, 0);
    QRadialGradient glow(centre, 260);
    glow.setColorAt(0, Theme::withOpacity(Theme::accent, 0.13));
    glow.setColorAt(1, Qt::transparent);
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

Spinner::Spinner(const QColor& tint, int px, QWidget* parent) : QWidget(parent), m_tint(tint), m_px(px)
{
    setFixedSize(px, px);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setInterval(16);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Motion::enabled()) m_turn.start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_turn.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, m_px / 7.0);
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    p.setPen(QPen(Theme::withOpacity(m_tint, 0.25), pen));
    p.drawEllipse(box);
    p.setPen(QPen(m_tint, pen, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(box, (90 - m_angle) * 16, -100 * 16);
}

SpinningButton::SpinningButton(const QString& title, Kind kind, const QColor& tint, QWidget* parent)
    : KavriButton(title, kind, Size::regular, parent), m_title(title), m_spinner(new Spinner(tint, 12, this))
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

QWidget* divider()
{
    auto* line = new Surface(Theme::stroke);
    line->setFixedHeight(1);
    line->setObjectName(QStringLiteral("divider"));
    return line;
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
