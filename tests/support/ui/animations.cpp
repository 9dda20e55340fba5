/*
 * Lets widget tests step animations by hand and check what shows on the way. While an AnimationsOn
 * lives, the clock stands still and kit motion is enabled, so a started animation waits at its
 * beginning until setCurrentTime() moves it. The two expect functions rely on that state: they
 * fetch their ease through runningEase(), which builds on animationOf(), then step it to the
 * middle and the end and compare levels, geometry or grabbed pictures.
 */
#include "animations.h"

#include "real_input.h"
#include "ui/kit/motion.h"

#include <QAnimationDriver>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QVariantAnimation>
#include <QWidget>
#include <gtest/gtest.h>

namespace kavri::test::ui {

namespace {

// A clock that never ticks by itself.
class HeldClock : public QAnimationDriver {
public:
    // With elapsed time fixed at 0, a started animation counts as running yet gets no progress
    // from the driver.
    qint64 elapsed() const override { return 0; }
};

} // namespace

HeldAnimationClock::HeldAnimationClock() : m_clock(std::make_unique<HeldClock>()) { m_clock->install(); }

HeldAnimationClock::~HeldAnimationClock() { m_clock->uninstall(); }

// m_clock is built before this body and destroyed after the destructor's, so motion is switched on
// and off with the clock held.
AnimationsOn::AnimationsOn() { Motion::setEnabled(true); }

AnimationsOn::~AnimationsOn() { Motion::setEnabled(false); }

QVariantAnimation* animationOf(QObject* owner, const QString& name)
{
    auto* found = owner->findChild<QVariantAnimation*>(name, Qt::FindDirectChildrenOnly);
    if (!found) ADD_FAILURE() << "no animation called " << name.toStdString();
    return found;
}

Motion::Ease* runningEase(QObject* owner, const QString& name, int milliseconds)
{
    auto* ease = dynamic_cast<Motion::Ease*>(animationOf(owner, name));
    if (!ease) return nullptr;
    EXPECT_EQ(ease->state(), QAbstractAnimation::Running) << name.toStdString();
    EXPECT_EQ(ease->duration(), milliseconds) << name.toStdString();
    EXPECT_EQ(ease->easingCurve().type(), QEasingCurve::OutCubic) << name.toStdString();
    return ease;
}

Motion::Reveal* revealOf(QWidget* content)
{
    auto* reveal = content ? dynamic_cast<Motion::Reveal*>(content->parentWidget()) : nullptr;
    if (!reveal) ADD_FAILURE() << "not held by a reveal";
    return reveal;
}

void expectRevealMotion(Motion::Reveal* reveal, bool entering)
{
    Motion::Ease* ease = runningEase(reveal, QStringLiteral("reveal"), Motion::kFadeMs);
    if (!ease) return;
    QWidget* content = reveal->content();
    const int width = reveal->width();
    const int full = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
    ASSERT_GT(full, 0);

    ease->setCurrentTime(Motion::kFadeMs / 2);
    // OutCubic at half time gives 1 - 0.5^3 = 0.875, so entering stands near 0.875 and leaving
    // near 0.125; the bounds 0.8 and 0.2 leave room for rounding.
    const double middle = reveal->level();
    // An ease-out covers most of the way in the first half.
    if (entering)
        EXPECT_GT(middle, 0.8);
    else
        EXPECT_LT(middle, 0.2);
    EXPECT_GT(middle, 0);
    EXPECT_LT(content->y(), 0) << "partly above its top edge";
    EXPECT_EQ(content->height(), full) << "moved, not squeezed";
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content->graphicsEffect());
    EXPECT_TRUE(fade && fade->opacity() > 0 && fade->opacity() < 1) << "fading";
    // The spacing below it, if it carries one, aside.
    const int room = reveal->heightForWidth(width) - reveal->spaceBelow();
    EXPECT_GT(room, 0);
    EXPECT_LT(room, full);

    ease->setCurrentTime(Motion::kFadeMs);
    if (entering) {
        EXPECT_EQ(reveal->level(), 1);
        EXPECT_EQ(reveal->heightForWidth(width) - reveal->spaceBelow(), full);
        EXPECT_EQ(content->y(), 0);
        EXPECT_EQ(content->graphicsEffect(), nullptr) << "drawn as without the reveal";
    } else {
        EXPECT_EQ(reveal->level(), 0);
        EXPECT_EQ(reveal->heightForWidth(width), 0);
    }
}

void expectHoverEase(QWidget* control, QWidget* window, QPoint away, int milliseconds)
{
    // The window may have opened under the pointer: away, and settled.
    hoverOver(window, away);
    // Looked up directly, since having no hover ease yet is fine here, while animationOf() would
    // fail the test. One still running is put to its end, because the held clock would leave it
    // part-way in the rest picture.
    auto* leaving = control->findChild<QVariantAnimation*>(QStringLiteral("hover"), Qt::FindDirectChildrenOnly);
    if (leaving && leaving->state() == QAbstractAnimation::Running) leaving->setCurrentTime(leaving->duration());
    const QImage rest = control->grab().toImage();
    hoverOver(control);
    Motion::Ease* ease = runningEase(control, QStringLiteral("hover"), milliseconds);
    if (!ease) return;
    ease->setCurrentTime(milliseconds / 2);
    const QImage halfway = control->grab().toImage();
    ease->setCurrentTime(milliseconds);
    const QImage hovered = control->grab().toImage();
    EXPECT_NE(hovered, rest) << "no highlight under the pointer";
    EXPECT_NE(halfway, rest);
    EXPECT_NE(halfway, hovered);
    hoverOver(window, away);
    // The step to full time above ended the first run, so Running here means that leaving started
    // the same ease object again.
    EXPECT_EQ(ease->state(), QAbstractAnimation::Running) << "leaving eases too";
    ease->setCurrentTime(milliseconds);
    EXPECT_EQ(control->grab().toImage(), rest);
}

} // namespace kavri::test::ui
