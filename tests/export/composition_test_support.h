#pragma once

// Plans over the coded fixture clips, for the composition and render tests.

#include "export/export_plan.h"
#include "support/export_fixtures.h"

#include "support/async_test.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace kavri::test {

using FrameRanges = std::vector<std::pair<qint64, qint64>>; // [first, end) frame numbers

// Segments tiling `frames` frames at `frame`, kept in the given ranges and
// cut in between.
inline QList<ExportPlan::Segment> tiled(FCPXMLFrameRate frame, qint64 frames, const FrameRanges& kept)
{
    const auto t = [&](qint64 k) { return double(k) * double(frame.frameNum) / double(frame.frameDen); };
    QList<ExportPlan::Segment> segments;
    qint64 cursor = 0;
    for (const auto& [a, b] : kept) {
        if (a > cursor) segments.append({t(cursor), t(a), 0, CutReason::silence});
        segments.append({t(a), t(b), 0, std::nullopt});
        cursor = b;
    }
    if (cursor < frames) segments.append({t(cursor), t(frames), 0, CutReason::filler});
    return segments;
}

// A plan clip of a coded fixture, as the planner would describe it.
inline ExportPlan::Clip planClip(const exportfx::CodedClip& c, const FrameRanges& kept,
                                 std::optional<double> externalOffsetS = std::nullopt)
{
    ExportPlan::Clip clip;
    clip.clipID = QStringLiteral("clip-%1").arg(c.level);
    clip.filename = c.path.section(QLatin1Char('/'), -1);
    clip.url = QUrl::fromLocalFile(c.path);
    clip.media.clipID = clip.clipID;
    clip.media.durationS = c.durationS();
    clip.media.fps = c.fps;
    clip.media.width = c.stored.width(); // probes report the stored size
    clip.media.height = c.stored.height();
    clip.externalOffsetS = externalOffsetS;
    clip.segments = tiled(c.frame, c.frames, kept);
    return clip;
}

inline ExportPlan::ExternalAudio planRecording(const exportfx::Recording& r)
{
    ExportPlan::ExternalAudio e;
    e.clipID = QStringLiteral("microphone");
    e.filename = r.path.section(QLatin1Char('/'), -1);
    e.url = QUrl::fromLocalFile(r.path);
    e.durationS = r.durationS;
    e.sampleRate = 48000;
    e.channels = 1;
    return e;
}

} // namespace kavri::test
