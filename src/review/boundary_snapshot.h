#pragma once

#include "model/transcript.h"
#include "review/bounds_record.h"
#include "review/review_edits.h"
#include "review/wordless_cuts.h"

#include <QHash>
#include <QUuid>

#include <vector>

namespace kavri {

// A copy of every piece of boundary state of a review; adjust and reset
// steps restore one whole.
struct BoundarySnapshot {
    std::vector<ReviewEdits::BoundaryOverride> overrides;
    QHash<QUuid, WordBounds> pristine;
    QHash<QUuid, WordlessCut> wordless; // token id -> cut
    BoundsRecord bounds;                // every word of the transcript

    bool operator==(const BoundarySnapshot&) const = default;
};

} // namespace kavri
