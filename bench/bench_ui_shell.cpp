#include "app/activation_source.h"
#include "app/app_state.h"
#include "app/auth_model.h"
#include "app/updater.h"
#include "cloud/auth_session.h"
#include "cloud/event_uploader.h"
#include "cloud/footage_uploader.h"
#include "cloud/keychain.h"
#include "ui/shell/app_shell_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/root_view.h"

#include "support/memory_secrets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kavri;

// The shell's speed: the real executable from launch to its first painted
// window (and its memory once idle) against the same executable refusing
// "--headless" (the cost of starting a process that loads Qt and exits); a
// phase switch and a window resize with their repaint against a repaint
// alone; the memory one window adds to a process that has only the
// QApplication.
namespace {

class UrlSink : public cloud::UrlOpener {
public:
    bool open(const QUrl&) override { return true; }
};

// The window's models with nothing listening behind them.
struct Models {
    QTemporaryDir home;
    ToolPreflight tools;
    UrlSink opener;
    app::ActivationSource activation;
    cloud::APIClient client{QUrl(QStringLiteral("http://127.0.0.1:9/v1")), QStringLiteral("1.0.0")};
    cloud::AuthSession session{client};
    std::unique_ptr<app::AuthModel> auth;
    std::unique_ptr<cloud::FootageUploader> footage;
    std::unique_ptr<app::AppState> state;
    std::unique_ptr<app::Updater> updater;

    Models()
    {
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        cloud::Keychain::setBackendForTesting(std::make_shared<test::MemorySecrets>());
        auth = std::make_unique<app::AuthModel>(session, opener, &activation);
        footage = std::make_unique<cloud::FootageUploader>(client, home.filePath(QStringLiteral("queue")),
                                                           [] { return std::optional<QString>(); });
        app::AppState::Dependencies deps;
        deps.opener = &opener;
        deps.footage = footage.get();
        deps.events = std::make_shared<cloud::EventUploader>(client, [] { return std::optional<QString>(); });
        deps.subject = [] { return std::optional<QString>(); };
        deps.isSignedIn = [] { return false; };
        deps.toolCheck = [this] { return tools; };
        state = std::make_unique<app::AppState>(cloud::StateStore(), cloud::ProfileStore(), std::move(deps));
        updater = std::make_unique<app::Updater>(app::UpdateController::Config{});
        finish(auth->restore());
        finish(state->bootstrap());
    }
    ~Models() { cloud::Keychain::setBackendForTesting(nullptr); }

    static void finish(QCoro::Task<void> task)
    {
        bool done = false;
        auto waiting = [&]() -> QCoro::Task<void> {
            co_await std::move(task);
            done = true;
        };
        auto running = waiting();
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    shell::ShellContext context() { return {state.get(), auth.get(), updater.get()}; }
};

QProcessEnvironment launchEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kavri.startup.debug=true"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath("no-bus"));
    env.insert(QStringLiteral("KAVRI_API_URL"), QStringLiteral("http://127.0.0.1:9/v1"));
    env.insert(QStringLiteral("KAVRI_WEBSITE_URL"), QStringLiteral("http://127.0.0.1:9"));
    return env;
}

qint64 residentKiB(const QString& process = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/") + process + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void BM_LaunchToFirstPaint(benchmark::State& state)
{
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    QFile::setPermissions(home.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (auto _ : state) {
        QProcess kavri;
        kavri.setProcessEnvironment(launchEnvironment(home));
        QElapsedTimer clock;
        clock.start();
        kavri.start(QStringLiteral(KAVRI_BINARY_PATH), {});
        QByteArray err;
        while (!err.contains("first paint") && kavri.state() != QProcess::NotRunning) {
            kavri.waitForReadyRead(10);
            err += kavri.readAllStandardError();
        }
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        if (!err.contains("first paint")) state.SkipWithError("kavri never painted");
        // Its memory once it has been idle for a moment.
        QThread::msleep(500);
        state.counters["idle_rss_kib"] = double(residentKiB(QString::number(kavri.processId())));
        kavri.terminate();
        kavri.waitForFinished(10000);
    }
}

void BM_LaunchRefusingHeadless(benchmark::State& state)
{
    QTemporaryDir home;
    for (auto _ : state) {
        QProcess kavri;
        kavri.setProcessEnvironment(launchEnvironment(home));
        QElapsedTimer clock;
        clock.start();
        kavri.start(QStringLiteral(KAVRI_BINARY_PATH), {QStringLiteral("--headless")});
        kavri.waitForFinished(10000);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}

void BM_PhaseSwitchAndRepaint(benchmark::State& state)
{
    Models models;
    shell::RootView root(models.context(), shell::ScreenFactories::standIns(), shell::RootView::StartUp::never);
    root.resize(1280, 820);
    root.show();
    bool missing = false;
    for (auto _ : state) {
        missing = !missing;
        models.tools = missing ? ToolPreflight{{QStringLiteral("ffmpeg")}, {}} : ToolPreflight{};
        models.state->refreshTools();
        QPixmap picture = root.grab();
        benchmark::DoNotOptimize(picture);
        // The outgoing screen goes as the event loop would let it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_RepaintOnly(benchmark::State& state)
{
    Models models;
    shell::RootView root(models.context(), shell::ScreenFactories::standIns(), shell::RootView::StartUp::never);
    root.resize(1280, 820);
    root.show();
    for (auto _ : state) {
        QPixmap picture = root.grab();
        benchmark::DoNotOptimize(picture);
    }
}

void BM_ShellResizeAndRepaint(benchmark::State& state)
{
    Models models;
    shell::AppShellView shell(models.context(), shell::ScreenFactories::standIns());
    shell.show();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        shell.resize(wide ? 1280 : 1100, wide ? 820 : 700);
        QPixmap picture = shell.grab();
        benchmark::DoNotOptimize(picture);
    }
}

void BM_IdleShellMemory(benchmark::State& state)
{
    const qint64 before = residentKiB();
    qint64 after = before;
    for (auto _ : state) {
        Models models;
        shell::MainWindow window(models.context(), shell::ScreenFactories::standIns());
        window.show();
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        after = residentKiB();
    }
    state.counters["rss_before_kib"] = double(before);
    state.counters["rss_shell_kib"] = double(after);
    state.counters["rss_added_kib"] = double(after - before);
}

} // namespace

// First, so that its baseline is the process before any shell was built.
BENCHMARK(BM_IdleShellMemory)->Iterations(1);
BENCHMARK(BM_LaunchToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_LaunchRefusingHeadless)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(BM_PhaseSwitchAndRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RepaintOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ShellResizeAndRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
