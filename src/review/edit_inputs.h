#pragma once

#include "model/cut_reason.h"
#include "review/review_edits.h"
#include "review/wordless_cuts.h"

#include <QHash>
#include <QUuid>

#include <optional>

namespace kavri {

// The inputs of a review that an edit changes, each with a value: the edge
// moves, the cuts between words and the words' reasons. Every bound the
// review shows follows from these and the machine's bounds, so an undo step
// holds just the inputs its edit changed, with the values they had.
struct EditInputs {
    using MoveKey = ReviewEdits::BoundaryOverride::Key;

    QHash<MoveKey, std::optional<double>> moves;    // clip seconds; none: the edge is not moved
    QHash<QUuid, std::optional<WordlessCut>> cuts;  // token id -> cut; none: no such cut
    QHash<QUuid, std::optional<CutReason>> reasons; // word id -> reason; none: kept

    bool isEmpty() const noexcept { return moves.isEmpty() && cuts.isEmpty() && reasons.isEmpty(); }

    // Takes the inputs of `later` that this does not hold yet: each input
    // keeps the first value recorded for it.
    void keepEarliest(const EditInputs& later)
    {
        for (auto it = later.moves.cbegin(); it != later.moves.cend(); ++it)
            if (!moves.contains(it.key())) moves.insert(it.key(), it.value());
        for (auto it = later.cuts.cbegin(); it != later.cuts.cend(); ++it)
            if (!cuts.contains(it.key())) cuts.insert(it.key(), it.value());
        for (auto it = later.reasons.cbegin(); it != later.reasons.cend(); ++it)
            if (!reasons.contains(it.key())) reasons.insert(it.key(), it.value());
    }

    bool operator==(const EditInputs&) const = default;
};

} // namespace kavri
