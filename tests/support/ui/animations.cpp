#include "animations.h"

#include "ui/kit/motion.h"

#include <QAnimationDriver>
#include <QGuiApplication>
#include <QStyleHints>
#include <QVariantAnimation>
#include <gtest/gtest.h>

namespace kavri::test::ui {

namespace {

// A clock that never ticks by itself.
class HeldClock : public QAnimationDriver {
public:
    qint64 elapsed() const override { return 0; }
};

} // namespace

AnimationsOn::AnimationsOn()
    : m_hoverEffects(QGuiApplication::styleHints()->useHoverEffects()), m_clock(std::make_unique<HeldClock>())
{
    m_clock->install();
    QGuiApplication::styleHints()->setUseHoverEffects(true);
    Motion::setEnabled(true);
}

AnimationsOn::~AnimationsOn()
{
    Motion::setEnabled(false);
    QGuiApplication::styleHints()->setUseHoverEffects(m_hoverEffects);
    m_clock->uninstall();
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

} // namespace kavri::test::ui
