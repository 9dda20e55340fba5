/*
 * Shifts a camera piece by the clip's offset into recording time and then takes or refuses it
 * whole; the plan overload only gathers the arguments for that test.
 */
#include "export/microphone_range.h"

#include <algorithm>
#include <cmath>

namespace kavri {

std::optional<MicrophoneRange> microphoneRange(double sourceStartS, double durationS,
                                               std::optional<double> externalOffsetS, double recordingDurationS)
{
    if (!externalOffsetS) return std::nullopt;
    // Comparisons with NaN are false, so a NaN would slip through the range checks below.
    if (!std::isfinite(sourceStartS) || !std::isfinite(durationS) || !std::isfinite(*externalOffsetS)
        || !std::isfinite(recordingDurationS))
        return std::nullopt;
    if (durationS <= 0 || recordingDurationS <= 0) return std::nullopt;

    const double start = sourceStartS + *externalOffsetS;
    const double end = start + durationS;
    // With a 60 s recording, a piece ending at 60.015 passes and one ending at 60.03 is refused.
    if (start < -MicrophoneRange::startSlackS || end > recordingDurationS + MicrophoneRange::endSlackS)
        return std::nullopt;
    return MicrophoneRange{std::max(start, 0.0), durationS};
}

std::optional<MicrophoneRange> microphoneRange(const ExportPlan& plan, const ExportPlan::Clip& clip,
                                               const ExportPlan::Segment& segment)
{
    if (!plan.externalAudio) return std::nullopt;
    return microphoneRange(segment.sourceStart, segment.length(), clip.externalOffsetS, plan.externalAudio->durationS);
}

} // namespace kavri
