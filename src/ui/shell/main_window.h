#pragma once

#include "ui/shell/screen_factories.h"
#include "ui/shell/shell_context.h"

#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>

namespace kavri::shell {

class RootView;
class ShellMenus;

// The one main window of the process: the menu bar and the window root.
// Closing it asks the application to quit; the side windows (About,
// Settings) are its children and close with it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(ShellContext context, ScreenFactories factories, QWidget* parent = nullptr);

    RootView* root() const { return m_root; }
    ShellMenus* menus() const { return m_menus; }
    // Opens the side window, or brings it to the front when it is open.
    void showAbout();
    void showSettings();
    QWidget* aboutWindow() const { return m_about; }
    QWidget* settingsWindow() const { return m_settings; }
    // From now on the window closes for real (the quit path has ended).
    void allowClose() { m_mayClose = true; }
    // Brings the window to the front (a second launch asked).
    void bringToFront();

    // The default size and the least one, and where the window goes on a
    // screen whose free area is `available` when its frame (title bar and
    // borders) adds `frame`: the whole frame inside the free area, centred,
    // the sizes shrunk where the area is smaller.
    static constexpr QSize kDefaultSize{1280, 820};
    static constexpr QSize kMinimumSize{1100, 700};
    struct Placement {
        QRect frame;   // the window with its frame
        QSize size;    // the window without it
        QSize minimum; // the least size without it
    };
    static Placement placement(const QRect& available, const QMargins& frame);

Q_SIGNALS:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sizes and places the window on its screen with this frame.
    void fitToScreen(const QMargins& frame);
    void fitToFrame();

    // Where a side window first opens: where the desktop puts it, or centred
    // on the main window.
    enum class SidePlacement { desktop, centred };
    void showSideWindow(QPointer<QWidget>& slot, const std::function<QWidget*(ShellContext, QWidget*)>& factory,
                        SidePlacement placement = SidePlacement::desktop);

    ShellContext m_context;
    ScreenFactories m_factories;
    RootView* m_root;
    ShellMenus* m_menus;
    QPointer<QWidget> m_about;
    QPointer<QWidget> m_settings;
    bool m_mayClose = false;
    bool m_fittedToFrame = false;
};

// Offers what the update checker found in window-modal dialogs: a newer
// version with its download page, and, for a check the user asked for, the
// news that there is none or why the check failed.
class UpdatePrompts : public QObject {
    Q_OBJECT
public:
    UpdatePrompts(ShellContext context, QWidget* window);

private:
    void show(const QString& title, const QString& text, const QUrl& page = {});
    ShellContext m_context;
    QPointer<QWidget> m_window;
};

} // namespace kavri::shell
