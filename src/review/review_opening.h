#pragma once

#include "model/cancellation.h"
#include "review/process_pipeline.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>

namespace kavri {

class ReviewState;

// Opening a project for review: the pending edits of the previous review are
// saved, the review is built off the main thread, and then, unless the open
// was cancelled meanwhile, the event log, the suggestions, the transcript and
// media, the sections, the stored edits and the waveforms are installed, in
// that order.
namespace ReviewOpening {

// False when the open was cancelled (or the state went away) while the review
// was being built; the state is then left as it was.
QCoro::Task<bool> open(QPointer<ReviewState> state, ProcessPipeline pipeline, QUuid projectID,
                       CancellationToken cancel = {});

} // namespace ReviewOpening

} // namespace kavri
