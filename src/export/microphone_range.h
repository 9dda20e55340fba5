#pragma once

#include "export/export_plan.h"

#include <optional>

namespace kavri {

// Where a kept piece of a synced camera clip lies in the external microphone
// recording. The FCPXML writer and the composition both ask this one
// function, so the document and the render agree on which pieces carry the
// microphone: a piece the recording does not cover keeps its camera sound
// instead of reading past either end of the recording.
struct MicrophoneRange {
    double startS = 0;    // in the recording, from its first sample (timecode origin not included); never negative
    double durationS = 0; // as long as the camera piece

    bool operator==(const MicrophoneRange&) const = default;

    // How far a piece may run past the end of the recording and still use it
    // (the missing bit plays as silence); well inside the 0.05 s tolerance of
    // the document's bounds check. The start gets no such slack beyond one
    // sample: moving a start that lies before the recording to its first
    // sample would put the sound out of sync.
    static constexpr double endSlackS = 0.02;
    static constexpr double startSlackS = 1.0 / 48000;
};

// The recording's range for `durationS` seconds of camera source time from
// `sourceStartS`, or none: no offset, no usable recording length, an empty
// or non-finite piece, or a range that the recording does not cover.
std::optional<MicrophoneRange> microphoneRange(double sourceStartS, double durationS,
                                               std::optional<double> externalOffsetS, double recordingDurationS);

// The same for a segment of a plan's clip; none when the plan has no
// external recording.
std::optional<MicrophoneRange> microphoneRange(const ExportPlan& plan, const ExportPlan::Clip& clip,
                                               const ExportPlan::Segment& segment);

} // namespace kavri
