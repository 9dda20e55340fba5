/*
 * Checks the two walls that stand in place of the application's normal content: one asks for an
 * update, the other tells of missing video tools. Most tests build a wall alone and read its
 * texts, sizes and what its buttons set off, with the fixture's opener recording the addresses it
 * is asked to open. The others set the fixture's tools, refresh the model and then build a root
 * view, whose phase tells whether the wall is up. That order matters, as the root is expected to
 * start on the wall.
 */
#include "account_fixture.h"

#include "ui/account/account_screens.h"
#include "ui/account/account_widgets.h"
#include "ui/account/walls.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/theme.h"
#include "ui/shell/root_view.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTest>

using namespace kavri;
using namespace kavri::test;
using kavri::account::ToolchainWall;
using kavri::account::UpdateWall;
using kavri::account::WallScaffold;

namespace {

class Walls : public AccountFixture {
protected:
    // The required version is fixed at 2.4.0, which the tests expect in the pill; only the address
    // varies.
    static app::UpdateRequirement requirement(const QString& url = s("https://kavri.app/download"))
    {
        return {s("2.4.0"), url, s("This version of Kavri is no longer supported. Update to keep working.")};
    }
    // The wall on a window-coloured backdrop, as the root shows it.
    static std::unique_ptr<QWidget> backdrop(QWidget* wall, const QSize& size)
    {
        auto window = std::make_unique<account::Surface>(Theme::window);
        auto* layout = account::column(window.get(), 0);
        // Adding the wall to the layout makes it a child of the window, so callers pass a new wall
        // and the returned pointer owns both.
        layout->addWidget(wall);
        window->resize(size);
        return window;
    }
    static QString pillValue(QWidget& wall, const char* pill)
    {
        // Both pills hold a label named "value", so the pill is found first and the label inside
        // it second. Neither result is checked, so the name must exist.
        return wall.findChild<QWidget*>(QLatin1String(pill))->findChild<QLabel*>(s("value"))->text();
    }
};

} // namespace

TEST_F(Walls, FullAndCompactFormsTakeTheirOwnMetrics)
{
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact);
        UpdateWall wall(requirement(), compact, s("2.3.0"), opener);
        // The disc is held against the shared metrics, while the message width and the margin are
        // written out as numbers.
        const WallScaffold::Metrics m = WallScaffold::metrics(compact);
        EXPECT_EQ(wall.disc()->size(), QSize(m.disc, m.disc));
        EXPECT_EQ(wall.messageView()->maximumWidth(), compact ? 300 : 420);
        EXPECT_EQ(wall.titleView()->font().pixelSize(),
                  (compact ? Theme::Typography::heading() : Theme::Typography::title()).pixelSize());
        EXPECT_EQ(wall.layout()->contentsMargins().left(), compact ? 0 : 32);
    }
    // The full form centres its stack in whatever it is given.
    auto window = backdrop(new UpdateWall(requirement(), false, s("2.3.0"), opener), {1100, 800});
    // Positions are final only after the layout has run, which showing the window brings about.
    window->show();
    auto* wall = window->findChild<UpdateWall*>();
    const QRect disc(wall->disc()->mapTo(window.get(), QPoint()), wall->disc()->size());
    EXPECT_EQ(wall->size(), window->size());
    // The tolerance takes up whole-pixel rounding. In a window 1100 wide the middle is 550, while
    // a disc of, say, 72 pixels from 514 to 585 has its QRect centre at 549.
    EXPECT_NEAR(disc.center().x(), window->width() / 2, 2);
}

TEST_F(Walls, TheVersionLineShowsAQuestionMarkWithoutAnInstalledVersion)
{
    // An empty version is a case of its own: it is present as an optional, so testing only for a
    // value would show a blank pill.
    const struct {
        std::optional<QString> installed;
        QString shown;
    } cases[] = {{s("2.3.0"), s("2.3.0")}, {std::nullopt, s("?")}, {s(""), s("?")}};
    for (const auto& c : cases) {
        UpdateWall wall(requirement(), false, c.installed, opener);
        EXPECT_EQ(pillValue(wall, "installed"), c.shown);
        EXPECT_EQ(pillValue(wall, "required"), s("2.4.0"));
    }
}

TEST_F(Walls, DownloadUpdateOpensOnlyAWebAddress)
{
    // resolved() replaces the path and keeps the scheme, host and port, so the address stays with
    // the local service whatever port it has.
    const QString loopback = QUrl(service->api()).resolved(QUrl(s("/download"))).toString();
    const struct {
        QString url;
        bool opens;
    } cases[] = {
        {s("https://kavri.app/download"), true},
        {loopback, true}, // the local service's own page
        {s(""), false},
        {s("not an address"), false},
        {s("file:///etc/passwd"), false},
        {s("javascript:alert(1)"), false},
        {s("ftp://kavri.app/kavri.deb"), false},
        {s("http://example.com/download"), false}, // plain http leaves loopback
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // The opener is shared by all cases, so it is emptied for the count to be 0 or 1.
        opener.opened.clear();
        UpdateWall wall(requirement(c.url), false, s("2.3.0"), opener);
        wall.downloadButton()->click();
        EXPECT_EQ(opener.opened.size(), c.opens ? 1 : 0);
    }
}

TEST_F(Walls, TheToolsWallRunsItsTwoActions)
{
    int rechecks = 0;
    int dismissals = 0;
    ToolchainWall wall([&] { ++rechecks; }, [&] { ++dismissals; });
    EXPECT_EQ(wall.titleView()->text(), s("Kavri is missing part of its video toolkit"));
    wall.checkAgainButton()->click();
    wall.continueButton()->click();
    EXPECT_EQ(rechecks, 1);
    EXPECT_EQ(dismissals, 1);
}

TEST_F(Walls, CheckAgainKeepsTheWallUntilTheToolsAreThere)
{
    shell::ScreenFactories factories = shell::ScreenFactories::standIns();
    account::installAccountScreens(factories);
    // The first list names the tools that are missing.
    tools = ToolPreflight{{s("ffprobe")}, {}};
    state->refreshTools();
    shell::RootView root(context(), factories, shell::RootView::StartUp::never);
    root.resize(1100, 700);
    root.show();
    ASSERT_EQ(root.phase(), shell::RootPhase::toolsWall);

    auto* wall = root.findChild<ToolchainWall*>();
    ASSERT_TRUE(wall);
    wall->checkAgainButton()->click();
    EXPECT_EQ(root.phase(), shell::RootPhase::toolsWall);
    // A check that finds the tool still missing must not count as dismissing the notice.
    EXPECT_FALSE(state->toolsNoticeDismissed());

    // Nothing is missing any more. The model is not refreshed here, so the button itself has to
    // bring about the new check.
    tools = {};
    // Looked up again, as the wall found before the first check may have been replaced since.
    root.findChild<ToolchainWall*>()->checkAgainButton()->click();
    EXPECT_NE(root.phase(), shell::RootPhase::toolsWall);
}

TEST_F(Walls, ContinueAnywayLetsTheWindowMoveOn)
{
    shell::ScreenFactories factories = shell::ScreenFactories::standIns();
    account::installAccountScreens(factories);
    tools = ToolPreflight{{s("ffmpeg"), s("ffprobe")}, {}};
    state->refreshTools();
    shell::RootView root(context(), factories, shell::RootView::StartUp::never);
    root.show();
    // The tools stay missing, so it is the dismissal alone that lets the root leave the wall.
    root.findChild<ToolchainWall*>()->continueButton()->click();
    EXPECT_TRUE(state->toolsNoticeDismissed());
    EXPECT_NE(root.phase(), shell::RootPhase::toolsWall);
}

TEST_F(Walls, LookAsReviewed)
{
    {
        // The fixed size keeps the picture comparable with its reference.
        auto window = backdrop(new UpdateWall(requirement(), false, s("2.3.0"), opener), {900, 600});
        EXPECT_TRUE(matchesReference(*window, accountReference("update_wall")));
    }
    {
        auto window = backdrop(new ToolchainWall([] {}, [] {}), {900, 600});
        EXPECT_TRUE(matchesReference(*window, accountReference("tools_wall")));
    }
}
