#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace kavri::Motion {

// The one switch for every kit animation. Tests turn it off so that each
// state change shows at once and screenshots never catch a fade half-way.
// Nothing on the desktop turns it off: motion is part of the design.
bool enabled();
void setEnabled(bool on);

// The kit's durations, in milliseconds, one per kind of motion.
inline constexpr int kHoverMs = 100;  // hover and press highlights of controls
inline constexpr int kFocusMs = 120;  // focus rings, selection and library hovers, counters
inline constexpr int kFadeMs = 160;   // notices and errors coming and going, screens fading
inline constexpr int kScrollMs = 200; // programmatic scrolls, a picture replaced
inline constexpr int kFollowMs = 250; // the transcript following the playhead

// Starts `animation` over `milliseconds` with `curve`. Returns false,
// leaving it stopped, when animations are off: the caller then shows the end
// state at once.
bool run(QVariantAnimation& animation, int milliseconds, const QEasingCurve& curve);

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

// Holds one widget that enters moving in from its top edge while fading in,
// and leaves the same way in reverse. Its own height follows the movement,
// so whatever lies below makes room and closes up smoothly. The ease is a
// child called "reveal", over kFadeMs with an ease-out.
class Reveal : public QWidget {
    Q_OBJECT
public:
    explicit Reveal(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    // Shows `content` in place of the one held, where the movement is.
    void setContent(QWidget* content);
    // 0 hidden above its slot, 1 in place.
    double level() const { return m_ease->level(); }
    bool isLeaving() const { return m_leaving; }
    // Comes in (at once when motion is off).
    void enter();
    // Goes out, then deletes itself (later; at once when motion is off).
    void leave();
    // Called at every step of the movement.
    void onStep(std::function<void()> step) { m_step = std::move(step); }
    // Empty room of `space` below the content, part of what the reveal
    // takes: the spacing to what follows, so it opens and closes with the
    // movement instead of showing at once. `open` (0 … 1) is how much of it
    // is there; unset, the reveal's own level.
    void setSpaceBelow(int space, std::optional<double> open = std::nullopt);
    // The part of that room there now.
    int spaceBelow() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int contentHeight(int width) const;
    // The content's part of the room, then the space below added.
    int room(int contentPart) const;
    void place();

    QWidget* m_content;
    Ease* m_ease;
    std::function<void()> m_step;
    bool m_leaving = false;
    int m_space = 0;
    std::optional<double> m_spaceOpen;
};

} // namespace kavri::Motion
