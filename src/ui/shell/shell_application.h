#pragma once

#include "app/fcpxml_editor.h"
#include "ui/shell/platform_seams.h"
#include "ui/shell/screen_factories.h"
#include "ui/shell/shell_context.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <memory>

namespace kavri::cloud {
class EventUploader;
class FootageUploader;
} // namespace kavri::cloud

namespace kavri::shell {

class MainWindow;
class QuitPath;

// The application as the process runs it: the account model, the window's
// application model, the one main window, the updater and the quit path.
// Made after the QApplication; destroyed before it, models last.
class ShellApplication : public QObject {
    Q_OBJECT
public:
    struct Options {
        ScreenFactories factories = ScreenFactories::standIns();
        // The shared updater when none is given.
        app::Updater* updater = nullptr;
        // What sends review events and footage copies; the shared ones when
        // not given. Both are stopped when the application ends.
        std::shared_ptr<cloud::EventUploader> events;
        cloud::FootageUploader* footage = nullptr;
    };

    explicit ShellApplication(Options options);
    ~ShellApplication() override;

    // Shows the window; the updater starts once it is up.
    void show();
    // The links of the command line or of a later launch.
    void handleLinks(const QList<QUrl>& links);
    void bringToFront();

    ShellContext context() const { return m_context; }
    MainWindow* window() const { return m_window; }
    QuitPath& quitPath() const { return *m_quit; }

Q_SIGNALS:
    // The quit path has ended: leave the event loop.
    void quitReady();

private:
    void saveNow();

    DesktopUrlOpener m_opener;
    app::XdgFcpxmlEditor m_fcpxmlEditor;
    DialogFileChooser m_chooser;
    ApplicationActivation* m_activation;
    std::shared_ptr<cloud::EventUploader> m_events;
    cloud::FootageUploader* m_footage;
    std::unique_ptr<app::AuthModel> m_auth;
    std::unique_ptr<app::AppState> m_state;
    ShellContext m_context;
    MainWindow* m_window = nullptr;
    QuitPath* m_quit = nullptr;
};

} // namespace kavri::shell
