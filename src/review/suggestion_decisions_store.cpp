#include "review/suggestion_decisions_store.h"

#include "model/atomic_write.h"
#include "model/logging.h"

#include <QFileInfo>

namespace kavri {

void SuggestionStore::save(const SuggestionDecisions& decisions) const
{
    if (!url) return;
    const QString path = url->toLocalFile();
    if (path.isEmpty()) {
        qCWarning(lcReview) << "not a file location:" << url->toString();
        return;
    }
    QByteArray bytes;
    try {
        bytes = SuggestionDecisions::encoder.encode(decisions);
    } catch (const Error& e) {
        qCWarning(lcReview) << "could not encode the suggestion decisions:" << e.detail();
        return;
    }
    // The file's form escapes forward slashes; in compact JSON a slash can
    // only stand inside a string, so every one of them is escaped here.
    bytes.replace("/", "\\/");

    // The project's folder, there while its review is open: one removed on
    // disk is not made again holding only the decisions.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        qCWarning(lcReview) << "the project's folder is gone:" << folder;
        return;
    }
    try {
        writeAtomically(path, bytes);
    } catch (const FileWriteError& e) {
        qCWarning(lcReview) << "could not write:" << e.detail();
    }
}

} // namespace kavri
