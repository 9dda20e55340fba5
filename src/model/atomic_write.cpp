#include "model/atomic_write.h"

#include "model/file_descriptor.h"
#include "model/folder_write_failure.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri {

FileWriteError::FileWriteError(const QString& path, int errorNumber)
    : Error(folderWriteSentence(QFileInfo(path).absolutePath(), errorNumber)
                .value_or(QStringLiteral("Kavri couldn\u2019t save one of its files.")),
            QStringLiteral("Cannot write %1: %2")
                .arg(path, QString::fromStdString(std::generic_category().message(errorNumber))))
{}

namespace {

mode_t modeOf(QFileDevice::Permissions p)
{
    mode_t mode = 0;
    if (p & (QFileDevice::ReadOwner | QFileDevice::ReadUser)) mode |= S_IRUSR;
    if (p & (QFileDevice::WriteOwner | QFileDevice::WriteUser)) mode |= S_IWUSR;
    if (p & (QFileDevice::ExeOwner | QFileDevice::ExeUser)) mode |= S_IXUSR;
    if (p & QFileDevice::ReadGroup) mode |= S_IRGRP;
    if (p & QFileDevice::WriteGroup) mode |= S_IWGRP;
    if (p & QFileDevice::ExeGroup) mode |= S_IXGRP;
    if (p & QFileDevice::ReadOther) mode |= S_IROTH;
    if (p & QFileDevice::WriteOther) mode |= S_IWOTH;
    if (p & QFileDevice::ExeOther) mode |= S_IXOTH;
    return mode;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, next, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        next += n;
        left -= n;
    }
    return true;
}

} // namespace

void writeAtomically(const QString& path, QByteArrayView bytes, std::optional<QFileDevice::Permissions> permissions)
{
    writeAtomically(path, std::span<const QByteArrayView>(&bytes, 1), permissions);
}

void writeAtomically(const QString& path, std::span<const QByteArrayView> pieces,
                     std::optional<QFileDevice::Permissions> permissions)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](int error) { throw FileWriteError(path, error ? error : EIO); };

    // The name itself is looked at, not what a link there points to: a link
    // planted in one of our folders must not send the bytes elsewhere.
    struct stat before {};
    const bool exists = ::lstat(name.constData(), &before) == 0;
    if (exists && S_ISDIR(before.st_mode)) fail(EISDIR);
    const bool earlierFile = exists && S_ISREG(before.st_mode);
    if (earlierFile && ::access(name.constData(), W_OK) != 0) fail(errno);
    std::optional<mode_t> mode;
    if (permissions)
        mode = modeOf(*permissions);
    else if (earlierFile)
        mode = before.st_mode & 07777;

    // A new name beside the file; O_EXCL never opens what is already there.
    FileDescriptor fd;
    QByteArray temporary;
    for (int attempt = 0; !fd.valid(); ++attempt) {
        temporary = name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        // Owner-only until the wanted permissions are set; else the umask's.
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        mode ? S_IRUSR | S_IWUSR : 0666));
        if (!fd.valid() && (errno != EEXIST || attempt == 99)) fail(errno);
    }
    auto removeTemporary = qScopeGuard([&] { ::unlink(temporary.constData()); });

    if (mode && ::fchmod(fd.get(), *mode) != 0 && permissions) fail(errno);
    for (QByteArrayView piece : pieces)
        if (!writeAll(fd.get(), piece)) fail(errno);
    // On disk before it takes the name, as far as the file system allows.
    ::fsync(fd.get());
    if (::close(fd.release()) != 0) fail(errno);
    // rename() replaces whatever has the name, a link included, and never
    // follows it.
    if (::rename(temporary.constData(), name.constData()) != 0) fail(errno);
    removeTemporary.dismiss();
}

} // namespace kavri
