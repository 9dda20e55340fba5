#include "review/kept_ranges_lookup.h"

#include <algorithm>

namespace kavri {

KeptRanges keptRangesFromSegments(std::span<const TranscriptSegment> segments, double tolerance)
{
    return KeptRanges(segments, tolerance, [](const TranscriptSegment& s) {
        return KeptRanges::Run{s.start, s.end, s.cutReason, s.wordBacked};
    });
}

// Both lookups scan linearly: they allocate nothing, and span lists are as
// long as the number of cuts, which keeps a scan well under a playback tick.
double keptTime(const KeptRanges& ranges, double t) noexcept
{
    if (ranges.spans.isEmpty()) return 0;
    for (const KeptRanges::Span& s : ranges.spans) {
        if (t < s.timelineStart) return s.keptStart;
        if (t <= s.timelineEnd) return s.keptStart + (t - s.timelineStart);
    }
    const KeptRanges::Span& last = ranges.spans.constLast();
    return last.keptStart + last.length();
}

double timelineTime(const KeptRanges& ranges, double k) noexcept
{
    if (ranges.spans.isEmpty()) return 0;
    for (const KeptRanges::Span& s : ranges.spans)
        if (k < s.keptStart + s.length()) return s.timelineStart + std::max(0.0, k - s.keptStart);
    return ranges.spans.constLast().timelineEnd;
}

} // namespace kavri
