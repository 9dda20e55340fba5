#pragma once

#include <QUuid>

namespace kavri {
class ReviewState;
}

namespace kavri::transcript {

// Turns a click or a Shift-click on a word into a selection of the review,
// keeping the selection's anchor. One per pane, shared by all its words.
class TranscriptActions {
public:
    explicit TranscriptActions(ReviewState& review) : m_review(review) {}

    ReviewState& review() const { return m_review; }
    // A plain click selects the word alone and makes it the anchor; an
    // extending click selects from the anchor to it (a plain click when
    // there is no anchor).
    void tap(const QUuid& id, bool extend) const;

private:
    ReviewState& m_review;
};

} // namespace kavri::transcript
