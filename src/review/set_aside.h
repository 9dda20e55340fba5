#pragma once

#include <QDateTime>
#include <QString>

namespace kavri {

// Moves a stored file the review cannot use to `path + suffix` before the
// review writes its own, so that nothing the user made is overwritten or
// deleted without a copy. Never replaces another file: when that name is
// taken, a number is added. Logs one line on "kavri.review". False when the
// file could not be moved; the caller must then not write over it.
bool setAside(const QString& path, const QString& suffix);

// ".unreadable-20261214T163005Z": for a file that cannot be read or decoded.
QString unreadableSuffix(const QDateTime& now = QDateTime::currentDateTimeUtc());

// ".job-<id>": for edits of another job. Only letters, digits, '-' and '_'
// of the id are kept, so a stored id can never reach another folder.
QString otherJobSuffix(const QString& jobID);

} // namespace kavri
