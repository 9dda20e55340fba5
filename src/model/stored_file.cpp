#include "model/stored_file.h"

#include "model/file_descriptor.h"
#include "model/logging.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri {

namespace {} // namespace

int StoredFile::openRegular(const QString& path)
{
    // O_NONBLOCK: opening a FIFO for reading otherwise waits for a writer.
    FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return -1;
    struct stat st {};
    const int error = ::fstat(fd.get(), &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (error != 0) {
        fd.reset();
        errno = error;
        return -1;
    }
    // Regular files never block; clear the flag all the same so that reads
    // behave as usual on every file system.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd.release();
}

std::optional<QByteArray> StoredFile::read(const QString& path, qint64 limit)
{
    const FileDescriptor fd(openRegular(path));
    if (!fd.valid()) {
        if (errno == EINVAL) qCWarning(lcFiles) << "not reading" << path << "- it is not a regular file";
        return std::nullopt;
    }

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::nullopt;
    if (st.st_size > limit) {
        qCWarning(lcFiles) << "not reading" << path << "- it holds" << qint64(st.st_size) << "bytes, more than"
                           << limit;
        return std::nullopt;
    }

    // Read to the end, but never more than the limit: the size may change
    // while the file is read.
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1);
    qint64 filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limit) {
                qCWarning(lcFiles) << "not reading" << path << "- it grew past" << limit << "bytes";
                return std::nullopt;
            }
            bytes.resize(qsizetype(std::min<qint64>(std::max<qint64>(2 * filled, 4096), limit + 1)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (n > 0) {
            filled += n;
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
    if (filled > limit) {
        qCWarning(lcFiles) << "not reading" << path << "- it grew past" << limit << "bytes";
        return std::nullopt;
    }
    bytes.truncate(qsizetype(filled));
    return bytes;
}

} // namespace kavri
