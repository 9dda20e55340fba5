#include "review/review_wordless_cuts.h"

#include "model/logging.h"
#include "review/review_state.h"
#include "review/waveform_store.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <span>

namespace kavri {

ReviewWordlessCuts::ReviewWordlessCuts(ReviewState& review) : QObject(&review), m_review(review) {}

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

    static std::optional<ClosedRange> extent(const ReviewState& s, const WordlessCuts::Air& air, const QString& clip,
                                             std::span<const TranscriptWord> entries)
    {
        const auto env = envelope(s, clip);
        const double rate = WaveformStore::kValuesPerSecond;
        const float level = WordlessCuts::speechLevel(air, entries, env, rate);
        return WordlessCuts::extent(air, env, rate, level);
    }

    static WordBounds bounds(const TranscriptWord& w) { return WordBounds{w.start, w.end, w.localStart, w.localEnd}; }

    // The bounds to give the neighbours of a token being taken out: only the
    // edge the token closed goes back to its recorded value. The other edge
    // may have moved since (a boundary override, or a second cut closing the
    // word from its other side), and must stay where it is now. The recorded
    // timeline time follows the clip if it moved on the timeline meanwhile;
    // the untouched edge tells by how much.
    static QHash<QUuid, WordBounds> reopening(const QList<TranscriptWord>& entries, const QUuid& tokenID,
                                              const QHash<QUuid, WordBounds>& closed)
    {
        qsizetype at = -1;
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries.at(i).id == tokenID) at = i;
        if (at < 0) return closed;
        auto moved = [](double nowOffset, double thenOffset) {
            const double shift = nowOffset - thenOffset;
            return std::abs(shift) < 1e-9 ? 0.0 : shift; // rounding, not a move
        };
        QHash<QUuid, WordBounds> out;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const auto it = closed.constFind(entries.at(i).id);
            if (it == closed.constEnd() || i == at) continue;
            WordBounds b = bounds(entries.at(i));
            if (i < at) {
                const double shift = moved(b.start - b.localStart, it->start - it->localStart);
                b.end = it->end + shift;
                b.localEnd = it->localEnd;
            } else {
                const double shift = moved(b.end - b.localEnd, it->end - it->localEnd);
                b.start = it->start + shift;
                b.localStart = it->localStart;
            }
            out.insert(entries.at(i).id, b);
        }
        return out;
    }

    using Dropped = std::vector<std::pair<QUuid, ReviewEdits::BoundaryOverride>>;

    // Holds the entry at `at` to its length after a change of the clip's
    // cuts gave its edge `set` a new place, adding to `dropped` a move that
    // has to go for it; false when it cannot keep its length.
    static bool keepWhole(const ReviewState& s, QList<TranscriptWord>& entries, Dropped& dropped, qsizetype at,
                          Edge set)
    {
        if (at < 0 || at >= entries.size()) return true;
        TranscriptWord& w = entries[at];
        if (w.isUserCut) return true;
        bool dropsOther = false;
        const auto kept = s.document().keptWhole(w, bounds(w), set, dropsOther);
        if (!kept) return false;
        if (dropsOther) {
            const Edge other = set == Edge::in ? Edge::out : Edge::in;
            const auto moved = s.document().boundaryOverride(w.clipID, w.clipIndex, other);
            dropped.emplace_back(w.id, ReviewEdits::BoundaryOverride{w.clipID, w.clipIndex, other, *moved});
        }
        w.start = kept->start;
        w.end = kept->end;
        w.localStart = kept->localStart;
        w.localEnd = kept->localEnd;
        return true;
    }

    static qsizetype indexOf(const QList<TranscriptWord>& entries, const QUuid& id)
    {
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries.at(i).id == id) return i;
        return -1;
    }

    // The entries either side of a token keep their length: the one before
    // had its end set, the one after its start.
    static bool keepNeighboursWhole(const ReviewState& s, QList<TranscriptWord>& entries, Dropped& dropped,
                                    qsizetype before, qsizetype after)
    {
        return keepWhole(s, entries, dropped, before, Edge::out) && keepWhole(s, entries, dropped, after, Edge::in);
    }

    // What every change of a clip's words must bring up to date.
    static void afterWordsChanged(ReviewState& s)
    {
        s.find().clearSearchResults();
        s.selection().refreshSectionBlocks();
        s.suggestions().refreshSuggestions();
        s.selection().refreshSelectionSummary();
        s.savedEdits().scheduleEditsWrite();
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
    const qsizetype n = edge == Edge::out ? i + 1 : i - 1;
    if (n < 0 || n >= entries.size()) return std::nullopt;
    const QUuid neighbour = entries.at(n).id;
    const auto cut = m_wordlessTokens.constFind(neighbour);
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
        if (!word || !before) word = &w;
        if (before) break;
    }
    if (!word) return false;
    const WordlessCuts::Verdict verdict = before ? m_review.selection().airBefore() : m_review.selection().airAfter();
    if (verdict.kind != WordlessCuts::Verdict::Kind::air || !verdict.air) return false;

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
    // air; undo, redo, snapshots and moves put a cut back wherever it fits.
    // A second word under the same id would corrupt the transcript's index.
    if (m_review.document().transcript().locations().contains(id)) return false;
    auto planned = planInsertion(cut, id, clipEntries(cut.clip), true);
    if (!planned) return false;
    m_review.document().registerStateStep(QStringLiteral("Cut Sound"), QStringLiteral("Restore Sound"));
    commit(std::move(*planned));
    return true;
}

bool ReviewWordlessCuts::removeWordlessCut(const QUuid& id)
{
    auto planned = planRemoval(id, true);
    if (!planned) return false;
    m_review.document().registerStateStep(QStringLiteral("Restore Sound"), QStringLiteral("Cut Sound"));
    commit(std::move(*planned));
    return true;
}

bool ReviewWordlessCuts::takeOutRestoredCut(const QUuid& id)
{
    auto planned = planRemoval(id, false);
    if (!planned) return false;
    commit(std::move(*planned));
    return true;
}

bool ReviewWordlessCuts::replaceWordlessCut(const QUuid& id, const WordlessCut& replacement)
{
    // Worked out on a copy: a refused move leaves every word as it was, to
    // the last bit of its timeline times.
    auto removal = planRemoval(id, false);
    if (!removal || removal->clip != replacement.clip) return false;
    auto planned = planInsertion(replacement, id, std::move(removal->entries), true);
    if (!planned) return false;
    commit(std::move(*planned));
    return true;
}

bool ReviewWordlessCuts::resetWordlessCut(const QUuid& id, const WordlessCut& fallback)
{
    const auto current = m_wordlessTokens.constFind(id);
    if (current == m_wordlessTokens.constEnd()) return false;
    const auto target = defaultExtent(id);
    if (!target) return false;
    if (std::abs(current->startS - target->lower) <= WordlessOps::sameEdge
        && std::abs(current->endS - target->upper) <= WordlessOps::sameEdge)
        return false;
    return replaceWordlessCut(id, WordlessCut{fallback.clip, target->lower, target->upper});
}

void ReviewWordlessCuts::putBackCuts(const std::vector<std::pair<QUuid, WordlessCut>>& cuts, bool restoring)
{
    auto pending = cuts;
    std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
        if (a.second.clip != b.second.clip) return a.second.clip < b.second.clip;
        return a.second.startS < b.second.startS;
    });
    const auto put = [&](const WordlessCut& cut, const QUuid& id) {
        if (!restoring) return addWordlessCut(cut, id);
        if (m_review.document().transcript().locations().contains(id)) return false;
        auto planned = planInsertion(cut, id, clipEntries(cut.clip), false);
        if (planned) commit(std::move(*planned));
        return planned.has_value();
    };
    while (!pending.empty()) {
        std::vector<std::pair<QUuid, WordlessCut>> refused;
        for (const auto& [id, cut] : pending)
            if (!put(cut, id)) refused.emplace_back(id, cut);
        if (refused.size() == pending.size()) break;
        pending = std::move(refused);
    }
    for (const auto& [id, cut] : pending)
        writeStandardErrorLine(
            QStringLiteral("review: cut between words in clip %1 at %2-%3 s could not be put back")
                .arg(cut.clip, QString::number(cut.startS, 'f', 3), QString::number(cut.endS, 'f', 3)));
}

void ReviewWordlessCuts::setClosures(const QHash<QUuid, QHash<QUuid, WordBounds>>& closures)
{
    m_wordlessClosures = closures;
}

std::optional<ReviewWordlessCuts::Planned> ReviewWordlessCuts::planInsertion(const WordlessCut& cut, const QUuid& id,
                                                                             QList<TranscriptWord> entries,
                                                                             bool keepWhole) const
{
    if (entries.isEmpty()) return std::nullopt;
    const QUuid sourceID = entries.constFirst().sourceID;
    const double t0 = timelineStartOfClip(cut.clip, entries);
    auto closed = WordlessCuts::insert(cut, id, entries, t0, sourceID);
    if (!closed) return std::nullopt;
    Planned planned{cut.clip, std::move(entries), {}, id, cut, std::move(*closed)};
    if (keepWhole) {
        const qsizetype at = WordlessOps::indexOf(planned.entries, id);
        if (!WordlessOps::keepNeighboursWhole(m_review, planned.entries, planned.dropped, at - 1, at + 1))
            return std::nullopt;
    }
    return planned;
}

std::optional<ReviewWordlessCuts::Planned> ReviewWordlessCuts::planRemoval(const QUuid& id, bool keepWhole) const
{
    const TranscriptWord* token = WordlessOps::word(m_review, id);
    if (!token || !token->isUserCut) return std::nullopt;
    Planned planned{token->clipID, clipEntries(token->clipID), {}, id, std::nullopt, {}};
    QList<TranscriptWord>& entries = planned.entries;
    const qsizetype at = WordlessOps::indexOf(entries, id);
    const QHash<QUuid, WordBounds> reopened = WordlessOps::reopening(entries, id, m_wordlessClosures.value(id));
    WordlessCuts::remove(id, entries, reopened);
    // The token closed the end of the entry before it and the start of the
    // one after it, which now stands where the token stood.
    if (keepWhole && !WordlessOps::keepNeighboursWhole(m_review, entries, planned.dropped, at - 1, at))
        return std::nullopt;
    if (at - 1 >= 0) planned.reopened.emplace_back(entries.at(at - 1).id, Edge::out);
    if (at < entries.size()) planned.reopened.emplace_back(entries.at(at).id, Edge::in);
    return planned;
}

void ReviewWordlessCuts::commit(Planned planned)
{
    m_review.document().mutateTranscript([&](Transcript& t) { t.setWords(planned.entries, planned.clip); });
    if (planned.cut) {
        m_wordlessTokens.insert(planned.id, *planned.cut);
        m_wordlessClosures.insert(planned.id, std::move(planned.closed));
    } else {
        m_wordlessTokens.remove(planned.id);
        m_wordlessClosures.remove(planned.id);
    }
    if (!planned.dropped.empty()) m_review.document().forgetBoundaryOverrides(planned.dropped);
    // A cut put back in place again (a move) closes the same edges.
    if (!planned.cut)
        for (const auto& [wordID, edge] : planned.reopened) m_review.document().settlePristineEdge(wordID, edge);
    WordlessOps::afterWordsChanged(m_review);
}

std::optional<WordlessCuts::Air> ReviewWordlessCuts::wordlessAir(const QUuid& id) const
{
    const TranscriptWord* token = WordlessOps::word(m_review, id);
    if (!token) return std::nullopt;
    const QList<TranscriptWord> entries = clipEntries(token->clipID);
    const auto at = std::find_if(entries.cbegin(), entries.cend(), [&](const TranscriptWord& w) { return w.id == id; });
    if (at == entries.cend() || at == entries.cbegin() || at + 1 == entries.cend()) return std::nullopt;

    const TranscriptWord& prev = *(at - 1);
    const TranscriptWord& next = *(at + 1);
    const QHash<QUuid, WordBounds> closed = m_wordlessClosures.value(id);
    const auto p = closed.constFind(prev.id);
    const auto n = closed.constFind(next.id);
    const double start = p != closed.constEnd() ? p->localEnd : prev.localEnd;
    const double end = n != closed.constEnd() ? n->localStart : next.localStart;
    return WordlessCuts::Air{start, end, prev.id};
}

std::optional<ClosedRange> ReviewWordlessCuts::defaultExtent(const QUuid& id) const
{
    const TranscriptWord* token = WordlessOps::word(m_review, id);
    if (!token) return std::nullopt;
    const auto air = wordlessAir(id);
    if (!air) return std::nullopt;
    const QList<TranscriptWord> entries = clipEntries(token->clipID);
    return WordlessOps::extent(m_review, *air, token->clipID, entries);
}

bool ReviewWordlessCuts::hasMovedWordlessCut(const CutBoundary::Span& touching) const
{
    for (const auto& w : m_review.document().transcript().words()) {
        if (!w.isUserCut) continue;
        if (w.end < touching.start - WordlessOps::sameEdge || w.start > touching.end + WordlessOps::sameEdge) continue;
        const auto cut = m_wordlessTokens.constFind(w.id);
        if (cut == m_wordlessTokens.constEnd()) continue;
        const auto target = defaultExtent(w.id);
        if (!target) continue;
        if (std::abs(cut->startS - target->lower) > WordlessOps::sameEdge
            || std::abs(cut->endS - target->upper) > WordlessOps::sameEdge)
            return true;
    }
    return false;
}

void ReviewWordlessCuts::loadWordlessCuts(const QList<WordlessCuts::Insertion>& insertions)
{
    clear();
    for (const auto& insertion : insertions) {
        m_wordlessTokens.insert(insertion.tokenID, insertion.cut);
        m_wordlessClosures.insert(insertion.tokenID, insertion.closed);
    }
}

void ReviewWordlessCuts::shiftClosures(const std::function<double(const QUuid& wordID)>& shiftOf)
{
    for (auto closures = m_wordlessClosures.begin(); closures != m_wordlessClosures.end(); ++closures) {
        for (auto it = closures->begin(); it != closures->end(); ++it) {
            if (const double s = shiftOf(it.key()); s != 0) {
                it->start += s;
                it->end += s;
            }
        }
    }
}

void ReviewWordlessCuts::clear()
{
    m_wordlessTokens.clear();
    m_wordlessClosures.clear();
}

} // namespace kavri
