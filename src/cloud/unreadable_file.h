#pragma once

#include <QString>

#include <optional>

namespace kavri::cloud {

// Moves a stored file that cannot be read out of the way before anything
// overwrites it: "<name>.unreadable-<UTC stamp>" beside it. Only the newest
// `keep` set-aside copies of that file stay. Returns the new file name, or
// nothing when the move failed.
std::optional<QString> setAsideUnreadable(const QString& path, int keep);

} // namespace kavri::cloud
