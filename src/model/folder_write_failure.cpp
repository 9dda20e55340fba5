/*
 * Sorts an errno value into two causes with a sentence each, no room left (disk or quota) and no
 * permission to write, and answers nullopt otherwise; the path is shown cleaned, with native
 * separators.
 */
#include "model/folder_write_failure.h"

#include <QDir>

#include <cerrno>

namespace kavri {

std::optional<QString> folderWriteSentence(const QString& folder, int errorNumber)
{
    const QString shown = QDir::toNativeSeparators(QDir::cleanPath(folder));
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("There isn\u2019t enough space in %1. Free up some space and try again.").arg(shown);
    case EROFS:
    case EACCES:
    case EPERM:
        return QStringLiteral("Kavri can\u2019t write to %1. Choose a folder you can write to and try again.")
            .arg(shown);
    default:
        return std::nullopt;
    }
}

} // namespace kavri
