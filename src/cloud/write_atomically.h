#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

namespace kavri::cloud {

// Replaces the file in one step: readers see the old bytes or the new ones.
inline bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return false;
    return file.commit();
}

} // namespace kavri::cloud
