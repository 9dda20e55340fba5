#pragma once

#include "model/cut_reason.h"
#include "model/suggestions_document.h"
#include "review/cut_boundary.h"
#include "review/suggestion_decisions_store.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri {

class ReviewState;

// The machine's suggestions for the open review: which are still open, the
// words each marks, where each lies on the timeline, the user's verdicts
// (saved to the decisions document, each an undo step) and the one in focus.
//
// Main thread only; owned by the review. The suggestions, their open list
// and the decisions are announced at every assignment; the other properties
// only when they changed.
class ReviewSuggestions : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<kavri::C4Suggestions::Suggestion> suggestions READ suggestions NOTIFY suggestionsChanged)
    Q_PROPERTY(kavri::SuggestionDecisions decisions READ decisions NOTIFY decisionsChanged)
    Q_PROPERTY(std::optional<QString> focusedSuggestionID READ focusedSuggestionID NOTIFY focusedSuggestionIDChanged)
    Q_PROPERTY(std::vector<kavri::C4Suggestions::Suggestion> openSuggestions READ openSuggestions NOTIFY
                   openSuggestionsChanged)
    Q_PROPERTY(QHash<QUuid, QString> suggestionMarks READ suggestionMarks NOTIFY suggestionMarksChanged)
    Q_PROPERTY(QHash<QString, double> suggestionTimeline READ suggestionTimeline NOTIFY suggestionTimelineChanged)

public:
    using Suggestion = C4Suggestions::Suggestion;
    using Reasons = QHash<QUuid, std::optional<CutReason>>; // word id -> reason (none: kept)

    explicit ReviewSuggestions(ReviewState& review);

    const std::vector<Suggestion>& suggestions() const noexcept { return m_suggestions; }
    const SuggestionDecisions& decisions() const noexcept { return m_decisions; }
    const SuggestionStore& suggestionStore() const noexcept { return m_suggestionStore; }
    const std::optional<QString>& focusedSuggestionID() const noexcept { return m_focusedSuggestionID; }
    const std::vector<Suggestion>& openSuggestions() const noexcept { return m_openSuggestions; }
    const QHash<QUuid, QString>& suggestionMarks() const noexcept { return m_suggestionMarks; }
    const QHash<QString, double>& suggestionTimeline() const noexcept { return m_suggestionTimeline; }

    void loadSuggestions(const std::vector<Suggestion>& suggestions, const SuggestionStore& store);
    // Brings the marks, places and open list up to date with the transcript.
    void refreshSuggestions();
    void accept(const Suggestion& suggestion);
    void reject(const Suggestion& suggestion);
    void applyDecision(const SuggestionDecisions& decisions, const Reasons& reasons, const QString& name);
    void focus(const Suggestion& suggestion);
    void step(qint64 by);
    std::optional<Suggestion> suggestionMarking(const QUuid& wordID) const;
    // The suggestion in focus while it is still open; none otherwise.
    std::optional<Suggestion> focusedOpenSuggestion() const;
    QSet<QUuid> wordsIn(const Suggestion& suggestion) const;
    ClosedRange timelineRange(const Suggestion& suggestion) const;

Q_SIGNALS:
    void suggestionsChanged();
    void decisionsChanged();
    void focusedSuggestionIDChanged();
    void openSuggestionsChanged();
    void suggestionMarksChanged();
    void suggestionTimelineChanged();
    // What happened, for the views (ReviewViewState keeps what they show).
    // Every focus(), also of the same suggestion again.
    void suggestionFocused(const QString& suggestionID);
    // The word the focused suggestion is presented against, or none.
    void presentingWordChosen(const std::optional<QUuid>& wordID);
    // After an edit: where the focused suggestion's words now start, or none
    // when it is no longer open. Moves a card that is shown; never reopens
    // one the user dismissed.
    void presentingWordRefreshed(const std::optional<QUuid>& wordID);

private:
    ReviewState& m_review;
    std::vector<Suggestion> m_suggestions;
    SuggestionDecisions m_decisions;
    SuggestionStore m_suggestionStore;
    std::optional<QString> m_focusedSuggestionID;
    std::vector<Suggestion> m_openSuggestions;
    QHash<QUuid, QString> m_suggestionMarks;
    QHash<QString, double> m_suggestionTimeline;
};

} // namespace kavri
