/*
 * Checks how links reach kavri, from the desktop entry to the code that takes or reports them.
 * Some tests run the real program in a temporary home: they start it, wait for its socket, end it
 * and then read what it printed. A second launch in the same home finds the first one's socket,
 * hands over its links and ends. The message format, the socket channel and the link handler are
 * also tested inside this process.
 */
#include "shell_fixture.h"

#include "ui/shell/instance_channel.h"
#include "ui/shell/link_handler.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

using namespace kavri;
using namespace kavri::test;
using kavri::shell::InstanceChannel;

namespace {

using namespace std::chrono_literals;

// The real kavri, off screen, with a home and a runtime folder of its own.
class KavriProcess {
public:
    explicit KavriProcess(const QString& home, bool runtimeFolder = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
        // The data, settings and temporary files stay inside the given home. Two processes given
        // the same home share a socket, and that is how a second launch finds the first.
        env.insert(s("XDG_DATA_HOME"), home + s("/data"));
        env.insert(s("XDG_CONFIG_HOME"), home + s("/config"));
        env.insert(s("TMPDIR"), home + s("/tmp"));
        // No desktop secret store to wait for.
        env.insert(s("DBUS_SESSION_BUS_ADDRESS"), s("unix:path=") + home + s("/no-bus"));
        // Both addresses are on the loopback interface, so requests to them stay on this machine.
        env.insert(s("KAVRI_API_URL"), s("http://127.0.0.1:9/v1"));
        env.insert(s("KAVRI_WEBSITE_URL"), s("http://127.0.0.1:9"));
        QDir().mkpath(home + s("/tmp"));
        if (runtimeFolder) {
            QDir().mkpath(home + s("/run"));
            // A runtime folder must be open to its owner alone, and mkpath leaves the permissions
            // to the umask.
            QFile::setPermissions(home + s("/run"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(s("XDG_RUNTIME_DIR"), home + s("/run"));
        } else {
            // The environment starts as a copy of the tester's own, so the variable has to be
            // taken out. Otherwise the process would use the tester's real runtime folder.
            env.remove(s("XDG_RUNTIME_DIR"));
        }
        process.setProcessEnvironment(env);
        process.setProgram(s(KAVRI_BINARY_PATH));
    }

    void start(const QStringList& arguments = {})
    {
        process.setArguments(arguments);
        process.start();
        EXPECT_TRUE(process.waitForStarted(30000));
    }
    // Until its socket answers.
    bool waitUntilListening(const QString& socket)
    {
        // Also stops waiting when the process ends, which then counts as a failure. Only the
        // socket file's existence is looked at, so this can't tell a new socket from one an
        // earlier process left behind.
        return QTest::qWaitFor([&] { return QFileInfo::exists(socket) || process.state() == QProcess::NotRunning; },
                               60000)
               && process.state() == QProcess::Running;
    }
    // Ends it the way the desktop would.
    int terminate()
    {
        // On Linux this sends SIGTERM, so an exit code of 0 means that the app took the signal and
        // shut down in order.
        process.terminate();
        EXPECT_TRUE(process.waitForFinished(60000));
        // The output is collected only when the process has ended, so tests must end it before
        // they read err.
        err += process.readAllStandardError();
        return process.exitCode();
    }
    // A launch that ends by itself.
    int runToEnd(const QStringList& arguments)
    {
        start(arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        err = process.readAllStandardError();
        return process.exitCode();
    }

    QProcess process;
    QByteArray err;
};

class KavriExecutable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }
    // Has to match the XDG_RUNTIME_DIR that KavriProcess sets.
    QString runtimeSocket() const { return home.filePath(s("run/kavri.sock")); }
    QTemporaryDir home;
};

} // namespace

TEST_F(KavriExecutable, HeadlessIsRefusedOnlyForTheExactArgument)
{
    struct Case {
        QStringList arguments;
        bool refused;
    };
    // The argument counts in any position, beside a link too, but only when spelled exactly so.
    // Another case or a value after it makes an ordinary start.
    const Case cases[] = {
        {{s("--headless")}, true},
        {{s("--headless"), s("kavri://open/project")}, true},
        {{s("kavri://open/project"), s("--headless")}, true},
        {{s("--HEADLESS")}, false},
        {{s("--headless=1")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // All rows share one home. The refused ones come first, so no earlier row can have made
        // the socket that they check for.
        KavriProcess kavri(home.path());
        if (c.refused) {
            EXPECT_EQ(kavri.runToEnd(c.arguments), 2);
            EXPECT_EQ(kavri.err, QByteArray("headless commands are not available in this build\n"));
            EXPECT_FALSE(QFileInfo::exists(runtimeSocket())) << "it stopped before anything else";
        } else {
            kavri.start(c.arguments);
            ASSERT_TRUE(kavri.waitUntilListening(runtimeSocket()));
            EXPECT_EQ(kavri.terminate(), 0);
            EXPECT_EQ(kavri.process.exitStatus(), QProcess::NormalExit);
        }
    }
}

TEST_F(KavriExecutable, ASecondLaunchHandsItsLinksToTheFirstAndEnds)
{
    KavriProcess first(home.path());
    first.start();
    ASSERT_TRUE(first.waitUntilListening(runtimeSocket()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(runtimeSocket()).constData(), &st), 0);
    // The mask 077 covers the permissions of the group and of everyone else.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket is this user's alone";

    const char* const links[] = {"kavri://auth/callback?code=c&state=s", "kavri://open/project?id=1"};
    for (const char* link : links) {
        KavriProcess second(home.path());
        EXPECT_EQ(second.runToEnd({s(link)}), 0);
        // The second launch prints nothing about its link; the first one reports it below.
        EXPECT_TRUE(second.err.isEmpty()) << second.err.constData();
    }
    KavriProcess raiser(home.path());
    // With no link to hand over, a second launch still ends by itself and doesn't become another
    // instance.
    EXPECT_EQ(raiser.runToEnd({}), 0);

    EXPECT_EQ(first.terminate(), 0);
    // No sign-in is pending in the first process, so even the callback link has no handler there.
    EXPECT_TRUE(first.err.contains("kavri: ignoring kavri://auth/callback \xE2\x80\x94 no handler for this link\n"))
        << first.err.constData();
    EXPECT_TRUE(first.err.contains("kavri: ignoring kavri://open/project \xE2\x80\x94 no handler for this link\n"));
    // A callback's query carries the sign-in code and state, which must not end up in a log.
    EXPECT_FALSE(first.err.contains("state=")) << "the query stays out";
}

TEST_F(KavriExecutable, ASocketLeftByAKilledKavriIsReplaced)
{
    {
        KavriProcess first(home.path());
        first.start();
        ASSERT_TRUE(first.waitUntilListening(runtimeSocket()));
        ::kill(pid_t(first.process.processId()), SIGKILL);
        // Waits until the process is really gone, so the next launch can't reach it. SIGKILL can't
        // be handled, which is why the socket file stays.
        first.process.waitForFinished(60000);
    }
    ASSERT_TRUE(QFileInfo::exists(runtimeSocket())) << "the dead process left its socket";
    KavriProcess next(home.path());
    next.start({s("kavri://open/project")});
    // The old file is still there, so waiting for a file would succeed at once. Forwarding an
    // empty message succeeds only when a live process takes it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return InstanceChannel::forward(runtimeSocket(), InstanceChannel::message({}), 1s); }, 60000));
    EXPECT_EQ(next.process.state(), QProcess::Running) << "it took over instead of forwarding to the dead one";
    EXPECT_EQ(next.terminate(), 0);
    // The link given to the new process isn't lost on the dead socket; it handles the link itself.
    EXPECT_TRUE(next.err.contains("kavri: ignoring kavri://open/project"));
}

TEST_F(KavriExecutable, WithoutARuntimeFolderTheSocketIsInOurPrivateTemporaryFolder)
{
    KavriProcess first(home.path(), false);
    first.start();
    // The user's id is in the folder's name, so users who share a temporary folder don't meet in
    // the same one.
    const QString socket = home.filePath(s("tmp/kavri-%1/kavri.sock").arg(::getuid()));
    ASSERT_TRUE(first.waitUntilListening(socket));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(socket).path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(first.terminate(), 0);
}

TEST(InstanceMessages, OnlyOurLinksTravelAndOnlyWithinTheLimit)
{
    struct Case {
        const char* name;
        QByteArray message;
        std::optional<QStringList> links; // none: refused
        bool raise;
    };
    const QByteArray header("kavri 1\n");
    const QByteArray huge = header + "kavri://" + QByteArray(InstanceChannel::kMaxMessage, 'a') + "\n\n";
    // A message is a header line, one link per line and an empty line at the end. Links of other
    // schemes are dropped both when writing and when reading. A message left with no link asks to
    // raise the window, while a wrong header, a missing end or too much data refuses it
    // altogether. QUrl lowers the scheme, so KAVRI comes back as kavri.
    const Case cases[] = {
        {"a link", InstanceChannel::message({s("kavri://open/project?id=1")}),
         QStringList{s("kavri://open/project?id=1")}, false},
        {"no link", InstanceChannel::message({}), QStringList{}, true},
        {"links of others dropped", InstanceChannel::message({s("https://example.com/"), s("file:///etc/passwd")}),
         QStringList{}, true},
        {"a foreign line in a message", header + "https://example.com/\nKAVRI://auth/callback\n\n",
         QStringList{s("kavri://auth/callback")}, false},
        {"over the limit", huge, std::nullopt, false},
        {"not ours", QByteArray("hello\n\n"), std::nullopt, false},
        {"unfinished", header + "kavri://open/project\n", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto request = InstanceChannel::parse(c.message);
        ASSERT_EQ(request.has_value(), c.links.has_value());
        if (!request) continue;
        QStringList links;
        for (const QUrl& u : request->links) links << u.toString();
        EXPECT_EQ(links, *c.links);
        EXPECT_EQ(request->raise, c.raise);
    }
    // Too many links for one message: the ones that fit go.
    QStringList many;
    for (int i = 0; i < 1000; ++i) many << s("kavri://open/project?id=%1").arg(i);
    const QByteArray message = InstanceChannel::message(many);
    EXPECT_LE(message.size(), InstanceChannel::kMaxMessage);
    // The shortened message still parses, so it has its proper end.
    ASSERT_TRUE(InstanceChannel::parse(message));
    EXPECT_GT(InstanceChannel::parse(message)->links.size(), 100);
}

TEST(InstanceMessages, AnOversizedMessageIsCutOffAndTheChannelStaysOpen)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(s("kavri.sock"));
    InstanceChannel channel;
    ASSERT_TRUE(channel.listen(socket));
    QList<QUrl> received;
    QObject::connect(&channel, &InstanceChannel::linksArrived, [&](const QList<QUrl>& l) { received += l; });

    QByteArray oversized = "kavri 1\n" + QByteArray(InstanceChannel::kMaxMessage + 100, 'x') + "\n\n";
    // Runs on another thread because forwarding waits for the channel, and the channel needs this
    // thread's event loop, which the wait below keeps turning.
    auto refused = QtConcurrent::run([&] { return InstanceChannel::forward(socket, oversized, 5s); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refused.isFinished(); }, 30000));
    EXPECT_FALSE(refused.result());

    const QByteArray fine = InstanceChannel::message({s("kavri://open/project")});
    auto taken = QtConcurrent::run([&] { return InstanceChannel::forward(socket, fine, 5s); });
    // The sender's result and the signal here can come in either order, so both are awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.isFinished() && !received.isEmpty(); }, 30000));
    EXPECT_TRUE(taken.result());
    EXPECT_EQ(received, QList<QUrl>{QUrl(s("kavri://open/project"))});
}

TEST(DesktopEntry, TheEntryValidatesAndHandlesOurScheme)
{
    const QString validator = QStandardPaths::findExecutable(s("desktop-file-validate"));
    KAVRI_REQUIRE_PROVIDED(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils)");
    QProcess validate;
    validate.start(validator, {s(KAVRI_DESKTOP_FILE)});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();
    const QByteArray entry = readFile(s(KAVRI_DESKTOP_FILE));
    // The line breaks on both sides make this match a whole line. %u is the desktop entry code for
    // a single URL.
    EXPECT_TRUE(entry.contains("\nExec=kavri %u\n"));
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/kavri;\n"));
}

namespace {

class LinkHandling : public ShellFixture {};

} // namespace

TEST_F(LinkHandling, OnlyAPendingSignInTakesTheCallbackEverythingElseIsReported)
{
    struct Case {
        const char* link;
        bool pending;
        const char* printed; // nothing when taken
    };
    const Case cases[] = {
        {"kavri://auth/callback?code=c&state=s", true, nullptr},
        {"KAVRI://AUTH/callback?code=c&state=s", true, nullptr},
        {"kavri://auth/callback?code=c&state=s", false, "kavri://auth/callback"},
        {"kavri://auth/Callback?code=c", true, "kavri://auth/Callback"},
        {"kavri://open/project?id=1", true, "kavri://open/project"},
        {"kavri:/only/a/path", false, "kavri:///only/a/path"},
        {"/no/scheme", false, "?:///no/scheme"},
        {"kavri://open/a%20b#part", false, "kavri://open/a%20b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // Starts each row with a fresh session, since a pending sign-in or a taken callback would
        // carry over into the next one.
        TearDown();
        SetUp();
        if (c.pending) session->startWebSignIn();
        // Captures around the call alone, so nothing printed during the setup gets into the
        // comparison.
        testing::internal::CaptureStderr();
        const bool taken = shell::LinkHandler::handle(QUrl(QString::fromUtf8(c.link)), *auth);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(taken, c.printed == nullptr);
        if (c.printed)
            EXPECT_EQ(printed,
                      std::string("kavri: ignoring ") + c.printed + " \xE2\x80\x94 no handler for this link\n");
        else
            EXPECT_EQ(printed, "");
        // The callback task exists only when the link was taken, so a reported link never reaches
        // the sign-in.
        EXPECT_EQ(auth->callbackTask().isValid(), taken);
    }
}
