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

namespace kavri::shell {

MainWindow::MainWindow(ShellContext context, ScreenFactories factories, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_factories(std::move(factories))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Kavri"));
    setMinimumSize(1100, 700);
    resize(1280, 820);
    // The menu bar lives in the window, whatever the desktop offers.
    menuBar()->setNativeMenuBar(false);
    m_menus = new ShellMenus(context, menuBar(), this);
    m_root = new RootView(context, m_factories, RootView::StartUp::onFirstShow, this);
    setCentralWidget(m_root);
    connect(m_menus, &ShellMenus::aboutRequested, this, &MainWindow::showAbout);
    connect(m_menus, &ShellMenus::settingsRequested, this, &MainWindow::showSettings);
    connect(m_menus, &ShellMenus::quitRequested, this, &MainWindow::closeRequested);
}

void MainWindow::showSideWindow(QPointer<QWidget>& slot, const std::function<QWidget*(ShellContext, QWidget*)>& factory,
                                Placement placement)
{
    const bool fresh = !slot;
    if (fresh) {
        slot = factory(m_context, this);
        if (!slot) return;
        slot->setWindowFlag(Qt::Window);
        slot->setAttribute(Qt::WA_DeleteOnClose);
    }
    slot->show();
    if (fresh && placement == Placement::centred) {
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

void MainWindow::showSettings() { showSideWindow(m_settings, m_factories.settings, Placement::centred); }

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
