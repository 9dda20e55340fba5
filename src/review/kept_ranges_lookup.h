#pragma once

#include "model/kept_ranges.h"
#include "model/transcript.h"

#include <span>

namespace kavri {

// Kept ranges from the transcript's segments, each taken as a run of its
// start, end, cut reason and whether words back it.
KeptRanges keptRangesFromSegments(std::span<const TranscriptSegment> segments, double tolerance = kKeptJoinToleranceS);

// Timeline seconds to kept seconds. A time before the first span or inside
// a removed gap maps to the kept time where the next span begins; a time
// after the last span to the total kept length; no spans to 0.
double keptTime(const KeptRanges& ranges, double timelineSeconds) noexcept;

// Kept seconds to timeline seconds. A kept time at the very end of one span
// maps to the start of the next; past the end to the last span's end; no
// spans to 0.
double timelineTime(const KeptRanges& ranges, double keptSeconds) noexcept;

} // namespace kavri
