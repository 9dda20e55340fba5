/*
 * Builds the main window from the menus and the root view, fits it to the screen and turns closing
 * it into a request to the application. It is fitted first without a frame, then once more when a
 * move or show event finds the real frame margins. The side windows go through one routine, each
 * with a guarded pointer that tells whether it is open. The update prompts stand apart from the
 * window class and turn the update controller's signals into message boxes.
 */
#include "ui/shell/main_window.h"

#include "app/updater.h"
#include "app/url_rules.h"
#include "ui/shell/platform_seams.h"
#include "ui/shell/root_view.h"
#include "ui/shell/shell_menus.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

namespace kavri::shell {

MainWindow::MainWindow(ShellContext context, ScreenFactories factories, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_factories(std::move(factories))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavri"));
    // Without a frame until the window manager gives it one (see moveEvent).
    fitToScreen(QMargins());
    // The menu bar lives in the window, whatever the desktop offers.
    menuBar()->setNativeMenuBar(false);
    m_menus = new ShellMenus(context, menuBar(), this);
    m_root = new RootView(context, m_factories, RootView::StartUp::onFirstShow, this);
    setCentralWidget(m_root);
    connect(m_menus, &ShellMenus::aboutRequested, this, &MainWindow::showAbout);
    connect(m_menus, &ShellMenus::settingsRequested, this, &MainWindow::showSettings);
    connect(m_menus, &ShellMenus::quitRequested, this, &MainWindow::closeRequested);
}

// On a free area of 1920x1080 at the origin with a title bar of 30, the room is 1920x1050, the
// window keeps 1280x820 and its frame of 1280x850 goes to (320, 115). On 1024x768 the room is
// 1024x738: the window takes all of it, the minimum becomes 1024x700 and the frame fills the area.
MainWindow::Placement MainWindow::placement(const QRect& available, const QMargins& frame)
{
    // At least one pixel each way, even when the frame is larger than the area.
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    Placement p;
    p.size = kDefaultSize.boundedTo(room);
    p.minimum = kMinimumSize.boundedTo(room);
    const QSize outer = p.size.grownBy(frame);
    p.frame = QRect(available.topLeft()
                        + QPoint((available.width() - outer.width()) / 2, (available.height() - outer.height()) / 2),
                    outer);
    return p;
}

void MainWindow::fitToScreen(const QMargins& frame)
{
    const QScreen* on = screen();
    if (!on) return;
    const Placement p = placement(on->availableGeometry(), frame);
    // Before resize(), which can't go below the minimum in force. On an area 690 high the first
    // fit sets a minimum of 690; with a title bar of 30 the second needs 660, and the old minimum
    // would hold it at 690.
    setMinimumSize(p.minimum);
    resize(p.size);
    // For a window, move() places the corner of the frame, not of the contents.
    move(p.frame.topLeft());
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    fitToFrame();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    fitToFrame();
}

void MainWindow::fitToFrame()
{
    // Once, when the window manager has framed the window (it moves the
    // window as it does): fitted again with the real title bar and borders.
    // Without a window manager there is no frame and nothing to do.
    if (m_fittedToFrame || !windowHandle()) return;
    const QMargins frame = windowHandle()->frameMargins();
    // The flag stays unset, so a later move or show event tries again.
    if (frame.isNull()) return;
    // Set before fitting, since the resize and move there can raise a move event that leads back
    // here. From then on the user's own moves and sizes are left alone.
    m_fittedToFrame = true;
    fitToScreen(frame);
}

void MainWindow::showSideWindow(QPointer<QWidget>& slot, const std::function<QWidget*(ShellContext, QWidget*)>& factory,
                                SidePlacement placement)
{
    const bool fresh = !slot;
    // Closing deletes the window, which empties the guarded pointer, so the next call builds a new
    // one. While it is open, the same window is shown again.
    if (fresh) {
        slot = factory(m_context, this);
        if (!slot) return;
        // The main window is its parent; without this flag it would be drawn inside the main
        // window.
        slot->setWindowFlag(Qt::Window);
        slot->setAttribute(Qt::WA_DeleteOnClose);
    }
    slot->show();
    // Only on first opening: a window the user has moved since stays where it is.
    if (fresh && placement == SidePlacement::centred) {
        // Placed once shown, when its layout has settled its size; moving
        // a window places its frame.
        QRect box(QPoint(), slot->frameGeometry().size());
        box.moveCenter(frameGeometry().center());
        slot->move(box.topLeft());
    }
    slot->raise();
    slot->activateWindow();
}

void MainWindow::showAbout() { showSideWindow(m_about, m_factories.about); }

void MainWindow::showSettings() { showSideWindow(m_settings, m_factories.settings, SidePlacement::centred); }

void MainWindow::bringToFront()
{
    // show() alone would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_mayClose) {
        event->accept();
        return;
    }
    // The window stays open until allowClose() has been called and it is closed again;
    // allowClose() by itself closes nothing.
    event->ignore();
    Q_EMIT closeRequested();
}

UpdatePrompts::UpdatePrompts(ShellContext context, QWidget* window)
    : QObject(window), m_context(context), m_window(window)
{
    // Without an updater nothing is connected and no prompt appears.
    if (!context.updater) return;
    app::UpdateController& controller = context.updater->controller();
    // The flag is not looked at: an offer is shown whoever started the check, while the two
    // handlers below stay silent unless the user asked.
    connect(&controller, &app::UpdateController::updateAvailable, this, [this](const app::UpdateOffer& offer, bool) {
        show(QStringLiteral("Kavri ") + offer.version + QStringLiteral(" is available"),
             QStringLiteral("You have Kavri ") + QCoreApplication::applicationVersion()
                 + QStringLiteral(". Get the new version from its download page.")
                 + (offer.notes.isEmpty() ? QString() : QStringLiteral("\n\n") + offer.notes),
             offer.downloadPage);
    });
    connect(&controller, &app::UpdateController::upToDate, this, [this](bool userInitiated) {
        if (userInitiated)
            show(QStringLiteral("You\u2019re up to date"), QStringLiteral("Kavri ")
                                                               + QCoreApplication::applicationVersion()
                                                               + QStringLiteral(" is the newest version."));
    });
    connect(&controller, &app::UpdateController::checkFailed, this, [this](const QString& message, bool userInitiated) {
        if (userInitiated) show(QStringLiteral("Couldn\u2019t check for updates"), message);
    });
}

void UpdatePrompts::show(const QString& title, const QString& text, const QUrl& page)
{
    auto* box = new QMessageBox(m_window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("updatePrompt"));
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(text);
    // Callers without a page pass an empty URL, which is not valid, and get a single OK button.
    if (page.isValid()) {
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        // The page is captured by value because the click comes after this method has returned.
        connect(open, &QPushButton::clicked, box, [page] {
            DesktopUrlOpener opener;
            app::openServerUrl(opener, page);
        });
    } else {
        box->addButton(QMessageBox::Ok);
    }
    // Returns at once instead of waiting for the answer, which is why the box is on the heap and
    // deletes itself on closing.
    box->open();
}

} // namespace kavri::shell
