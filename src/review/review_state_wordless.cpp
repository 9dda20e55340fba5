#include "review/review_state.h"

namespace kavri {

QList<TranscriptWord> ReviewState::clipEntries(const QString&) const { return {}; }
QList<TranscriptWord> ReviewState::clipWords(const QString&) const { return {}; }
double ReviewState::timelineStartOfClip(const QString&, const QList<TranscriptWord>&) const { return 0; }
std::optional<std::pair<QUuid, WordlessCut>> ReviewState::wordlessCutBordering(const TranscriptWord&, Edge) const
{
    return std::nullopt;
}
bool ReviewState::cutWordlessAir(bool) { return false; }
bool ReviewState::addWordlessCut(const WordlessCut&, const QUuid&) { return false; }
bool ReviewState::removeWordlessCut(const QUuid&) { return false; }
bool ReviewState::resetWordlessCut(const QUuid&, const WordlessCut&) { return false; }
std::optional<WordlessCuts::Air> ReviewState::wordlessAir(const QUuid&) const { return std::nullopt; }
std::optional<ClosedRange> ReviewState::defaultExtent(const QUuid&) const { return std::nullopt; }
bool ReviewState::hasMovedWordlessCut(const CutBoundary::Span&) const { return false; }

} // namespace kavri
