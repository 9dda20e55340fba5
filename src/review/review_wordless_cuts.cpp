/*
 * Finds, adds, moves and removes cuts of sound that lie between two words of a clip. A request is
 * resolved to an extent in clip seconds from the neighbouring words' edges and the clip's
 * envelope, tested against the clip's layout, and handed to the document as an input keyed by
 * token id. The edit methods here do not write the token map themselves; only loading and clearing
 * do. The default extent is worked out afresh on each call, which is how a cut is found to have
 * moved away from it.
 */
#include "review/review_wordless_cuts.h"

#include "model/logging.h"
#include "review/clip_layout.h"
#include "review/review_state.h"
#include "review/waveform_store.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <span>

namespace kavri {

ReviewWordlessCuts::ReviewWordlessCuts(ReviewState& review) : QObject(&review), m_review(review) {}

// Neighbour lookups step one place forward or back in this list, so leaving out tokens or hidden
// words here would pair a word with the wrong neighbour.
QList<TranscriptWord> ReviewWordlessCuts::clipEntries(const QString& clip) const
{
    QList<TranscriptWord> out;
    for (const auto& w : m_review.document().transcript().words())
        if (w.clipID == clip) out.append(w);
    return out;
}

QList<TranscriptWord> ReviewWordlessCuts::clipWords(const QString& clip) const
{
    QList<TranscriptWord> out;
    for (const auto& w : m_review.document().transcript().words())
        if (w.clipID == clip && w.clipIndex >= 0) out.append(w);
    std::stable_sort(out.begin(), out.end(),
                     [](const TranscriptWord& a, const TranscriptWord& b) { return a.clipIndex < b.clipIndex; });
    return out;
}

double ReviewWordlessCuts::timelineStartOfClip(const QString& clip, const QList<TranscriptWord>& words) const
{
    for (const auto& c : m_review.document().media().clips)
        if (c.clipID == clip) return c.timelineStartS;
    // A clip missing from the media list is placed by its first word: a start of 12.5 with a local
    // start of 2.5 puts the clip at 10. With no words either, the result is 0.
    if (words.isEmpty()) return 0;
    return words.first().start - words.first().localStart;
}

// ---- private helpers ----

namespace {

using Edge = ReviewWordlessCuts::Edge;

struct WordlessOps {
    // Ends closer than this count as equal.
    static constexpr double sameEdge = 0.001;

    static const TranscriptWord* word(const ReviewState& s, const QUuid& id)
    {
        return s.document().transcript().find(id);
    }

    // The clip's envelope as the store holds it now; empty before it is
    // measured. Valid until the store publishes again.
    static std::span<const float> envelope(const ReviewState& s, const QString& clip)
    {
        if (!s.waveforms()) return {};
        const auto& tracks = s.waveforms()->tracks();
        const auto it = tracks.find(clip);
        if (it == tracks.end()) return {};
        return it->second;
    }

    // The speech level is judged from the whole clip's entries and envelope, then applied to this
    // one air. The envelope is read at call time, so the same air can give another extent once the
    // clip is measured.
    static std::optional<ClosedRange> extent(const ReviewState& s, const WordlessCuts::Air& air, const QString& clip,
                                             std::span<const TranscriptWord> entries)
    {
        const auto env = envelope(s, clip);
        const double rate = WaveformStore::kValuesPerSecond;
        const float level = WordlessCuts::speechLevel(air, entries, env, rate);
        return WordlessCuts::extent(air, env, rate, level);
    }

    // Borrows the list's storage, so the list must outlive the span and stay unchanged meanwhile.
    // Callers keep the entries in a named local for this reason.
    static std::span<const TranscriptWord> view(const QList<TranscriptWord>& words)
    {
        return std::span<const TranscriptWord>(words.constData(), size_t(words.size()));
    }
};

} // namespace

// ---- cuts between words ----

std::optional<std::pair<QUuid, WordlessCut>> ReviewWordlessCuts::wordlessCutBordering(const TranscriptWord& word,
                                                                                      Edge edge) const
{
    const QList<TranscriptWord> entries = clipEntries(word.clipID);
    const auto at =
        std::find_if(entries.cbegin(), entries.cend(), [&](const TranscriptWord& w) { return w.id == word.id; });
    if (at == entries.cend()) return std::nullopt;
    const qsizetype i = at - entries.cbegin();
    // For a word at place 4 the out edge looks at place 5 and the in edge at place 3. At either
    // end of the clip this falls outside the list and there is no neighbour.
    const qsizetype n = edge == Edge::out ? i + 1 : i - 1;
    if (n < 0 || n >= entries.size()) return std::nullopt;
    const QUuid neighbour = entries.at(n).id;
    const auto cut = m_wordlessTokens.constFind(neighbour);
    // An ordinary word as neighbour has no entry in the map, so only a token counts as a bordering
    // cut.
    if (cut == m_wordlessTokens.constEnd()) return std::nullopt;
    return std::pair{neighbour, *cut};
}

bool ReviewWordlessCuts::cutWordlessAir(bool before)
{
    // The verdicts belong to the summary; make sure it describes the
    // selection as it is now.
    m_review.selection().refreshSelectionSummary();

    const TranscriptWord* word = nullptr;
    for (const auto& w : m_review.document().transcript().words()) {
        if (!m_review.selection().selection().contains(w.id) || w.isHiddenTrim) continue;
        // With words 3, 4 and 5 selected, asking for the air before stops at 3, while asking for
        // the air after overwrites the pointer at each match and ends on 5.
        if (!word || !before) word = &w;
        if (before) break;
    }
    if (!word) return false;
    const WordlessCuts::Verdict verdict = before ? m_review.selection().airBefore() : m_review.selection().airAfter();
    if (verdict.kind != WordlessCuts::Verdict::Kind::air || !verdict.air) return false;

    // Copied because the word pointer leads into the transcript, which the edit below changes.
    const QString clip = word->clipID;
    const QList<TranscriptWord> entries = clipEntries(clip);
    const auto range = WordlessOps::extent(m_review, *verdict.air, clip, entries);
    if (!range) return false;

    const bool made = addWordlessCut(WordlessCut{clip, range->lower, range->upper}, QUuid::createUuid());
    // Clip seconds, as the cut is stored.
    if (made)
        m_review.events().logEvent(ReviewEvent::Action::cut, ReviewEvent::Source::user, CutReason::manual, range->lower,
                                   range->upper, 0);
    return made;
}

bool ReviewWordlessCuts::addWordlessCut(const WordlessCut& cut, const QUuid& id)
{
    // New cuts beside a cut word are refused earlier, by the verdict of the
    // air; undo, redo and moves put a cut back wherever it fits. A second
    // word under the same id would corrupt the transcript's index.
    if (m_review.document().transcript().locations().contains(id) || m_wordlessTokens.contains(id)) return false;
    const QList<TranscriptWord> entries = clipEntries(cut.clip);
    // Tested against the entries as they are now, so a cut that was possible when it was first
    // made can still be refused when it is put back.
    if (!ClipLayout::fits(cut, WordlessOps::view(entries))) return false;
    EditInputs values;
    values.cuts.insert(id, cut);
    return m_review.document().editInputs(QStringLiteral("Cut Sound"), values);
}

bool ReviewWordlessCuts::removeWordlessCut(const QUuid& id)
{
    const TranscriptWord* token = WordlessOps::word(m_review, id);
    // The id must name a word that is a user cut and also have a cut in the map; an ordinary
    // word's id is refused.
    if (!token || !token->isUserCut || !m_wordlessTokens.contains(id)) return false;
    EditInputs values;
    // The id goes in without a cut, where adding and moving pair it with one; this is what marks
    // the entry as a removal.
    values.cuts.emplace(id);
    return m_review.document().editInputs(QStringLiteral("Restore Sound"), values);
}

bool ReviewWordlessCuts::replaceWordlessCut(const QUuid& id, const WordlessCut& replacement)
{
    const auto current = m_wordlessTokens.constFind(id);
    if (current == m_wordlessTokens.constEnd() || current->clip != replacement.clip) return false;
    // Checked before anything changes: a refused move leaves every word as
    // it was, to the last bit.
    const QList<TranscriptWord> entries = clipEntries(replacement.clip);
    // The entries still hold this cut's own token, so its id is passed along to tell it from the
    // neighbours the new extent has to fit between.
    if (!ClipLayout::fits(replacement, WordlessOps::view(entries), id)) return false;
    EditInputs values;
    values.cuts.insert(id, replacement);
    return !m_review.document().changeInputs(values).isEmpty();
}

bool ReviewWordlessCuts::resetWordlessCut(const QUuid& id, const WordlessCut& fallback)
{
    const auto current = m_wordlessTokens.constFind(id);
    if (current == m_wordlessTokens.constEnd()) return false;
    const auto target = defaultExtent(id);
    if (!target) return false;
    // Both ends must be within a millisecond to count as already reset. For a cut from 2.0 to 3.0,
    // a default of 2.0004 to 2.9995 changes nothing, but 2.0004 to 3.002 moves it.
    if (std::abs(current->startS - target->lower) <= WordlessOps::sameEdge
        && std::abs(current->endS - target->upper) <= WordlessOps::sameEdge)
        return false;
    // The times come from the default extent and the clip from the argument, which has to be the
    // cut's own clip or the replacement is refused.
    return replaceWordlessCut(id, WordlessCut{fallback.clip, target->lower, target->upper});
}

std::optional<WordlessCuts::Air> ReviewWordlessCuts::wordlessAir(const QUuid& id) const
{
    const TranscriptWord* token = WordlessOps::word(m_review, id);
    if (!token) return std::nullopt;
    const QList<TranscriptWord> entries = clipEntries(token->clipID);
    const auto at = std::find_if(entries.cbegin(), entries.cend(), [&](const TranscriptWord& w) { return w.id == id; });
    // A token needs an entry on each side to have air around it. This check also keeps the steps
    // to the previous and next entry below within the list.
    if (at == entries.cend() || at == entries.cbegin() || at + 1 == entries.cend()) return std::nullopt;

    // The air as it is without this cut: the neighbours' edges where their
    // moves or the machine put them.
    const ReviewDocument& document = m_review.document();
    const QString clip = token->clipID;
    const ClipLayout::MoveOf moveOf = [&](qint64 index, Edge edge) {
        return document.boundaryOverride(clip, index, edge);
    };
    const TranscriptWord& prev = *(at - 1);
    const TranscriptWord& next = *(at + 1);
    return WordlessCuts::Air{ClipLayout::openEdge(prev, Edge::out, document.m_machineBounds, moveOf),
                             ClipLayout::openEdge(next, Edge::in, document.m_machineBounds, moveOf), prev.id};
}

// Goes through the air without the cut, so the cut's present extent has no say in the result. A
// moved neighbour edge can change the default while the cut itself stays put.
std::optional<ClosedRange> ReviewWordlessCuts::defaultExtent(const QUuid& id) const
{
    const TranscriptWord* token = WordlessOps::word(m_review, id);
    if (!token) return std::nullopt;
    const auto air = wordlessAir(id);
    if (!air) return std::nullopt;
    const QList<TranscriptWord> entries = clipEntries(token->clipID);
    return WordlessOps::extent(m_review, *air, token->clipID, entries);
}

QList<QUuid> ReviewWordlessCuts::movedWordlessCuts(const CutBoundary::Span& touching) const
{
    QList<QUuid> out;
    for (const auto& w : m_review.document().transcript().words()) {
        if (!w.isUserCut) continue;
        // The span is compared on the timeline, whereas the extents below are in clip seconds. For
        // a span starting at 5.0, a token ending at 4.9995 still touches it and one ending at
        // 4.998 does not. Testing this first spares the distant tokens the search for a default
        // extent.
        if (w.end < touching.start - WordlessOps::sameEdge || w.start > touching.end + WordlessOps::sameEdge) continue;
        const auto cut = m_wordlessTokens.constFind(w.id);
        if (cut == m_wordlessTokens.constEnd()) continue;
        const auto target = defaultExtent(w.id);
        // Without a default there is nothing to measure against, so the cut is not reported as
        // moved.
        if (!target) continue;
        if (std::abs(cut->startS - target->lower) > WordlessOps::sameEdge
            || std::abs(cut->endS - target->upper) > WordlessOps::sameEdge)
            out.append(w.id);
    }
    return out;
}

bool ReviewWordlessCuts::hasMovedWordlessCut(const CutBoundary::Span& touching) const
{
    return !movedWordlessCuts(touching).isEmpty();
}

// Fills the map directly and not through a document edit, so loading leaves no undo step. If a
// token id came twice, the later cut would replace the earlier.
void ReviewWordlessCuts::loadWordlessCuts(const QList<WordlessCuts::Insertion>& insertions)
{
    clear();
    for (const auto& insertion : insertions) m_wordlessTokens.insert(insertion.tokenID, insertion.cut);
}

// Forgets the cuts only; token words standing in the transcript are not touched here.
void ReviewWordlessCuts::clear() { m_wordlessTokens.clear(); }

} // namespace kavri
