/*
 * Finds the icon of the default FCPXML application by following the MIME type through the
 * mimeapps.list files to a desktop entry, and shows files in the file manager over D-Bus, falling
 * back to opening the folder.
 */
#include "ui/review/screen/desktop_files.h"

#include "app/desktop_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace kavri::DesktopFiles {

namespace {

std::optional<QString> readKey(const QString& path, const QString& group, const QString& key)
{
    return app::DesktopEntry::value(path, group, key);
}

QStringList configDirs()
{
    // The user's own directory comes first, so a choice made there wins over the system-wide ones.
    QStringList dirs{QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
    const QString extra = qEnvironmentVariable("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    dirs += extra.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return dirs;
}

QStringList applicationDirs() { return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation); }

} // namespace

std::optional<QString> defaultHandler(const QString& mimeType, const QStringList& mimeappsLists)
{
    for (const QString& list : mimeappsLists) {
        const std::optional<QString> entries = readKey(list, QStringLiteral("Default Applications"), mimeType);
        if (!entries) continue;
        // A value such as "a.desktop;b.desktop;" gives a.desktop. A list whose value holds no such
        // name is passed over and the next list is tried.
        for (const QString& entry : entries->split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (entry.endsWith(QStringLiteral(".desktop"))) return entry.trimmed();
    }
    return std::nullopt;
}

std::optional<QString> desktopEntryIcon(const QString& desktopFile)
{
    std::optional<QString> icon = readKey(desktopFile, QStringLiteral("Desktop Entry"), QStringLiteral("Icon"));
    if (icon && icon->isEmpty()) return std::nullopt;
    return icon;
}

std::optional<QIcon> fcpxmlHandlerIcon()
{
    // The lambda runs on the first call and its answer is kept, none included, so a default
    // changed later shows after a restart.
    static const std::optional<QIcon> icon = []() -> std::optional<QIcon> {
        // Matching by extension looks at the name alone, so export.fcpxml need not exist.
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("export.fcpxml"), QMimeDatabase::MatchExtension);
        // A type the desktop does not know has no handler of its own.
        if (!type.isValid() || type.isDefault()) return std::nullopt;
        QStringList lists;
        for (const QString& dir : configDirs()) lists << dir + QStringLiteral("/mimeapps.list");
        for (const QString& dir : applicationDirs()) lists << dir + QStringLiteral("/mimeapps.list");
        const std::optional<QString> handler = defaultHandler(type.name(), lists);
        if (!handler) return std::nullopt;
        // The first directory that holds the entry decides. If that entry has no usable icon the
        // search ends, since a later copy is overridden by this one.
        for (const QString& dir : applicationDirs()) {
            const QString entry = dir + QLatin1Char('/') + *handler;
            if (!QFileInfo::exists(entry)) continue;
            const std::optional<QString> name = desktopEntryIcon(entry);
            if (!name) return std::nullopt;
            // The Icon key may hold either a full path to a picture or a name to look up in the
            // icon theme.
            const QIcon found = QDir::isAbsolutePath(*name) ? QIcon(*name) : QIcon::fromTheme(*name);
            if (found.isNull()) return std::nullopt;
            return found;
        }
        return std::nullopt;
    }();
    return icon;
}

void reveal(const QUrl& file)
{
    if (!file.isLocalFile()) return;
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{file.toString(QUrl::FullyEncoded)} << QString();
    // The call is asynchronous so the interface does not wait up to five seconds for a reply. The
    // watcher has no parent and deletes itself in the handler, which holds its own copy of the
    // folder because reveal() has returned by then.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* done) {
        // No file manager answers on the bus: the folder at least.
        if (done->isError()) QDesktopServices::openUrl(folder);
        done->deleteLater();
    });
}

} // namespace kavri::DesktopFiles
