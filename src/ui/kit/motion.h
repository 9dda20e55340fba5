#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QVariantAnimation>

#include <functional>

class QWidget;

namespace kavri::Motion {

// The one switch for every kit animation. Tests turn it off so that each
// state change shows at once and screenshots never catch a fade half-way.
// Motion is also off while the desktop asks for no hover effects (the
// platform theme's UI-effects hint, as Qt's style hints report it).
bool enabled();
void setEnabled(bool on);

// Starts `animation` over `milliseconds` with `curve` (ease-out unless
// given). Returns false, leaving it stopped, when animations are off: the
// caller then shows the end state at once.
bool run(QVariantAnimation& animation, int milliseconds, const QEasingCurve& curve = QEasingCurve::OutCubic);

// A damped spring: `response` is the period of the undamped swing in
// seconds, `damping` the fraction of critical damping (below 1 overshoots).
struct Spring {
    double response;
    double damping;
};
// How long the spring takes to come to rest within a thousandth.
int settleMs(Spring spring);
// How far the spring has travelled `seconds` after it was let go (0 … ~1).
double springAt(Spring spring, double seconds);

// The spring as an easing curve over settleMs(S).
template <Spring S>
QEasingCurve springCurve()
{
    QEasingCurve curve;
    curve.setCustomType(
        [](qreal progress) -> qreal { return progress >= 1 ? 1.0 : springAt(S, progress * settleMs(S) / 1000.0); });
    return curve;
}

template <Spring S>
bool runSpring(QVariantAnimation& animation)
{
    return run(animation, settleMs(S), springCurve<S>());
}

// A widget just shown grows in from its top edge over `milliseconds` (its
// height held back by an animation called "slideIn", a child of it), so
// what lies below makes room smoothly.
void slideIn(QWidget* widget, int milliseconds);

// The colour `t` of the way from `a` to `b` (premultiplied, so a fade from
// clear does not pass through black).
QColor mix(const QColor& a, const QColor& b, double t);

// A level from 0 to 1 that eases toward 1 while a state of `owner` (hover,
// selection, a switch) is on and back toward 0 when it goes off, calling
// `step` (by default: repaint the owner) at every step, the last one too when
// motion is off. A child of the owner under `name`.
class Ease : public QVariantAnimation {
public:
    Ease(QWidget* owner, const QString& name, int milliseconds, std::function<void()> step = {});
    bool isOn() const { return m_on; }
    void setOn(bool on);
    // Eases toward `on` from `from`, whatever the level was (a highlight
    // handed from one item to another).
    void restart(double from, bool on);
    double level() const { return m_level; }
    // The colour between `off` and `on` at the current level.
    QColor blend(const QColor& off, const QColor& on) const { return mix(off, on, m_level); }

private:
    std::function<void()> m_step;
    int m_ms;
    bool m_on = false;
    double m_level = 0;
};

} // namespace kavri::Motion
