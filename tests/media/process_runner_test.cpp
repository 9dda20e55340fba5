/*
 * Drives ProcessRunner and its helpers with small shell scripts written into temporary folders,
 * and compares what comes back with what the script did. Lookup tests vary PATH and the resources
 * folder through scoped overrides. Many run tests repeat a case in the blocking and the coroutine
 * form, which must agree on output, status and exceptions. Later tests cover cancellation, time
 * limits, streaming and the permit queue of ConcurrencyLimit. Where timing matters, scripts signal
 * through files such as a pid or marker file, which the test polls or checks afterwards.
 */
#include "media/background_work.h"
#include "media/process_runner.h"
#include "support/fake_tools.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kavri;
using kavri::test::alive;
using kavri::test::FakeTools;
using kavri::test::ScopedEnv;
using kavri::test::ScopedResources;
using namespace std::chrono_literals;

namespace {

// Which entry point a case goes through. Tests loop over both values, so a difference in behaviour
// between the two shows up under the form's name in the trace.
enum class Form { blocking, coroutine };

// Gives both forms one signature: the coroutine's task is awaited here, so the caller gets a plain
// result or the exception the run ended with, just as from the blocking call.
ProcessRunner::Output runIn(Form form, const QString& exe, const QStringList& args,
                            const ProcessRunner::Options& options = {})
{
    if (form == Form::blocking) return ProcessRunner::runBlocking(exe, args, options);
    return test::await(ProcessRunner::run(exe, args, options));
}

ProcessRunner::SeparatedOutput runSeparatedIn(Form form, const QString& exe, const QStringList& args,
                                              const ProcessRunner::Options& options = {})
{
    if (form == Form::blocking) return ProcessRunner::runSeparatedBlocking(exe, args, options);
    return test::await(ProcessRunner::runSeparated(exe, args, options));
}

const char* formName(Form f) { return f == Form::blocking ? "blocking" : "coroutine"; }

} // namespace

// --- lookup ---

namespace {

enum class Entry { executable, notExecutable, directory };

struct LookupCase {
    const char* label;
    // Where a file named "kv-tool" is put: "res" (the resources tools
    // folder), "p1", "p2" (search path folders), "x1", "x2" (extra folders).
    std::vector<std::pair<const char*, Entry>> placed;
    // $PATH with {p1} and {p2} standing for those folders; nullptr: unset.
    const char* path;
    // False stands for an installation without bundled tools, where the search begins at PATH.
    bool hasResources;
    const char* expected; // a folder name above, or nullptr for no result
};

} // namespace

TEST(ToolLookup, SearchOrder)
{
    const LookupCase cases[] = {
        {"resources copy beats the search path",
         {{"res", Entry::executable}, {"p1", Entry::executable}},
         "{p1}",
         true,
         "res"},
        {"search path beats the extra folders",
         {{"p1", Entry::executable}, {"x1", Entry::executable}},
         "{p1}",
         true,
         "p1"},
        {"search path in order", {{"p1", Entry::executable}, {"p2", Entry::executable}}, "{p2}:{p1}", true, "p2"},
        {"extra folders in order", {{"x1", Entry::executable}, {"x2", Entry::executable}}, "", true, "x1"},
        {"empty PATH goes to the extra folders", {{"x2", Entry::executable}}, "", true, "x2"},
        {"absent PATH goes to the extra folders", {{"x2", Entry::executable}}, nullptr, true, "x2"},
        {"empty entries are skipped", {{"p2", Entry::executable}}, ":{p1}::{p2}:", true, "p2"},
        {"not executable is skipped",
         {{"p1", Entry::notExecutable}, {"p2", Entry::executable}},
         "{p1}:{p2}",
         true,
         "p2"},
        {"a folder of that name is skipped", {{"p1", Entry::directory}, {"x1", Entry::executable}}, "{p1}", true, "x1"},
        {"a resources copy that is not executable is skipped",
         {{"res", Entry::notExecutable}, {"p1", Entry::executable}},
         "{p1}",
         true,
         "p1"},
        {"without a resources folder lookup starts at PATH", {{"p1", Entry::executable}}, "{p1}", false, "p1"},
        {"found nowhere", {{"p1", Entry::notExecutable}}, "{p1}:{p2}", true, nullptr},
    };

    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakeTools tools;
        // Translates the short names of the table into real paths under this case's own root, so
        // nothing placed for one case can be found by another.
        const std::map<QString, QString> folders{
            {QStringLiteral("res"), tools.folder(QStringLiteral("resources/ffmpeg"))},
            {QStringLiteral("p1"), tools.folder(QStringLiteral("p1"))},
            {QStringLiteral("p2"), tools.folder(QStringLiteral("p2"))},
            {QStringLiteral("x1"), tools.folder(QStringLiteral("x1"))},
            {QStringLiteral("x2"), tools.folder(QStringLiteral("x2"))},
        };
        for (const auto& [where, entry] : c.placed) {
            const QString folder = folders.at(QString::fromLatin1(where));
            if (entry == Entry::directory)
                QDir().mkpath(folder + QStringLiteral("/kv-tool"));
            else
                FakeTools::script(folder, QStringLiteral("kv-tool"), "exit 0", entry == Entry::executable);
        }
        // Unset and empty are different inputs here: a null c.path leaves the optional empty,
        // while "" gives an engaged optional holding an empty value. As an example of the
        // replacement, "{p2}:{p1}" becomes the p2 path, a colon and the p1 path, so p2 is searched
        // first.
        std::optional<QByteArray> path;
        if (c.path) {
            QString p = QString::fromLatin1(c.path);
            p.replace(QStringLiteral("{p1}"), folders.at(QStringLiteral("p1")));
            p.replace(QStringLiteral("{p2}"), folders.at(QStringLiteral("p2")));
            path = p.toLocal8Bit();
        }
        ScopedEnv env("PATH", path);
        ScopedResources resources(c.hasResources ? tools.root() + QStringLiteral("/resources") : QString());

        // The extra folders are the last resort and are tried in the order given, x1 before x2.
        const auto found = ProcessRunner::resolve(QStringLiteral("kv-tool"),
                                                  {folders.at(QStringLiteral("x1")), folders.at(QStringLiteral("x2"))});
        if (!c.expected) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        const QString where = QString::fromLatin1(c.expected);
        EXPECT_EQ(found->path, folders.at(where) + QStringLiteral("/kv-tool"));
        // The source tells only whether the copy came from the resources. A hit on PATH and a hit
        // in an extra folder both count as system.
        EXPECT_EQ(found->source, where == QLatin1String("res") ? ProcessRunner::ToolSource::bundled
                                                               : ProcessRunner::ToolSource::system);
    }
}

// A bundled yt-dlp is expected in resources/ffmpeg next to the other executables, although its
// licence lives in resources/yt-dlp. PATH is left as it is, so the test also relies on the
// resources being searched before it.
TEST(ToolLookup, EveryNameIsLookedForInTheFfmpegFolder)
{
    FakeTools tools;
    const QString bundled =
        FakeTools::script(tools.folder(QStringLiteral("resources/ffmpeg")), QStringLiteral("yt-dlp"), "exit 0");
    ScopedResources resources(tools.root() + QStringLiteral("/resources"));
    const auto found = ProcessRunner::resolve(QStringLiteral("yt-dlp"), {});
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (ProcessRunner::ResolvedTool{bundled, ProcessRunner::ToolSource::bundled}));
}

TEST(ToolLookup, ToolSourceTexts)
{
    EXPECT_EQ(enumText(ProcessRunner::ToolSource::bundled), QStringLiteral("bundled"));
    EXPECT_EQ(enumFromText<ProcessRunner::ToolSource>(u"system"), ProcessRunner::ToolSource::system);
}

// The missing names are asked for with b before a and must come back that way, which a sorted
// result would not satisfy. A found tool gets an entry in sources, a missing one gets none.
TEST(ToolPreflight, ReportsMissingInOrderAndSources)
{
    FakeTools tools;
    const QString toolsFolder = tools.folder(QStringLiteral("resources/ffmpeg"));
    FakeTools::script(toolsFolder, QStringLiteral("kv-bundled"), "exit 0");
    FakeTools::script(tools.folder(QStringLiteral("bin")), QStringLiteral("kv-system"), "exit 0");
    ScopedResources resources(tools.root() + QStringLiteral("/resources"));
    ScopedEnv env("PATH", (tools.root() + QStringLiteral("/bin")).toLocal8Bit());

    const ToolPreflight result = ToolPreflight::check({QStringLiteral("kv-missing-b"), QStringLiteral("kv-bundled"),
                                                       QStringLiteral("kv-missing-a"), QStringLiteral("kv-system")});
    EXPECT_EQ(result.missing, (QStringList{QStringLiteral("kv-missing-b"), QStringLiteral("kv-missing-a")}));
    const std::map<QString, ProcessRunner::ToolSource> sources{
        {QStringLiteral("kv-bundled"), ProcessRunner::ToolSource::bundled},
        {QStringLiteral("kv-system"), ProcessRunner::ToolSource::system}};
    EXPECT_EQ(result.sources, sources);
}

// PATH keeps the machine's own value here. An ffmpeg installed on it must not matter, because the
// copies in the resources win.
TEST(ToolPreflight, BothToolsInTheResources)
{
    FakeTools tools;
    const QString toolsFolder = tools.folder(QStringLiteral("resources/ffmpeg"));
    FakeTools::script(toolsFolder, QStringLiteral("ffmpeg"), "exit 0");
    FakeTools::script(toolsFolder, QStringLiteral("ffprobe"), "exit 0");
    ScopedResources resources(tools.root() + QStringLiteral("/resources"));
    const ToolPreflight result = ToolPreflight::check({QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")});
    EXPECT_TRUE(result.missing.isEmpty());
    EXPECT_EQ(result.sources.at(QStringLiteral("ffmpeg")), ProcessRunner::ToolSource::bundled);
    EXPECT_EQ(result.sources.at(QStringLiteral("ffprobe")), ProcessRunner::ToolSource::bundled);
}

// --- resources folder ---

TEST(BundledTools, VersionFile)
{
    struct Case {
        const char* label;
        std::optional<QByteArray> file; // nullopt: no VERSION file
        std::optional<QString> expected;
    };
    // The version is the second word of the first line that isn't empty, provided the first word
    // is "ffmpeg". So "ffmpeg 7.1.1 built by us" gives 7.1.1, and the two spaces in "ffmpeg  6.0"
    // count as one gap. "built today" ends the search, even though the line below it would match.
    const Case cases[] = {
        {"usual first line", QByteArray("ffmpeg 7.1.1 built by us\nmore\n"), QStringLiteral("7.1.1")},
        {"empty lines before it", QByteArray("\n\nffmpeg  6.0\n"), QStringLiteral("6.0")},
        {"just the word", QByteArray("ffmpeg\n"), std::nullopt},
        {"another first word", QByteArray("ffprobe 7.1\n"), std::nullopt},
        {"version only on the second line", QByteArray("built today\nffmpeg 7.1\n"), std::nullopt},
        {"empty file", QByteArray(""), std::nullopt},
        {"no file", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeTools tools;
        const QString folder = tools.folder(QStringLiteral("resources/ffmpeg"));
        if (c.file) FakeTools::write(folder + QStringLiteral("/VERSION"), *c.file);
        ScopedResources resources(tools.root() + QStringLiteral("/resources"));
        EXPECT_EQ(BundledTools::bundledVersion(), c.expected);
    }
}

TEST(BundledTools, FoldersAndLicences)
{
    FakeTools tools;
    const QString resourcesFolder = tools.folder(QStringLiteral("resources"));
    FakeTools::write(tools.folder(QStringLiteral("resources/yt-dlp")) + QStringLiteral("/LICENSE.md"), "licence");
    // The file is present but can't be run, so toolPath must report no tool below. Being there is
    // not enough.
    FakeTools::write(tools.folder(QStringLiteral("resources/ffmpeg")) + QStringLiteral("/ffmpeg"), "not executable");
    {
        // The braces end this override before the next one begins, so the two settings don't nest.
        ScopedResources resources(resourcesFolder);
        EXPECT_EQ(BundledTools::directory(), resourcesFolder + QStringLiteral("/ffmpeg"));
        EXPECT_EQ(BundledTools::licensePath(QStringLiteral("yt-dlp")),
                  resourcesFolder + QStringLiteral("/yt-dlp/LICENSE.md"));
        EXPECT_EQ(BundledTools::licensePath(QStringLiteral("ffmpeg")), std::nullopt);
        EXPECT_EQ(BundledTools::toolPath(QStringLiteral("ffmpeg")), std::nullopt);
    }
    {
        // With no resources folder, every query answers nullopt instead of a path built on an
        // empty prefix.
        ScopedResources none{QString()};
        EXPECT_EQ(BundledTools::resourcesDirectory(), std::nullopt);
        EXPECT_EQ(BundledTools::directory(), std::nullopt);
        EXPECT_EQ(BundledTools::licensePath(QStringLiteral("yt-dlp")), std::nullopt);
        EXPECT_EQ(BundledTools::bundledVersion(), std::nullopt);
    }
}

TEST(BundledTools, ResourcesSitNextToTheExecutable)
{
    // Without an override the folder is <exe dir>/../share/kavri, and only
    // when it exists.
    const QString expected =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kavri"));
    const auto found = BundledTools::resourcesDirectory();
    if (QFileInfo(expected).isDir())
        EXPECT_EQ(found, expected);
    else
        EXPECT_EQ(found, std::nullopt);
}

// --- running ---

TEST(ProcessRunner, MergedOutputCases)
{
    struct Case {
        const char* label;
        QByteArray body;
        QStringList arguments;
        // The exit code, or 128 plus the signal number when a signal ended the tool, as a shell
        // reports it. SIGKILL is 9, so "kill -9 $$" is expected to give 137.
        qint32 status;
        QString text;
    };
    // The text is decoded but otherwise left alone. Octal 377 can't occur in UTF-8 and turns into
    // one U+FFFD, while 357 273 277 is a valid byte order mark and has to survive, as do the
    // spaces and blank lines. The argument case would show a shell in between: $HOME and * would
    // be expanded and the empty argument lost. The "cat" case would hang if standard input stayed
    // open with nothing to read.
    const Case cases[] = {
        {"both streams in the order written",
         "printf 'a\\n'; printf 'b\\n' >&2; printf 'c\\n'",
         {},
         0,
         QStringLiteral("a\nb\nc\n")},
        {"exit status is data", "printf 'bad\\n' >&2; exit 3", {}, 3, QStringLiteral("bad\n")},
        {"prints nothing", "exit 0", {}, 0, QString()},
        {"ill-formed UTF-8 is replaced", "printf 'a\\377b'", {}, 0, QStringLiteral("a\uFFFDb")},
        {"nothing is trimmed", "printf '\\357\\273\\277  x \\n\\n'", {}, 0, QStringLiteral("\uFEFF  x \n\n")},
        {"arguments reach the tool verbatim",
         "for a in \"$@\"; do printf '[%s]' \"$a\"; done",
         {QStringLiteral("a b"), QString(), QStringLiteral("$HOME"), QStringLiteral("*"), QStringLiteral("-x"),
          QStringLiteral("\u00e9")},
         0,
         QStringLiteral("[a b][][$HOME][*][-x][\u00e9]")},
        {"standard input is empty", "cat; echo done", {}, 0, QStringLiteral("done\n")},
        {"killed by a signal", "kill -9 $$", {}, 128 + SIGKILL, QString()},
    };
    FakeTools tools;
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case a script file of its own (tool0, tool1 and so on), which
        // both forms then run.
        const QString exe = FakeTools::script(tools.root(), QStringLiteral("tool%1").arg(n++), c.body);
        for (Form form : {Form::blocking, Form::coroutine}) {
            SCOPED_TRACE(std::string(c.label) + " / " + formName(form));
            const auto out = runIn(form, exe, c.arguments);
            EXPECT_EQ(out.status, c.status);
            EXPECT_EQ(out.text, c.text);
        }
    }
}

TEST(ProcessRunner, SeparatedOutputCases)
{
    struct Case {
        const char* label;
        QByteArray body;
        qint32 status;
        QString out;
        QString err;
    };
    // A non-zero status comes back together with the text and raises nothing. In the last case
    // each stream holds one byte that is not valid UTF-8, so each must decode to exactly one
    // U+FFFD.
    const Case cases[] = {
        {"streams kept apart", "printf 'o1\\n'; printf 'e1\\n' >&2; printf 'o2\\n'; exit 1", 1,
         QStringLiteral("o1\no2\n"), QStringLiteral("e1\n")},
        {"prints nothing", "exit 0", 0, QString(), QString()},
        {"ill-formed bytes on both", "printf '\\300' ; printf '\\377' >&2", 0, QStringLiteral("\uFFFD"),
         QStringLiteral("\uFFFD")},
    };
    FakeTools tools;
    int n = 0;
    for (const Case& c : cases) {
        const QString exe = FakeTools::script(tools.root(), QStringLiteral("tool%1").arg(n++), c.body);
        for (Form form : {Form::blocking, Form::coroutine}) {
            SCOPED_TRACE(std::string(c.label) + " / " + formName(form));
            const auto out = runSeparatedIn(form, exe, {});
            EXPECT_EQ(out.status, c.status);
            EXPECT_EQ(out.stdout, c.out);
            EXPECT_EQ(out.stderr, c.err);
        }
    }
}

TEST(ProcessRunner, LargeOutputOnBothPipesDoesNotStall)
{
    // Far more than a pipe holds, on standard error first: a runner that read
    // the streams one after the other would wait forever.
    FakeTools tools;
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("chatty"),
                                          "head -c 3000000 /dev/zero | tr '\\0' e >&2\n"
                                          "head -c 2000000 /dev/zero | tr '\\0' o\n"
                                          "head -c 1000000 /dev/zero | tr '\\0' e >&2");
    for (Form form : {Form::blocking, Form::coroutine}) {
        SCOPED_TRACE(formName(form));
        const auto separated = runSeparatedIn(form, exe, {});
        // The script writes 3,000,000 and later 1,000,000 bytes to standard error, with 2,000,000
        // to standard output in between. That makes 4,000,000 "e", 2,000,000 "o" and 6,000,000
        // characters when merged, and any lost chunk changes a total.
        EXPECT_EQ(separated.stdout, QString(2'000'000, QLatin1Char('o')));
        EXPECT_EQ(separated.stderr, QString(4'000'000, QLatin1Char('e')));
        const auto merged = runIn(form, exe, {});
        EXPECT_EQ(merged.text.size(), 6'000'000);
    }
}

TEST(ProcessRunner, LaunchFailures)
{
    FakeTools tools;
    const QString notExecutable = FakeTools::script(tools.root(), QStringLiteral("plain"), "exit 0", false);
    struct Case {
        QString exe;
        int error;
    };
    // A path that doesn't exist and a file without execute permission must stay distinguishable by
    // their errno values.
    const Case cases[] = {{tools.root() + QStringLiteral("/missing"), ENOENT}, {notExecutable, EACCES}};
    for (const Case& c : cases) {
        for (Form form : {Form::blocking, Form::coroutine}) {
            SCOPED_TRACE(c.exe.toStdString() + " / " + formName(form));
            try {
                runIn(form, c.exe, {});
                // Reached only if the run returns normally. Without this line a missing exception
                // would let the case pass unnoticed.
                ADD_FAILURE() << "no launch error";
            } catch (const ProcessRunner::LaunchError& e) {
                EXPECT_EQ(e.errorNumber(), c.error);
                EXPECT_EQ(e.executable(), c.exe);
            }
        }
    }
}

TEST(ProcessRunner, AwaitingDoesNotBlockTheThread)
{
    FakeTools tools;
    // The tool runs until the thread has fired a timer of its own: a thread
    // blocked while it runs cannot, and finds the timer not fired when the
    // tool gives up waiting.
    const QString fired = tools.root() + QStringLiteral("/fired");
    const QString exe = FakeTools::script(
        tools.root(), QStringLiteral("slow"),
        QStringLiteral("i=0; while [ ! -e '%1' ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; echo done")
            .arg(fired)
            .toUtf8());
    // Starts false and is set from the event loop. The script prints "done" whether it saw the
    // file or gave up after 2000 waits of 0.01 s, about 20 s at the least, so this flag and not
    // the output tells the two endings apart.
    bool timerFired = false;
    QTimer::singleShot(50ms, [&] {
        timerFired = true;
        test::writeFile(fired, {});
    });
    // Named: the coroutine reads the captures through the lambda object.
    auto body = [&]() -> QCoro::Task<bool> {
        auto running = ProcessRunner::run(exe, {});
        const auto out = co_await std::move(running);
        EXPECT_EQ(out.text, QStringLiteral("done\n"));
        // Read after the tool has ended, so true means the timer got its turn during the run.
        co_return timerFired;
    };
    auto task = body();
    EXPECT_TRUE(test::await(std::move(task))) << "the timer could not fire while the tool ran";
}

TEST(ProcessRunner, WorksTheSameFromPoolThreads)
{
    FakeTools tools;
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("echoer"), "printf '%s' \"$1\"");
    // All sixteen runs are queued before the first result is waited for, so they can overlap. Each
    // tool prints the number it was given, which makes an answer delivered to the wrong run
    // visible.
    QList<QFuture<QString>> futures;
    for (int i = 0; i < 16; ++i)
        futures << QtConcurrent::run(BackgroundWork::pool(BackgroundWork::Pool::files),
                                     [exe, i] { return ProcessRunner::runBlocking(exe, {QString::number(i)}).text; });
    for (int i = 0; i < 16; ++i) EXPECT_EQ(futures[i].result(), QString::number(i));
}

// The script reports the nice value of its own shell. The file name "nice" appears in the second
// field of the stat line, so it must contain no space: one would shift the field that cut picks.
TEST(ProcessRunner, BackgroundToolsRunAtLowerPriority)
{
    FakeTools tools;
    // Field 19 of /proc/<pid>/stat is the nice value; the pause lets the
    // runner lower the priority it sets right after the start.
    const QString exe =
        FakeTools::script(tools.root(), QStringLiteral("nice"), "sleep 0.3; cut -d' ' -f19 /proc/$$/stat");
    ProcessRunner::Options background;
    background.qualityOfService = QualityOfService::background;
    // The test may itself have been started with a raised nice value, so the expectation follows
    // it: from 0 the tool must reach at least 10, from 12 at least 12.
    const int own = ProcessRunner::runBlocking(exe, {}).text.trimmed().toInt();
    EXPECT_GE(ProcessRunner::runBlocking(exe, {}, background).text.trimmed().toInt(), std::max(own, 10));

    // Started from a thread already at nice 15 or more (the nice value is per
    // thread here), the tool keeps that value and gets no priority back.
    const int low = std::max(own, 15);
    int fromLow = 0;
    // A separate thread takes the raised nice value with it when it ends. An unprivileged process
    // usually can't lower the value again, so doing this on the test's own thread would slow down
    // the tests after it. If setpriority fails, the assertion leaves the lambda and fromLow stays
    // 0, which fails the comparison below as well.
    std::thread([&] {
        ASSERT_EQ(::setpriority(PRIO_PROCESS, id_t(::gettid()), low), 0);
        fromLow = ProcessRunner::runBlocking(exe, {}, background).text.trimmed().toInt();
    }).join();
    EXPECT_EQ(fromLow, low);
}

TEST(ProcessRunner, LeavesNoDescriptorsBehind)
{
    auto openDescriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size();
    };
    FakeTools tools;
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("quick"), "echo out; echo err >&2");
    const QString missing = tools.root() + QStringLiteral("/missing");
    // Warm up the pools' threads first, they hold descriptors of their own.
    test::await(ProcessRunner::run(exe, {}));
    const auto before = openDescriptors();
    // Each round takes three runs that finish, one per entry point, and one start that fails,
    // since a failed launch has its own clean-up path.
    for (int i = 0; i < 20; ++i) {
        ProcessRunner::runBlocking(exe, {});
        ProcessRunner::runSeparatedBlocking(exe, {});
        test::await(ProcessRunner::run(exe, {}));
        EXPECT_THROW(ProcessRunner::runBlocking(missing, {}), ProcessRunner::LaunchError);
    }
    EXPECT_EQ(openDescriptors(), before);
}

// --- cancellation and time limit ---

TEST(ProcessRunner, CancelKillsTheToolAndWhatItStarted)
{
    FakeTools tools;
    const QString pidFile = tools.root() + QStringLiteral("/pid");
    const QString childFile = tools.root() + QStringLiteral("/child");
    // The helper keeps the output pipe open, as a tool's own child would.
    const QString exe = FakeTools::script(
        tools.root(), QStringLiteral("stuck"),
        QStringLiteral("sleep infinity & echo $! > '%1'; echo $$ > '%2'; wait").arg(childFile, pidFile).toUtf8());

    for (Form form : {Form::blocking, Form::coroutine}) {
        SCOPED_TRACE(formName(form));
        // Files left from the first form would make the canceller fire at once in the second,
        // before the new tool has started.
        QFile::remove(pidFile);
        QFile::remove(childFile);
        CancellationSource source;
        ProcessRunner::Options options;
        options.cancellation = source.token();
        // Cancels from another thread as soon as the pid file has content. The script writes the
        // child file before the pid file, so by then both ids can be read. The lambda holds
        // references to locals of this round, hence the waitForFinished before the round ends.
        QFuture<void> canceller = QtConcurrent::run([&] {
            while (FakeTools::read(pidFile).isEmpty()) QThread::msleep(5);
            source.cancel();
        });
        EXPECT_THROW(runIn(form, exe, {}, options), Cancelled);
        canceller.waitForFinished();
        const qint64 pid = FakeTools::read(pidFile).trimmed().toLongLong();
        const qint64 child = FakeTools::read(childFile).trimmed().toLongLong();
        // The tool itself must be gone by the time Cancelled arrives, so there is no waiting here,
        // unlike for the helper below.
        EXPECT_FALSE(alive(pid));
        // The helper is killed with its group; the kernel ends it soon after.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(child); }, 20000));
    }
}

TEST(ProcessRunner, AToolDiesWithTheApplicationEvenWhenItIsKilled)
{
    FakeTools tools;
    const QString pidFile = tools.root() + QStringLiteral("/pid");
    // exec puts sleep in the place of the shell under the same process id, so the id in the file
    // is that of the process expected to die.
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("lingers"),
                                          QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(pidFile).toUtf8());
    // Stands in for the application: a process of the test's own that starts
    // the tool and is then killed outright, with no chance to clean up.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    // The child must not return into the test framework it was copied from: it would go on to run
    // the remaining tests a second time. Exceptions are therefore swallowed, and _exit leaves
    // without running the exit handlers inherited from the parent.
    if (holder == 0) {
        try {
            ProcessRunner::runBlocking(exe, {});
        } catch (...) {}
        ::_exit(0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !FakeTools::read(pidFile).trimmed().isEmpty(); }, 20000));
    const qint64 tool = FakeTools::read(pidFile).trimmed().toLongLong();
    // Text that isn't a number converts to 0, and kill with 0 would signal the test's own process
    // group instead of one tool.
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(alive(tool));
    ::kill(holder, SIGKILL);
    // Collects the killed child so it doesn't remain as a zombie for the rest of the test program.
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(tool); }, 20000))
        << "the tool outlived the process that started it";
    // Clean-up for a failed expectation, so that no ten-minute sleep stays behind.
    if (alive(tool)) ::kill(pid_t(tool), SIGKILL);
}

TEST(ProcessRunner, CancelBeforeTheStartStartsNothing)
{
    FakeTools tools;
    const QString marker = tools.root() + QStringLiteral("/started");
    const QString exe =
        FakeTools::script(tools.root(), QStringLiteral("marks"), QStringLiteral("touch '%1'").arg(marker).toUtf8());
    CancellationSource source;
    // Cancelled before the token is handed out, so each run below starts with a token that is
    // already cancelled.
    source.cancel();
    ProcessRunner::Options options;
    options.cancellation = source.token();
    for (Form form : {Form::blocking, Form::coroutine}) {
        SCOPED_TRACE(formName(form));
        EXPECT_THROW(runIn(form, exe, {}, options), Cancelled);
        EXPECT_THROW(ProcessRunner::streamBlocking(exe, {}, {}, options), Cancelled);
    }
    // A tool started by mistake could still be on its way to creating the marker. Looking for the
    // file before such a tool has ended could miss it.
    test::waitUntilNoToolRuns();
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST(ProcessRunner, WithoutATokenTheRunGoesOnToTheEnd)
{
    FakeTools tools;
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("slow"), "sleep 0.2; echo finished");
    CancellationSource unrelated;
    // The default options carry no token. The cancel of an independent source comes while this
    // task is pending and must leave it alone.
    auto task = ProcessRunner::run(exe, {});
    unrelated.cancel();
    EXPECT_EQ(test::await(std::move(task)).text, QStringLiteral("finished\n"));
}

TEST(ProcessRunner, TimeLimit)
{
    FakeTools tools;
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("sleeper"), "exec sleep 30");
    ProcessRunner::Options options;
    // 200 ms against a sleep of 30 s: the run can end this early only through the limit. The 20 s
    // limit further down checks the opposite, that a tool finishing in time returns its output as
    // usual.
    options.timeout = 200ms;
    for (Form form : {Form::blocking, Form::coroutine}) {
        SCOPED_TRACE(formName(form));
        EXPECT_THROW(runIn(form, exe, {}, options), ProcessRunner::TimedOut);
    }
    options.timeout = 20s;
    const QString quick = FakeTools::script(tools.root(), QStringLiteral("quick"), "echo ok");
    EXPECT_EQ(runIn(Form::blocking, quick, {}, options).text, QStringLiteral("ok\n"));
}

// --- streaming ---

TEST(ProcessRunner, StreamDeliversInOrderOnTheAwaitingThread)
{
    FakeTools tools;
    // Each digit and its newline are written 0.02 s apart, so the output tends to arrive in
    // several pieces. Where a piece ends is not fixed, which is why the handlers append and the
    // tests compare the joined bytes.
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("ticker"),
                                          "for i in 1 2 3 4 5; do printf \"$i\"; sleep 0.02; printf '\\n'; done;"
                                          "printf 'err' >&2; exit 4");
    QByteArray received;
    bool offThread = false;
    ProcessRunner::Handlers handlers;
    handlers.output = [&](QByteArrayView chunk) {
        // Collected in a flag with |=, so a single chunk delivered on another thread is enough to
        // fail the check after the run.
        offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        received.append(chunk);
    };
    const qint32 status = test::await(ProcessRunner::stream(exe, {}, handlers));
    EXPECT_EQ(status, 4);
    // No error handler is set, so standard error goes to the output handler too and "err" follows
    // the last line.
    EXPECT_EQ(received, QByteArray("1\n2\n3\n4\n5\nerr"));
    EXPECT_FALSE(offThread);

    // With an error handler the streams are kept apart.
    QByteArray out, err;
    handlers.output = [&](QByteArrayView c) { out.append(c); };
    handlers.error = [&](QByteArrayView c) { err.append(c); };
    EXPECT_EQ(ProcessRunner::streamBlocking(exe, {}, handlers), 4);
    EXPECT_EQ(out, QByteArray("1\n2\n3\n4\n5\n"));
    EXPECT_EQ(err, QByteArray("err"));
}

TEST(ProcessRunner, AThrowingHandlerStopsTheTool)
{
    FakeTools tools;
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("endless"), "echo first; exec sleep infinity");
    ProcessRunner::Handlers handlers;
    // The tool would run forever, so the run can end only because of this exception, which must
    // reach the awaiting caller with its type intact.
    handlers.output = [](QByteArrayView) { throw std::runtime_error("parse error"); };
    EXPECT_THROW(test::await(ProcessRunner::stream(exe, {}, handlers)), std::runtime_error);
}

TEST(ProcessRunner, ACancelThatMeetsAnOrdinaryEndStillCounts)
{
    // The tool exits 0 right after printing; the cancel is issued when the
    // output arrives, so it may land before or after the exit. Either way
    // the run reports the cancel.
    FakeTools tools;
    const QString exe = FakeTools::script(tools.root(), QStringLiteral("done"), "echo 100%; exit 0");
    // Which of the two comes first varies from run to run, so a few repeats give both orders a
    // chance. Each needs a new source because the previous one is already cancelled.
    for (int i = 0; i < 5; ++i) {
        CancellationSource source;
        ProcessRunner::Options options;
        options.cancellation = source.token();
        ProcessRunner::Handlers handlers;
        handlers.output = [&](QByteArrayView) { source.cancel(); };
        EXPECT_THROW(test::await(ProcessRunner::stream(exe, {}, handlers, options)), Cancelled);
    }
}

// --- concurrency limit ---

TEST(ConcurrencyLimit, AtMostThePermitsRunAndWaitersGoInOrder)
{
    ConcurrencyLimit limit(2);
    int active = 0;
    int peak = 0;
    QList<int> order;
    // The slot holds a permit until the coroutine's frame is destroyed, which is after --active,
    // so the next worker can't enter while this one is still counted. Starting from two permits,
    // workers 0 and 1 make active 2; when 0 leaves it drops to 1, and 2 brings it back to 2. The
    // counters need no lock, as the workers are expected to run on the test's thread.
    auto worker = [&](int id) -> QCoro::Task<void> {
        auto slot = co_await limit.acquire();
        order << id;
        peak = std::max(peak, ++active);
        co_await QCoro::sleepFor(20ms);
        --active;
    };
    std::vector<QCoro::Task<void>> tasks;
    // The tasks start as they are created, so 2 to 5 are queued in that order before the first
    // await below.
    for (int i = 0; i < 6; ++i) tasks.push_back(worker(i));
    for (auto& t : tasks) test::await(std::move(t));
    EXPECT_EQ(peak, 2);
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(limit.available(), 2);
}

TEST(ConcurrencyLimit, ACancelledWaiterLeavesWithoutTakingAPermit)
{
    ConcurrencyLimit limit(1);
    // Kept in an optional so the permit can be given back at a chosen moment with reset().
    auto held = std::make_optional(test::await(limit.acquire()));
    CancellationSource source;
    auto waiting = limit.acquire(source.token());
    EXPECT_EQ(limit.waiting(), 1);
    // The cancel comes from a different thread than the one that waits, and join makes sure it has
    // been issued before the await.
    std::thread([&] { source.cancel(); }).join();
    EXPECT_THROW(test::await(std::move(waiting)), Cancelled);
    EXPECT_EQ(limit.waiting(), 0);
    held.reset();
    // The returned permit must become available again. Had it been handed to the waiter that left,
    // this would read 0.
    EXPECT_EQ(limit.available(), 1);
}

// The sentence for the user names neither the tool nor its output. Those details stay reachable
// through tool(), status() and output(), so changing the wording here doesn't lose them.
TEST(ProcessRunner, FailureSentences)
{
    const auto missing = ProcessRunner::Failure::toolNotFound(QStringLiteral("ffprobe"));
    EXPECT_EQ(missing.kind(), ProcessRunner::Failure::Kind::toolNotFound);
    EXPECT_EQ(missing.tool(), QStringLiteral("ffprobe"));
    EXPECT_EQ(missing.userMessage(), QStringLiteral("Kavri is missing part of its video toolkit. Reinstall Kavri."));
    const auto failed = ProcessRunner::Failure::failed(QStringLiteral("ffprobe"), 1, QStringLiteral("oops"));
    EXPECT_EQ(failed.kind(), ProcessRunner::Failure::Kind::failed);
    EXPECT_EQ(failed.status(), 1);
    EXPECT_EQ(failed.output(), QStringLiteral("oops"));
    EXPECT_EQ(failed.userMessage(), QStringLiteral("Kavri couldn\u2019t process that file."));
}
