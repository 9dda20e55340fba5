#include "review/review_state.h"

namespace kavri {

std::vector<QString> ReviewState::clipOrder() const { return {}; }
void ReviewState::refreshClips() {}
bool ReviewState::applyClipOrder(const std::vector<QString>&) { return false; }
bool ReviewState::reorderClips(const std::vector<QString>&) { return false; }
bool ReviewState::moveClip(const QString&, const QString&) { return false; }
void ReviewState::focusClip(const QString&) {}

} // namespace kavri
