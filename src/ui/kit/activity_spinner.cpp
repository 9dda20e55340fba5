/*
 * A timer advances a step counter, and each tick repaints all spokes with an opacity set by how
 * far each lies behind that step. Showing the widget starts the timer if Motion allows it, and
 * hiding stops it. The step is not reset, so a later show goes on from where it stood.
 */
#include "ui/kit/activity_spinner.h"

#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QPainter>

namespace kavri {

namespace {
constexpr int kSpokes = 12;
}

ActivitySpinner::ActivitySpinner(int diameter, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_colour(colour)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void ActivitySpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Motion::enabled()) m_turn.start();
}

void ActivitySpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_turn.stop();
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = m_diameter / 2.0;
    painter.translate(r, r);
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidthF(std::max(1.5, m_diameter / 9.0));
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is brightest, the ones behind it fade.
        const int age = (m_step - i + kSpokes) % kSpokes;
        // An age of 0 gives opacity 1.0 and an age of 11 gives 0.25, so the last spoke stays
        // visible. At step 2, spoke 5 has age 9 and opacity about 0.39.
        pen.setColor(Theme::withOpacity(m_colour, 1.0 - 0.75 * age / (kSpokes - 1)));
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        painter.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r + pen.widthF() / 2));
        painter.restore();
    }
}

} // namespace kavri
