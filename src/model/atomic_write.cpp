#include "model/atomic_write.h"

#include <QSaveFile>

namespace kavri {

void writeAtomically(const QString& path, QByteArrayView bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size() || !file.commit())
        throw FileWriteError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace kavri
