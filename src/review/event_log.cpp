#include "review/event_log.h"

#include "model/atomic_write.h"
#include "model/file_descriptor.h"
#include "model/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

    // The folder is the project's: one removed on disk is not made again
    // holding only the history.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::lstat(name.constData(), &st) == 0;
    if (!exists && errno != ENOENT) {
        qCWarning(lcReview) << "could not look at" << path << "- event dropped";
        return;
    }
    // A link at the log's name is no history of ours: it is replaced, and
    // what it points to is never written.
    if (!exists || S_ISLNK(st.st_mode)) {
        try {
            writeAtomically(path, line);
        } catch (const FileWriteError& e) {
            qCWarning(lcReview) << "could not write:" << e.detail();
        }
        return;
    }
    // A history that exists but cannot be opened, or anything else standing
    // at its name, stays as it is; writing the file anew would replace it
    // with this one line.
    FileDescriptor fd(
        S_ISREG(st.st_mode) ? ::open(name.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        qCWarning(lcReview) << "could not open" << path << "as a plain file - event dropped";
        return;
    }
    // A crash in the middle of an append leaves a line without its end;
    // this event starts a line of its own rather than spoil that one too.
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) == 1 && last != '\n') line.prepend('\n');
    // O_APPEND: the line goes out in one write at the end.
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd.get(), line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            qCWarning(lcReview) << "could not append to" << path;
            return;
        }
        written += n;
    }
}

} // namespace kavri
