#pragma once

#include "export/export_plan.h"
#include "model/cut_reason.h"
#include "model/kept_material.h"
#include "model/probe_document.h"
#include "model/sync_document.h"
#include "model/transcript.h"
#include "review/review_edits.h"
#include "review/review_media.h"

#include <QList>
#include <QString>

#include <optional>
#include <span>

namespace kavri {

// Builds export plans. Pure: the same inputs always give the same plan, and
// nothing here fails; missing facts leave a clip (or the recording) out.
namespace ExportPlanner {

// One token of a clip, in clip-local seconds: a word, a pause or a hidden
// trim with its reason and which of its edges the user moved.
using Run = KeptMaterial::Token;

// The plan of a reviewed cut, with its timeline positions assigned. `sync`
// may be null when the project has no sync document. `overrides` are the
// review's boundary overrides: the word edges the user moved, which the plan
// keeps to where the review shows them.
ExportPlan plan(const QString& projectName, const Transcript& transcript, const ReviewMedia& media,
                const C0Probe& probe, const C05Sync* sync, std::span<const ReviewEdits::BoundaryOverride> overrides);

// Frame-snapped segments covering one clip from frame 0 to its last frame,
// the kept ones following KeptMaterial. Every timelineStart is 0. No segments when
// there are no runs or the duration or rate is not positive.
QList<ExportPlan::Segment> tile(std::span<const Run> runs, double durationS, double fps);

// The reason that covers most of [from, to] among the cut runs; ties go to
// the smaller stored text. None when no cut run overlaps the span.
std::optional<CutReason> dominantReasonIfAny(double from, double to, std::span<const Run> runs);

// As above, silence when no cut run overlaps: a removed span always has a reason.
inline CutReason dominantReason(double from, double to, std::span<const Run> runs)
{
    return dominantReasonIfAny(from, to, runs).value_or(CutReason::silence);
}

// Lays the kept segments end to end: each kept segment starts where the kept
// material before it ends, each removed one at the next kept start. The
// positions are summed exactly, so clips of different rates do not drift.
void assignTimeline(ExportPlan& plan);

} // namespace ExportPlanner

} // namespace kavri
