/*
 * Finds the desktop's application for FCPXML documents and starts it on a file. application() asks
 * the xdg-mime program for a desktop file ID, reads that entry from the data folders and accepts
 * it by its categories and by its registered types or the user's choice; the answer is kept, found
 * or not. launch() turns the entry's Exec line into arguments, spawns the program and watches it
 * briefly for a failing exit. An entry value is unescaped when it is read and split into arguments
 * only when a command is built, in that order.
 */
#include "app/fcpxml_editor.h"

#include "app/desktop_entry.h"
#include "model/file_descriptor.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kavri::app {

namespace {

// The string escapes of a desktop entry value.
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's':
            out += QLatin1Char(' ');
            break;
        case u'n':
            out += QLatin1Char('\n');
            break;
        case u't':
            out += QLatin1Char('\t');
            break;
        case u'r':
            out += QLatin1Char('\r');
            break;
        case u'\\':
            out += QLatin1Char('\\');
            break;
        default:
            // Both characters stay, so `\"` still reaches splitExec() as an escaped quote.
            out += QLatin1Char('\\') + next;
            break; // the Exec quoting's own
        }
    }
    return out;
}

// The arguments of an Exec line: spaces separate them, double quotes hold
// spaces, a backslash in quotes takes the next character as it is.
std::optional<QStringList> splitExec(const QString& exec)
{
    QStringList args;
    QString current;
    // Kept apart from `current` being empty, so that `app "" x` yields three arguments, the second
    // one empty.
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            // The escaped character is added without a look at what it is, so `\"` does not end
            // the quotes.
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                current += exec[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inArgument) args << current;
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"'))
            quoted = true;
        else
            current += c;
    }
    // A quote left open makes the whole line unreadable rather than guessing where the argument
    // ends.
    if (quoted) return std::nullopt;
    if (inArgument) args << current;
    return args;
}

// The XDG base folders of one kind: the home one first.
QStringList baseDirs(const char* homeVariable, const QString& homeDefault, const char* restVariable,
                     const QString& restDefault)
{
    // A variable set to nothing counts as unset. The order matters to findEntry(), which stops at
    // the first folder that has the entry.
    QString home = qEnvironmentVariable(homeVariable);
    if (home.isEmpty()) home = QDir::homePath() + homeDefault;
    QString rest = qEnvironmentVariable(restVariable);
    if (rest.isEmpty()) rest = restDefault;
    return QStringList{home} + rest.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QStringList dataDirs()
{
    return baseDirs("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                    QStringLiteral("/usr/local/share:/usr/share"));
}

// The FCPXML type our installed MIME package registers.
const QString kFcpxmlType = QStringLiteral("application/x-fcpxml");

// Starts `line` in a session of its own with the signals as a fresh program
// has them; the process id, or -1.
pid_t spawnDetached(const QStringList& line)
{
    // `argv` holds pointers into these byte arrays, so they have to stay alive and unchanged until
    // the spawn has returned.
    std::vector<QByteArray> bytes;
    for (const QString& arg : line) bytes.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (QByteArray& arg : bytes) argv.push_back(arg.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0) return -1;
    sigset_t none;
    sigset_t defaults;
    ::sigemptyset(&none);
    ::sigemptyset(&defaults);
    // Ignored signals and the signal mask are inherited through exec. Resetting both keeps the
    // editor from starting with, say, SIGPIPE ignored because Kavri ignores it.
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) ::sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // A bare program name is searched for in PATH. The call returns its error number directly
    // instead of setting errno.
    const int error = ::posix_spawnp(&pid, argv.front(), nullptr, &attr, argv.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    return error == 0 ? pid : -1;
}

} // namespace

XdgFcpxmlEditor::XdgFcpxmlEditor(QString xdgMime, std::chrono::milliseconds startWatch)
    : m_xdgMime(std::move(xdgMime)), m_startWatch(startWatch)
{}

QString XdgFcpxmlEditor::mimeType()
{
    // The XML type would offer whatever reads XML, which cannot edit a cut.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("export.fcpxml"), QMimeDatabase::MatchExtension);
    // The default type is what the database answers for an unknown extension, so it counts as no
    // answer, as plain XML does.
    if (type.isValid() && !type.isDefault() && type.name() != QLatin1String("application/xml")) return type.name();
    return kFcpxmlType;
}

bool XdgFcpxmlEditor::chosenByUser(const QString& type, const QString& desktopID)
{
    // The file names for the current desktop precede the general one: "ubuntu:GNOME" gives
    // ubuntu-mimeapps.list, gnome-mimeapps.list, then mimeapps.list.
    QStringList names;
    for (const QString& desktop :
         qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        names << desktop.toLower() + QStringLiteral("-mimeapps.list");
    names << QStringLiteral("mimeapps.list");
    QStringList files;
    for (const QString& dir :
         baseDirs("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg")))
        for (const QString& name : names) files << dir + QLatin1Char('/') + name;
    for (const QString& dir : dataDirs())
        for (const QString& name : names) files << dir + QStringLiteral("/applications/") + name;
    // One file that lists the ID is enough, wherever it stands in the order. A value may hold
    // several IDs, as in "a.desktop;b.desktop;", so it is split before the comparison.
    for (const QString& file : files) {
        const std::optional<QString> chosen = DesktopEntry::value(file, QStringLiteral("Default Applications"), type);
        if (chosen && chosen->split(QLatin1Char(';'), Qt::SkipEmptyParts).contains(desktopID)) return true;
    }
    return false;
}

std::optional<DesktopApplication> XdgFcpxmlEditor::readEntry(const QString& path)
{
    const QString group = QStringLiteral("Desktop Entry");
    const auto value = [&](const char* key) { return DesktopEntry::value(path, group, QString::fromLatin1(key)); };
    const std::optional<QString> name = value("Name");
    const std::optional<QString> exec = value("Exec");
    if (!name || name->isEmpty() || !exec || exec->isEmpty()) return std::nullopt;
    // An entry without a Hidden key passes, since an empty optional never equals a string; a
    // missing Type passes the next check as well.
    if (value("Hidden") == QStringLiteral("true")) return std::nullopt;
    if (const auto type = value("Type"); type && *type != QLatin1String("Application")) return std::nullopt;
    DesktopApplication app;
    app.name = unescapeValue(*name);
    app.entryPath = path;
    // Only the value's own escapes are undone here. Quotes and field codes stay for command().
    app.exec = unescapeValue(*exec);
    app.categories = value("Categories").value_or(QString()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    app.mimeTypes = value("MimeType").value_or(QString()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return app;
}

std::optional<DesktopApplication> XdgFcpxmlEditor::findEntry(const QString& desktopID)
{
    // An empty ID, as when the query prints nothing, would match the applications folder itself,
    // and a slash would let the ID point outside it.
    if (desktopID.isEmpty() || desktopID.contains(QLatin1Char('/'))) return std::nullopt;
    for (const QString& dir : dataDirs()) {
        const QString path = dir + QStringLiteral("/applications/") + desktopID;
        // The first folder that has the entry decides, hidden or not.
        if (QFileInfo::exists(path)) return readEntry(path);
    }
    return std::nullopt;
}

bool XdgFcpxmlEditor::canEditTimelines(const DesktopApplication& app)
{
    for (const char* category : {"WebBrowser", "TextEditor", "Viewer"})
        if (app.categories.contains(QLatin1String(category))) return false;
    return true;
}

std::optional<QStringList> XdgFcpxmlEditor::command(const DesktopApplication& app, const QString& path)
{
    // Splitting comes before the field codes are filled in, so a path with spaces stays one
    // argument: `app %f` with "/v/my cut.fcpxml" gives "app" and "/v/my cut.fcpxml".
    const std::optional<QStringList> split = splitExec(app.exec);
    if (!split || split->isEmpty()) return std::nullopt;
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QStringList out;
    bool fileGiven = false;
    for (const QString& arg : *split) {
        QString expanded;
        bool dropped = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            // A percent sign at the end of an argument has no code after it and is taken
            // literally.
            if (arg[i] != QLatin1Char('%') || i + 1 == arg.size()) {
                expanded += arg[i];
                continue;
            }
            switch (arg[++i].unicode()) {
            case u'%':
                expanded += QLatin1Char('%');
                break;
            case u'f':
            case u'F':
                expanded += path;
                fileGiven = true;
                break;
            case u'u':
            case u'U':
                expanded += url;
                fileGiven = true;
                break;
            case u'c':
                expanded += app.name;
                break;
            case u'k':
                expanded += app.entryPath;
                break;
            default:
                // An argument that is nothing but such a code disappears, while `--icon=%i` only
                // loses the code and stays as `--icon=`.
                dropped = arg.size() == 2;
                break; // %i and the deprecated codes
            }
        }
        if (!dropped) out << expanded;
    }
    if (out.isEmpty()) return std::nullopt;
    // An Exec line without a file code still has to receive the document, so the path goes last.
    if (!fileGiven) out << path;
    return out;
}

std::optional<DesktopApplication> XdgFcpxmlEditor::application()
{
    if (m_looked) return m_found;
    // Set before the query, so a failed lookup is remembered too and the program is not asked
    // again by this object.
    m_looked = true;
    const QString type = mimeType();
    QProcess query;
    query.start(m_xdgMime, {QStringLiteral("query"), QStringLiteral("default"), type});
    // This blocks the calling thread for up to five seconds. A program that could not be started
    // also makes the wait return false.
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        return m_found;
    }
    // Only the first line of the output is taken as the ID.
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    const std::optional<DesktopApplication> entry = findEntry(id);
    // Only an editor that says it opens the type, or the one the user chose
    // for it: a fallback the lookup found on its own may be anything.
    if (entry && canEditTimelines(*entry) && (entry->mimeTypes.contains(type) || chosenByUser(type, id)))
        m_found = entry;
    return m_found;
}

QCoro::Task<bool> XdgFcpxmlEditor::launch(DesktopApplication app, QString path)
{
    const std::optional<QStringList> line = command(app, path);
    if (!line) co_return false;
    // From here on the coroutine uses only locals and its by-value parameters, not `this`.
    const std::chrono::milliseconds watch = m_startWatch;
    const pid_t pid = spawnDetached(*line);
    if (pid < 0) co_return false;
    {
        // Woken by the editor's end, or not before the watch is over.
        const FileDescriptor exitFd(int(::syscall(SYS_pidfd_open, pid, 0)));
        // Without a descriptor the watch is skipped, and only an editor that has already ended is
        // noticed below.
        if (exitFd.valid()) {
            // The watch is a timer the editor's end cuts short: awaiting the
            // notifier's own signal would bind its private tag argument to null.
            QTimer over;
            over.setSingleShot(true);
            // Started before the wait, so the coroutine resumes after the watch at the latest,
            // even if the editor never ends.
            over.start(watch);
            // A process descriptor becomes readable when its process ends. The notifier is
            // declared last and so destroyed first, before the timer and the descriptor it uses.
            QSocketNotifier exited(exitFd.get(), QSocketNotifier::Read);
            // Restarting the timer with 0 ms makes it fire on the next turn of the event loop, so
            // one wait covers both the editor's end and the end of the watch.
            QObject::connect(&exited, &QSocketNotifier::activated, &over, [&over] { over.start(0); });
            co_await qCoro(over).waitForTimeout();
        }
    }
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG the call returns 0 while the editor still runs, and its process id once it has
    // ended, which also reaps it.
    do ended = ::waitpid(pid, &status, WNOHANG);
    while (ended < 0 && errno == EINTR);
    // An early exit with code 0 counts as a start, as with a launcher that hands the file on and
    // quits; a death by signal does not.
    if (ended == pid) co_return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Still running: it is reaped whenever it ends.
    std::thread([pid] {
        int s = 0;
        // This blocking wait needs its own thread, which holds only the process id and can outlast
        // the coroutine. Without it an ended editor would remain a zombie while Kavri runs.
        while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {}
    }).detach();
    co_return true;
}

} // namespace kavri::app
