#pragma once

#include <QList>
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

} // namespace kavri
