#pragma once

#include <QColor>
#include <QEasingCurve>

class QVariantAnimation;

namespace kavri::Motion {

// The one switch for every kit animation. Tests turn it off so that each
// state change shows at once and screenshots never catch a fade half-way.
bool enabled();
void setEnabled(bool on);

// Starts `animation` over `milliseconds` with an ease-out curve. Returns false,
// leaving it stopped, when animations are off: the caller then shows the end
// state at once.
bool run(QVariantAnimation& animation, int milliseconds);

// The colour `t` of the way from `a` to `b` (premultiplied, so a fade from
// clear does not pass through black).
QColor mix(const QColor& a, const QColor& b, double t);

} // namespace kavri::Motion
