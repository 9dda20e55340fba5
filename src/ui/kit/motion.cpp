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

} // namespace kavri::Motion
