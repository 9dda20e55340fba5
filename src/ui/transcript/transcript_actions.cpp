#include "ui/transcript/transcript_actions.h"

#include "review/review_state.h"

namespace kavri::transcript {

void TranscriptActions::tap(const QUuid& id, bool extend) const
{
    auto& selection = m_review.selection();
    if (extend) {
        if (const auto anchor = selection.anchorID()) {
            selection.selectRange(*anchor, id);
            return;
        }
    }
    // The anchor moves first, also when the selection then refuses the word.
    selection.setAnchorID(id);
    selection.apply({id}, ReviewSelection::SelectionOrigin::transcript);
}

} // namespace kavri::transcript
