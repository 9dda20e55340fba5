/*
 * Gives the editing calls bodies that leave the state alone: the void ones ignore their arguments,
 * the counts come back as an empty map, and restoreAll and cutAllAgain return false for every
 * reason.
 */
#include "review/review_state.h"

namespace kavri {

void ReviewState::setCutReason(const std::optional<CutReason>&, const QSet<QUuid>&, ReviewEvent::Source,
                               const std::optional<QString>&) {}
void ReviewState::applyReasons(const Reasons&, const QString&) {}
void ReviewState::applyBulk(const Reasons&, const QList<QUuid>&, const TokenCuts&, const QString&) {}
void ReviewState::remove(const TranscriptWord&) {}
void ReviewState::restoreSelected() {}
std::map<CutReason, ReviewState::BulkCutCounts> ReviewState::bulkCutCounts() const { return {}; }
bool ReviewState::restoreAll(CutReason) { return false; }
bool ReviewState::cutAllAgain(CutReason) { return false; }

} // namespace kavri
