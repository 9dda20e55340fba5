#pragma once

#include "export/composition_builder.h"
#include "export/export_plan.h"

#include <QString>
#include <QStringList>

namespace kavri {

// Source files that were moved, deleted or cannot be read. Playing or
// rendering around them would give black, silent stretches that look like a
// finished cut, so the player and the renderer refuse and name them instead.

// The local files whose kept material the cut plays that `facts` could not
// read: the camera clips in plan order, then the microphone recording when a
// kept piece uses it.
QStringList unreadableMedia(const ExportPlan& plan, const CompositionBuilder::MediaFacts& facts);

// The local files the plan refers to that are not readable files now (a
// document that only points at them can still be written).
QStringList missingMediaFiles(const ExportPlan& plan);

// One sentence naming the first file and where it belongs, and how many more
// there are: "“A.mp4” is missing or can’t be read — it belongs in /footage."
QString missingMediaSentence(const QStringList& paths);

} // namespace kavri
