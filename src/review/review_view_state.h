#pragma once

#include <QObject>
#include <QUuid>

#include <optional>

namespace kavri {

class ReviewState;

// What the review screen shows of the review, apart from the document: the
// find bar, the paragraph scrolled to, the word a suggestion is presented
// against. Owned by the screen; follows the review's requests through its
// signals, and the views set what they close themselves.
//
// Main thread only. Each property is announced only when it changed; the
// requests (focus the find field, scroll) are relayed every time.
class ReviewViewState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsFindBar READ showsFindBar NOTIFY showsFindBarChanged)
    Q_PROPERTY(std::optional<QUuid> scrollTarget READ scrollTarget NOTIFY scrollTargetChanged)
    Q_PROPERTY(std::optional<QUuid> presentingWordID READ presentingWordID WRITE setPresentingWordID NOTIFY
                   presentingWordIDChanged)

public:
    explicit ReviewViewState(const ReviewState& review, QObject* parent = nullptr);

    bool showsFindBar() const noexcept { return m_showsFindBar; }
    // The paragraph the transcript pane was last asked to scroll to.
    const std::optional<QUuid>& scrollTarget() const noexcept { return m_scrollTarget; }
    // The transcript pane clears it when its popover closes.
    const std::optional<QUuid>& presentingWordID() const noexcept { return m_presentingWordID; }
    void setPresentingWordID(const std::optional<QUuid>& id);

Q_SIGNALS:
    void showsFindBarChanged();
    void scrollTargetChanged();
    void presentingWordIDChanged();
    // The find field takes the keyboard focus; sent on every opening.
    void findFocusRequested();
    // Sent on every request, also for the paragraph already scrolled to.
    void scrollRequested(const QUuid& paragraphID);

private:
    void setShowsFindBar(bool shows);

    bool m_showsFindBar = false;
    std::optional<QUuid> m_scrollTarget;
    std::optional<QUuid> m_presentingWordID;
};

} // namespace kavri
