/*
 * Answers the boundary override calls as if no boundary had been moved: lookups find nothing,
 * tests and setters return false, the snapshot is default-built, and resetting or applying one
 * changes nothing.
 */
#include "review/review_state.h"

namespace kavri {

std::optional<double> ReviewState::boundaryOverride(const QString&, qint64, Edge) const { return std::nullopt; }
bool ReviewState::hasBoundaryOverride(const TranscriptWord&) const { return false; }
bool ReviewState::isOverridden(const Anchors&) const { return false; }
bool ReviewState::setBoundaryOverride(const TranscriptWord&, Edge, double) { return false; }
bool ReviewState::resetBoundaryOverride(const TranscriptWord&, Edge) { return false; }
void ReviewState::reset(const Anchors&) {}
void ReviewState::resetAsOneStep(const Anchors&) {}
ReviewState::BoundarySnapshot ReviewState::boundarySnapshot() const { return {}; }
void ReviewState::applyBoundarySnapshot(const BoundarySnapshot&) {}
bool ReviewState::movedSince(const BoundarySnapshot&) const { return false; }
bool ReviewState::hasAdjustedBoundaryInCut(const CutBoundary::Span&) const { return false; }
bool ReviewState::hasAdjustedBoundaryInSegment(const CutBoundary::Span&) const { return false; }
// Returned by reference, so the empty list is static; a local one would be destroyed before the
// caller could read it.
const QList<double>& ReviewState::overriddenBoundaryTimes() { static const QList<double> none; return none; }

} // namespace kavri
