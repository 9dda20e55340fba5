/*
 * Moves a file the review cannot use out of the way by renaming it beside itself. The two suffix
 * functions only build text that tells why; setAside() appends it to the path, finds a free name
 * and renames. A false result means the file still stands at its old path.
 */
#include "review/set_aside.h"

#include "model/logging.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace kavri {

namespace {
// Long enough for any job id, short of every file-name limit.
constexpr qsizetype kMaxSuffixID = 80;
} // namespace

bool setAside(const QString& path, const QString& suffix)
{
    QString target = path + suffix;
    // exists() follows links and reports a dangling one as absent, so isSymLink() is asked too.
    // When ".job-7" is taken, "-2", "-3" and so on up to "-1000" are tried.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
        if (n > 1000) {
            qCWarning(lcReview).noquote() << "could not set aside" << path << "- no free name";
            return false;
        }
        target = path + suffix + QLatin1Char('-') + QString::number(n);
    }
    // A rename moves a link or a special file as it is, without reading it.
    if (!QFile::rename(path, target)) {
        qCWarning(lcReview).noquote() << "could not set aside" << path << "- it is left as it is and not written";
        return false;
    }
    qCWarning(lcReview).noquote() << "set aside" << path << "as" << QFileInfo(target).fileName()
                                  << "- the review could not use it";
    return true;
}

QString unreadableSuffix(const QDateTime& now)
{
    // The Z is quoted literal text, so the time must be converted to UTC first.
    return QStringLiteral(".unreadable-") + QLocale::c().toString(now.toUTC(), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString otherJobSuffix(const QString& jobID)
{
    QString safe;
    for (const QChar c : jobID) {
        if (safe.size() == kMaxSuffixID) break;
        const bool plain =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
        // Replacing can make two ids equal ("a/b" and "a.b" both give "a_b"); the numbering in
        // setAside() then keeps their files apart.
        safe.append(plain ? c : QChar(u'_'));
    }
    return QStringLiteral(".job-") + safe;
}

} // namespace kavri
