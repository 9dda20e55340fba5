#include "media/process_runner.h"

#include "media/background_work.h"
#include "model/file_descriptor.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QObject>
#include <QStringDecoder>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavri {

namespace {

constexpr int kBackgroundNice = 10;

constexpr std::size_t kReadSize = 64 * 1024;

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

void openPipe(Pipe& pipe, const QString& executable)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ProcessRunner::LaunchError(executable, errno);
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
}

qint32 statusFromWait(int wstatus)
{
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

// Process groups of the tools running now. When the application exits
// normally, whatever still runs is killed with it instead of living on as an
// orphan (a download, a render).
class LiveGroups {
public:
    static LiveGroups& instance()
    {
        static auto* groups = new LiveGroups; // outlives every static destructor
        return *groups;
    }
    void add(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_pids.push_back(pid);
    }
    void remove(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        std::erase(m_pids, pid);
    }

private:
    LiveGroups() { std::atexit(&LiveGroups::killAll); }
    static void killAll()
    {
        LiveGroups& self = instance();
        std::lock_guard lock(self.m_mutex);
        for (pid_t pid : self.m_pids) ::kill(-pid, SIGKILL);
    }
    std::mutex m_mutex;
    std::vector<pid_t> m_pids;
};

// The launched tool. Until it has been reaped, leaving the scope (an error,
// a cancel, a throwing handler) kills its whole process group and reaps it,
// so no tool outlives its run.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) { LiveGroups::instance().add(pid); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (!m_reaped) {
            killGroup();
            reap(0);
        }
    }

    pid_t pid() const { return m_pid; }
    bool reaped() const { return m_reaped; }
    qint32 status() const { return m_status; }

    void killGroup() const
    {
        // The child leads its own group; the group takes anything it started
        // too (yt-dlp's ffmpeg), which would otherwise keep our pipes open.
        // Only called before the reap, while the group id is surely ours.
        if (::kill(-m_pid, SIGKILL) != 0) ::kill(m_pid, SIGKILL);
    }

    // Returns whether the child has been reaped.
    bool reap(int flags)
    {
        if (m_reaped) return true;
        int wstatus = 0;
        for (;;) {
            const pid_t r = ::waitpid(m_pid, &wstatus, flags);
            if (r == m_pid) {
                LiveGroups::instance().remove(m_pid);
                m_reaped = true;
                m_status = statusFromWait(wstatus);
                return true;
            }
            if (r == 0) return false;
            if (r < 0 && errno == EINTR) continue;
            // ECHILD: someone else reaped it; nothing more to learn.
            LiveGroups::instance().remove(m_pid);
            m_reaped = true;
            m_status = -1;
            return true;
        }
    }

private:
    pid_t m_pid;
    bool m_reaped = false;
    qint32 m_status = -1;
};

// What the started tool needs before it runs, prepared by the parent: the
// child of a shared-memory clone may only make system calls.
struct SpawnPlan {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    int stdoutFd = -1;
    int stderrFd = -1;
    pid_t parent = -1;
    int highestFd = 1024;
    sigset_t defaults; // set back to their default action
    sigset_t empty;
    int error = 0; // written by the child when it cannot run the tool
};

// Puts `fd` at `target`, keeping it open across the exec.
bool placeAt(int fd, int target)
{
    if (fd == target) return ::fcntl(target, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

int startTool(void* argument)
{
    auto* plan = static_cast<SpawnPlan*>(argument);
    // A group of its own, so a cancel kills whatever the tool starts too.
    if (::setpgid(0, 0) != 0) goto failed;
    // Dies with the thread that started it, however the application ends
    // (a crash, SIGKILL): no tool goes on writing as an orphan. The parent
    // may have died before this line; then the tool must not start at all.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) goto failed;
    if (::getppid() != plan->parent) ::_exit(127);
    {
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devNull < 0 || !placeAt(devNull, STDIN_FILENO)) goto failed;
    }
    if (!placeAt(plan->stdoutFd, STDOUT_FILENO) || !placeAt(plan->stderrFd, STDERR_FILENO)) goto failed;
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int fd = 3; fd <= plan->highestFd; ++fd) ::close(fd);
    // Handlers do not survive the exec, ignored signals would: both go back
    // to their defaults, and nothing stays blocked.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if (sigismember(&plan->defaults, sig) == 1
            || (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL)) {
            struct sigaction reset {};
            reset.sa_handler = SIG_DFL;
            sigemptyset(&reset.sa_mask);
            ::sigaction(sig, &reset, nullptr);
        }
    }
    if (::sigprocmask(SIG_SETMASK, &plan->empty, nullptr) != 0) goto failed;
    ::execve(plan->path, plan->argv, plan->envp);
failed:
    plan->error = errno;
    ::_exit(127);
}

// Background tools run at nice 10 at least. The child starts with this
// thread's nice value; one already above 10 stays, since going back down
// would give the tool more of the machine than Kavri itself has.
void lowerPriority(pid_t pid)
{
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && own < kBackgroundNice) ::setpriority(PRIO_PROCESS, id_t(pid), kBackgroundNice);
}

// Starts `path` with `argv` (standard input from /dev/null, the given output
// descriptors, no other descriptor, default signal handling) and returns its
// process id. Throws LaunchError when the tool cannot be run.
pid_t spawnTool(const QString& executable, const char* path, char* const* argv, int stdoutFd, int stderrFd)
{
    SpawnPlan plan;
    plan.path = path;
    plan.argv = argv;
    plan.envp = environ;
    plan.stdoutFd = stdoutFd;
    plan.stderrFd = stderrFd;
    plan.parent = ::getpid();
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        plan.highestFd = int(std::min<rlim_t>(files.rlim_cur, 65536));
    sigemptyset(&plan.defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM, SIGXFSZ})
        sigaddset(&plan.defaults, sig);
    sigemptyset(&plan.empty);

    // The child shares this memory and runs until its exec on a stack of its
    // own; no handler of ours may run in it meanwhile.
    constexpr std::size_t kStackSize = 64 * 1024;
    std::vector<char> stack(kStackSize);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::clone(&startTool, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) throw ProcessRunner::LaunchError(executable, cloneError);
    if (plan.error != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        throw ProcessRunner::LaunchError(executable, plan.error);
    }
    return pid;
}

// The whole life of one tool run on the calling thread.
qint32 runProcess(const QString& executable, const QStringList& arguments, const ProcessRunner::Handlers& handlers,
                  const ProcessRunner::Options& options)
{
    const CancellationToken& token = options.cancellation;
    token.throwIfCancelled();

    const bool separate = static_cast<bool>(handlers.error);

    // The wake-up descriptor outlives the callback that writes to it.
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) throw ProcessRunner::LaunchError(executable, errno);
    const int wakeFd = wake.get();
    CancellationCallback onCancel(token, [wakeFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
    });
    // A cancel that came in before the launch stops it here; one that comes
    // between this check and the launch is seen on the wake descriptor.
    token.throwIfCancelled();

    Pipe out;
    Pipe err;
    openPipe(out, executable);
    if (separate) openPipe(err, executable);

    const QByteArray path = QFile::encodeName(executable);
    std::vector<QByteArray> argBytes;
    argBytes.reserve(std::size_t(arguments.size()) + 1);
    argBytes.push_back(path);
    for (const QString& a : arguments) argBytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : argBytes) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = spawnTool(executable, path.constData(), argv.data(), out.write.get(),
                                separate ? err.write.get() : out.write.get());

    Child child(pid);
    out.write.reset();
    err.write.reset();

    if (options.qualityOfService == QualityOfService::background) lowerPriority(pid);

    ::fcntl(out.read.get(), F_SETFL, ::fcntl(out.read.get(), F_GETFL) | O_NONBLOCK);
    if (separate) ::fcntl(err.read.get(), F_SETFL, ::fcntl(err.read.get(), F_GETFL) | O_NONBLOCK);

    // Watching the exit too lets a cancel reach a tool that closed its
    // output but keeps running. Without pidfd the exit is awaited after the
    // output ends.
    FileDescriptor exitFd(int(::syscall(SYS_pidfd_open, pid, 0)));

    using Clock = std::chrono::steady_clock;
    const bool hasDeadline = options.timeout.has_value();
    const Clock::time_point deadline = Clock::now() + options.timeout.value_or(std::chrono::milliseconds(0));

    std::vector<char> buffer(kReadSize);
    bool outOpen = true;
    bool errOpen = separate;

    auto drain = [&](int fd, const ProcessRunner::ChunkHandler& handler, bool& open) {
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                if (handler) handler(QByteArrayView(buffer.data(), qsizetype(n)));
                if (std::size_t(n) < buffer.size()) return;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            open = false; // end of file or a broken pipe
            return;
        }
    };

    for (;;) {
        const bool watchExit = exitFd.valid() && !child.reaped();
        if (!outOpen && !errOpen && !watchExit) break;

        pollfd fds[4];
        nfds_t count = 0;
        int outIndex = -1, errIndex = -1, exitIndex = -1;
        const int wakeIndex = int(count);
        fds[count++] = {wakeFd, POLLIN, 0};
        if (outOpen) {
            outIndex = int(count);
            fds[count++] = {out.read.get(), POLLIN, 0};
        }
        if (errOpen) {
            errIndex = int(count);
            fds[count++] = {err.read.get(), POLLIN, 0};
        }
        if (watchExit) {
            exitIndex = int(count);
            fds[count++] = {exitFd.get(), POLLIN, 0};
        }

        int waitMs = -1;
        if (hasDeadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            waitMs = int(std::clamp<long long>(left, 0, 60'000));
        }
        const int ready = ::poll(fds, count, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw ProcessRunner::LaunchError(executable, errno); // the child is killed on the way out
        }
        if (fds[wakeIndex].revents != 0) throw Cancelled();
        if (ready == 0 && hasDeadline && Clock::now() >= deadline) throw ProcessRunner::TimedOut(executable);

        if (outIndex >= 0 && fds[outIndex].revents != 0) drain(out.read.get(), handlers.output, outOpen);
        if (errIndex >= 0 && fds[errIndex].revents != 0) drain(err.read.get(), handlers.error, errOpen);
        if (exitIndex >= 0 && fds[exitIndex].revents != 0) child.reap(WNOHANG);
    }

    if (!child.reaped()) {
        // Output ended; the exit follows (or has happened). Without a pidfd a
        // cancel cannot interrupt this wait, so poll the wake descriptor.
        while (!child.reap(WNOHANG)) {
            pollfd fd{wakeFd, POLLIN, 0};
            if (::poll(&fd, 1, 20) > 0) throw Cancelled();
            if (hasDeadline && Clock::now() >= deadline) throw ProcessRunner::TimedOut(executable);
        }
    }
    // A cancel that raced the tool's own end still counts as a cancel.
    token.throwIfCancelled();
    return child.status();
}

// Runs `work` on a pool thread and resumes the awaiting coroutine on its own
// thread. Everything `post`ed by the work reaches the awaiting thread in
// order and before the resumption.
template <typename T>
class PoolCall {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Work = std::function<T(const Post&)>;

    explicit PoolCall(Work work) : m_state(std::make_shared<State>()) { m_state->work = std::move(work); }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        std::shared_ptr<State> state = m_state;
        BackgroundWork::pool(BackgroundWork::Pool::processes)->start([state] {
            const Post post = [state](std::function<void()> fn) {
                QMetaObject::invokeMethod(state->context.get(), std::move(fn), Qt::QueuedConnection);
            };
            try {
                state->result.emplace(state->work(post));
            } catch (...) {
                state->error = std::current_exception();
            }
            state->work = nullptr;
            post([state] { state->waiter.resume(); });
        });
    }

    T await_resume()
    {
        if (m_state->error) std::rethrow_exception(m_state->error);
        return std::move(*m_state->result);
    }

private:
    struct ContextDeleter {
        void operator()(QObject* o) const { o->deleteLater(); }
    };
    struct State {
        // Created on the awaiting thread, so posted calls run there.
        std::unique_ptr<QObject, ContextDeleter> context{new QObject};
        Work work;
        std::coroutine_handle<> waiter;
        std::optional<T> result;
        std::exception_ptr error;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

// --- errors ---

ProcessRunner::Failure::Failure(Kind kind, QString tool, qint32 status, QString output)
    : Error(kind == Kind::toolNotFound ? QStringLiteral("Kavri is missing part of its video toolkit. Reinstall Kavri.")
                                       : QStringLiteral("Kavri couldn\u2019t process that file."),
            kind == Kind::toolNotFound
                ? tool
                : QStringLiteral("%1 exited with status %2: %3").arg(tool).arg(status).arg(output)),
      m_kind(kind),
      m_tool(std::move(tool)),
      m_status(status),
      m_output(std::move(output))
{}

ProcessRunner::Failure ProcessRunner::Failure::toolNotFound(QString tool)
{
    return Failure(Kind::toolNotFound, std::move(tool), 0, {});
}

ProcessRunner::Failure ProcessRunner::Failure::failed(QString command, qint32 status, QString output)
{
    return Failure(Kind::failed, std::move(command), status, std::move(output));
}

ProcessRunner::LaunchError::LaunchError(QString executable, int errorNumber)
    : Error(
        QStringLiteral("Kavri couldn\u2019t start one of its tools."),
        QStringLiteral("%1: %2").arg(executable, QString::fromStdString(std::generic_category().message(errorNumber)))),
      m_executable(std::move(executable)),
      m_errno(errorNumber)
{}

ProcessRunner::TimedOut::TimedOut(QString executable)
    : Error(QStringLiteral("%1 took too long and was stopped.").arg(QFileInfo(executable).fileName()), executable)
{}

// --- running ---

QString ProcessRunner::decode(QByteArrayView bytes)
{
    // QString::fromUtf8 would drop a leading byte-order mark; output is kept
    // as printed.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

ProcessRunner::Output ProcessRunner::runBlocking(const QString& executable, const QStringList& arguments,
                                                 const Options& options)
{
    QByteArray collected;
    const qint32 status = runProcess(executable, arguments,
                                     Handlers{[&](QByteArrayView chunk) { collected.append(chunk); }, {}}, options);
    return Output{status, decode(collected)};
}

ProcessRunner::SeparatedOutput ProcessRunner::runSeparatedBlocking(const QString& executable,
                                                                   const QStringList& arguments, const Options& options)
{
    QByteArray out;
    QByteArray err;
    const qint32 status = runProcess(
        executable, arguments,
        Handlers{[&](QByteArrayView chunk) { out.append(chunk); }, [&](QByteArrayView chunk) { err.append(chunk); }},
        options);
    return SeparatedOutput{status, decode(out), decode(err)};
}

qint32 ProcessRunner::streamBlocking(const QString& executable, const QStringList& arguments, const Handlers& handlers,
                                     const Options& options)
{
    return runProcess(executable, arguments, handlers, options);
}

QCoro::Task<ProcessRunner::Output> ProcessRunner::run(QString executable, QStringList arguments, Options options)
{
    PoolCall<Output> call(
        [executable, arguments, options](const auto&) { return runBlocking(executable, arguments, options); });
    Output output = co_await call;
    // A cancel that arrived while the result travelled back still counts.
    options.cancellation.throwIfCancelled();
    co_return output;
}

QCoro::Task<ProcessRunner::SeparatedOutput> ProcessRunner::runSeparated(QString executable, QStringList arguments,
                                                                        Options options)
{
    PoolCall<SeparatedOutput> call(
        [executable, arguments, options](const auto&) { return runSeparatedBlocking(executable, arguments, options); });
    SeparatedOutput output = co_await call;
    options.cancellation.throwIfCancelled();
    co_return output;
}

QCoro::Task<qint32> ProcessRunner::stream(QString executable, QStringList arguments, Handlers handlers, Options options)
{
    // A handler that throws stops the tool; its exception is the result.
    struct Shared {
        CancellationSource stop;
        std::exception_ptr handlerError;
    };
    auto shared = std::make_shared<Shared>();
    CancellationCallback forward(options.cancellation, [shared] { shared->stop.cancel(); });

    auto deliver = [shared](const ChunkHandler& handler, QByteArray bytes) {
        if (shared->handlerError) return;
        try {
            handler(QByteArrayView(bytes));
        } catch (...) {
            shared->handlerError = std::current_exception();
            shared->stop.cancel();
        }
    };

    Options inner = options;
    inner.cancellation = shared->stop.token();
    std::optional<qint32> status;
    std::exception_ptr runError;
    PoolCall<qint32> call([=](const PoolCall<qint32>::Post& post) {
        Handlers relayed;
        // The view points into the reader's buffer: copy before posting.
        if (handlers.output)
            relayed.output = [=](QByteArrayView chunk) {
                post([=, bytes = chunk.toByteArray()] { deliver(handlers.output, bytes); });
            };
        else
            relayed.output = [](QByteArrayView) {};
        if (handlers.error)
            relayed.error = [=](QByteArrayView chunk) {
                post([=, bytes = chunk.toByteArray()] { deliver(handlers.error, bytes); });
            };
        return runProcess(executable, arguments, relayed, inner);
    });
    try {
        status = co_await call;
    } catch (...) {
        runError = std::current_exception();
    }
    if (shared->handlerError) std::rethrow_exception(shared->handlerError);
    if (runError) std::rethrow_exception(runError);
    // The last pieces were handled after the tool ended; a cancel from one
    // of them (or from anywhere meanwhile) still counts.
    options.cancellation.throwIfCancelled();
    co_return *status;
}

// --- lookup ---

namespace {

bool isExecutableFile(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(p.constData(), X_OK) == 0;
}

std::mutex g_resourcesMutex;
std::optional<std::optional<QString>> g_resourcesOverride;
std::optional<QStringList> g_standardDirectoriesOverride; // under g_resourcesMutex

} // namespace

QStringList ProcessRunner::standardExtraDirectories()
{
    {
        std::lock_guard lock(g_resourcesMutex);
        if (g_standardDirectoriesOverride) return *g_standardDirectoriesOverride;
    }
    return {QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin")};
}

void ProcessRunner::setStandardExtraDirectoriesOverride(std::optional<QStringList> directories)
{
    std::lock_guard lock(g_resourcesMutex);
    g_standardDirectoriesOverride = std::move(directories);
}

std::optional<ProcessRunner::ResolvedTool> ProcessRunner::resolve(const QString& name,
                                                                  const QStringList& extraDirectories)
{
    if (auto bundled = BundledTools::toolPath(name)) return ResolvedTool{*bundled, ToolSource::bundled};

    QStringList folders = QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders += extraDirectories;
    for (const QString& folder : folders) {
        const QString candidate = folder + QLatin1Char('/') + name;
        if (isExecutableFile(candidate)) return ResolvedTool{candidate, ToolSource::system};
    }
    return std::nullopt;
}

// --- bundled tools ---

void BundledTools::setResourcesDirectoryOverride(std::optional<QString> directory)
{
    std::lock_guard lock(g_resourcesMutex);
    if (directory)
        g_resourcesOverride.emplace(directory->isEmpty() ? std::nullopt : std::optional<QString>(*directory));
    else
        g_resourcesOverride.reset();
}

std::optional<QString> BundledTools::resourcesDirectory()
{
    {
        std::lock_guard lock(g_resourcesMutex);
        if (g_resourcesOverride) return *g_resourcesOverride;
    }
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty()) return std::nullopt;
    const QString dir = QDir::cleanPath(QFileInfo(exe).absolutePath() + QStringLiteral("/../share/kavri"));
    if (!QFileInfo(dir).isDir()) return std::nullopt;
    return dir;
}

std::optional<QString> BundledTools::directory()
{
    if (auto resources = resourcesDirectory()) return *resources + QStringLiteral("/ffmpeg");
    return std::nullopt;
}

std::optional<QString> BundledTools::toolPath(const QString& name)
{
    const auto dir = directory();
    if (!dir) return std::nullopt;
    const QString candidate = *dir + QLatin1Char('/') + name;
    if (!isExecutableFile(candidate)) return std::nullopt;
    return candidate;
}

std::optional<QString> BundledTools::licensePath(const QString& resourceDirectory)
{
    const auto resources = resourcesDirectory();
    if (!resources) return std::nullopt;
    const QString candidate = *resources + QLatin1Char('/') + resourceDirectory + QStringLiteral("/LICENSE.md");
    if (!QFileInfo::exists(candidate)) return std::nullopt;
    return candidate;
}

std::optional<QString> BundledTools::bundledVersion()
{
    const auto dir = directory();
    if (!dir) return std::nullopt;
    QFile file(*dir + QStringLiteral("/VERSION"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty()) return std::nullopt;
    const QStringList words = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2 || words.first() != QLatin1String("ffmpeg")) return std::nullopt;
    return words.at(1);
}

ToolPreflight ToolPreflight::check(const QStringList& names)
{
    ToolPreflight result;
    const QStringList extra = ProcessRunner::standardExtraDirectories();
    for (const QString& name : names) {
        if (auto tool = ProcessRunner::resolve(name, extra))
            result.sources[name] = tool->source;
        else
            result.missing.append(name);
    }
    return result;
}

// --- concurrency limit ---

struct ConcurrencyLimit::Waiter {
    std::coroutine_handle<> handle;
    QObject* context = nullptr; // in the waiting coroutine's frame, on the owning thread
    bool granted = false;
    bool cancelled = false;
};

ConcurrencyLimit::ConcurrencyLimit(int permits) : m_available(std::max(1, permits)) {}

ConcurrencyLimit::~ConcurrencyLimit() { Q_ASSERT(m_waiters.isEmpty()); }

int ConcurrencyLimit::available() const noexcept
{
    std::lock_guard lock(m_mutex);
    return m_available;
}

int ConcurrencyLimit::waiting() const noexcept
{
    std::lock_guard lock(m_mutex);
    return int(m_waiters.size());
}

ConcurrencyLimit::Slot& ConcurrencyLimit::Slot::operator=(Slot&& other) noexcept
{
    if (this != &other) {
        release();
        m_limit = std::exchange(other.m_limit, nullptr);
    }
    return *this;
}

void ConcurrencyLimit::Slot::release()
{
    if (auto* limit = std::exchange(m_limit, nullptr)) limit->releaseOne();
}

void ConcurrencyLimit::releaseOne()
{
    std::lock_guard lock(m_mutex);
    if (m_waiters.isEmpty()) {
        ++m_available;
        return;
    }
    // The permit passes straight to the first waiter; it resumes from the
    // event loop, not inside the releaser's call.
    Waiter* next = m_waiters.takeFirst();
    next->granted = true;
    QMetaObject::invokeMethod(
        next->context, [h = next->handle] { h.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<ConcurrencyLimit::Slot> ConcurrencyLimit::acquire(CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    {
        std::lock_guard lock(m_mutex);
        if (m_available > 0 && m_waiters.isEmpty()) {
            --m_available;
            co_return Slot(this);
        }
    }

    QObject context;
    Waiter waiter;
    waiter.context = &context;
    {
        // The cancel may come from any thread; it is handled on this one.
        CancellationCallback onCancel(cancellation, [this, &context, &waiter] {
            QMetaObject::invokeMethod(
                &context,
                [this, &waiter] {
                    std::unique_lock lock(m_mutex);
                    if (waiter.granted || waiter.cancelled) return;
                    waiter.cancelled = true;
                    m_waiters.removeOne(&waiter);
                    lock.unlock();
                    waiter.handle.resume();
                },
                Qt::QueuedConnection);
        });

        struct Suspend {
            ConcurrencyLimit* self;
            Waiter* waiter;
            bool await_ready() const noexcept { return false; }
            bool await_suspend(std::coroutine_handle<> h)
            {
                waiter->handle = h;
                std::lock_guard lock(self->m_mutex);
                // A permit freed on another thread since the first look.
                if (self->m_available > 0 && self->m_waiters.isEmpty()) {
                    --self->m_available;
                    waiter->granted = true;
                    return false;
                }
                self->m_waiters.append(waiter);
                return true;
            }
            void await_resume() const noexcept {}
        };
        co_await Suspend{this, &waiter};
    }
    if (waiter.cancelled) throw Cancelled();
    co_return Slot(this);
}

} // namespace kavri
