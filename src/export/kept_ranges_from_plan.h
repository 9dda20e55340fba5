#pragma once

#include "export/export_plan.h"
#include "model/kept_ranges.h"

#include <QHash>
#include <QString>

namespace kavri {

// The kept ranges of an export plan on the review timeline: one span per
// kept segment, in plan order, placed at its clip's timeline start (0 for a
// clip missing from the table) and carrying the plan's kept time. Nothing is
// sorted or joined.
KeptRanges keptRangesFromPlan(const ExportPlan& plan, const QHash<QString, double>& clipStarts);

} // namespace kavri
