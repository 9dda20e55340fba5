#include "review/suggestion_decisions_store.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

namespace kavri {

namespace {
Q_LOGGING_CATEGORY(lcSuggestionStore, "kavri.suggestion_store")
}

void SuggestionStore::save(const SuggestionDecisions& decisions) const
{
    if (!url) return;
    const QString path = url->toLocalFile();
    if (path.isEmpty()) {
        qCWarning(lcSuggestionStore) << "not a file location:" << url->toString();
        return;
    }
    QByteArray bytes;
    try {
        bytes = SuggestionDecisions::encoder.encode(decisions);
    } catch (const Error& e) {
        qCWarning(lcSuggestionStore) << "could not encode the suggestion decisions:" << e.message();
        return;
    }
    // The file's form escapes forward slashes; in compact JSON a slash can
    // only stand inside a string, so every one of them is escaped here.
    bytes.replace("/", "\\/");

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) qCWarning(lcSuggestionStore) << "could not create" << folder;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        qCWarning(lcSuggestionStore) << "could not write" << path << file.errorString();
}

} // namespace kavri
