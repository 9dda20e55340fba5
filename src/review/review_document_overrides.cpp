/*
 * Stores the edits that move cut edges and has the word bounds laid out from them. The inputs are
 * moved edges in m_boundaryOverrides, cuts between words in the wordless tokens, and cut reasons
 * on the words. changeInputs stores new values, calls layOutClips for the clips touched and
 * returns the values it replaced; editInputs turns those into an undo step. resetInputs works out
 * which values would bring edges back, without applying them. loadBounds sets up the same state
 * from loaded edits and recovers the machine's bounds, which the layout needs.
 */
#include "review/review_document.h"

#include "model/logging.h"
#include "review/clip_layout.h"
#include "review/observed_field.h"
#include "review/review_cut_adjustment.h"
#include "review/review_find.h"
#include "review/review_selection.h"
#include "review/review_state.h"
#include "review/review_suggestions.h"
#include "review/review_wordless_cuts.h"
#include "review/saved_edits.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kavri {

struct ReviewDocument::OverrideOps {
    static bool matches(const ReviewEdits::BoundaryOverride& o, const QString& clip, qint64 wordIndex)
    {
        return o.clip == clip && o.wordIndex == wordIndex;
    }

    // The seconds take no part, so a search key can carry any value there, and two entries for the
    // same edge count as equal.
    static bool overrideLess(const ReviewEdits::BoundaryOverride& a, const ReviewEdits::BoundaryOverride& b)
    {
        if (a.clip != b.clip) return a.clip < b.clip;
        if (a.wordIndex != b.wordIndex) return a.wordIndex < b.wordIndex;
        return edgeLess(a.edge, b.edge);
    }

    // valueOf, cutOf and reasonOf give the present value in the form EditInputs stores, with
    // nullopt for none, so changeInputs and changedSince can compare directly.
    static std::optional<double> valueOf(const ReviewDocument& s, const EditInputs::MoveKey& key)
    {
        return s.boundaryOverride(key.clip, key.wordIndex, key.edge);
    }

    static std::optional<WordlessCut> cutOf(const ReviewDocument& s, const QUuid& id)
    {
        const auto& tokens = s.m_review.wordlessCuts().wordlessTokens();
        const auto it = tokens.constFind(id);
        if (it == tokens.constEnd()) return std::nullopt;
        return *it;
    }

    // Gives nullopt both for a kept word and for an unknown id; a caller that must tell them apart
    // has to look the word up.
    static std::optional<CutReason> reasonOf(const ReviewDocument& s, const QUuid& id)
    {
        const TranscriptWord* w = s.m_transcript.find(id);
        return w ? w->cutReason : std::nullopt;
    }

    // Where the cut that borders the edge would stand with that edge at
    // `seconds`: it keeps its far end and at least the shortest cut's length.
    static std::optional<WordlessCut> movedCut(const WordlessCut& cut, Edge edge, double seconds)
    {
        // A word's in edge is the end of the cut before it, and its out edge the start of the cut
        // after it. For a cut at 2.0-3.0 s, moving the in edge to 3.4 gives 2.0-3.4, while 1.5 is
        // held at 2.0 plus minimumCut. No result means the cut would not move.
        WordlessCut moved = cut;
        if (edge == Edge::in)
            moved.endS = std::max(cut.startS + WordlessCuts::minimumCut, seconds);
        else
            moved.startS = std::min(seconds, cut.endS - WordlessCuts::minimumCut);
        if (std::abs(moved.startS - cut.startS) <= 1e-6 && std::abs(moved.endS - cut.endS) <= 1e-6) return std::nullopt;
        return moved;
    }
};

// The list has to arrive in overrideLess order, because boundaryOverride finds entries by binary
// search.
void ReviewDocument::setOverrides(std::vector<ReviewEdits::BoundaryOverride> list)
{
    assignObserved(this, m_boundaryOverrides, std::move(list), &ReviewDocument::boundaryOverridesChanged);
}

std::optional<ClosedRange> ReviewDocument::machineBounds(const QUuid& wordID) const
{
    const auto it = m_machineBounds.constFind(wordID);
    if (it == m_machineBounds.constEnd()) return std::nullopt;
    return *it;
}

std::optional<double> ReviewDocument::boundaryOverride(const QString& clip, qint64 wordIndex, Edge edge) const
{
    // Sorted by clip, then word index, then edge.
    const auto at =
        std::lower_bound(m_boundaryOverrides.begin(), m_boundaryOverrides.end(),
                         ReviewEdits::BoundaryOverride{clip, wordIndex, edge, 0}, OverrideOps::overrideLess);
    if (at != m_boundaryOverrides.end() && OverrideOps::matches(*at, clip, wordIndex) && at->edge == edge)
        return at->seconds;
    return std::nullopt;
}

// Tells whether a move is stored, whether or not the edge stands there now; movesEdge answers the
// latter.
bool ReviewDocument::hasBoundaryOverride(const TranscriptWord& word) const
{
    return boundaryOverride(word.clipID, word.clipIndex, Edge::in)
           || boundaryOverride(word.clipID, word.clipIndex, Edge::out);
}

// True only while a stored move decides where the edge is. An edge beside a cut between words
// belongs to that cut, and a move that gave way in the layout leaves the edge at some other time,
// which the exact comparison notices.
bool ReviewDocument::movesEdge(const TranscriptWord& word, Edge edge) const
{
    if (word.clipIndex < 0) return false;
    const auto moved = boundaryOverride(word.clipID, word.clipIndex, edge);
    if (!moved) return false;
    if (m_review.wordlessCuts().wordlessCutBordering(word, edge)) return false;
    return (edge == Edge::in ? word.localStart : word.localEnd) == *moved;
}

bool ReviewDocument::isOverridden(const Anchors& anchors) const
{
    return std::any_of(anchors.begin(), anchors.end(), [&](const std::optional<CutBoundary::Anchor>& a) {
        if (!a) return false;
        const TranscriptWord* w = m_transcript.find(a->wordID);
        return w && movesEdge(*w, a->edge);
    });
}

bool ReviewDocument::setBoundaryOverride(const TranscriptWord& word, Edge edge, double seconds)
{
    if (word.clipIndex < 0) return false;
    ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    // Beside a cut between words it is the cut that gets a new extent, and no move is stored for
    // the edge.
    if (const auto bordering = cuts.wordlessCutBordering(word, edge)) {
        const auto moved = OverrideOps::movedCut(bordering->second, edge, seconds);
        return moved && cuts.replaceWordlessCut(bordering->first, *moved);
    }

    const QList<TranscriptWord> words = cuts.clipWords(word.clipID);
    if (word.clipIndex >= words.size()) return false;

    // The move must be one the edge can take where the words stand now.
    const ReviewEdits::BoundaryOverride override{word.clipID, word.clipIndex, edge, seconds};
    // Tried on a copy, so a refused move leaves the transcript untouched. One override is offered,
    // so anything but one applied means refusal.
    QList<TranscriptWord> trial = words;
    const auto result = ReviewEdits::applyBoundaryOverrides({override}, trial, word.clipID,
                                                            cuts.timelineStartOfClip(word.clipID, words));
    for (const auto& line : result.notes) writeStandardErrorLine(line);
    if (result.applied.size() != 1) return false;

    EditInputs values;
    values.moves.insert(override.key(), seconds);
    return !changeInputs(values).isEmpty();
}

bool ReviewDocument::resetBoundaryOverride(const TranscriptWord& word, Edge edge)
{
    ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    if (const auto bordering = cuts.wordlessCutBordering(word, edge))
        return cuts.resetWordlessCut(bordering->first, bordering->second);
    // Checked first so that true means a stored move was really dropped. The removal goes through
    // changeInputs as a key with no value.
    if (word.clipIndex < 0 || !boundaryOverride(word.clipID, word.clipIndex, edge)) return false;
    EditInputs values;
    values.moves.insert(EditInputs::MoveKey{word.clipID, word.clipIndex, edge}, std::nullopt);
    changeInputs(values);
    return true;
}

void ReviewDocument::reset(const Anchors& anchors)
{
    for (const auto& anchor : anchors) {
        if (!anchor) continue;
        // Looked up anew for each anchor, since the reset before it may have rebuilt the
        // transcript.
        if (const auto word = m_transcript.word(anchor->wordID)) resetBoundaryOverride(*word, anchor->edge);
    }
}

// Changes nothing itself: it returns the values that would bring the anchored edges, and the moved
// cuts in the touching span, back to their defaults. An empty result means there is nothing to
// reset, which is what the two hasAdjustedBoundary methods test for.
EditInputs ReviewDocument::resetInputs(const Anchors& anchors, const std::optional<CutBoundary::Span>& touching) const
{
    const ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    EditInputs values;
    // A cut between words back at its default extent, when that differs
    // and fits where the cut stands.
    const auto resetCut = [&](const QUuid& id) {
        const auto current = OverrideOps::cutOf(*this, id);
        if (!current) return;
        const auto target = cuts.defaultExtent(id);
        if (!target) return;
        if (std::abs(current->startS - target->lower) <= CutBoundary::tolerance
            && std::abs(current->endS - target->upper) <= CutBoundary::tolerance)
            return;
        const WordlessCut reset{current->clip, target->lower, target->upper};
        const QList<TranscriptWord> entries = cuts.clipEntries(current->clip);
        if (!ClipLayout::fits(reset, std::span<const TranscriptWord>(entries.constData(), size_t(entries.size())), id))
            return;
        values.cuts.insert(id, reset);
    };
    for (const auto& anchor : anchors) {
        if (!anchor) continue;
        const TranscriptWord* word = m_transcript.find(anchor->wordID);
        if (!word) continue;
        if (const auto bordering = cuts.wordlessCutBordering(*word, anchor->edge))
            resetCut(bordering->first);
        else if (movesEdge(*word, anchor->edge))
            values.moves.insert(EditInputs::MoveKey{word->clipID, word->clipIndex, anchor->edge}, std::nullopt);
    }
    // A cut can be reached both from an anchor and from the span; it is keyed by id and gets the
    // same target, so it is reset once.
    if (touching)
        for (const QUuid& id : cuts.movedWordlessCuts(*touching)) resetCut(id);
    return values;
}

void ReviewDocument::resetAsOneStep(const Anchors& anchors, const std::optional<CutBoundary::Span>& touching)
{
    // An open adjustment ends first, its moves a step beneath this one.
    if (m_undoDepth == 0) m_review.cutAdjustment().endBeforeEdit();
    // resetInputs runs as an argument, before editInputs could end the adjustment, which is why
    // that is done above.
    editInputs(QStringLiteral("Reset to Kavri's Cut"), resetInputs(anchors, touching));
}

bool ReviewDocument::hasAdjustedBoundaryInCut(const CutBoundary::Span& cut) const
{
    const auto& words = m_transcript.words();
    const auto a = CutBoundary::anchors(cut, std::span<const TranscriptWord>(words.constData(), size_t(words.size())));
    return !resetInputs({a.incoming, a.outgoing}, cut).isEmpty();
}

bool ReviewDocument::hasAdjustedBoundaryInSegment(const CutBoundary::Span& segment) const
{
    const auto& words = m_transcript.words();
    const auto a =
        CutBoundary::segmentAnchors(segment, std::span<const TranscriptWord>(words.constData(), size_t(words.size())));
    return !resetInputs({a.leading, a.trailing}, segment).isEmpty();
}

// ---- inputs ----

EditInputs ReviewDocument::changeInputs(const EditInputs& values)
{
    // For each input that really changes, the value it had before. Passing this back undoes the
    // change: moving an edge from 1.20 to 1.35 returns 1.20, and applying that returns 1.35, the
    // redo.
    EditInputs replaced;
    QSet<QString> clips;
    bool cutsChanged = false;
    // The list is announced once, after the words stand where it puts them.
    const std::vector<ReviewEdits::BoundaryOverride> overridesBefore = m_boundaryOverrides;

    if (!values.moves.isEmpty()) {
        // Edited as a copy: valueOf searches the member by bisection, and the copy is out of order
        // once a move has been appended, until the sort below.
        auto list = m_boundaryOverrides;
        for (auto it = values.moves.cbegin(); it != values.moves.cend(); ++it) {
            const auto& key = it.key();
            const auto now = OverrideOps::valueOf(*this, key);
            if (now == it.value()) continue;
            replaced.moves.insert(key, now);
            std::erase_if(list, [&](const ReviewEdits::BoundaryOverride& o) { return o.key() == key; });
            if (it.value())
                list.push_back(ReviewEdits::BoundaryOverride{key.clip, key.wordIndex, key.edge, *it.value()});
            clips.insert(key.clip);
        }
        std::stable_sort(list.begin(), list.end(), OverrideOps::overrideLess);
        m_boundaryOverrides = std::move(list);
    }

    ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    for (auto it = values.cuts.cbegin(); it != values.cuts.cend(); ++it) {
        const auto now = OverrideOps::cutOf(*this, it.key());
        if (now == it.value()) continue;
        replaced.cuts.insert(it.key(), now);
        // Both the old and the new clip are laid out again, in case the cut passes from one to the
        // other.
        if (now) clips.insert(now->clip);
        if (it.value()) {
            clips.insert(it.value()->clip);
            cuts.m_wordlessTokens.insert(it.key(), *it.value());
        } else {
            cuts.m_wordlessTokens.remove(it.key());
        }
        cutsChanged = true;
    }

    if (!values.reasons.isEmpty()) {
        Reasons changing;
        for (auto it = values.reasons.cbegin(); it != values.reasons.cend(); ++it) {
            const auto now = OverrideOps::reasonOf(*this, it.key());
            // reasonOf cannot tell an unknown id from a kept word, so the lookup keeps such ids
            // out of the undo values.
            if (now == it.value() || !m_transcript.find(it.key())) continue;
            replaced.reasons.insert(it.key(), now);
            changing.insert(it.key(), it.value());
        }
        if (!changing.isEmpty()) setReasons(changing);
    }

    // Runs after the inputs are stored, since it reads moves and cuts from the members and copies
    // words, with their reasons, from the transcript.
    layOutClips(clips);
    if (m_boundaryOverrides != overridesBefore) Q_EMIT boundaryOverridesChanged();
    if (replaced.isEmpty()) return replaced;

    if (cutsChanged) {
        m_review.find().clearSearchResults();
        m_review.selection().refreshSectionBlocks();
    }
    if (cutsChanged || !replaced.reasons.isEmpty()) m_review.suggestions().refreshSuggestions();
    m_review.selection().refreshSelectionSummary();
    m_review.savedEdits().scheduleEditsWrite();
    if (m_recording) m_recording->keepEarliest(replaced);
    return replaced;
}

// Does nothing for an empty set. Clips whose layout comes out unchanged are not written, and if
// none changed the transcript is not touched at all.
void ReviewDocument::layOutClips(const QSet<QString>& clips)
{
    if (clips.isEmpty()) return;
    ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    // One pass over the words and one over the cuts for every clip touched.
    QHash<QString, QList<TranscriptWord>> entriesOf;
    for (const auto& w : m_transcript.words())
        if (clips.contains(w.clipID)) entriesOf[w.clipID].append(w);
    QHash<QString, std::vector<std::pair<QUuid, WordlessCut>>> cutsOf;
    for (auto it = cuts.m_wordlessTokens.cbegin(); it != cuts.m_wordlessTokens.cend(); ++it)
        if (clips.contains(it->clip)) cutsOf[it->clip].emplace_back(it.key(), it.value());

    std::vector<std::pair<QString, QList<TranscriptWord>>> changed;
    for (auto it = entriesOf.cbegin(); it != entriesOf.cend(); ++it) {
        const QString& clip = it.key();
        const QList<TranscriptWord>& entries = it.value();
        const auto moveOf = [&](qint64 index, Edge edge) { return boundaryOverride(clip, index, edge); };
        // take removes the clip's cuts from cutsOf, so what is left after the loop belongs to
        // clips without words.
        ClipLayout::Result laid = ClipLayout::layOut(entries, m_machineBounds, cutsOf.take(clip), moveOf,
                                                     cuts.timelineStartOfClip(clip, entries));
        for (const QUuid& id : laid.unplaced) {
            // Only a damaged state gets here: every cut is checked before it
            // becomes an input.
            const WordlessCut lost = cuts.m_wordlessTokens.take(id);
            writeStandardErrorLine(
                QStringLiteral("review: cut between words in clip %1 at %2-%3 s fits no gap and is dropped")
                    .arg(lost.clip, QString::number(lost.startS, 'f', 3), QString::number(lost.endS, 'f', 3)));
        }
        // A move that yields stays an input: it stands again once what kept
        // it from standing goes.
        if (laid.entries != entries) changed.emplace_back(clip, std::move(laid.entries));
    }
    // Cuts of a clip with no words fit nowhere either.
    for (auto it = cutsOf.cbegin(); it != cutsOf.cend(); ++it)
        for (const auto& [id, cut] : it.value()) cuts.m_wordlessTokens.remove(id);
    // Sorted, so that equal inputs always rebuild the same way.
    std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!changed.empty()) mutateTranscript([&](Transcript& t) { t.setWords(changed); });
}

void ReviewDocument::registerInputStep(const QString& name, EditInputs before)
{
    // Undo puts the old values back and registers what it replaced under the same name, so undo
    // and redo alternate through this one method. It registers even when nothing was replaced,
    // where editInputs would register no step.
    registerUndo(name, [this, name, before = std::move(before)] {
        EditInputs replaced = changeInputs(before);
        registerInputStep(name, std::move(replaced));
    });
}

bool ReviewDocument::editInputs(const QString& name, const EditInputs& values)
{
    if (values.isEmpty()) return false;
    // An open adjustment ends before anything changes, its moves a step of
    // their own beneath this one.
    if (m_undoDepth == 0) m_review.cutAdjustment().endBeforeEdit();
    // An empty result means the values were already in place, so no undo step is left that would
    // do nothing.
    EditInputs before = changeInputs(values);
    if (before.isEmpty()) return false;
    registerInputStep(name, std::move(before));
    return true;
}

// Returns the entries of before whose present value differs, with their earlier values, ready for
// changeInputs to put back. An edge moved from 1.20 to 1.35 and back to 1.20 drops out; one left
// at 1.35 is returned as 1.20.
EditInputs ReviewDocument::changedSince(const EditInputs& before) const
{
    EditInputs changed;
    for (auto it = before.moves.cbegin(); it != before.moves.cend(); ++it)
        if (OverrideOps::valueOf(*this, it.key()) != it.value()) changed.moves.insert(it.key(), it.value());
    for (auto it = before.cuts.cbegin(); it != before.cuts.cend(); ++it)
        if (OverrideOps::cutOf(*this, it.key()) != it.value()) changed.cuts.insert(it.key(), it.value());
    for (auto it = before.reasons.cbegin(); it != before.reasons.cend(); ++it)
        if (OverrideOps::reasonOf(*this, it.key()) != it.value()) changed.reasons.insert(it.key(), it.value());
    return changed;
}

// Takes in loaded moves and cuts and registers no undo step itself. The machine's bounds have to
// be put right and the cuts loaded before layOutClips runs, or it would work from bounds that
// already contain the edits and miss the cuts.
void ReviewDocument::loadBounds(const std::vector<ReviewEdits::BoundaryOverride>& overrides,
                                const QHash<QUuid, WordBounds>& pristineBounds,
                                const QList<WordlessCuts::Insertion>& insertions)
{
    const std::vector<ReviewEdits::BoundaryOverride> overridesBefore = std::exchange(m_boundaryOverrides, overrides);
    // Kept in the order lookups search.
    std::stable_sort(m_boundaryOverrides.begin(), m_boundaryOverrides.end(), OverrideOps::overrideLess);
    // The bundle built the words moved and closed; the machine's bounds are
    // those from before: a moved word's from before its first move, a closed
    // edge's from before the cut closed it.
    for (auto it = pristineBounds.cbegin(); it != pristineBounds.cend(); ++it)
        if (m_machineBounds.contains(it.key()))
            m_machineBounds.insert(it.key(), ClosedRange{it->localStart, it->localEnd});
    m_review.wordlessCuts().loadWordlessCuts(insertions);
    QSet<QString> clips;
    for (const auto& o : overrides) clips.insert(o.clip);
    const auto& words = m_transcript.words();
    for (const auto& insertion : insertions) {
        clips.insert(insertion.cut.clip);
        const auto location = m_transcript.locations().constFind(insertion.tokenID);
        if (location == m_transcript.locations().constEnd()) continue;
        const qsizetype at = qsizetype(location->order);
        for (const qsizetype n : {at - 1, at + 1}) {
            if (n < 0 || n >= words.size()) continue;
            const TranscriptWord& neighbour = words[n];
            const auto closed = insertion.closed.constFind(neighbour.id);
            const auto machine = m_machineBounds.find(neighbour.id);
            // A word with pristine bounds already got both ends back above, so its closed edge is
            // passed over here.
            if (closed == insertion.closed.constEnd() || machine == m_machineBounds.end()
                || pristineBounds.contains(neighbour.id))
                continue;
            // The word before the cut had its end closed, the word after it its start. If a word
            // ending at 1.50 was closed to 1.40, its upper bound here goes from 1.40 back to 1.50.
            if (n < at)
                machine->upper = closed->localEnd;
            else
                machine->lower = closed->localStart;
        }
    }
    layOutClips(clips);
    if (m_boundaryOverrides != overridesBefore) Q_EMIT boundaryOverridesChanged();
}

// Timeline times of edges that stand where an edit put them: moves in effect first, then cuts away
// from their default extent. The list is not sorted by time. A later call can replace the list
// behind the returned reference.
const QList<double>& ReviewDocument::overriddenBoundaryTimes()
{
    BoundaryTimesKey key{m_transcript.revision(), m_boundaryOverrides};
    if (m_boundaryTimesCache && m_boundaryTimesCache->first == key) return m_boundaryTimesCache->second;

    QList<double> times;
    const auto& words = m_transcript.words();
    for (const auto& o : m_boundaryOverrides) {
        const auto it = std::find_if(words.cbegin(), words.cend(), [&](const TranscriptWord& w) {
            return OverrideOps::matches(o, w.clipID, w.clipIndex);
        });
        if (it != words.cend() && movesEdge(*it, o.edge)) times.append(o.edge == Edge::out ? it->end : it->start);
    }
    const ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    for (const auto& w : words) {
        if (!w.isUserCut) continue;
        const auto cut = cuts.wordlessTokens().constFind(w.id);
        if (cut == cuts.wordlessTokens().constEnd()) continue;
        const auto extent = cuts.defaultExtent(w.id);
        if (!extent) continue;
        if (std::abs(cut->startS - extent->lower) > CutBoundary::tolerance
            || std::abs(cut->endS - extent->upper) > CutBoundary::tolerance) {
            // Both ends are added even if only one of them left the default.
            times.append(w.start);
            times.append(w.end);
        }
    }
    m_boundaryTimesCache = std::pair{std::move(key), std::move(times)};
    return m_boundaryTimesCache->second;
}

} // namespace kavri
