/*
 * Turns a coded test clip and a list of kept frame ranges into an export plan with one clip, whose
 * segments cover the clip from its first frame to its last, kept and cut in turn.
 */
#pragma once

#include "export/export_plan.h"

#include "support/export_fixtures.h"

#include <QFileInfo>
#include <QList>
#include <QUrl>

#include <utility>

namespace kavri::test {

// Frames [first, end) of each range kept, the rest cut.
inline ExportPlan codedPlan(const exportfx::CodedClip& clip, const QList<std::pair<int, int>>& kept)
{
    ExportPlan::Clip c;
    c.clipID = QStringLiteral("coded");
    c.filename = QFileInfo(clip.path).fileName();
    c.url = QUrl::fromLocalFile(clip.path);
    c.media.clipID = c.clipID;
    c.media.fps = clip.fps;
    c.media.width = clip.stored.width();
    c.media.height = clip.stored.height();
    const double frame = double(clip.frame.frameNum) / double(clip.frame.frameDen);
    // `at` counts source frames covered, `laid` kept frames placed. Ranges must be ascending and
    // must not overlap: keeping [0, 10) and [20, 30) of 40 frames lays them at 0 and 10, with cuts
    // at 10–20 and 30–40.
    int at = 0, laid = 0;
    for (const auto& [first, end] : kept) {
        if (first > at) c.segments.append({at * frame, first * frame, laid * frame, CutReason::silence});
        c.segments.append({first * frame, end * frame, laid * frame, std::nullopt});
        laid += end - first;
        at = end;
    }
    if (at < clip.frames) c.segments.append({at * frame, clip.frames * frame, laid * frame, CutReason::silence});
    ExportPlan plan;
    plan.projectName = QStringLiteral("Coded");
    plan.clips = {c};
    return plan;
}

} // namespace kavri::test
