#include "model/atomic_write.h"

#include <QSaveFile>

namespace kavri {

void writeAtomically(const QString& path, QByteArrayView bytes, std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || (permissions && !file.setPermissions(*permissions))
        || file.write(bytes.data(), bytes.size()) != bytes.size() || !file.commit())
        throw FileWriteError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace kavri
