#pragma once

#include "model/error.h"

#include <QString>

namespace kavri {

// The folder for temporary files could not be made, or what is there is not
// ours alone.
class PrivateTempFolderError : public Error {
public:
    explicit PrivateTempFolderError(const QString& detail)
        : Error(QStringLiteral("Kavri couldn\u2019t make room for its temporary files."), detail)
    {}
};

// Temporary files live in named folders ("kavri-upload", "kavri-footage",
// "kavri-measurements", …) inside one folder of this user under the system
// temporary folder, never directly in the shared one: another user cannot
// plant a file or a link where ours will be written, nor read what we stage.
namespace PrivateTempFolder {

// "<temp>/kavri-<user id>": created with mode 0700 when missing. An existing
// entry is accepted only when it is a real folder (not a link) owned by this
// user; a folder of ours that others can enter is closed to them first.
// Throws PrivateTempFolderError otherwise.
QString root();

// root() + "/" + name, made the same way. `name` is one plain path
// component. Throws PrivateTempFolderError.
QString folder(const QString& name);

} // namespace PrivateTempFolder
} // namespace kavri
