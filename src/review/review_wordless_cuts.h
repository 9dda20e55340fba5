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

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kavri {

class ReviewState;

// The cuts of sound between two words of the open review: each stands in
// the transcript as a token word between the two words it closes, and taking
// it out puts those words back as they were. Also the clip word lists the
// review's other parts look words up in.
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
    // token id -> the bounds its neighbours had before it closed them
    const QHash<QUuid, QHash<QUuid, WordBounds>>& wordlessClosures() const noexcept { return m_wordlessClosures; }

    // The words of a clip in transcript order, tokens and pauses included.
    QList<TranscriptWord> clipEntries(const QString& clip) const;
    // The words of a clip with a clip index of 0 or more, by clip index.
    QList<TranscriptWord> clipWords(const QString& clip) const;
    double timelineStartOfClip(const QString& clip, const QList<TranscriptWord>& words) const;
    std::optional<std::pair<QUuid, WordlessCut>> wordlessCutBordering(const TranscriptWord& word, Edge edge) const;
    bool cutWordlessAir(bool before);
    // Each of these changes nothing and returns false when a word beside the
    // cut could not keep its length (ReviewDocument::keptWhole).
    bool addWordlessCut(const WordlessCut& cut, const QUuid& id);
    bool removeWordlessCut(const QUuid& id);
    // Whether removeWordlessCut would take the cut out now.
    bool isRemovable(const QUuid& id) const { return planRemoval(id, true).has_value(); }
    bool resetWordlessCut(const QUuid& id, const WordlessCut& fallback);
    // Moves a cut to another extent in one change, with no step of its own.
    bool replaceWordlessCut(const QUuid& id, const WordlessCut& replacement);
    std::optional<WordlessCuts::Air> wordlessAir(const QUuid& id) const;
    std::optional<ClosedRange> defaultExtent(const QUuid& id) const;
    bool hasMovedWordlessCut(const CutBoundary::Span& touching) const;

    // For the review's parts.
    // Puts cuts back in a fixed order (clip, then start), trying the refused
    // ones again while any attempt succeeds, since one can stand in the way
    // of another; what still cannot go back is reported. `restoring`: as a
    // snapshot puts them back (no step, words left as closed, whatever
    // length they get: the snapshot's bounds follow).
    void putBackCuts(const std::vector<std::pair<QUuid, WordlessCut>>& cuts, bool restoring);
    // Takes a cut out as a snapshot does: no step, no word kept whole.
    bool takeOutRestoredCut(const QUuid& id);
    void setClosures(const QHash<QUuid, QHash<QUuid, WordBounds>>& closures);
    // The cuts of a newly loaded review, already in its transcript.
    void loadWordlessCuts(const QList<WordlessCuts::Insertion>& insertions);
    // Moves the remembered neighbour bounds by the timeline shift of their
    // word's clip, as a reorder moves the words themselves.
    void shiftClosures(const std::function<double(const QUuid& wordID)>& shiftOf);
    void clear();

private:
    // A change of one cut, worked out on a copy of its clip's entries.
    struct Planned {
        QString clip;
        QList<TranscriptWord> entries;
        // Moves the change drops so that its words keep their length.
        std::vector<std::pair<QUuid, ReviewEdits::BoundaryOverride>> dropped;
        QUuid id;
        std::optional<WordlessCut> cut; // in place afterwards; none: taken out
        QHash<QUuid, WordBounds> closed;
        // The edges a cut taken out lets go of (word id, edge).
        std::vector<std::pair<QUuid, Edge>> reopened;
    };
    std::optional<Planned> planInsertion(const WordlessCut& cut, const QUuid& id, QList<TranscriptWord> entries,
                                         bool keepWhole) const;
    std::optional<Planned> planRemoval(const QUuid& id, bool keepWhole) const;
    void commit(Planned planned);

    ReviewState& m_review;
    QHash<QUuid, WordlessCut> m_wordlessTokens;
    QHash<QUuid, QHash<QUuid, WordBounds>> m_wordlessClosures;
};

} // namespace kavri
