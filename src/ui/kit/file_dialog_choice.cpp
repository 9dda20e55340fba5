/*
 * Listens to a dialog's filesSelected signal for two independent uses: passing the accepted files
 * to a callback as URLs, and keeping their folder in QSettings under a key per kind. startIn()
 * ties the folder functions together: it sets the dialog to startFolder() and hands the first
 * accepted file to remember(), whose value the next startFolder() of that kind reads back.
 */
#include "ui/kit/file_dialog_choice.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace kavri {

void whenFilesChosen(QFileDialog* dialog, QObject* context, std::function<void(const QList<QUrl>&)> chosen)
{
    // The desktop's dialog emits both signals for local files; this one is
    // emitted by either dialog.
    QObject::connect(dialog, &QFileDialog::filesSelected, context,
                     [chosen = std::move(chosen)](const QStringList& files) {
                         QList<QUrl> urls;
                         urls.reserve(files.size());
                         for (const QString& file : files) urls.append(QUrl::fromLocalFile(file));
                         chosen(urls);
                     });
}

namespace DialogFolders {

namespace {

QString key(const QString& kind) { return QStringLiteral("fileDialogs/") + kind; }

} // namespace

QString startFolder(const QString& kind)
{
    const QString last = QSettings().value(key(kind)).toString();
    // The stored folder may have been removed since, so it is checked on each call before it is
    // used.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) return videos;
    return QDir::homePath();
}

void remember(const QString& kind, const QString& file)
{
    if (file.isEmpty()) return;
    // Stores the folder alone: for "/a/b/c.mp4" it keeps "/a/b".
    QSettings().setValue(key(kind), QFileInfo(file).absolutePath());
}

void startIn(QFileDialog* dialog, const QString& kind)
{
    dialog->setDirectory(startFolder(kind));
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [kind](const QStringList& files) {
        if (!files.isEmpty()) remember(kind, files.first());
    });
}

} // namespace DialogFolders

} // namespace kavri
