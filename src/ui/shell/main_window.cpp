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
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace kavri::shell {

MainWindow::MainWindow(ShellContext context, ScreenFactories factories, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_factories(std::move(factories))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavri"));
    // Until the window shows, its frame is not known: a title bar of the
    // style's height stands in for it.
    fitToScreen(QMargins(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0));
    // The menu bar lives in the window, whatever the desktop offers.
    menuBar()->setNativeMenuBar(false);
    m_menus = new ShellMenus(context, menuBar(), this);
    m_root = new RootView(context, m_factories, RootView::StartUp::onFirstShow, this);
    setCentralWidget(m_root);
    connect(m_menus, &ShellMenus::aboutRequested, this, &MainWindow::showAbout);
    connect(m_menus, &ShellMenus::settingsRequested, this, &MainWindow::showSettings);
    connect(m_menus, &ShellMenus::quitRequested, this, &MainWindow::closeRequested);
}

MainWindow::Placement MainWindow::placement(const QRect& available, const QMargins& frame)
{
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
    setMinimumSize(p.minimum);
    resize(p.size);
    move(p.frame.topLeft());
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (m_fitted || event->spontaneous()) return;
    m_fitted = true;
    // Once shown the frame is known; fit again with the real one, once.
    QTimer::singleShot(0, this, [this] {
        const QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                             frameGeometry().right() - geometry().right(),
                             frameGeometry().bottom() - geometry().bottom());
        // No frame yet (none at all, or the window manager has not drawn
        // it): the stand-in stays.
        if (!frame.isNull()) fitToScreen(frame);
    });
}

void MainWindow::showSideWindow(QPointer<QWidget>& slot, const std::function<QWidget*(ShellContext, QWidget*)>& factory)
{
    if (!slot) {
        slot = factory(m_context, this);
        if (!slot) return;
        slot->setWindowFlag(Qt::Window);
        slot->setAttribute(Qt::WA_DeleteOnClose);
    }
    slot->show();
    slot->raise();
    slot->activateWindow();
}

void MainWindow::showAbout() { showSideWindow(m_about, m_factories.about); }

void MainWindow::showSettings() { showSideWindow(m_settings, m_factories.settings); }

void MainWindow::bringToFront()
{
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
    event->ignore();
    Q_EMIT closeRequested();
}

UpdatePrompts::UpdatePrompts(ShellContext context, QWidget* window)
    : QObject(window), m_context(context), m_window(window)
{
    if (!context.updater) return;
    app::UpdateController& controller = context.updater->controller();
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
    if (page.isValid()) {
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
        connect(open, &QPushButton::clicked, box, [page] {
            DesktopUrlOpener opener;
            app::openServerUrl(opener, page);
        });
    } else {
        box->addButton(QMessageBox::Ok);
    }
    box->open();
}

} // namespace kavri::shell
