#pragma once

#include <QPoint>
#include <QString>

#include <memory>

class QAnimationDriver;
class QObject;
class QVariantAnimation;
class QWidget;

namespace kavri::Motion {
class Ease;
class Reveal;
} // namespace kavri::Motion

namespace kavri::test::ui {

// The animation clock held for one scope: an animation moves only when the
// test sets its current time. A screenshot taken meanwhile cannot catch one
// part-way by chance.
class HeldAnimationClock {
public:
    HeldAnimationClock();
    ~HeldAnimationClock();
    HeldAnimationClock(const HeldAnimationClock&) = delete;
    HeldAnimationClock& operator=(const HeldAnimationClock&) = delete;

private:
    std::unique_ptr<QAnimationDriver> m_clock;
};

// Kit animations on for one scope, with the animation clock held: an
// animation moves only when the test sets its current time. Widget tests run
// with animations off; they are off again however the scope ends.
class AnimationsOn {
public:
    AnimationsOn();
    ~AnimationsOn();
    AnimationsOn(const AnimationsOn&) = delete;
    AnimationsOn& operator=(const AnimationsOn&) = delete;

private:
    HeldAnimationClock m_clock;
};

// The animation called `name` among the children of `owner`; fails the test
// (and returns null) when there is none.
QVariantAnimation* animationOf(QObject* owner, const QString& name);

// The ease called `name` of `owner`, checked to be running over
// `milliseconds` with an ease-out; fails the test otherwise (null when there
// is none).
Motion::Ease* runningEase(QObject* owner, const QString& name, int milliseconds);

// The reveal that holds `content`; fails the test (and returns null) when
// none does.
Motion::Reveal* revealOf(QWidget* content);

// With animations on and `reveal` just asked to enter (or leave): steps its
// ease to the middle and the end, checking the ease-out over the kit's fade
// time, the content moving in from (or out to) above its top edge while it
// fades, and the room the reveal takes growing (or shrinking) with it; at
// the end of leaving it takes none, not even the spacing below it.
void expectRevealMotion(Motion::Reveal* reveal, bool entering);

// With animations on: the pointer moves onto `control`, whose "hover" ease
// brightens it over `milliseconds` (a look between rest and hovered half-way),
// then to `away` in `window`, and the control eases back to its look at rest.
void expectHoverEase(QWidget* control, QWidget* window, QPoint away, int milliseconds);

} // namespace kavri::test::ui
