/*
 * Checks the kit's animations: the spring curve, the fades of buttons and fields, and an ease that
 * is turned back halfway. The tests don't wait for real time. They trigger a change, find the
 * animation it started, and move it with setCurrentTime, so the values in between can be checked
 * exactly. The tests that expect movement hold an AnimationsOn object, declared before the widgets
 * so that it outlives them.
 */
#include "ui/kit/field_box.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace kavri {
namespace {

using namespace test::ui;
using Kind = KavriButton::Kind;

TEST(Motion, ASpringOfTheTabPillSettlesWithALittleOvershootAndEndsExactly)
{
    // It has to be constexpr because springCurve takes the spring as a template argument.
    constexpr Motion::Spring pill{0.18, 0.85};
    const int ms = Motion::settleMs(pill);
    EXPECT_GT(ms, 180);
    EXPECT_LT(ms, 300);
    const QEasingCurve curve = Motion::springCurve<pill>();
    EXPECT_EQ(curve.valueForProgress(0), 0);
    // Both ends are compared exactly: a spring only approaches its target, and a curve ending near
    // 1 would leave the animated value slightly off.
    EXPECT_EQ(curve.valueForProgress(1), 1);
    // Most of the way in the first half; never more than a hair past the end.
    EXPECT_GT(curve.valueForProgress(0.5), 0.95);
    double highest = 0;
    // Samples 101 points, one per hundredth of the run. The peak must lie above 1 but below 1.01,
    // an overshoot of less than one percent.
    for (int i = 0; i <= 100; ++i) highest = std::max(highest, curve.valueForProgress(i / 100.0));
    EXPECT_GT(highest, 1);
    EXPECT_LT(highest, 1.01);
}

// Hover and press of a button, focus and invalid of a field: each eases to
// its look over its own time, from where the look was.
TEST(Motion, ButtonsAndFieldsEaseOutToTheirLook)
{
    AnimationsOn motion;
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new KavriButton(QStringLiteral("Go"), Kind::primary);
    auto* field = new QLineEdit;
    auto* box = new KavriFieldBox(field);
    auto* other = new QLineEdit;
    column->addWidget(button);
    column->addWidget(box);
    column->addWidget(other);
    showActive(&window);
    // Puts the focus on the neighbouring field first, so that clicking `field` later is a real
    // focus change that starts its border fade.
    click(other);

    QVariantAnimation* fade = animationOf(button, QStringLiteral("fade"));
    ASSERT_TRUE(fade);
    hoverOver(button);
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 100);
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::OutCubic);
    // The fade is running but still at time 0, so the button has its old look. At 50 it must match
    // neither end, and at 100 it has arrived.
    EXPECT_EQ(button->currentLook(), KavriButton::look(Kind::primary, false, false));
    fade->setCurrentTime(50);
    EXPECT_NE(button->currentLook(), KavriButton::look(Kind::primary, false, false));
    EXPECT_NE(button->currentLook(), KavriButton::look(Kind::primary, true, false));
    fade->setCurrentTime(100);
    EXPECT_EQ(button->currentLook(), KavriButton::look(Kind::primary, true, false));

    // The press goes through the window at the button's place, as real input would. The same
    // animation object serves hover and press: it had finished at 100 and must now be running
    // again.
    QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
    EXPECT_EQ(fade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(fade->duration(), 100);
    fade->setCurrentTime(100);
    EXPECT_EQ(button->currentLook(), KavriButton::look(Kind::primary, true, true));
    QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, button->mapTo(&window, button->rect().center()));
    // Finishes the fade started by the release before the field is looked at.
    fade->setCurrentTime(100);

    QVariantAnimation* border = animationOf(box, QStringLiteral("fade"));
    ASSERT_TRUE(border);
    click(field);
    EXPECT_EQ(border->state(), QAbstractAnimation::Running);
    EXPECT_EQ(border->duration(), 120);
    border->setCurrentTime(120);
    EXPECT_EQ(box->currentBorder(), KavriFieldBox::border(true, false));
    // The field still has the focus, so the border goes from focused to focused and invalid, with
    // the same animation started again.
    box->setInvalid(true);
    EXPECT_EQ(border->state(), QAbstractAnimation::Running);
    EXPECT_EQ(border->duration(), 120);
    border->setCurrentTime(60);
    EXPECT_NE(box->currentBorder(), KavriFieldBox::border(true, true));
    border->setCurrentTime(120);
    EXPECT_EQ(box->currentBorder(), KavriFieldBox::border(true, true));
}

// Motion is part of the design: a desktop asking for no hover effects
// changes nothing.
TEST(Motion, TheDesktopsHoverEffectsHintDoesNotTurnMotionOff)
{
    AnimationsOn motion;
    // The hint belongs to the whole application, so its value is kept and put back at the end for
    // the tests that follow. Don't add an ASSERT in between: its early return would skip that.
    const bool hoverEffects = QGuiApplication::styleHints()->useHoverEffects();
    QGuiApplication::styleHints()->setUseHoverEffects(false);
    EXPECT_TRUE(Motion::enabled());
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* button = new KavriButton(QStringLiteral("Go"), Kind::quiet);
    column->addWidget(button);
    showActive(&window);
    hoverOver(button);
    EXPECT_EQ(animationOf(button, QStringLiteral("fade"))->state(), QAbstractAnimation::Running);
    // The fade has only begun, so the look is still the one at rest; with motion off it would
    // already have jumped to hover.
    EXPECT_EQ(button->currentLook(), KavriButton::look(Kind::quiet, false, false));
    QGuiApplication::styleHints()->setUseHoverEffects(hoverEffects);
}

TEST(Motion, AnEaseGoesBackFromWhereItHadComeTo)
{
    AnimationsOn motion;
    QWidget owner;
    Motion::Ease ease(&owner, QStringLiteral("hover"), 120);
    ease.setOn(true);
    EXPECT_EQ(ease.duration(), 120);
    EXPECT_EQ(ease.easingCurve().type(), QEasingCurve::OutCubic);
    // 30 of 120 is a quarter of the run, where OutCubic gives 1 - 0.75³, about 0.58. The test only
    // relies on the level being strictly between the ends.
    ease.setCurrentTime(30);
    const double part = ease.level();
    EXPECT_GT(part, 0);
    EXPECT_LT(part, 1);
    ease.setOn(false);
    // Turning back must start from the level reached. Restarting from 1 would show as a jump.
    EXPECT_EQ(ease.level(), part);
    ease.setCurrentTime(120);
    EXPECT_EQ(ease.level(), 0);
    // Reaching the full duration ends the animation by itself, with nobody calling stop().
    EXPECT_EQ(ease.state(), QAbstractAnimation::Stopped);
}

} // namespace
} // namespace kavri
