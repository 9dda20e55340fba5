/*
 * Supplies selection calls that change nothing and lookups that return no word, span, run or
 * adjust target. Paragraphs are the exception, as they come from the transcript.
 */
#include "review/review_state.h"

namespace kavri {

void ReviewState::apply(const QSet<QUuid>&, SelectionOrigin) {}
void ReviewState::refreshSelectionSummary() {}
void ReviewState::selectRange(const QUuid&, const QUuid&) {}
void ReviewState::selectSentence(const QUuid&) {}
void ReviewState::selectSegment(const QUuid&) {}
void ReviewState::selectTimeRange(const ClosedRange&, SelectionOrigin) {}
void ReviewState::selectSection(const SectionBlock&) {}
void ReviewState::refreshSectionBlocks() {}
void ReviewState::requestScroll(const std::optional<QUuid>&) {}
std::optional<QUuid> ReviewState::wordAtTimeline(double) const { return std::nullopt; }
const QList<double>& ReviewState::playheadWordStarts() { static const QList<double> none; return none; }
// Hands out the transcript's own list, unfiltered whatever m_showsCuts says. It is a reference
// into m_transcript, so don't hold it across a transcript change.
const QList<TranscriptParagraph>& ReviewState::visibleParagraphs() const { return m_transcript.paragraphs(); }
QList<SelectionSpan> ReviewState::spans(const QList<TranscriptWord>&) const { return {}; }
QList<ClosedRange> ReviewState::runs(const QSet<QUuid>&, qint64, qint64) const { return {}; }
std::optional<ReviewState::AdjustTarget> ReviewState::derivedAdjustTarget() const { return std::nullopt; }

} // namespace kavri
