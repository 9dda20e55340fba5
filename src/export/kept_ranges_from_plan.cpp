/*
 * Shifts each kept segment's source times by its clip's start and leaves its timelineStart as it
 * is.
 */
#include "export/kept_ranges_from_plan.h"

namespace kavri {

KeptRanges keptRangesFromPlan(const ExportPlan& plan, const QHash<QString, double>& clipStarts)
{
    KeptRanges ranges;
    for (const ExportPlan::Clip& clip : plan.clips) {
        // A clip starting at 10 s with a kept segment from 2 to 5 gives the span 12 to 15.
        const double offset = clipStarts.value(clip.clipID, 0.0);
        for (const ExportPlan::Segment& s : clip.segments)
            if (s.isKept())
                ranges.spans.append(KeptRanges::Span{offset + s.sourceStart, offset + s.sourceEnd, s.timelineStart});
    }
    return ranges;
}

} // namespace kavri
