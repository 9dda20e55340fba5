#pragma once

#include <QString>

#include <optional>

namespace kavri::cloud {

// One folder of user data per signed-in account, and the move of the layout
// from before accounts into the first account that signs in. Folders are
// private to the user (0700).
namespace AccountPartition {

// GenericDataLocation + "/Kavri".
QString base();
// The active account folder, else base/accounts/_none; creates nothing.
QString storeRoot();
std::optional<QString> active();
void setActive(std::optional<QString> folder);

// Letters, numbers and "-" kept, anything else "_"; "_" when empty. Names
// too long for a folder are shortened with a hash so they stay unique.
QString safeName(const QString& sub);
QString root(const QString& sub, const QString& base);

void activate(const QString& sub);
void parkLegacy(const QString& base);
void adopt(const QString& folder, const QString& base);

} // namespace AccountPartition
} // namespace kavri::cloud
