/*
 * Fills the shell's table of screen factories with functions that build the account screens on
 * demand, and manages the Licences window. The factories capture nothing: what a screen needs
 * comes from the context at call time, so the context pointers they dereference must be set. The
 * About factory ties its licences button to showLicences, which looks for an open window before it
 * creates one.
 */
#include "ui/account/account_screens.h"

#include "app/app_state.h"
#include "app/auth_model.h"
#include "app/updater.h"
#include "ui/account/about_view.h"
#include "ui/account/auth_view.h"
#include "ui/account/build_info.h"
#include "ui/account/feedback_sheet.h"
#include "ui/account/licenses_view.h"
#include "ui/account/settings_view.h"
#include "ui/account/walls.h"
#include "ui/shell/platform_seams.h"

#include <QPointer>

namespace kavri::account {

namespace {

// The browser the screens open pages in; lives for the process.
cloud::UrlOpener& desktopOpener()
{
    // Never deleted, so the reference handed to the screens stays valid until the process ends.
    static shell::DesktopUrlOpener* opener = new shell::DesktopUrlOpener;
    return *opener;
}

} // namespace

QWidget* showLicences(QWidget* owner)
{
    // One window per main window, found again by its name.
    QWidget* host = owner ? owner->window() : nullptr;
    // A window that has a parent, such as a dialog, passes the role of host to its parent's
    // window, so both find the same Licences window. Without an owner there is no host, and each
    // call creates a new window.
    if (host && host->parentWidget()) host = host->parentWidget()->window();
    QWidget* window =
        host ? host->findChild<QWidget*>(QStringLiteral("licenses"), Qt::FindDirectChildrenOnly) : nullptr;
    if (!window) {
        window = new LicensesView(Acknowledgements::components(), host);
        // With a host as parent, the widget would be embedded in it without this flag.
        window->setWindowFlag(Qt::Window);
        // Closing deletes the window, so the next search finds none and a fresh one is built.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void installAccountScreens(shell::ScreenFactories& factories)
{
    factories.updateWall = [](const app::UpdateRequirement& update, QWidget* parent) -> QWidget* {
        return new UpdateWall(update, false, BuildInfo::current().version, desktopOpener(), parent);
    };
    factories.toolchainWall = [](const ToolPreflight&, std::function<void()> onRecheck, std::function<void()> onDismiss,
                                 QWidget* parent) -> QWidget* {
        return new ToolchainWall(std::move(onRecheck), std::move(onDismiss), parent);
    };
    factories.authView = [](shell::ShellContext context, QWidget* parent) -> QWidget* {
        return new AuthView(*context.auth, desktopOpener(), BuildInfo::current().version, parent);
    };
    factories.feedbackSheet = [](shell::ShellContext context, QWidget* parent) -> QDialog* {
        return new FeedbackSheet(*context.state, *context.auth, parent);
    };
    factories.settings = [](shell::ShellContext context, QWidget* parent) -> QWidget* {
        return new SettingsView(*context.updater, *context.auth, parent);
    };
    factories.about = [](shell::ShellContext, QWidget* parent) -> QWidget* {
        // The callback stays empty because the click is connected below, where the parent is at
        // hand.
        auto* about = new AboutView(BuildInfo::current(), {}, parent);
        // Guards against a parent that is null or already destroyed; the click then does nothing.
        QPointer<QWidget> owner = parent;
        QObject::connect(about->licencesButton(), &QAbstractButton::clicked, about, [owner] {
            if (owner) showLicences(owner);
        });
        return about;
    };
}

} // namespace kavri::account
