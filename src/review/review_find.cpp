/*
 * Runs the find bar and the go-to field of a review. A search folds the transcript's words into a
 * haystack, stores the matches with their highlight and index, and focuses one match; repeating
 * the same text only steps through the stored matches. Both find and go-to end by selecting words
 * in the review and asking for a scroll, showing the cuts first if the target would otherwise be
 * hidden.
 */
#include "review/review_find.h"

#include "review/observed_field.h"
#include "review/review_state.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kavri {

namespace {

// Spaces and tabs only, as the find field's text is compared after it.
QString trimmedFindText(const QString& text)
{
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from))) ++from;
    while (to > from && blank(text.at(to - 1))) --to;
    return text.mid(from, to - from);
}

} // namespace

// The review is both the QObject parent and the reference used throughout, so it outlives this
// object.
ReviewFind::ReviewFind(ReviewState& review) : QObject(&review), m_review(review) {}

void ReviewFind::setSearchText(const QString& text)
{
    assignObserved(this, m_searchText, text, &ReviewFind::searchTextChanged);
}

void ReviewFind::setGoToText(const QString& text)
{
    assignObserved(this, m_goToText, text, &ReviewFind::goToTextChanged);
}

void ReviewFind::setIsEditingSearch(bool editing)
{
    assignObserved(this, m_isEditingSearch, editing, &ReviewFind::isEditingSearchChanged);
}

void ReviewFind::setIsEditingGoTo(bool editing)
{
    assignObserved(this, m_isEditingGoTo, editing, &ReviewFind::isEditingGoToChanged);
}

void ReviewFind::openFind() { Q_EMIT findOpened(); }

void ReviewFind::closeFind()
{
    Q_EMIT findClosed();
    setIsEditingSearch(false);
    setSearchText(QString());
    clearSearchResults();
    // Lets go of the folded words; the next search prepares them again.
    m_haystack = {};
}

void ReviewFind::clearSearchResults()
{
    // First, so that observers of the signals below already read no summary.
    m_searchedFor.reset();
    ObservedBatch<ReviewFind> batch(this);
    batch.assign(m_searchMatches, QList<TranscriptSearch::Match>{}, &ReviewFind::searchMatchesChanged);
    batch.assign(m_searchHighlight, QSet<QUuid>{}, &ReviewFind::searchHighlightChanged);
    batch.assign(m_searchIndex, qint64(0), &ReviewFind::searchIndexChanged);
    batch.announce();
}

void ReviewFind::runSearch(bool forward)
{
    const QString q = trimmedFindText(m_searchText);
    if (q.isEmpty()) {
        clearSearchResults();
        return;
    }

    // The stored text is the trimmed one, so adding a trailing space still steps instead of
    // searching anew.
    if (m_searchedFor == q) {
        const qint64 count = m_searchMatches.size();
        if (count == 0) return;
        // Adding 2 * count keeps the left side of % from going negative. With 3 matches, back from
        // index 0 gives (0 - 1 + 6) % 3 = 2, and forward from 2 gives (2 + 1 + 6) % 3 = 0.
        const qint64 next = (m_searchIndex + (forward ? 1 : -1) + 2 * count) % count;
        assignObserved(this, m_searchIndex, next, &ReviewFind::searchIndexChanged);
        focusSearchMatch();
        return;
    }

    // The words are folded once for every search until they change.
    const auto& words = m_review.document().transcript().words();
    if (!m_haystack.isOf(words)) m_haystack = TranscriptSearch::prepare(words);
    QList<TranscriptSearch::Match> found = TranscriptSearch::matches(q, m_haystack);
    QSet<QUuid> highlight;
    highlight.reserve(found.size());
    for (const auto& match : found)
        for (const QUuid& id : match.wordIDs) highlight.insert(id);
    // The matches and the index that goes with them are stored before
    // either is announced: the find bar reads both for its "k of n".
    qint64 index = 0;
    if (!found.isEmpty()) {
        // Start at the first match from the selection on, so a search
        // continues where the user is reading.
        const auto& selected = m_review.selection().selectedRange();
        // The millisecond of slack lets a match at the selection's own start count despite
        // rounding: a selection from 12.5 accepts starts from 12.499. If no match starts that
        // late, index stays 0 and the search wraps to the first.
        const double threshold = (selected ? selected->lower : 0.0) - 0.001;
        for (qint64 i = 0; i < found.size(); ++i)
            if (found.at(i).start >= threshold) {
                index = i;
                break;
            }
    }
    // Read before found is moved into the batch below.
    const bool any = !found.isEmpty();
    m_searchedFor = q;
    ObservedBatch<ReviewFind> batch(this);
    batch.assign(m_searchMatches, std::move(found), &ReviewFind::searchMatchesChanged);
    batch.assign(m_searchHighlight, std::move(highlight), &ReviewFind::searchHighlightChanged);
    batch.assign(m_searchIndex, index, &ReviewFind::searchIndexChanged);
    batch.announce();
    if (!any) return;
    focusSearchMatch();
}

std::optional<QString> ReviewFind::searchSummary() const
{
    // Set even by a search that found nothing, which tells "No matches" from no search at all.
    if (!m_searchedFor) return std::nullopt;
    const qint64 n = m_searchMatches.size();
    if (n == 0) return QStringLiteral("No matches");
    const qint64 k = std::min(m_searchIndex + 1, n);
    return QString::number(k) + QStringLiteral(" of ") + QString::number(n);
}

void ReviewFind::focusSearchMatch()
{
    if (m_searchIndex < 0 || m_searchIndex >= m_searchMatches.size()) return;
    // A copy, so the steps below do not depend on m_searchMatches staying as it is while observers
    // react.
    const QList<QUuid> ids = m_searchMatches.at(m_searchIndex).wordIDs;
    if (ids.isEmpty()) return;
    if (!m_review.showsCuts()) {
        for (const QUuid& id : ids) {
            // One cut word is enough to show the cuts, as the whole match has to be visible.
            const auto w = m_review.document().transcript().word(id);
            if (w && w->cutReason) {
                m_review.setShowsCuts(true);
                break;
            }
        }
    }
    m_review.selection().setAnchorID(ids.first());
    m_review.selection().apply(QSet<QUuid>(ids.cbegin(), ids.cend()), ReviewState::SelectionOrigin::program);
    m_review.selection().requestScroll(ids.first());
}

bool ReviewFind::runGoTo()
{
    const TranscriptSearch::Query query = TranscriptSearch::query(m_goToText);
    if (query.kind != TranscriptSearch::Query::Kind::timecode) return false;
    // Clamped to the transcript: in one of 90 seconds, a typed 2:00 goes to 90.
    const double t = std::min(m_review.document().transcript().duration(), std::max(query.seconds, 0.0));
    goTo(t);
    return true;
}

void ReviewFind::goTo(double timeline)
{
    const TranscriptWord* target = nullptr;
    const TranscriptWord* nearest = nullptr;
    for (const auto& w : m_review.document().transcript().words()) {
        if (w.isHiddenTrim) continue;
        // Both ends count, so at a time shared by two words the earlier in the list wins.
        if (w.start <= timeline && timeline <= w.end) {
            target = &w;
            break;
        }
        // In a gap the nearest start decides, not the nearest end: at 5.0, a word starting at 5.5
        // beats one running from 4.0 to 4.9. A tie keeps the earlier word.
        if (!nearest || std::abs(w.start - timeline) < std::abs(nearest->start - timeline)) nearest = &w;
    }
    if (!target) target = nearest;
    // Reached when the transcript has no words besides hidden trims.
    if (!target) return;

    // Copied because target points into the transcript's word list, and the calls below set off
    // changes in the review.
    const QUuid id = target->id;
    if (!m_review.showsCuts() && target->cutReason) m_review.setShowsCuts(true);
    m_review.selection().setAnchorID(id);
    m_review.selection().apply({id}, ReviewState::SelectionOrigin::program);
    m_review.selection().requestScroll(id);
}

} // namespace kavri
