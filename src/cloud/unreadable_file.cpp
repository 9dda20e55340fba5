#include "cloud/unreadable_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kavri::cloud {

std::optional<QString> setAsideUnreadable(const QString& path, int keep)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QStringLiteral(".unreadable-");
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QString target = info.dir().filePath(prefix + stamp);
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = info.dir().filePath(prefix + stamp + QLatin1Char('-') + QString::number(n));
    if (!QFile::rename(path, target)) return std::nullopt;

    // Time stamps sort as text: the newest are last.
    QStringList aside = info.dir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden, QDir::Name);
    while (aside.size() > keep) QFile::remove(info.dir().filePath(aside.takeFirst()));
    return QFileInfo(target).fileName();
}

} // namespace kavri::cloud
