#include "review/review_state.h"

namespace kavri {

bool ReviewState::beginAdjustCut(const CutBoundary::Span&) { return false; }
bool ReviewState::beginAdjustSegment(const CutBoundary::Span&) { return false; }
bool ReviewState::isResizable(const CutBoundary::Span&) const { return false; }
std::optional<QString> ReviewState::adjustDisabledReason() const { return std::nullopt; }
std::optional<CutBoundary::Span> ReviewState::liveAdjustSpan() const { return std::nullopt; }
std::optional<double> ReviewState::adjustTime(CutBoundary::Side) const { return std::nullopt; }
std::optional<double> ReviewState::adjustDelta(CutBoundary::Side) const { return std::nullopt; }
void ReviewState::focusAdjustHandle(CutBoundary::Side) {}
bool ReviewState::setAdjustBoundary(CutBoundary::Side, double) { return false; }
bool ReviewState::nudgeAdjustBoundary(double) { return false; }
QList<SelectionSpan> ReviewState::adjustSegmentSpans() const { return {}; }
void ReviewState::resetAdjustBoundaries() {}
void ReviewState::commitAdjust() {}
void ReviewState::cancelAdjust() {}
void ReviewState::finishAdjust() {}
std::optional<CutAdjustSession::Handle> ReviewState::adjustHandle(const std::optional<CutBoundary::Anchor>&) const
{
    return std::nullopt;
}
std::optional<CutBoundary::Span> ReviewState::cutEndingAt(double) const { return std::nullopt; }
std::optional<CutBoundary::Span> ReviewState::cutStartingAt(double) const { return std::nullopt; }
void ReviewState::pruneAdjustPlayPoint() {}

} // namespace kavri
