/*
 * Makes folders for temporary files that are closed to other users. folder() checks the name and
 * gets its parent from root(); both pass their path through ensurePrivateFolder(), which creates
 * or re-checks the folder on each call and throws instead of returning an unfit path. The parent
 * must come first, since mkdir makes one level only.
 */
#include "media/private_temp_folder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavri::PrivateTempFolder {

namespace {

QString reason(int errorNumber) { return QString::fromLocal8Bit(std::strerror(errorNumber)); }

// Makes `path` a folder of this user only, or says why it cannot be one.
void ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no failure yet; the checks below decide whether it will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw PrivateTempFolderError(QStringLiteral("cannot create %1: %2").arg(path, reason(errno)));
    struct stat st {};
    // lstat: a link planted under this name is refused, never followed.
    if (::lstat(native.constData(), &st) != 0)
        throw PrivateTempFolderError(QStringLiteral("cannot read %1: %2").arg(path, reason(errno)));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        throw PrivateTempFolderError(QStringLiteral("%1 is not a folder of this user only").arg(path));
    // 077 covers the group and other bits: 0755 leaves 055, so the mode is set to 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw PrivateTempFolderError(QStringLiteral("cannot make %1 private: %2").arg(path, reason(errno)));
}

} // namespace

QString root()
{
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("kavri-%1").arg(qulonglong(::geteuid())));
    ensurePrivateFolder(path);
    return path;
}

QString folder(const QString& name)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(0)))
        throw PrivateTempFolderError(QStringLiteral("\"%1\" cannot name a temporary folder").arg(name));
    const QString path = QDir(root()).filePath(name);
    ensurePrivateFolder(path);
    return path;
}

} // namespace kavri::PrivateTempFolder
