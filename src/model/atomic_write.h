#pragma once

#include "model/error.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>
#include <span>

namespace kavri {

// A file could not be written; the detail names it and the reason. An
// earlier file at that place is left as it was.
class FileWriteError : public Error {
public:
    explicit FileWriteError(const QString& detail)
        : Error(QStringLiteral("Kavri couldn\u2019t save one of its files."), detail)
    {}
    // Writing `path` failed with `errorNumber`: a full disk or a folder that
    // cannot be written to is named in the sentence.
    FileWriteError(const QString& path, int errorNumber);
};

// Replaces the file at `path` with `bytes`, whole or not at all: they are
// written beside it and renamed into place. The folder must exist. With
// `permissions` (owner-only for secrets), the file has them before its first
// byte is written; otherwise an earlier file's are kept. A link at `path` is
// itself replaced, never written through: what it points to stays as it was.
// Throws FileWriteError. Blocking.
void writeAtomically(const QString& path, QByteArrayView bytes,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// The same for bytes given in pieces, written one after another.
void writeAtomically(const QString& path, std::span<const QByteArrayView> pieces,
                     std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace kavri
