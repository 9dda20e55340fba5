/*
 * Turns signals from the review's find, selection and suggestion parts into the state the screen
 * shows. The constructor makes the connections; after that each stored value is compared before it
 * is replaced, so its change signal follows only a real change.
 */
#include "review/review_view_state.h"

#include "review/review_state.h"

namespace kavri {

ReviewViewState::ReviewViewState(const ReviewState& review, QObject* parent) : QObject(parent)
{
    connect(&review.find(), &ReviewFind::findOpened, this, [this] {
        setShowsFindBar(true);
        Q_EMIT findFocusRequested();
    });
    connect(&review.find(), &ReviewFind::findClosed, this, [this] { setShowsFindBar(false); });
    connect(&review.selection(), &ReviewSelection::scrollRequested, this, [this](const QUuid& paragraphID) {
        if (m_scrollTarget != paragraphID) {
            m_scrollTarget = paragraphID;
            Q_EMIT scrollTargetChanged();
        }
        Q_EMIT scrollRequested(paragraphID);
    });
    connect(&review.suggestions(), &ReviewSuggestions::presentingWordChosen, this,
            &ReviewViewState::setPresentingWordID);
    // A dismissed card stays closed until the user asks for its suggestion again.
    connect(&review.suggestions(), &ReviewSuggestions::presentingWordRefreshed, this,
            [this](const std::optional<QUuid>& id) {
                // After a dismissal the stored id is none, so a refresh that names a word is
                // ignored, while with a card open the same refresh moves it. A refresh with none
                // passes either way and clears the id.
                if (!id || m_presentingWordID) setPresentingWordID(id);
            });
}

void ReviewViewState::setShowsFindBar(bool shows)
{
    if (m_showsFindBar == shows) return;
    m_showsFindBar = shows;
    Q_EMIT showsFindBarChanged();
}

void ReviewViewState::setPresentingWordID(const std::optional<QUuid>& id)
{
    if (m_presentingWordID == id) return;
    m_presentingWordID = id;
    Q_EMIT presentingWordIDChanged();
}

} // namespace kavri
