#pragma once

#include <QString>

#include <optional>

namespace kavri::app::DesktopEntry {

// The value of `key` in the [group] of a desktop-style file (a desktop entry,
// a mimeapps.list), untouched; none when the file, group or key is missing.
std::optional<QString> value(const QString& path, const QString& group, const QString& key);

} // namespace kavri::app::DesktopEntry
