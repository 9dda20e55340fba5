#pragma once

#include "model/suggestions_document.h"

#include <QUrl>

#include <optional>

namespace kavri {

// Writes the user's suggestion decisions to the open project's
// "suggestion_decisions.json". Without a location (no project open) it writes
// nothing.
struct SuggestionStore {
    std::optional<QUrl> url;

    bool operator==(const SuggestionStore&) const = default;

    // Writes the complete decisions atomically. Failures are logged and the
    // file on disk stays as it was.
    void save(const SuggestionDecisions& decisions) const;
};

} // namespace kavri
