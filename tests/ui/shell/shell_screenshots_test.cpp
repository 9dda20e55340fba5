/*
 * Renders the shell's widgets over the fixture's models and compares them with stored pictures. A
 * test first moves the models to the wanted situation with the fixture's helpers or the state's
 * setters, then builds the widget, so that its first rendering already has those values. The phase
 * test rebuilds the whole fixture for each case, because phases are reached by moving the models
 * forward.
 */
#include "shell_fixture.h"

#include "support/ui/screenshot.h"
#include "ui/shell/account_chip.h"
#include "ui/shell/app_shell_view.h"
#include "ui/shell/root_view.h"
#include "ui/shell/top_bar.h"

#include <QMenu>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::RootPhase;
using kavri::shell::RootView;

namespace {

class ShellScreenshots : public ShellFixture {
protected:
    // Builds the root view over the models as they stand now, so the models are set up before this
    // call. The caller owns the view and must drop it before the models go.
    std::unique_ptr<RootView> root(const QSize& size = {1100, 700})
    {
        auto view = std::make_unique<RootView>(context(), shell::ScreenFactories::standIns(), RootView::StartUp::never);
        view->resize(size);
        return view;
    }
    static QString reference(const char* name) { return s("ui/shell/references/") + s(name) + s(".png"); }
};

} // namespace

TEST_F(ShellScreenshots, EachPhaseOfTheWindow)
{
    struct Case {
        const char* name;
        RootPhase phase;
        std::function<void(ShellScreenshots&)> setUp;
    };
    const Case cases[] = {
        {"phase_update_wall", RootPhase::updateWall,
         [](ShellScreenshots& t) {
             t.state->setUpdateRequired(
                 app::UpdateRequirement{s("2.0"), s("https://kavri.example/download"), s("This version is retired.")});
         }},
        {"phase_tools_wall", RootPhase::toolsWall,
         [](ShellScreenshots& t) {
             // The state's tool check returns a copy of this member when asked, so changing the
             // member shows nothing until refreshTools() asks again.
             t.tools = ToolPreflight{{s("ffmpeg"), s("ffprobe")}, {}};
             t.state->refreshTools();
         }},
        {"phase_splash", RootPhase::splash, [](ShellScreenshots&) {}},
        {"phase_sign_in", RootPhase::signIn,
         [](ShellScreenshots& t) {
             t.finishRestore();
             t.finishBooting();
         }},
        {"phase_app", RootPhase::app,
         [](ShellScreenshots& t) {
             t.reachApp();
             t.setMe(500, 20);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp() once, so each case, the first included, tears that
        // down and starts afresh. The view of the previous round is local to the loop body and is
        // gone by then.
        TearDown();
        SetUp();
        c.setUp(*this);
        auto view = root();
        // Stops before the picture is compared: in the wrong phase a mismatch would say little
        // about the cause.
        ASSERT_EQ(view->phase(), c.phase);
        EXPECT_TRUE(matchesReference(*view, reference(c.name)));
    }
}

TEST_F(ShellScreenshots, TheShellWithEveryNotice)
{
    reachApp();
    // 95 of the 100 minutes are held, which leaves 5.
    setMe(100, 95);
    state->setPauseAlert(app::PauseAlert{QUuid::createUuid(), {s("Studio talk"), s("Intro")}, s("Uploads stalled.")});
    state->setMinutesAlert(app::MinutesAlert{QUuid::createUuid(), 30, 5, 5, s("Your plan is used up.")});
    state->setProfileError(s("Style profiles couldn’t load. Check your connection and try again."));
    // The tags make the picture depend on whether the notice treats its text as plain or as rich.
    state->setCreditError(s("<b>Could not open</b> the request page."));
    auto view = root({1100, 760});
    EXPECT_TRUE(matchesReference(*view, reference("shell_notices")));
}

TEST_F(ShellScreenshots, TheTopBarWithTabsAndWithAReviewTitle)
{
    reachApp();
    setMe(150000, 0);
    shell::TopBar bar(context(), shell::ScreenFactories::standIns());
    bar.resize(1100, shell::TopBar::kHeight);
    bar.setSelection(app::AppSection::yourStyle);
    EXPECT_TRUE(matchesReference(bar, reference("top_bar_tabs")));
    // 70 characters three times over make a title of 210, far more than a bar 1100 pixels wide can
    // show.
    bar.setReview(QString(s("Quarterly update to the whole company, second take with the new intro ")).repeated(3),
                  true);
    EXPECT_TRUE(matchesReference(bar, reference("top_bar_review")));
}

TEST_F(ShellScreenshots, TheAccountMenuAndTheMinutesHelp)
{
    reachApp();
    setMe(100, 45);
    shell::AccountChip chip(context());
    chip.show();
    chip.openMenu();
    // Grabs the menu itself, which is a window apart from the chip and would not appear in a
    // picture of it.
    EXPECT_TRUE(matchesReference(chip.menu()->grab().toImage(), reference("chip_menu")));
    chip.menu()->close();
    chip.showMinutesHelp();
    EXPECT_TRUE(matchesReference(chip.minutesHelp()->grab().toImage(), reference("minutes_help")));
    chip.minutesHelp()->close();
}
