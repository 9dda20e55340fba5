#pragma once

#include <QString>

#include <optional>

namespace kavri {

// The sentence for a write into `folder` that failed with `errorNumber`,
// when the cause is one a person can act on: the disk is full, or the
// folder cannot be written to. None for any other cause.
std::optional<QString> folderWriteSentence(const QString& folder, int errorNumber);

} // namespace kavri
