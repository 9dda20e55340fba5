/*
 * Gives the suggestion calls neutral results: loading, verdicts, focus and stepping change
 * nothing, no word is marked by a suggestion or covered by one, and the timeline range is a
 * default-built ClosedRange.
 */
#include "review/review_state.h"

namespace kavri {

void ReviewState::loadSuggestions(const std::vector<Suggestion>&, const SuggestionStore&) {}
void ReviewState::refreshSuggestions() {}
void ReviewState::accept(const Suggestion&) {}
void ReviewState::reject(const Suggestion&) {}
void ReviewState::applyDecision(const SuggestionDecisions&, const Reasons&, const QString&) {}
void ReviewState::focus(const Suggestion&) {}
void ReviewState::step(qint64) {}
std::optional<ReviewState::Suggestion> ReviewState::suggestionMarking(const QUuid&) const { return std::nullopt; }
QSet<QUuid> ReviewState::wordsIn(const Suggestion&) const { return {}; }
ClosedRange ReviewState::timelineRange(const Suggestion&) const { return {}; }

} // namespace kavri
