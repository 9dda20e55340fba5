#include "model/atomic_write.h"

#include "model/folder_write_failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavri {

FileWriteError::FileWriteError(const QString& path, int errorNumber)
    : Error(folderWriteSentence(QFileInfo(path).absolutePath(), errorNumber)
                .value_or(QStringLiteral("Kavri couldn\u2019t save one of its files.")),
            QStringLiteral("Cannot write %1: %2")
                .arg(path, QString::fromStdString(std::generic_category().message(errorNumber)))),
      m_errorNumber(errorNumber)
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

[[noreturn]] void fail(const QString& path, int error) { throw FileWriteError(path, error ? error : EIO); }

QByteArray temporaryName()
{
    const quint64 n = QRandomGenerator::global()->generate64();
    return ".kavri-" + QByteArray::number(n, 16).rightJustified(16, '0') + ".part";
}

// Whether the open file is still the one at `name` (a temporary removed and
// made again by someone else is not).
bool stillNamed(int fd, const QByteArray& name)
{
    struct stat open {
    }, named{};
    return ::fstat(fd, &open) == 0 && ::lstat(name.constData(), &named) == 0 && open.st_dev == named.st_dev
           && open.st_ino == named.st_ino;
}

// Temporaries of writes that never ended (their process was killed): ours
// by their name, regular files, and locked by nobody.
void removeLeftovers(const QString& folder)
{
    static const QRegularExpression ours(QStringLiteral(R"(^\.kavri-[0-9a-f]{16}\.part$)"));
    const QStringList names =
        QDir(folder).entryList({QStringLiteral(".kavri-*.part")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!ours.match(name).hasMatch()) continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        const FileDescriptor fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (stillNamed(fd.get(), path)) ::unlink(path.constData());
    }
}

} // namespace

AtomicFile::AtomicFile(QString path, std::optional<QFileDevice::Permissions> permissions) : m_path(std::move(path))
{
    const QByteArray name = QFile::encodeName(m_path);
    // The name itself is looked at, not what a link there points to: a link
    // planted in one of our folders must not send the bytes elsewhere.
    struct stat before {};
    const bool exists = ::lstat(name.constData(), &before) == 0;
    if (exists && S_ISDIR(before.st_mode)) fail(m_path, EISDIR);
    const bool earlierFile = exists && S_ISREG(before.st_mode);
    if (earlierFile && ::access(name.constData(), W_OK) != 0) fail(m_path, errno);
    std::optional<mode_t> mode;
    if (permissions)
        mode = modeOf(*permissions);
    else if (earlierFile)
        mode = before.st_mode & 07777;

    const QFileInfo info(m_path);
    const QString folder = info.absolutePath();
    removeLeftovers(folder);

    // A new name beside the file; O_EXCL never opens what is already there.
    // It is locked at once; one removed as a leftover between its making and
    // its lock is made again.
    for (int attempt = 0; !m_fd.valid(); ++attempt) {
        const QByteArray temporary = QFile::encodeName(folder) + '/' + temporaryName();
        // Owner-only until the wanted permissions are set; else the umask's.
        m_fd.reset(::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode ? S_IRUSR | S_IWUSR : 0666));
        if (!m_fd.valid()) {
            if (errno != EEXIST || attempt == 99) fail(m_path, errno);
            continue;
        }
        int locked = 0;
        do locked = ::flock(m_fd.get(), LOCK_EX);
        while (locked != 0 && errno == EINTR);
        // A file system without locks is written unlocked: its leftovers
        // are then never taken for anyone's.
        if (!stillNamed(m_fd.get(), temporary)) {
            m_fd.reset();
            if (attempt == 99) fail(m_path, EEXIST);
            continue;
        }
        m_temporary = QFile::decodeName(temporary);
    }

    if (mode && ::fchmod(m_fd.get(), *mode) != 0 && permissions) {
        const int error = errno;
        ::unlink(QFile::encodeName(m_temporary).constData());
        fail(m_path, error);
    }
}

AtomicFile::~AtomicFile()
{
    m_device.reset();
    if (!m_committed && m_fd.valid()) ::unlink(QFile::encodeName(m_temporary).constData());
}

QFile& AtomicFile::device()
{
    if (!m_device) {
        m_device = std::make_unique<QFile>();
        // Readable too: a download reads back what arrived to check it is whole.
        m_device->open(m_fd.get(), QIODevice::ReadWrite | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
    }
    return *m_device;
}

void AtomicFile::commit()
{
    if (m_committed) return;
    if (m_device) {
        const bool flushed = m_device->flush() && m_device->error() == QFileDevice::NoError;
        const QString reason = m_device->errorString();
        m_device.reset();
        if (!flushed) throw FileWriteError(QStringLiteral("Cannot write %1: %2").arg(m_path, reason));
    }
    // On disk before it takes the name; a file system without the call (EINVAL)
    // is left to its own ways.
    if (::fsync(m_fd.get()) != 0 && errno != EINVAL && errno != EROFS) fail(m_path, errno);
    // rename() replaces whatever has the name, a link included, and never
    // follows it. The lock is held until then, so no one takes the
    // temporary for a leftover.
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_path).constData()) != 0)
        fail(m_path, errno);
    m_committed = true;
    m_fd.reset();
}

void AtomicFile::commit(const QString& path)
{
    // A rename across folders could cross file systems and leave the
    // temporary behind: the name may change, the folder may not.
    if (QFileInfo(path).absolutePath() != QFileInfo(m_path).absolutePath()) fail(path, EXDEV);
    m_path = path;
    commit();
}

void writeAtomically(const QString& path, QByteArrayView bytes, std::optional<QFileDevice::Permissions> permissions)
{
    writeAtomically(path, std::span<const QByteArrayView>(&bytes, 1), permissions);
}

void writeAtomically(const QString& path, std::span<const QByteArrayView> pieces,
                     std::optional<QFileDevice::Permissions> permissions)
{
    AtomicFile file(path, permissions);
    QIODevice& out = file.device();
    for (QByteArrayView piece : pieces)
        if (out.write(piece.data(), piece.size()) != piece.size()) {
            // The device is unbuffered: errno is the write's own, a full disk
            // or a read-only folder named in the sentence.
            const int error = errno;
            throw FileWriteError(path, error ? error : EIO);
        }
    file.commit();
}

} // namespace kavri
