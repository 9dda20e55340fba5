#pragma once

#include "review/cut_boundary.h"

#include <QList>

#include <optional>

namespace kavri {

// A cut or kept segment being resized: the span, how far its edges may
// travel, its draggable edges with where they stood when the adjustment
// began, the edge that nudges and edit fields address, and what to restore
// afterwards. A plain value; the review session builds, changes and drops it.
struct CutAdjustSession {
    struct Handle {
        CutBoundary::Anchor anchor;
        // Clip seconds of the edge as the machine cut placed it.
        double originalSeconds = 0;
        // Clip seconds of the edge when the session began, when it had been
        // moved from the machine position (even back onto it).
        std::optional<double> overrideAtStart;

        bool operator==(const Handle&) const = default;
    };

    CutBoundary::Span segment;     // timeline seconds: the cut or the kept segment
    CutBoundary::Span resizeSpace; // timeline stretch the edges may travel in
    std::optional<Handle> inHandle;
    std::optional<Handle> outHandle;
    CutBoundary::Side active = CutBoundary::Side::in;
    bool restoreShowsCuts = false; // the timeline's cut visibility before the session
    bool isCut = false;            // false: a kept segment

    // The present handles, in first, then out.
    QList<Handle> handles() const;

    bool operator==(const CutAdjustSession&) const = default;
};

} // namespace kavri
