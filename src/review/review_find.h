#pragma once

#include "review/transcript_search.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace kavri {

class ReviewState;

// Find and go-to of the open review: the find field, its matches stepped
// through with wrap-around, and the go-to field. Every match reached becomes
// the review's selection and is scrolled into view.
//
// Main thread only; owned by the review. Each property is announced only
// when it changed; opening and closing the find bar are announced every
// time, for the views.
class ReviewFind : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString goToText READ goToText WRITE setGoToText NOTIFY goToTextChanged)
    Q_PROPERTY(QList<kavri::TranscriptSearch::Match> searchMatches READ searchMatches NOTIFY searchMatchesChanged)
    Q_PROPERTY(qint64 searchIndex READ searchIndex NOTIFY searchIndexChanged)
    Q_PROPERTY(QSet<QUuid> searchHighlight READ searchHighlight NOTIFY searchHighlightChanged)
    Q_PROPERTY(bool isEditingSearch READ isEditingSearch WRITE setIsEditingSearch NOTIFY isEditingSearchChanged)
    Q_PROPERTY(bool isEditingGoTo READ isEditingGoTo WRITE setIsEditingGoTo NOTIFY isEditingGoToChanged)

public:
    explicit ReviewFind(ReviewState& review);

    const QString& searchText() const noexcept { return m_searchText; }
    void setSearchText(const QString& text);
    const QString& goToText() const noexcept { return m_goToText; }
    void setGoToText(const QString& text);
    const QList<TranscriptSearch::Match>& searchMatches() const noexcept { return m_searchMatches; }
    qint64 searchIndex() const noexcept { return m_searchIndex; }
    const QSet<QUuid>& searchHighlight() const noexcept { return m_searchHighlight; }
    // The text the current matches belong to; none while no search is in effect.
    const std::optional<QString>& searchedFor() const noexcept { return m_searchedFor; }
    bool isEditingSearch() const noexcept { return m_isEditingSearch; }
    void setIsEditingSearch(bool editing);
    bool isEditingGoTo() const noexcept { return m_isEditingGoTo; }
    void setIsEditingGoTo(bool editing);

    void openFind();
    void closeFind();
    void runSearch(bool forward);
    // "3 of 12", "No matches", or nothing while no search is in effect.
    std::optional<QString> searchSummary() const;
    void clearSearchResults();
    bool runGoTo();
    void goTo(double timeline);

Q_SIGNALS:
    void searchTextChanged();
    void goToTextChanged();
    void searchMatchesChanged();
    void searchIndexChanged();
    void searchHighlightChanged();
    void isEditingSearchChanged();
    void isEditingGoToChanged();
    // What happened, for the views (ReviewViewState keeps what they show).
    void findOpened();
    void findClosed();

private:
    void focusSearchMatch();

    ReviewState& m_review;
    QString m_searchText;
    QString m_goToText;
    QList<TranscriptSearch::Match> m_searchMatches;
    qint64 m_searchIndex = 0;
    QSet<QUuid> m_searchHighlight;
    std::optional<QString> m_searchedFor;
    TranscriptSearch::Haystack m_haystack;
    bool m_isEditingSearch = false;
    bool m_isEditingGoTo = false;
};

} // namespace kavri
