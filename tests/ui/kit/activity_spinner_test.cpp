#include "support/test_support.h"
#include "support/ui/animations.h"
#include "support/ui/screenshot.h"
#include "ui/kit/activity_spinner.h"
#include "ui/kit/motion.h"
#include "ui/kit/theme.h"

#include <QHBoxLayout>
#include <gtest/gtest.h>

#include <optional>

namespace kavri {
namespace {

// Widget tests run with animations off; a spinner test that needs them on
// turns them back off however it ends.
struct SpinnerMotion {
    explicit SpinnerMotion(bool on)
    {
        if (on) motion.emplace();
    }
    std::optional<test::ui::AnimationsOn> motion;
};

TEST(ActivitySpinner, TurnsOnlyWhileShownWithAnimationsOn)
{
    struct Case {
        const char* what;
        bool animations;
        bool shown;
        bool hiddenAgain;
        bool turns;
    };
    const Case cases[] = {
        {"shown, animations on", true, true, false, true},
        {"shown, animations off", false, true, false, false},
        {"never shown", true, false, false, false},
        {"shown, then hidden", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpinnerMotion motion(c.animations);
        ActivitySpinner spinner(16, Theme::accent);
        if (c.shown) spinner.show();
        if (c.hiddenAgain) spinner.hide();
        EXPECT_EQ(spinner.turnTimer().isActive(), c.turns);
    }
}

TEST(ActivitySpinner, EachTurnMovesTheBrightSpokeOnAndTwelveComeBackToTheStart)
{
    SpinnerMotion motion(true);
    ActivitySpinner spinner(16, Theme::accent);
    spinner.show();
    const QImage first = spinner.grab().toImage();
    test::fireTimer(spinner.turnTimer());
    EXPECT_EQ(spinner.step(), 1);
    EXPECT_NE(spinner.grab().toImage(), first);
    for (int i = 1; i < 12; ++i) test::fireTimer(spinner.turnTimer());
    EXPECT_EQ(spinner.step(), 0);
    EXPECT_EQ(spinner.grab().toImage(), first);
}

// The sizes and tints screens use, at rest and a few steps on.
TEST(ActivitySpinner, LooksTheSameAtEverySize)
{
    SpinnerMotion motion(true);
    QWidget page;
    page.setAutoFillBackground(true);
    auto* row = new QHBoxLayout(&page);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(16);
    const struct {
        int diameter;
        QColor colour;
        int steps;
    } spinners[] = {
        {10, Theme::textSecondary, 0}, {12, Qt::white, 0},     {16, Theme::textSecondary, 0},
        {16, Theme::accent, 0},        {16, Theme::accent, 4}, {32, Theme::accent, 0},
    };
    QList<ActivitySpinner*> made;
    for (const auto& s : spinners) {
        made.append(new ActivitySpinner(s.diameter, s.colour));
        row->addWidget(made.last(), 0, Qt::AlignCenter);
    }
    page.show();
    for (int i = 0; i < made.size(); ++i)
        for (int step = 0; step < spinners[i].steps; ++step) test::fireTimer(made[i]->turnTimer());
    // The turns run on the clock too: on a slow machine one would come due
    // before the grab and move a spinner on a step.
    for (ActivitySpinner* spinner : made) spinner->turnTimer().stop();
    EXPECT_TRUE(test::matchesReference(page, QStringLiteral("ui/kit/references/spinners.png")));
}

} // namespace
} // namespace kavri
