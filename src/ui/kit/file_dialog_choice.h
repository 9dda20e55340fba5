#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QFileDialog;
class QObject;

namespace kavri {

// Calls `chosen` with the files a person accepts in `dialog`, as local file
// URLs, while `context` lives. Qt's own dialog names accepted files only as
// paths (filesSelected); its urlsSelected comes from the desktop's dialog
// alone, so a picker listening to it alone never hears of a choice.
void whenFilesChosen(QFileDialog* dialog, QObject* context, std::function<void(const QList<QUrl>&)> chosen);

// Where file dialogs start, per kind of file ("mp4", "fcpxml", "video",
// "audio"): the folder of the last file of that kind chosen, while it is
// still there; else the user's Videos folder (XDG); else the home folder.
// Never the folder the application was started from.
namespace DialogFolders {

QString startFolder(const QString& kind);
// Keeps the folder of `file` for the next dialog of `kind`.
void remember(const QString& kind, const QString& file);
// Starts `dialog` in the folder for `kind` and keeps the folder of what a
// person accepts in it.
void startIn(QFileDialog* dialog, const QString& kind);

} // namespace DialogFolders

} // namespace kavri
