#include "review/event_log.h"

#include "model/atomic_write.h"
#include "model/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavri {

const json::Encoder& EventLog::encoder() { return json::compactSnakeEncoder; }

void EventLog::append(const ReviewEvent& event) const
{
    if (!url) return;
    const QString path = url->toLocalFile();
    if (path.isEmpty()) {
        qCWarning(lcReview) << "not a file location:" << url->toString();
        return;
    }
    QByteArray line;
    try {
        line = encoder().encode(event);
    } catch (const Error& e) {
        qCWarning(lcReview) << "could not encode a review event:" << e.detail();
        return;
    }
    line.append('\n');

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) qCWarning(lcReview) << "could not create" << folder;

    // Unbuffered with O_APPEND: the line goes out in one write at the end.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::ExistingOnly | QIODevice::Unbuffered)) {
        // A crash in the middle of an append leaves a line without its end;
        // this event starts a line of its own rather than spoil that one too.
        if (const qint64 size = file.size(); size > 0) {
            char last = '\n';
            if (file.seek(size - 1) && file.read(&last, 1) == 1 && last != '\n') line.prepend('\n');
        }
        if (file.write(line) != line.size()) qCWarning(lcReview) << "could not append to" << path << file.errorString();
        return;
    }
    // A history that exists but cannot be opened stays as it is; writing the
    // file anew would replace it with this one line.
    if (QFileInfo::exists(path)) {
        qCWarning(lcReview) << "could not open" << path << file.errorString() << "- event dropped";
        return;
    }
    try {
        writeAtomically(path, line);
    } catch (const FileWriteError& e) {
        qCWarning(lcReview) << "could not write:" << e.detail();
    }
}

} // namespace kavri
