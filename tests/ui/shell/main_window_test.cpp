#include "shell_fixture.h"

#include "support/ui/real_input.h"
#include "ui/shell/main_window.h"
#include "ui/shell/root_view.h"
#include "ui/shell/shell_menus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::MainWindow;

namespace {

class MainWindowTest : public ShellFixture {
protected:
    std::unique_ptr<MainWindow> makeWindow()
    {
        auto window = std::make_unique<MainWindow>(context(), shell::ScreenFactories::standIns());
        window->show();
        return window;
    }
};

} // namespace

TEST_F(MainWindowTest, ClosingTheWindowAsksToQuitAndTheSideWindowsGoWithIt)
{
    auto window = makeWindow();
    window->menus()->aboutAction()->trigger();
    // QPointer turns null when its widget is deleted, which is how the end of the test sees that
    // the side windows went too.
    QPointer<QWidget> about = window->aboutWindow();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    window->menus()->aboutAction()->trigger();
    EXPECT_EQ(window->aboutWindow(), about.data()) << "one About window, brought to the front";
    window->menus()->settingsAction()->trigger();
    QPointer<QWidget> settings = window->settingsWindow();
    ASSERT_TRUE(settings);

    QSignalSpy asked(window.get(), &MainWindow::closeRequested);
    // Until allowClose() is called, close() is turned down and only emits closeRequested. The quit
    // action ends in the same signal, so the count goes from 1 to 2.
    EXPECT_FALSE(window->close()) << "the quit path decides";
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(window->isVisible());
    window->menus()->quitAction()->trigger();
    EXPECT_EQ(asked.count(), 2);

    window->allowClose();
    EXPECT_TRUE(window->close());
    window.reset();
    EXPECT_TRUE(about.isNull());
    EXPECT_TRUE(settings.isNull());
}

TEST_F(MainWindowTest, SettingsOpenCentredOnTheWindow)
{
    auto window = makeWindow();
    window->move(140, 90);
    window->menus()->settingsAction()->trigger();
    QWidget* settings = window->settingsWindow();
    ASSERT_TRUE(settings);
    // The Manhattan length adds the horizontal and the vertical offset; QRect::center() works in
    // whole pixels, so a small difference is rounding.
    EXPECT_LE((settings->geometry().center() - window->geometry().center()).manhattanLength(), 2);
}

TEST_F(MainWindowTest, TheWindowFitsTheFreeAreaOfItsScreenFrameIncluded)
{
    const QMargins titleBar(0, 30, 0, 0);
    // `available` is the free area and `frame` the decoration around the window, while `size` and
    // `minimum` are without it. In the second row 772 free pixels less a title bar of 30 leave a
    // height of 742, between the minimum of 700 and the 820 of a large screen.
    const struct {
        const char* what;
        QRect available;
        QMargins frame;
        QSize size;
        QSize minimum;
    } cases[] = {
        {"a large screen", QRect(0, 0, 1920, 1080), titleBar, QSize(1280, 820), QSize(1100, 700)},
        {"1280 x 800 under a 28-pixel panel", QRect(0, 28, 1280, 772), titleBar, QSize(1280, 742), QSize(1100, 700)},
        {"smaller than the least size", QRect(0, 0, 1024, 600), titleBar, QSize(1024, 570), QSize(1024, 570)},
        {"borders all round", QRect(100, 0, 1280, 800), QMargins(4, 30, 4, 4), QSize(1272, 766), QSize(1100, 700)},
    };
    for (const auto& c : cases) {
        const MainWindow::Placement p = MainWindow::placement(c.available, c.frame);
        EXPECT_EQ(p.size, c.size) << c.what;
        // The minimum gives way where the free area is smaller: 600 less 30 makes 570 both the
        // height and the least height. A minimum left at 700 would push the window off the screen.
        EXPECT_EQ(p.minimum, c.minimum) << c.what;
        EXPECT_TRUE(c.available.contains(p.frame)) << c.what;
        EXPECT_EQ(p.frame.size(), p.size.grownBy(c.frame)) << c.what;
        // The frame is centred, not the inside: with 30 pixels on top alone, the contents sit 15
        // pixels below the middle.
        EXPECT_EQ(p.frame.center(), c.available.center()) << c.what;
    }

    // The window itself, on the test screen (smaller than its default size).
    auto window = makeWindow();
    ui::settle();
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << available.width() << "x" << available.height() << " holds " << window->frameGeometry().width() << "x"
        << window->frameGeometry().height();
    EXPECT_LE(window->minimumHeight(), available.height());
}

TEST_F(MainWindowTest, AnUpdateTheUserAskedForIsOfferedInAWindowModalDialog)
{
    app::UpdateController::Config config;
    config.publicKey = QByteArray(32, 'k').toBase64();
    config.currentVersion = s("1.0.0");
    // Answers without a network and with bytes that are no feed, so the check ends in the failure
    // text expected below.
    config.fetch = [](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArray("not a feed"); };
    updater = std::make_unique<app::Updater>(config);
    // With automatic checks off, the box can only come from the check triggered in the menu.
    updater->setAutomaticallyChecksForUpdates(false);
    auto window = makeWindow();
    new shell::UpdatePrompts(context(), window.get());
    // The action follows the updater: disabled before start() and enabled right after it, with no
    // turn of the event loop between.
    EXPECT_FALSE(window->menus()->checkForUpdatesAction()->isEnabled());
    updater->start();
    EXPECT_TRUE(window->menus()->checkForUpdatesAction()->isEnabled());

    window->menus()->checkForUpdatesAction()->trigger();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>(s("updatePrompt"))) != nullptr; }));
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), s("Couldn’t check for updates"));
    box->reject();
}
