#pragma once

#include "model/transcript.h"
#include "review/cut_boundary.h"
#include "review/review_edits.h"
#include "review/wordless_cuts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace kavri {

class ReviewState;

// The cuts of sound between two words of the open review: each stands in
// the transcript as a token word between the two words it closes; where
// those words' edges stand follows from the cuts by the review's one layout
// rule. Also the clip word lists the review's other parts look words up in.
//
// Main thread only; owned by the review. Nothing here is observed: a change
// shows as a change of the review's transcript. Every add and remove is one
// named undo step.
class ReviewWordlessCuts : public QObject {
    Q_OBJECT

public:
    using Edge = ReviewEdits::BoundaryOverride::Edge;

    explicit ReviewWordlessCuts(ReviewState& review);

    // token id -> the cut it stands for
    const QHash<QUuid, WordlessCut>& wordlessTokens() const noexcept { return m_wordlessTokens; }

    // The words of a clip in transcript order, tokens and pauses included.
    QList<TranscriptWord> clipEntries(const QString& clip) const;
    // The words of a clip with a clip index of 0 or more, by clip index.
    QList<TranscriptWord> clipWords(const QString& clip) const;
    double timelineStartOfClip(const QString& clip, const QList<TranscriptWord>& words) const;
    std::optional<std::pair<QUuid, WordlessCut>> wordlessCutBordering(const TranscriptWord& word, Edge edge) const;
    bool cutWordlessAir(bool before);
    bool addWordlessCut(const WordlessCut& cut, const QUuid& id);
    // Taking a cut out always succeeds: the words beside it follow the rule
    // that lays out every word.
    bool removeWordlessCut(const QUuid& id);
    bool resetWordlessCut(const QUuid& id, const WordlessCut& fallback);
    // Moves a cut to another extent in one change, with no step of its own.
    bool replaceWordlessCut(const QUuid& id, const WordlessCut& replacement);
    std::optional<WordlessCuts::Air> wordlessAir(const QUuid& id) const;
    std::optional<ClosedRange> defaultExtent(const QUuid& id) const;
    bool hasMovedWordlessCut(const CutBoundary::Span& touching) const;
    // The cuts touching the span that stand away from their default extent.
    QList<QUuid> movedWordlessCuts(const CutBoundary::Span& touching) const;

    // For the review: the cuts of a newly loaded review, already in its
    // transcript.
    void loadWordlessCuts(const QList<WordlessCuts::Insertion>& insertions);
    void clear();

private:
    // The document sets the cuts, as one input among the others.
    friend class ReviewDocument;

    ReviewState& m_review;
    QHash<QUuid, WordlessCut> m_wordlessTokens;
};

} // namespace kavri
