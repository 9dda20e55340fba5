#pragma once

#include "model/cut_reason.h"
#include "model/transcript.h"
#include "review/bounds_record.h"
#include "review/review_edits.h"
#include "review/wordless_cuts.h"

#include <QHash>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri {

// A copy of every piece of boundary state of a review, with the reasons of
// the words a step changes; undo steps that touch boundaries restore one
// whole, so Undo then Redo lands exactly where the step left, whatever moved
// in between without a step of its own.
struct BoundarySnapshot {
    std::vector<ReviewEdits::BoundaryOverride> overrides;
    QHash<QUuid, WordBounds> pristine;
    QHash<QUuid, WordlessCut> wordless; // token id -> cut
    BoundsRecord bounds;                // every word of the transcript
    // token id -> the bounds its neighbours had before it closed them
    QHash<QUuid, QHash<QUuid, WordBounds>> closures;
    // word id -> reason, for the words the step sets a reason of
    QHash<QUuid, std::optional<CutReason>> reasons;

    bool operator==(const BoundarySnapshot&) const = default;
};

} // namespace kavri
