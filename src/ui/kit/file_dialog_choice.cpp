#include "ui/kit/file_dialog_choice.h"

#include <QFileDialog>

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

} // namespace kavri
