/*
 * Makes plain placeholders for the screens the shell places and bundles them into one
 * ScreenFactories. Full screens go through centred(), which puts an EmptyStateView with its
 * buttons in the middle; About and Settings go through sideWindow(), and the feedback sheet is a
 * small dialog of its own. A factory only builds and returns its widget under the given parent;
 * showing it is the caller's part. Click handlers keep copies of what they need, because they run
 * long after the factory call has returned.
 */
#include "app/auth_model.h"
#include "app/url_rules.h"
#include "ui/kit/empty_state_view.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/marks.h"
#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"
#include "ui/shell/platform_seams.h"
#include "ui/shell/screen_factories.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace kavri::shell {

namespace {

// The placeholders stand where a screen of a later part will: the same name,
// the same actions, nothing more.
QWidget* actionsRow(const QList<KavriButton*>& buttons)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The buttons arrive without a parent; adding them to the layout makes the row their owner.
    for (KavriButton* b : buttons) layout->addWidget(b);
    return row;
}

// Equal stretches above and below keep the content in the vertical middle at any height. The
// object name goes on the outer screen, so a lookup by name finds the whole screen and not its
// content. The layout hands the content over to the screen.
QWidget* centred(const QString& name, QWidget* content, QWidget* parent)
{
    auto* screen = new QWidget(parent);
    screen->setObjectName(name);
    auto* layout = new QVBoxLayout(screen);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return screen;
}

QWidget* updateWallStandIn(const app::UpdateRequirement& update, QWidget* parent)
{
    auto* open = new KavriButton(QStringLiteral("Get the Update"));
    const QUrl url(update.updateURL);
    // The address is captured by value, since the update requirement is a reference that need not
    // last until the click. No context is passed in here, so the opener is made for each click,
    // and the address goes through app::openServerUrl() instead of straight to the opener.
    QObject::connect(open, &KavriButton::clicked, open, [url] {
        DesktopUrlOpener opener;
        app::openServerUrl(opener, url);
    });
    QString message = update.message;
    // With a minimum of "2.4" the message gains a blank line and "Kavri 2.4 or newer is needed.";
    // with none it stays as it came.
    if (!update.minVersion.isEmpty())
        message += QStringLiteral("\n\nKavri ") + update.minVersion + QStringLiteral(" or newer is needed.");
    return centred(QStringLiteral("updateWall"),
                   new EmptyStateView(QStringLiteral("arrow.down.circle"), QStringLiteral("Update Kavri to continue"),
                                      message, actionsRow({open})),
                   parent);
}

// Both callbacks must be set: they are called unchecked, and an empty std::function throws when
// called. The connections hold copies, which go with their buttons.
QWidget* toolchainWallStandIn(const ToolPreflight& tools, std::function<void()> onRecheck,
                              std::function<void()> onDismiss, QWidget* parent)
{
    auto* recheck = new KavriButton(QStringLiteral("Check again"));
    recheck->setObjectName(QStringLiteral("checkAgain"));
    auto* dismiss = new KavriButton(QStringLiteral("Continue anyway"), KavriButton::Kind::secondary);
    dismiss->setObjectName(QStringLiteral("continueAnyway"));
    QObject::connect(recheck, &KavriButton::clicked, recheck, [onRecheck] { onRecheck(); });
    QObject::connect(dismiss, &KavriButton::clicked, dismiss, [onDismiss] { onDismiss(); });
    // The missing tools are joined into one line: entries "a" and "b" read "Not found: a, b".
    return centred(QStringLiteral("toolchainWall"),
                   new EmptyStateView(QStringLiteral("wrench.and.screwdriver"),
                                      QStringLiteral("Kavri needs its video tools"),
                                      QStringLiteral("Not found: ") + tools.missing.join(QStringLiteral(", ")),
                                      actionsRow({recheck, dismiss})),
                   parent);
}

// Without an account model the screen still appears, but its button does nothing. The handler
// keeps a plain pointer to the model, which therefore has to outlive the screen; ShellApplication
// sees to that by deleting the window before the account model. The outcome of the sign-in is not
// watched here.
QWidget* authStandIn(ShellContext context, QWidget* parent)
{
    auto* signIn = new KavriButton(QStringLiteral("Sign in with your browser"));
    signIn->setObjectName(QStringLiteral("signIn"));
    app::AuthModel* auth = context.auth;
    QObject::connect(signIn, &KavriButton::clicked, signIn, [auth] {
        if (auth) auth->openSignInInBrowser();
    });
    return centred(QStringLiteral("authView"),
                   new EmptyStateView(QStringLiteral("person.crop.circle"), QStringLiteral("Sign in to Kavri"),
                                      QStringLiteral("Your projects and minutes belong to your account."),
                                      actionsRow({signIn})),
                   parent);
}

// Shared by the projects, style and review placeholders, which differ just in name, symbol and
// title.
QWidget* sectionStandIn(const QString& name, const QString& symbol, const QString& title, QWidget* parent)
{
    return centred(name, new EmptyStateView(symbol, title, QStringLiteral("This screen is on its way.")), parent);
}

// Returned unshown. TopBar::openFeedback() sets delete-on-close and the modality and opens it, so
// rejecting the dialog with Close also deletes it there.
QDialog* feedbackStandIn(ShellContext, QWidget* parent)
{
    auto* sheet = new QDialog(parent);
    sheet->setObjectName(QStringLiteral("feedbackSheet"));
    sheet->setWindowTitle(QStringLiteral("Feedback"));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(PlainText::label(QStringLiteral("Feedback"), Theme::Typography::heading(), Theme::textPrimary));
    auto* close = new KavriButton(QStringLiteral("Close"), KavriButton::Kind::secondary);
    QObject::connect(close, &KavriButton::clicked, sheet, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
    return sheet;
}

// A small fixed-size window of its own, its widgets one under another.
QWidget* sideWindow(const QString& name, const QString& title, const QList<QWidget*>& content, QWidget* parent)
{
    // Qt::Window makes this a window of its own even though it has a parent; the parent still owns
    // it and deletes it.
    auto* window = new QWidget(parent, Qt::Window);
    window->setObjectName(name);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(32, 32, 32, 32);
    for (QWidget* w : content) layout->addWidget(w, 0, Qt::AlignHCenter);
    // Has to follow the loop: the size hint covers the widgets added so far, and the fixed size
    // does not grow later.
    window->setFixedSize(window->sizeHint());
    return window;
}

// The version is read once, when the window is made, so the application's version must be set
// before that.
QWidget* aboutStandIn(ShellContext, QWidget* parent)
{
    return sideWindow(
        QStringLiteral("about"), QStringLiteral("About Kavri"),
        {new KavriLockup(30), PlainText::label(QStringLiteral("Version ") + QCoreApplication::applicationVersion(),
                                               Theme::Typography::caption(), Theme::textSecondary)},
        parent);
}

QWidget* settingsStandIn(ShellContext, QWidget* parent)
{
    return sideWindow(QStringLiteral("settings"), QStringLiteral("Settings"),
                      {PlainText::label(QStringLiteral("Settings"), Theme::Typography::heading(), Theme::textPrimary)},
                      parent);
}

} // namespace

// Fills each field of the struct, so a caller can replace single screens and still call all the
// others without a check.
ScreenFactories ScreenFactories::standIns()
{
    ScreenFactories f;
    f.updateWall = updateWallStandIn;
    f.toolchainWall = toolchainWallStandIn;
    f.authView = authStandIn;
    // Symbol and title repeat those of the Sections functions in the top bar by hand; a change
    // there has to be made here as well, also for the style profiles below.
    f.projects = [](ShellContext, QWidget* parent) {
        return sectionStandIn(QStringLiteral("projectsView"), QStringLiteral("square.grid.2x2"),
                              QStringLiteral("Projects"), parent);
    };
    f.yourStyle = [](ShellContext, QWidget* parent) {
        return sectionStandIn(QStringLiteral("yourStyleView"), QStringLiteral("waveform.badge.magnifyingglass"),
                              QStringLiteral("Style profiles"), parent);
    };
    // The project is read during this call only: its name becomes the title, and the reference is
    // not kept.
    f.review = [](ShellContext, const Project& project, QWidget* parent) {
        return sectionStandIn(QStringLiteral("reviewView"), QStringLiteral("film"), project.name, parent);
    };
    f.feedbackSheet = feedbackStandIn;
    f.about = aboutStandIn;
    f.settings = settingsStandIn;
    return f;
}

} // namespace kavri::shell
