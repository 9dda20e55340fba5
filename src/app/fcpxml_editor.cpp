#include "app/fcpxml_editor.h"

#include "app/desktop_entry.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

namespace kavri::app {

namespace {

// The string escapes of a desktop entry value.
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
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
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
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
    if (quoted) return std::nullopt;
    if (inArgument) args << current;
    return args;
}

QStringList dataDirs()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::homePath() + QStringLiteral("/.local/share");
    QString rest = qEnvironmentVariable("XDG_DATA_DIRS");
    if (rest.isEmpty()) rest = QStringLiteral("/usr/local/share:/usr/share");
    return QStringList{home} + rest.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

} // namespace

XdgFcpxmlEditor::XdgFcpxmlEditor(QString xdgMime) : m_xdgMime(std::move(xdgMime)) {}

QString XdgFcpxmlEditor::mimeType()
{
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("export.fcpxml"), QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) return type.name();
    return QStringLiteral("application/xml");
}

std::optional<DesktopApplication> XdgFcpxmlEditor::readEntry(const QString& path)
{
    const QString group = QStringLiteral("Desktop Entry");
    const auto value = [&](const char* key) { return DesktopEntry::value(path, group, QString::fromLatin1(key)); };
    const std::optional<QString> name = value("Name");
    const std::optional<QString> exec = value("Exec");
    if (!name || name->isEmpty() || !exec || exec->isEmpty()) return std::nullopt;
    if (value("Hidden") == QStringLiteral("true")) return std::nullopt;
    if (const auto type = value("Type"); type && *type != QLatin1String("Application")) return std::nullopt;
    DesktopApplication app;
    app.name = unescapeValue(*name);
    app.entryPath = path;
    app.exec = unescapeValue(*exec);
    app.categories = value("Categories").value_or(QString()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    return app;
}

std::optional<DesktopApplication> XdgFcpxmlEditor::findEntry(const QString& desktopID)
{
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
    const std::optional<QStringList> split = splitExec(app.exec);
    if (!split || split->isEmpty()) return std::nullopt;
    const QString url = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    QStringList out;
    bool fileGiven = false;
    for (const QString& arg : *split) {
        QString expanded;
        bool dropped = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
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
                dropped = arg.size() == 2;
                break; // %i and the deprecated codes
            }
        }
        if (!dropped) out << expanded;
    }
    if (out.isEmpty()) return std::nullopt;
    if (!fileGiven) out << path;
    return out;
}

std::optional<DesktopApplication> XdgFcpxmlEditor::application()
{
    if (m_looked) return m_found;
    m_looked = true;
    QProcess query;
    query.start(m_xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType()});
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
        query.kill();
        return m_found;
    }
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
    const std::optional<DesktopApplication> entry = findEntry(id);
    if (entry && canEditTimelines(*entry)) m_found = entry;
    return m_found;
}

bool XdgFcpxmlEditor::launch(const DesktopApplication& app, const QString& path)
{
    const std::optional<QStringList> line = command(app, path);
    if (!line) return false;
    return QProcess::startDetached(line->front(), line->mid(1));
}

} // namespace kavri::app
