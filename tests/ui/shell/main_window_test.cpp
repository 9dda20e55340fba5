#include "shell_fixture.h"

#include "ui/shell/main_window.h"
#include "ui/shell/root_view.h"
#include "ui/shell/shell_menus.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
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
    EXPECT_EQ(window->minimumSize(), QSize(1100, 700));
    window->menus()->aboutAction()->trigger();
    QPointer<QWidget> about = window->aboutWindow();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    window->menus()->aboutAction()->trigger();
    EXPECT_EQ(window->aboutWindow(), about.data()) << "one About window, brought to the front";
    window->menus()->settingsAction()->trigger();
    QPointer<QWidget> settings = window->settingsWindow();
    ASSERT_TRUE(settings);

    QSignalSpy asked(window.get(), &MainWindow::closeRequested);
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
    EXPECT_LE((settings->geometry().center() - window->geometry().center()).manhattanLength(), 2);
}

TEST_F(MainWindowTest, AnUpdateTheUserAskedForIsOfferedInAWindowModalDialog)
{
    app::UpdateController::Config config;
    config.publicKey = QByteArray(32, 'k').toBase64();
    config.currentVersion = s("1.0.0");
    config.fetch = [](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArray("not a feed"); };
    updater = std::make_unique<app::Updater>(config);
    updater->setAutomaticallyChecksForUpdates(false);
    auto window = makeWindow();
    new shell::UpdatePrompts(context(), window.get());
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
