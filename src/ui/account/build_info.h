#pragma once

#include <QString>

#include <optional>

namespace kavri::account {

// The version and build of this copy, set when it was configured; none when
// the build left them empty.
struct BuildInfo {
    std::optional<QString> version;
    std::optional<QString> build;

    static BuildInfo current();
};

} // namespace kavri::account
