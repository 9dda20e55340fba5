/*
 * Checks when a piece of a clip can take its sound from the external recording, and from where.
 * The clip's offset is added to the piece's start, and the piece gets a range only if the
 * recording covers it, give or take a small tolerance at both ends. One test feeds plain numbers,
 * the other a plan.
 */
#include "export/microphone_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavri {
namespace {

TEST(MicrophoneRangeTest, UsesTheRecordingOnlyWhereItCoversThePiece)
{
    struct Case {
        const char* what;
        double start, duration;
        std::optional<double> offset;
        double recording;
        std::optional<MicrophoneRange> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At 50 + 2.01 the piece ends at 60.01 s, 10 ms too late, and is still accepted with its full
    // length; a whole second too late is refused. A start half a 48 kHz sample before the
    // recording is moved to 0.
    const Case cases[] = {
        {"inside", 5, 2, 2.0, 60, MicrophoneRange{7, 2}},
        {"negative offset inside", 5, 2, -4.0, 60, MicrophoneRange{1, 2}},
        {"not synced", 5, 2, std::nullopt, 60, std::nullopt},
        {"starts before the recording", 1, 2, -1.5, 60, std::nullopt},
        {"within a sample of its start", 1, 2, -1.0 - 1.0 / 96000, 60, MicrophoneRange{0, 2}},
        {"ends exactly at its end", 50, 8, 2.0, 60, MicrophoneRange{52, 8}},
        {"ends a little after its end", 50, 8, 2.01, 60, MicrophoneRange{52.01, 8}},
        {"runs past its end", 50, 9, 2.0, 60, std::nullopt},
        {"after the recording", 70, 2, 0.0, 60, std::nullopt},
        {"no recording length", 0, 2, 0.0, 0, std::nullopt},
        {"empty piece", 5, 0, 0.0, 60, std::nullopt},
        {"not a number", nan, 2, 0.0, 60, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto range = microphoneRange(c.start, c.duration, c.offset, c.recording);
        ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.what;
        if (range) {
            EXPECT_NEAR(range->startS, c.expected->startS, 1e-9) << c.what;
            EXPECT_EQ(range->durationS, c.expected->durationS) << c.what;
        }
    }
}

TEST(MicrophoneRangeTest, PlanFormNeedsAnExternalRecording)
{
    ExportPlan::Clip clip;
    clip.externalOffsetS = 1.0;
    const ExportPlan::Segment segment{2, 3, 0, std::nullopt};
    ExportPlan plan;
    // An offset alone is not enough while the plan has no recording.
    EXPECT_FALSE(microphoneRange(plan, clip, segment));
    plan.externalAudio = ExportPlan::ExternalAudio{};
    plan.externalAudio->durationS = 10;
    EXPECT_EQ(microphoneRange(plan, clip, segment), (MicrophoneRange{3, 1}));
}

} // namespace
} // namespace kavri
