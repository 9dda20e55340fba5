#pragma once

#include "model/cancellation.h"
#include "model/enum_text.h"
#include "model/error.h"

#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <coroutine>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kavri {

// How much of the machine a tool may take. Only the background class changes
// anything: the tool runs at a lower CPU priority.
enum class QualityOfService { utility, background };

// Runs outside tools (ffmpeg, ffprobe, yt-dlp) as child processes and finds
// them on disk.
//
// Every run starts the executable directly (no shell) with the given
// arguments, standard input from /dev/null, the application's environment and
// working folder, in a process group of its own. Both output pipes are read
// while the tool runs, so a chatty tool never stalls on a full pipe. The
// kernel kills the tool when the thread that started it ends, which is at
// the latest when the application ends, however it ends (even SIGKILL).
//
// Two ways to run:
//  - the coroutine forms (run, runSeparated, stream) are for the main thread
//    (or any thread with an event loop): the process is watched on a pool
//    thread and the coroutine resumes on the thread that awaited;
//  - the blocking forms (…Blocking) are for code that already runs on a pool
//    thread; they wait on the calling thread.
//
// A run is stopped only through its options' cancellation token: the tool and
// everything it started are killed and the run throws kavri::Cancelled. A
// token that has already fired when the run is asked for starts nothing. With
// no token, the run goes on until the tool ends.
//
// A non-zero exit status is data, not an error. A tool killed by a signal
// reports 128 + the signal number.
class ProcessRunner {
public:
    ProcessRunner() = delete;

    // Result of a run with one output stream.
    struct Output {
        qint32 status = 0;
        QString text; // standard output and standard error, in the order written

        bool operator==(const Output&) const = default;
    };

    // Result of a run with two output streams.
    struct SeparatedOutput {
        qint32 status = 0;
        QString stdout;
        QString stderr;

        bool operator==(const SeparatedOutput&) const = default;
    };

    enum class ToolSource { bundled, system };

    struct ResolvedTool {
        QString path; // absolute path of the executable
        ToolSource source = ToolSource::system;

        bool operator==(const ResolvedTool&) const = default;
    };

    // The failure of an operation built on a tool; userMessage() is the user's
    // sentence, detail() the tool's name (and status and output).
    class Failure : public Error {
    public:
        enum class Kind { toolNotFound, failed };

        // The tool (its file name, e.g. "ffprobe") was found nowhere.
        static Failure toolNotFound(QString tool);
        // The tool ran and exited with a non-zero status.
        static Failure failed(QString command, qint32 status, QString output);

        Kind kind() const noexcept { return m_kind; }
        // toolNotFound: the tool's file name.
        const QString& tool() const noexcept { return m_tool; }
        // failed: the tool's name as the caller gave it, its status and output.
        const QString& command() const noexcept { return m_tool; }
        qint32 status() const noexcept { return m_status; }
        const QString& output() const noexcept { return m_output; }

    private:
        Failure(Kind kind, QString tool, qint32 status, QString output);
        Kind m_kind;
        QString m_tool;
        qint32 m_status = 0;
        QString m_output;
    };

    // The tool could not be started (no such file, not executable, no
    // permission, no resources for a new process).
    class LaunchError : public Error {
    public:
        LaunchError(QString executable, int errorNumber);
        const QString& executable() const noexcept { return m_executable; }
        int errorNumber() const noexcept { return m_errno; }

    private:
        QString m_executable;
        int m_errno;
    };

    // The run's time limit passed; the tool was killed.
    class TimedOut : public Error {
    public:
        explicit TimedOut(QString executable);
    };

    struct Options {
        std::optional<QualityOfService> qualityOfService;
        CancellationToken cancellation;
        // Kill the tool and throw TimedOut when it runs longer. None: no limit.
        std::optional<std::chrono::milliseconds> timeout;
    };

    // Receives output as it arrives, in order, in pieces of any size (a piece
    // may end in the middle of a line or of a UTF-8 sequence).
    using ChunkHandler = std::function<void(QByteArrayView)>;

    // For stream(): when `error` is empty, standard error goes into the same
    // pipe as standard output and reaches `output` in the order written.
    struct Handlers {
        ChunkHandler output;
        ChunkHandler error;
    };

    // --- coroutine forms (call on a thread with an event loop) ---
    //
    // Build handlers in a statement of their own before the co_await (the
    // g++ 12 rule in CONTRIBUTING.md).

    // Runs the tool, collects its merged output and returns it with the exit
    // status. Throws LaunchError, Cancelled or TimedOut.
    static QCoro::Task<Output> run(QString executable, QStringList arguments, Options options = {});

    // As run(), with standard output and standard error kept apart.
    static QCoro::Task<SeparatedOutput> runSeparated(QString executable, QStringList arguments, Options options = {});

    // Runs the tool without collecting its output: each piece is handed to the
    // handlers on the awaiting thread, in order, and all of them before the
    // coroutine resumes. Returns the exit status.
    static QCoro::Task<qint32> stream(QString executable, QStringList arguments, Handlers handlers,
                                      Options options = {});

    // --- blocking forms (call from worker threads, never the main thread) ---

    static Output runBlocking(const QString& executable, const QStringList& arguments, const Options& options = {});
    static SeparatedOutput runSeparatedBlocking(const QString& executable, const QStringList& arguments,
                                                const Options& options = {});
    // The handlers are called on the calling thread.
    static qint32 streamBlocking(const QString& executable, const QStringList& arguments, const Handlers& handlers,
                                 const Options& options = {});

    // --- lookup ---

    // The resources copy (the "ffmpeg" folder of BundledTools, for every name),
    // then each folder of $PATH in order (empty entries skipped), then each of
    // `extraDirectories`; the first executable file wins. Searched anew on
    // every call.
    static std::optional<ResolvedTool> resolve(const QString& name, const QStringList& extraDirectories);

    // "/usr/local/bin", "/usr/bin": the extra folders every caller passes to
    // resolve().
    static QStringList standardExtraDirectories();

    // Tests replace those folders (an empty list: none), to see what a
    // machine without a tool does; std::nullopt restores them. Process-wide.
    static void setStandardExtraDirectoriesOverride(std::optional<QStringList> directories);

    // Tool output as text: UTF-8, every ill-formed sequence replaced by U+FFFD.
    // Nothing is trimmed.
    static QString decode(QByteArrayView bytes);
};

// A counting limit for coroutines: at most `permits` holders of a Slot at a
// time, the others wait in arrival order without blocking their thread. The
// one budget of outside tools is BackgroundWork::tools(). Thread-safe: a
// waiter resumes on its own thread (which needs an event loop), whichever
// thread released the permit.
class ConcurrencyLimit {
public:
    explicit ConcurrencyLimit(int permits);
    ConcurrencyLimit(const ConcurrencyLimit&) = delete;
    ConcurrencyLimit& operator=(const ConcurrencyLimit&) = delete;
    ~ConcurrencyLimit();

    // Held while the work runs; releases its permit when destroyed.
    class Slot {
    public:
        Slot() = default;
        Slot(Slot&& other) noexcept : m_limit(std::exchange(other.m_limit, nullptr)) {}
        Slot& operator=(Slot&& other) noexcept;
        ~Slot() { release(); }
        void release();

    private:
        friend class ConcurrencyLimit;
        explicit Slot(ConcurrencyLimit* limit) : m_limit(limit) {}
        ConcurrencyLimit* m_limit = nullptr;
    };

    // Waits for a free permit. Throws kavri::Cancelled when the token fires
    // first (the wait is left at once).
    QCoro::Task<Slot> acquire(CancellationToken cancellation = {});

    int available() const noexcept;
    int waiting() const noexcept;

private:
    struct Waiter;
    void releaseOne();
    mutable std::mutex m_mutex;
    int m_available;
    QList<Waiter*> m_waiters;
};

// The "ffmpeg" and "yt-dlp" folders of the application's resources folder:
// the installed data folder next to the executable, <exe dir>/../share/kavri.
class BundledTools {
public:
    BundledTools() = delete;

    // The application's resources folder, or none when it does not exist.
    static std::optional<QString> resourcesDirectory();

    // Tests point the resources folder elsewhere (or nowhere, with an empty
    // string); std::nullopt restores the real one. Process-wide.
    static void setResourcesDirectoryOverride(std::optional<QString> directory);

    // <resources>/ffmpeg, whether or not it exists; none without resources.
    static std::optional<QString> directory();

    // <resources>/ffmpeg/<name> when that is an executable file.
    static std::optional<QString> toolPath(const QString& name);

    // <resources>/<folder>/LICENSE.md when it exists ("ffmpeg" or "yt-dlp").
    static std::optional<QString> licensePath(const QString& resourceDirectory);

    // The second word of the first non-empty line of <resources>/ffmpeg/VERSION
    // when its first word is "ffmpeg".
    static std::optional<QString> bundledVersion();
};

// Whether the required tools can be found, and where from.
struct ToolPreflight {
    QStringList missing;
    std::map<QString, ProcessRunner::ToolSource> sources;

    bool operator==(const ToolPreflight&) const = default;

    // Looks each name up with the standard extra folders; launches nothing.
    static ToolPreflight check(const QStringList& names);
};

template <>
struct EnumTraits<ProcessRunner::ToolSource> {
    static constexpr std::array table{
        std::pair{ProcessRunner::ToolSource::bundled, std::string_view("bundled")},
        std::pair{ProcessRunner::ToolSource::system, std::string_view("system")},
    };
};

} // namespace kavri
