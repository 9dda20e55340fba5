#include "animations.h"

#include "real_input.h"
#include "ui/kit/motion.h"

#include <QAnimationDriver>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QVariantAnimation>
#include <QWidget>
#include <gtest/gtest.h>

namespace kavri::test::ui {

namespace {

// A clock that never ticks by itself.
class HeldClock : public QAnimationDriver {
public:
    qint64 elapsed() const override { return 0; }
};

} // namespace

HeldAnimationClock::HeldAnimationClock() : m_clock(std::make_unique<HeldClock>()) { m_clock->install(); }

HeldAnimationClock::~HeldAnimationClock() { m_clock->uninstall(); }

AnimationsOn::AnimationsOn() : m_hoverEffects(QGuiApplication::styleHints()->useHoverEffects())
{
    QGuiApplication::styleHints()->setUseHoverEffects(true);
    Motion::setEnabled(true);
}

AnimationsOn::~AnimationsOn()
{
    Motion::setEnabled(false);
    QGuiApplication::styleHints()->setUseHoverEffects(m_hoverEffects);
}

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

void expectHoverEase(QWidget* control, QWidget* window, QPoint away, int milliseconds)
{
    // The window may have opened under the pointer: away, and settled.
    hoverOver(window, away);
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
    EXPECT_EQ(ease->state(), QAbstractAnimation::Running) << "leaving eases too";
    ease->setCurrentTime(milliseconds);
    EXPECT_EQ(control->grab().toImage(), rest);
}

} // namespace kavri::test::ui
