/*
 * Searches the transcript for the typed text, steps through the matches, and jumps to a typed
 * timecode. runSearch fills the match list, the highlight set and the index, and m_searchedFor
 * records which text they belong to, so a repeated run steps instead of searching again. Both
 * searching and going to a time end by setting the anchor, applying a selection and requesting a
 * scroll, after turning cuts on if the target is cut.
 */
#include "review/review_state.h"

#include <cmath>
#include <cstdlib>

namespace kavri {

struct ReviewState::FindOps {
    // Spaces and tabs only, as the find field's text is compared after it.
    static QString trimmed(const QString& text)
    {
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        qsizetype from = 0;
        qsizetype to = text.size();
        while (from < to && blank(text.at(from))) ++from;
        while (to > from && blank(text.at(to - 1))) --to;
        // Text of blanks only gives from equal to to and so an empty string. For two spaces, "a b"
        // and one space, from is 2 and to is 5, which keeps the three characters "a b"; line
        // breaks are not stripped.
        return text.mid(from, to - from);
    }
};

void ReviewState::openFind() { Q_EMIT findOpened(); }

void ReviewState::closeFind()
{
    Q_EMIT findClosed();
    setIsEditingSearch(false);
    setSearchText(QString());
    clearSearchResults();
}

void ReviewState::clearSearchResults()
{
    assign(m_searchMatches, QList<TranscriptSearch::Match>{}, &ReviewState::searchMatchesChanged);
    assign(m_searchHighlight, QSet<QUuid>{}, &ReviewState::searchHighlightChanged);
    assign(m_searchIndex, qint64(0), &ReviewState::searchIndexChanged);
    // Without this reset, running the same text again would step through the emptied list instead
    // of searching.
    m_searchedFor.reset();
}

void ReviewState::runSearch(bool forward)
{
    const QString q = FindOps::trimmed(m_searchText);
    if (q.isEmpty()) {
        clearSearchResults();
        return;
    }

    if (m_searchedFor == q) {
        const qint64 count = m_searchMatches.size();
        if (count == 0) return;
        // Adding twice the count keeps the sum positive before the remainder is taken. With 3
        // matches at index 0, a backward step gives (0 - 1 + 6) % 3 = 2, the last match.
        const qint64 next = (m_searchIndex + (forward ? 1 : -1) + 2 * count) % count;
        assign(m_searchIndex, next, &ReviewState::searchIndexChanged);
        focusSearchMatch();
        return;
    }

    QList<TranscriptSearch::Match> found = TranscriptSearch::matches(q, m_transcript.words());
    QSet<QUuid> highlight;
    for (const auto& match : found)
        for (const QUuid& id : match.wordIDs) highlight.insert(id);
    // Recorded even when nothing was found, so the summary can say "No matches" and a repeat
    // returns early.
    m_searchedFor = q;
    assign(m_searchMatches, found, &ReviewState::searchMatchesChanged);
    assign(m_searchHighlight, highlight, &ReviewState::searchHighlightChanged);
    if (found.isEmpty()) {
        assign(m_searchIndex, qint64(0), &ReviewState::searchIndexChanged);
        return;
    }

    // Start at the first match from the selection on, so a search continues
    // where the user is reading.
    const double threshold = (m_selectedRange ? m_selectedRange->lower : 0.0) - 0.001;
    // Stays 0 when every match starts before the threshold, so the search wraps to the top. A
    // selection from 12.0 gives 11.999, which still admits a match starting at 12.0. The direction
    // plays no part in a new search.
    qint64 index = 0;
    for (qint64 i = 0; i < found.size(); ++i)
        if (found.at(i).start >= threshold) {
            index = i;
            break;
        }
    assign(m_searchIndex, index, &ReviewState::searchIndexChanged);
    focusSearchMatch();
}

std::optional<QString> ReviewState::searchSummary() const
{
    if (!m_searchedFor) return std::nullopt;
    const qint64 n = m_searchMatches.size();
    if (n == 0) return QStringLiteral("No matches");
    const qint64 k = std::min(m_searchIndex + 1, n);
    return QString::number(k) + QStringLiteral(" of ") + QString::number(n);
}

void ReviewState::focusSearchMatch()
{
    if (m_searchIndex < 0 || m_searchIndex >= m_searchMatches.size()) return;
    const QList<QUuid> ids = m_searchMatches.at(m_searchIndex).wordIDs;
    if (ids.isEmpty()) return;
    // One cut word in the match is enough to turn cuts on; otherwise part of the selection would
    // be out of view.
    if (!m_showsCuts) {
        for (const QUuid& id : ids) {
            const auto w = m_transcript.word(id);
            if (w && w->cutReason) {
                setShowsCuts(true);
                break;
            }
        }
    }
    setAnchorID(ids.first());
    apply(QSet<QUuid>(ids.cbegin(), ids.cend()), SelectionOrigin::program);
    requestScroll(ids.first());
}

bool ReviewState::runGoTo()
{
    const TranscriptSearch::Query query = TranscriptSearch::query(m_goToText);
    if (query.kind != TranscriptSearch::Query::Kind::timecode) return false;
    // Clamps to the transcript: -5 becomes 0, and 100 in a transcript of 90 seconds becomes 90.
    const double t = std::min(m_transcript.duration(), std::max(query.seconds, 0.0));
    goTo(t);
    return true;
}

void ReviewState::goTo(double timeline)
{
    const TranscriptWord* target = nullptr;
    const TranscriptWord* nearest = nullptr;
    for (const auto& w : m_transcript.words()) {
        if (w.isHiddenTrim) continue;
        if (w.start <= timeline && timeline <= w.end) {
            target = &w;
            break;
        }
        // Only starts are compared, and a tie keeps the earlier entry: at 5, words starting at 4
        // and 6 are equally near, and the one listed first stays.
        if (!nearest || std::abs(w.start - timeline) < std::abs(nearest->start - timeline)) nearest = &w;
    }
    if (!target) target = nearest;
    if (!target) return;

    const QUuid id = target->id;
    if (!m_showsCuts && target->cutReason) setShowsCuts(true);
    setAnchorID(id);
    apply({id}, SelectionOrigin::program);
    requestScroll(id);
}

} // namespace kavri
