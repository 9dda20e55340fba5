#include "ui/kit/motion.h"

#include <QVariantAnimation>

#include <atomic>

namespace kavri::Motion {

namespace {
std::atomic<bool> g_enabled{true};
}

bool enabled() { return g_enabled.load(std::memory_order_relaxed); }

void setEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

bool run(QVariantAnimation& animation, int milliseconds)
{
    animation.stop();
    if (!enabled()) return false;
    animation.setEasingCurve(QEasingCurve::OutCubic);
    animation.setDuration(milliseconds);
    animation.start();
    return true;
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

} // namespace kavri::Motion
