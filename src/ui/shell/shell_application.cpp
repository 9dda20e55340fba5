#include "ui/shell/shell_application.h"

#include "app/app_state.h"
#include "app/auth_model.h"
#include "app/updater.h"
#include "cloud/auth_session.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/keychain.h"
#include "ui/shell/link_handler.h"
#include "ui/shell/main_window.h"
#include "ui/shell/quit_path.h"

#include <QGuiApplication>
#include <QTimer>

namespace kavri::shell {

ShellApplication::ShellApplication(Options options)
    : m_activation(new ApplicationActivation(this)),
      m_events(options.events ? std::move(options.events) : cloud::EventUploader::shared()),
      m_footage(options.footage ? options.footage : &cloud::FootageUploader::shared()),
      m_auth(std::make_unique<app::AuthModel>(cloud::AuthSession::shared(), m_opener, m_activation))
{
    app::AuthModel* auth = m_auth.get();
    app::AppState::Dependencies deps;
    deps.opener = &m_opener;
    deps.fcpxmlEditor = &m_fcpxmlEditor;
    deps.chooser = &m_chooser;
    deps.events = m_events;
    deps.footage = m_footage;
    // The account calls (balance, refresh, sign-out, more minutes) go to it.
    deps.auth = auth;
    m_state = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));

    m_context = {m_state.get(), auth, options.updater ? options.updater : &app::Updater::shared()};
    m_window = new MainWindow(m_context, std::move(options.factories));
    m_chooser.setWindow(m_window);
    new UpdatePrompts(m_context, m_window);

    m_quit = new QuitPath({[this] { saveNow(); },
                           [events = m_events]() -> QCoro::Task<void> {
                               // Cancels the idle send, then sends what is held;
                               // meanwhile a sign-in or sign-out of a moment ago
                               // reaches the keychain.
                               auto keychain = cloud::Keychain::settled();
                               auto sending = events->flush();
                               co_await std::move(sending);
                               co_await std::move(keychain);
                           },
                           [events = m_events] { events->stop(); },
                           // A render stopped by quitting takes its unfinished file away; a footage
                           // copy under way stops and its item waits for the next start.
                           [this] { return m_state->stopLocalWork(); }},
                          this);
    connect(m_window, &MainWindow::closeRequested, m_quit, &QuitPath::request);
    connect(m_quit, &QuitPath::finished, this, [this] {
        m_window->allowClose();
        Q_EMIT quitReady();
    });
    // The session is ending: whatever happens next, the edits are on disk.
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
        saveNow();
        m_quit->request();
    });
}

ShellApplication::~ShellApplication()
{
    saveNow();
    // The quit path may have left a send out (one already running when it
    // asked) or an idle send armed since: nothing of the uploads runs on
    // after the models and the session they read.
    m_events->stop();
    m_footage->stop();
    delete m_window;
    m_window = nullptr;
    m_state.reset();
    m_auth.reset();
}

void ShellApplication::saveNow()
{
    if (m_state) saveBeforeQuitting(*m_state);
}

void ShellApplication::show()
{
    m_window->show();
    // Once the window is up: a check of the updater must not delay it.
    QTimer::singleShot(0, m_context.updater, [updater = m_context.updater] { updater->start(); });
}

void ShellApplication::handleLinks(const QList<QUrl>& links)
{
    for (const QUrl& link : links) LinkHandler::handle(link, *m_auth);
}

void ShellApplication::bringToFront() { m_window->bringToFront(); }

} // namespace kavri::shell
