#include "ui/kit/motion.h"

#include <QGuiApplication>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace kavri::Motion {

namespace {
std::atomic<bool> g_enabled{true};
}

bool enabled()
{
    if (!g_enabled.load(std::memory_order_relaxed)) return false;
    // Qt 6.4 carries no reduced-motion setting; the platform theme's hover
    // effects hint is the desktop's one word on UI effects that it passes on.
    return !qGuiApp || QGuiApplication::styleHints()->useHoverEffects();
}

void setEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

bool run(QVariantAnimation& animation, int milliseconds, const QEasingCurve& curve)
{
    animation.stop();
    if (!enabled()) return false;
    animation.setEasingCurve(curve);
    animation.setDuration(milliseconds);
    animation.start();
    return true;
}

int settleMs(Spring spring)
{
    const double omega = 2 * std::numbers::pi / spring.response;
    return int(std::ceil(1000 * std::log(1000.0) / (std::min(spring.damping, 1.0) * omega)));
}

double springAt(Spring spring, double seconds)
{
    const double omega = 2 * std::numbers::pi / spring.response;
    const double zeta = spring.damping;
    const double decay = std::exp(-zeta * omega * seconds);
    if (zeta >= 1) return 1 - decay * (1 + omega * seconds);
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(wd * seconds) + zeta * omega / wd * std::sin(wd * seconds));
}

void slideIn(QWidget* widget, int milliseconds)
{
    auto* growth = new QVariantAnimation(widget);
    growth->setObjectName(QStringLiteral("slideIn"));
    growth->setStartValue(0);
    growth->setEndValue(std::max(widget->sizeHint().height(), 1));
    QObject::connect(growth, &QVariantAnimation::valueChanged, widget,
                     [widget](const QVariant& v) { widget->setMaximumHeight(v.toInt()); });
    QObject::connect(growth, &QVariantAnimation::finished, widget, [widget, growth] {
        widget->setMaximumHeight(QWIDGETSIZE_MAX);
        growth->deleteLater();
    });
    if (!run(*growth, milliseconds)) delete growth;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    const double aa = a.alphaF(), ba = b.alphaF();
    const double alpha = aa + (ba - aa) * t;
    if (alpha <= 0) return QColor(0, 0, 0, 0);
    auto channel = [&](double ca, double cb) { return (ca * aa + (cb * ba - ca * aa) * t) / alpha; };
    return QColor::fromRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
                            float(channel(a.blueF(), b.blueF())), float(alpha));
}

Ease::Ease(QWidget* owner, const QString& name, int milliseconds, std::function<void()> step)
    : QVariantAnimation(owner), m_step(step ? std::move(step) : [owner] { owner->update(); }), m_ms(milliseconds)
{
    setObjectName(name);
    connect(this, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_level = v.toDouble();
        m_step();
    });
}

void Ease::setOn(bool on)
{
    if (m_on == on) return;
    m_on = on;
    {
        // Setting the ends of a stopped animation reports its value at the
        // old time: not a step of this ease.
        const QSignalBlocker quiet(this);
        setStartValue(m_level);
        setEndValue(on ? 1.0 : 0.0);
    }
    if (run(*this, m_ms)) return;
    m_level = on ? 1.0 : 0.0;
    m_step();
}

void Ease::restart(double from, bool on)
{
    stop();
    m_level = from;
    m_on = !on;
    setOn(on);
}

} // namespace kavri::Motion
