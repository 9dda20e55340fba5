/*
 * Mounts a tmpfs of limited size over a private temporary folder. The constructor records either
 * success or a reason, and the destructor detaches only a mount that succeeded, before the folder
 * member is removed.
 */
#include "support/small_tmpfs.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace kavri::test {

SmallTmpfs::SmallTmpfs(qint64 bytes, Access access)
{
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    const unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC | (access == Access::readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", flags, options.constData()) != 0) {
        m_reason = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

void SmallTmpfs::fill() const
{
    QFile filler(path() + QStringLiteral("/filler"));
    // Unbuffered, so a full file system shows at once as a short write, which ends each loop.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {}
    // What is left of the last block.
    while (filler.write("x", 1) == 1) {}
}

SmallTmpfs::~SmallTmpfs()
{
    // A lazy detach succeeds even while a file there is still open.
    if (m_mounted) ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

} // namespace kavri::test
