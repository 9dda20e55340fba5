// The kavri executable: refuses the headless mode, hands its links to a
// Kavri that already runs, or starts the application.

#include "app/app_task.h"
#include "media/private_temp_folder.h"
#include "model/logging.h"
#include "ui/kit/accessibility.h"
#include "ui/kit/theme.h"
#include "ui/shell/headless_unavailable.h"
#include "ui/shell/instance_channel.h"
#include "ui/shell/quit_path.h"
#include "ui/shell/shell_application.h"
#include "ui/wiring/screens.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLockFile>
#include <QStringList>

#include <chrono>
#include <thread>

using namespace kavri;
using namespace kavri::shell;

namespace {

QStringList kavriLinks(int argc, char** argv)
{
    QStringList links;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (InstanceChannel::isKavriLink(arg)) links.append(arg);
    }
    return links;
}

// A running Kavri holds the lock; it may still be starting, so its socket
// gets a few tries.
bool forwardToRunning(const QString& folder, const QByteArray& message)
{
    using namespace std::chrono_literals;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (InstanceChannel::forward(InstanceChannel::socketPath(folder), message, 2s)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    HeadlessUnavailable::refuseIfRequested(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kavri"));
    QCoreApplication::setApplicationName(QStringLiteral("Kavri"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KAVRI_VERSION));

    const QStringList links = kavriLinks(argc, argv);
    QString folder;
    try {
        folder = InstanceChannel::folder();
    } catch (const Error& e) {
        writeStandardErrorLine(QStringLiteral("kavri: start-up failed: ") + e.userMessage());
        return 1;
    }
    QLockFile lock(InstanceChannel::lockPath(folder));
    // The lock is held for the life of the process; one left by a process
    // that died is taken over.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (forwardToRunning(folder, InstanceChannel::message(links))) return 0;
        writeStandardErrorLine(QStringLiteral("kavri: forwarding failed: the running Kavri did not answer"));
        return 1;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("kavri"));
    QApplication::setQuitOnLastWindowClosed(false);
    Theme::applyDarkAppearance(app);
    Accessibility::install();
    // Before anything can see this process: a SIGTERM from now on takes the
    // quit path, once the event loop runs.
    TerminationSignals termination;

    InstanceChannel channel;
    if (!channel.listen(InstanceChannel::socketPath(folder)))
        writeStandardErrorLine(QStringLiteral("kavri: single instance failed: ") + channel.errorString());

    int status = 0;
    {
        ShellApplication::Options options;
        installScreens(options.factories);
        ShellApplication shell(std::move(options));
        QObject::connect(&channel, &InstanceChannel::raiseRequested, &shell, &ShellApplication::bringToFront);
        QObject::connect(&channel, &InstanceChannel::linksArrived, &shell, &ShellApplication::handleLinks);
        QObject::connect(&shell, &ShellApplication::quitReady, &app, [] { QCoreApplication::exit(0); });
        QObject::connect(&termination, &TerminationSignals::received, &shell.quitPath(), &QuitPath::request);
        shell.show();
        QList<QUrl> urls;
        for (const QString& link : links) urls.append(QUrl(link));
        shell.handleLinks(urls);
        status = QApplication::exec();
    }
    // The models are gone: work they started and left waiting ends now,
    // before the process does, and frees what it holds.
    app::AppTask::settleAll(std::chrono::milliseconds(1500));
    return status;
}
