/*
 * Scans a file from the top and returns the first match for a key within a group, without undoing
 * any escapes.
 */
#include "app/desktop_entry.h"

#include <QFile>

namespace kavri::app::DesktopEntry {

std::optional<QString> value(const QString& path, const QString& group, const QString& key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" splits, so "Exec=app --a=b" gives "app --a=b"; a line with nothing
        // before it is skipped.
        if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace kavri::app::DesktopEntry
