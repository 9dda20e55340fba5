#include "review/review_state.h"

namespace kavri {

void ReviewState::openFind() {}
void ReviewState::closeFind() {}
void ReviewState::runSearch(bool) {}
std::optional<QString> ReviewState::searchSummary() const { return std::nullopt; }
void ReviewState::clearSearchResults() {}
bool ReviewState::runGoTo() { return false; }
void ReviewState::goTo(double) {}
void ReviewState::focusSearchMatch() {}

} // namespace kavri
