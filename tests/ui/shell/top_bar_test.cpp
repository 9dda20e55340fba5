/*
 * Exercises the top bar with real pointer and key input: choosing tabs, the moving pill, titles,
 * the feedback sheet, focus order and double clicks. Tests bring the models to the signed-in
 * shell, or just short of it, then build a bar that is shown and active so that it can receive
 * input. The bar reports a choice through a signal, and the tests feed the selection back with
 * setSelection(). Animations are stepped by setting their time, so the checks don't depend on the
 * speed of the machine.
 */
#include "shell_fixture.h"

#include "ui/kit/kavri_button.h"
#include "ui/shell/account_chip.h"
#include "ui/shell/top_bar.h"

#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "ui/kit/motion.h"

#include <QApplication>
#include <QDialog>
#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;
using kavri::app::AppSection;
using kavri::shell::TopBar;

namespace {

class TopBarTest : public ShellFixture {
protected:
    // The caller's bar must be gone before TearDown() resets the models it points to, which a
    // local variable in the test ensures.
    std::unique_ptr<TopBar> makeBar(int width = 1280)
    {
        auto bar = std::make_unique<TopBar>(context(), shell::ScreenFactories::standIns());
        bar->resize(width, TopBar::kHeight);
        ui::showActive(bar.get());
        return bar;
    }
};

} // namespace

// Stored texts match by exact case, so "yourstyle" is refused, and a displayed title such as
// "Style profiles" is no stored text either. Whatever doesn't match, the empty text included,
// gives no section.
TEST(SectionNames, OnlyTheExactStoredTextsMakeSections)
{
    struct Case {
        const char* raw;
        std::optional<AppSection> section;
    };
    const Case cases[] = {{"projects", AppSection::projects}, {"yourStyle", AppSection::yourStyle},
                          {"Projects", std::nullopt},         {"Style profiles", std::nullopt},
                          {"yourstyle", std::nullopt},        {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(shell::Sections::fromRaw(s(c.raw)), c.section) << c.raw;
    EXPECT_EQ(shell::Sections::title(AppSection::yourStyle), s("Style profiles"));
}

TEST_F(TopBarTest, TabsChooseTheSectionAndTheChosenTabChangesNothing)
{
    reachApp();
    auto bar = makeBar();
    QSignalSpy chosen(bar.get(), &TopBar::sectionChosen);
    ui::click(bar->tabBar()->tab(AppSection::yourStyle));
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].value<AppSection>(), AppSection::yourStyle);
    // The click was checked for its signal; the selection is now set explicitly, as the owner of
    // the bar would.
    bar->setSelection(AppSection::yourStyle);
    EXPECT_TRUE(bar->tabBar()->tab(AppSection::yourStyle)->isSelected());
    // No animation is switched on in this test, so the pill must already be at its goal when
    // setSelection() returns.
    EXPECT_EQ(bar->tabBar()->pillRect(), QRectF(bar->tabBar()->tab(AppSection::yourStyle)->geometry()));
}

TEST_F(TopBarTest, ThePillGlidesOnItsSpringAndTabsEaseTheirHover)
{
    reachApp();
    ui::AnimationsOn motion;
    auto bar = makeBar();
    shell::TabBar* tabs = bar->tabBar();
    const QRectF from = tabs->pillRect();
    const QRectF to = QRectF(tabs->tab(AppSection::yourStyle)->geometry());
    ASSERT_EQ(from, QRectF(tabs->tab(AppSection::projects)->geometry()));
    bar->setSelection(AppSection::yourStyle);
    QVariantAnimation* glide = ui::animationOf(tabs, s("glide"));
    ASSERT_TRUE(glide);
    EXPECT_EQ(glide->state(), QAbstractAnimation::Running);
    EXPECT_EQ(glide->duration(), Motion::settleMs({0.18, 0.85}));
    // Starting the glide must not move the pill: at time zero it still covers the old tab.
    EXPECT_EQ(tabs->pillRect(), from);
    double last = from.x();
    // At 10, 20 and 40 percent of the duration the pill must have moved on since the last step and
    // still be short of its goal. Later moments aren't checked in between, only the end.
    for (const double share : {0.1, 0.2, 0.4}) {
        glide->setCurrentTime(int(glide->duration() * share));
        const double x = tabs->pillRect().x();
        EXPECT_GT(x, last) << share;
        EXPECT_LT(x, to.x()) << share;
        last = x;
    }
    glide->setCurrentTime(glide->duration());
    EXPECT_EQ(tabs->pillRect(), to);

    // The tab no longer chosen lights up under the pointer over 0.1 s.
    shell::TabButton* other = tabs->tab(AppSection::projects);
    ui::hoverOver(other);
    auto* hover = ui::runningEase(other, s("hover"), 100);
    ASSERT_TRUE(hover);
    hover->setCurrentTime(50);
    // Half the time gives more than half the level, so the ease starts fast; a linear one would
    // stand at exactly 0.5.
    EXPECT_GT(hover->level(), 0.5);
    EXPECT_LT(hover->level(), 1);
    hover->setCurrentTime(100);
    EXPECT_EQ(hover->level(), 1);
    // In a bar 1280 wide this is x = 980, away from the tab, so the same animation now has to run
    // back to 0.
    ui::hoverOver(bar.get(), QPoint(bar->width() - 300, 5));
    EXPECT_EQ(hover->state(), QAbstractAnimation::Running);
    hover->setCurrentTime(100);
    EXPECT_EQ(hover->level(), 0);
}

TEST_F(TopBarTest, TitleAndBackButtonAreIndependentAndALongTitleIsCut)
{
    reachApp();
    auto bar = makeBar();
    // The first argument decides between title and tabs, the second shows or hides the back
    // button. The two calls take opposite combinations to show that neither follows from the
    // other.
    bar->setReview(s("Talk"), false);
    EXPECT_FALSE(bar->backButton()->isVisible());
    EXPECT_FALSE(bar->tabBar()->isVisible());
    EXPECT_EQ(bar->shownTitle(), s("Talk"));
    bar->setReview(std::nullopt, true);
    EXPECT_TRUE(bar->backButton()->isVisible());
    EXPECT_TRUE(bar->tabBar()->isVisible());

    // 25 characters repeated 20 times give 500, too long for the bar, so the shown title must end
    // in an ellipsis and the bar must not grow.
    const QString longName = QString(s("A very long project name ")).repeated(20);
    bar->setReview(longName, true);
    EXPECT_TRUE(bar->shownTitle().endsWith(QChar(0x2026)));
    EXPECT_LT(bar->shownTitle().size(), longName.size());
    EXPECT_EQ(bar->height(), TopBar::kHeight);
}

TEST_F(TopBarTest, FeedbackShowsWhileSignedInAndOpensItsSheet)
{
    finishRestore();
    finishBooting();
    // Built before signing in, so the button and the chip have to appear on a bar that already
    // exists.
    auto bar = makeBar();
    EXPECT_FALSE(bar->feedbackButton()->isVisible());
    EXPECT_FALSE(bar->accountChip()->isVisible());
    signIn();
    EXPECT_TRUE(bar->feedbackButton()->isVisible());
    EXPECT_EQ(bar->feedbackButton()->toolTip(), s("Report a bug or request a feature"));
    ui::click(bar->feedbackButton());
    ASSERT_TRUE(bar->feedbackSheet());
    EXPECT_TRUE(bar->feedbackSheet()->isVisible());
    EXPECT_EQ(bar->feedbackSheet()->windowModality(), Qt::WindowModal);
    bar->feedbackSheet()->reject();
}

TEST_F(TopBarTest, TabMovesThroughTheControlsInOrder)
{
    reachApp();
    auto bar = makeBar();
    // Both parts are needed: without a title the tabs are visible, and the back button must be
    // visible to take the focus.
    bar->setReview(std::nullopt, true);
    bar->backButton()->setFocus(Qt::TabFocusReason);
    QList<QWidget*> visited{QApplication::focusWidget()};
    // Four presses after the starting widget give the five entries compared below.
    for (int i = 0; i < 4; ++i) {
        ui::pressKey(Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    const QList<QWidget*> expected{bar->backButton(), bar->tabBar()->tab(AppSection::projects),
                                   bar->tabBar()->tab(AppSection::yourStyle), bar->feedbackButton(),
                                   bar->accountChip()->menuButton()};
    EXPECT_EQ(visited, expected);
}

TEST_F(TopBarTest, ADoubleClickOnEmptyBarMaximisesAndRestoresButNotOnAControl)
{
    reachApp();
    QWidget window;
    window.resize(1280, 700);
    auto* bar = new TopBar(context(), shell::ScreenFactories::standIns(), &window);
    // The bar has no layout, so it keeps this geometry when the window is maximised and the same
    // empty point serves for both double clicks.
    bar->setGeometry(0, 0, 1280, TopBar::kHeight);
    ui::showActive(&window);

    ui::doubleClick(bar->tabBar()->tab(AppSection::projects));
    EXPECT_FALSE(window.isMaximized()) << "the tab took the click";
    // x = 1280 / 2 - 300 = 340, at half the bar's height.
    const QPoint empty(bar->width() / 2 - 300, TopBar::kHeight / 2);
    ui::doubleClick(bar, empty);
    EXPECT_TRUE(window.isMaximized());
    ui::doubleClick(bar, empty);
    EXPECT_FALSE(window.isMaximized());
}
