#include "review/review_document.h"

#include "model/logging.h"
#include "review/observed_field.h"
#include "review/review_selection.h"
#include "review/review_state.h"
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

    static bool overrideLess(const ReviewEdits::BoundaryOverride& a, const ReviewEdits::BoundaryOverride& b)
    {
        if (a.clip != b.clip) return a.clip < b.clip;
        if (a.wordIndex != b.wordIndex) return a.wordIndex < b.wordIndex;
        return edgeLess(a.edge, b.edge);
    }

    static WordBounds boundsOf(const TranscriptWord& w) { return WordBounds{w.start, w.end, w.localStart, w.localEnd}; }

    // Drops the overrides of one word; of one edge, or of both without one.
    static void dropOverrides(ReviewDocument& s, const QString& clip, qint64 wordIndex, std::optional<Edge> edge)
    {
        auto list = s.m_boundaryOverrides;
        std::erase_if(list, [&](const ReviewEdits::BoundaryOverride& o) {
            return matches(o, clip, wordIndex) && (!edge || o.edge == *edge);
        });
        s.setOverrides(std::move(list));
    }

    // Moves the cut between words that borders the edge so that it ends (in)
    // or starts (out) at `seconds`, keeping it at least the shortest cut long.
    static bool moveBorderingCut(ReviewDocument& s, const QUuid& id, const WordlessCut& cut, Edge edge, double seconds)
    {
        WordlessCut moved = cut;
        if (edge == Edge::in)
            moved.endS = std::max(cut.startS + WordlessCuts::minimumCut, seconds);
        else
            moved.startS = std::min(seconds, cut.endS - WordlessCuts::minimumCut);
        if (std::abs(moved.startS - cut.startS) <= 1e-6 && std::abs(moved.endS - cut.endS) <= 1e-6) return false;
        return s.m_review.wordlessCuts().replaceWordlessCut(id, moved);
    }
};

void ReviewDocument::setOverrides(std::vector<ReviewEdits::BoundaryOverride> list)
{
    assignObserved(this, m_boundaryOverrides, std::move(list), &ReviewDocument::boundaryOverridesChanged);
}

std::optional<double> ReviewDocument::boundaryOverride(const QString& clip, qint64 wordIndex, Edge edge) const
{
    for (const auto& o : m_boundaryOverrides)
        if (OverrideOps::matches(o, clip, wordIndex) && o.edge == edge) return o.seconds;
    return std::nullopt;
}

bool ReviewDocument::hasBoundaryOverride(const TranscriptWord& word) const
{
    return std::any_of(m_boundaryOverrides.begin(), m_boundaryOverrides.end(),
                       [&](const auto& o) { return OverrideOps::matches(o, word.clipID, word.clipIndex); });
}

bool ReviewDocument::isOverridden(const Anchors& anchors) const
{
    return std::any_of(anchors.begin(), anchors.end(), [&](const std::optional<CutBoundary::Anchor>& a) {
        return a && boundaryOverride(a->clip, a->clipIndex, a->edge).has_value();
    });
}

bool ReviewDocument::setBoundaryOverride(const TranscriptWord& word, Edge edge, double seconds)
{
    if (word.clipIndex < 0) return false;
    if (const auto bordering = m_review.wordlessCuts().wordlessCutBordering(word, edge))
        return OverrideOps::moveBorderingCut(*this, bordering->first, bordering->second, edge, seconds);

    const QList<TranscriptWord> words = m_review.wordlessCuts().clipWords(word.clipID);
    if (word.clipIndex >= words.size()) return false;

    const ReviewEdits::BoundaryOverride override{word.clipID, word.clipIndex, edge, seconds};
    QList<TranscriptWord> applied = words;
    const auto result = ReviewEdits::applyBoundaryOverrides(
        {override}, applied, word.clipID, m_review.wordlessCuts().timelineStartOfClip(word.clipID, words));
    for (const auto& line : result.notes) writeStandardErrorLine(line);
    if (result.applied.size() != 1) return false;

    const TranscriptWord& moved = applied.at(word.clipIndex);
    if (!m_pristineBounds.contains(moved.id)) {
        const auto before = result.pristineBounds.constFind(moved.id);
        if (before != result.pristineBounds.constEnd()) m_pristineBounds.insert(moved.id, *before);
    }
    mutateTranscript([&](Transcript& t) { t.setBounds(OverrideOps::boundsOf(moved), moved.id); });

    auto list = m_boundaryOverrides;
    std::erase_if(list, [&](const auto& o) { return o.key() == override.key(); });
    list.push_back(override);
    std::stable_sort(list.begin(), list.end(), OverrideOps::overrideLess);
    setOverrides(std::move(list));

    m_review.selection().refreshSelectionSummary();
    m_review.savedEdits().scheduleEditsWrite();
    return true;
}

bool ReviewDocument::resetBoundaryOverride(const TranscriptWord& word, Edge edge)
{
    if (const auto bordering = m_review.wordlessCuts().wordlessCutBordering(word, edge))
        return m_review.wordlessCuts().resetWordlessCut(bordering->first, bordering->second);
    if (!boundaryOverride(word.clipID, word.clipIndex, edge)) return false;

    const auto pristine = m_pristineBounds.constFind(word.id);
    const auto current = m_transcript.word(word.id);
    if (pristine == m_pristineBounds.constEnd() || !current) {
        OverrideOps::dropOverrides(*this, word.clipID, word.clipIndex, edge);
    } else {
        WordBounds bounds = OverrideOps::boundsOf(*current);
        if (edge == Edge::out) {
            bounds.end = pristine->end;
            bounds.localEnd = pristine->localEnd;
        } else {
            bounds.start = pristine->start;
            bounds.localStart = pristine->localStart;
        }
        // Putting one edge back can carry it over the other, moved edge (a
        // word moved wholly away from its machine place).
        bool dropsOther = false;
        const auto kept = keptWhole(*current, bounds, edge, dropsOther);
        if (!kept) return false;
        OverrideOps::dropOverrides(*this, word.clipID, word.clipIndex, dropsOther ? std::nullopt : std::optional(edge));
        mutateTranscript([&](Transcript& t) { t.setBounds(*kept, word.id); });
        if (!hasBoundaryOverride(word)) m_pristineBounds.remove(word.id);
    }

    m_review.selection().refreshSelectionSummary();
    m_review.savedEdits().scheduleEditsWrite();
    return true;
}

std::optional<WordBounds> ReviewDocument::keptWhole(const TranscriptWord& word, const WordBounds& bounds, Edge set,
                                                    bool& dropsOther) const
{
    dropsOther = false;
    // A word the machine made shorter than the shortest move allows keeps
    // its own length.
    const double shortest = std::min(CutBoundary::minimumWordLength, std::max(0.0, word.rawEnd - word.rawStart));
    const auto whole = [&](const WordBounds& b) { return b.localEnd - b.localStart >= shortest - 1e-9; };
    if (whole(bounds)) return bounds;

    const Edge other = set == Edge::in ? Edge::out : Edge::in;
    const auto pristine = m_pristineBounds.constFind(word.id);
    if (word.clipIndex < 0 || pristine == m_pristineBounds.constEnd()
        || !boundaryOverride(word.clipID, word.clipIndex, other))
        return std::nullopt;
    WordBounds back = bounds;
    if (other == Edge::in) {
        back.start = pristine->start;
        back.localStart = pristine->localStart;
    } else {
        back.end = pristine->end;
        back.localEnd = pristine->localEnd;
    }
    if (!whole(back)) return std::nullopt;
    dropsOther = true;
    return back;
}

void ReviewDocument::reset(const Anchors& anchors)
{
    for (const auto& anchor : anchors) {
        if (!anchor) continue;
        if (const auto word = m_transcript.word(anchor->wordID)) resetBoundaryOverride(*word, anchor->edge);
    }
}

void ReviewDocument::resetAsOneStep(const Anchors& anchors)
{
    // The step registers after the reset: an open adjustment ends before it.
    if (m_undoDepth == 0) m_review.cutAdjustment().endBeforeEdit();
    const BoundarySnapshot before = boundarySnapshot();
    {
        DepthGuard guard(*this);
        reset(anchors);
    }
    if (movedSince(before))
        registerUndo(QStringLiteral("Reset to Kavri's Cut"), [this, before] { applyBoundarySnapshot(before); });
}

BoundarySnapshot ReviewDocument::boundarySnapshot(const QList<QUuid>& reasonKeys) const
{
    const ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    BoundarySnapshot snapshot{
        m_boundaryOverrides, m_pristineBounds, cuts.wordlessTokens(), {}, cuts.wordlessClosures(), {}};
    snapshot.bounds = BoundsRecord(m_transcript, m_boundsBase);
    // A new base once the words have drifted far from the old one (after a
    // reorder every timeline time differs), so records stay small.
    if (!m_boundsBase || snapshot.bounds.ownEntries() > m_boundsBase->size() / 8) {
        m_boundsBase = BoundsRecord::table(m_transcript);
        snapshot.bounds = BoundsRecord(m_transcript, m_boundsBase);
    }
    snapshot.reasons.reserve(reasonKeys.size());
    for (const QUuid& id : reasonKeys) {
        const TranscriptWord* w = m_transcript.find(id);
        snapshot.reasons.insert(id, w ? w->cutReason : std::nullopt);
    }
    return snapshot;
}

void ReviewDocument::applyBoundarySnapshot(const BoundarySnapshot& snapshot)
{
    applyStepState(snapshot, QStringLiteral("Adjust"), QStringLiteral("Adjust"));
}

void ReviewDocument::applyStepState(const BoundarySnapshot& state, const QString& inverseName, const QString& name)
{
    if (m_undoDepth == 0) {
        BoundarySnapshot current = boundarySnapshot(state.reasons.keys());
        registerUndo(inverseName, [this, current = std::move(current), name, inverseName] {
            applyStepState(current, name, inverseName);
        });
    }
    restoreState(state);
    m_review.selection().refreshSelectionSummary();
    m_review.savedEdits().scheduleEditsWrite();
}

void ReviewDocument::registerStateStep(const QString& name, const QString& inverseName, const QList<QUuid>& reasonKeys)
{
    if (m_undoDepth > 0) return;
    // An open adjustment ends first, as a step beneath this one; the state
    // kept here includes its moves.
    m_review.cutAdjustment().endBeforeEdit();
    BoundarySnapshot before = boundarySnapshot(reasonKeys);
    registerUndo(name,
                 [this, before = std::move(before), name, inverseName] { applyStepState(before, inverseName, name); });
}

void ReviewDocument::restoreState(const BoundarySnapshot& state)
{
    DepthGuard guard(*this);
    ReviewWordlessCuts& cuts = m_review.wordlessCuts();
    // Every cut between words that differs goes before any is put back, so
    // that none stands in the place of another.
    const auto tokens = cuts.wordlessTokens();
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
        const auto wanted = state.wordless.constFind(it.key());
        if (wanted == state.wordless.constEnd() || !(*wanted == it.value())) cuts.takeOutRestoredCut(it.key());
    }
    TokenCuts missing;
    for (auto it = state.wordless.cbegin(); it != state.wordless.cend(); ++it)
        if (!m_transcript.word(it.key())) missing.emplace_back(it.key(), it.value());
    cuts.putBackCuts(missing, true);
    // The words' bounds win over whatever putting the cuts back closed.
    mutateTranscript([&](Transcript& t) {
        state.bounds.forEach([&](const QUuid& id, const WordBounds& b) { t.setBounds(b, id); });
    });
    cuts.setClosures(state.closures);
    setOverrides(state.overrides);
    m_pristineBounds = state.pristine;
    if (!state.reasons.isEmpty()) applyReasons(state.reasons, QString());
}

bool ReviewDocument::movedSince(const BoundarySnapshot& snapshot) const
{
    if (m_boundaryOverrides != snapshot.overrides || m_review.wordlessCuts().wordlessTokens() != snapshot.wordless)
        return true;
    // A word put back where it stood can come back a rounding away from it
    // (its timeline times recomputed after a reorder shifted them): that is
    // no move, and a step for it would undo nothing a person can see.
    constexpr double rounding = 1e-9;
    const auto same = [](double a, double b) { return std::abs(a - b) <= rounding; };
    for (const auto& w : m_transcript.words()) {
        const auto kept = snapshot.bounds.value(w.id);
        if (!kept || !same(kept->start, w.start) || !same(kept->end, w.end) || !same(kept->localStart, w.localStart)
            || !same(kept->localEnd, w.localEnd))
            return true;
    }
    return false;
}

bool ReviewDocument::hasAdjustedBoundaryInCut(const CutBoundary::Span& cut) const
{
    const auto& words = m_transcript.words();
    const auto a = CutBoundary::anchors(cut, std::span<const TranscriptWord>(words.constData(), size_t(words.size())));
    return isOverridden({a.incoming, a.outgoing}) || m_review.wordlessCuts().hasMovedWordlessCut(cut);
}

bool ReviewDocument::hasAdjustedBoundaryInSegment(const CutBoundary::Span& segment) const
{
    const auto& words = m_transcript.words();
    const auto a =
        CutBoundary::segmentAnchors(segment, std::span<const TranscriptWord>(words.constData(), size_t(words.size())));
    return isOverridden({a.leading, a.trailing}) || m_review.wordlessCuts().hasMovedWordlessCut(segment);
}

void ReviewDocument::forgetBoundaryOverrides(const std::vector<std::pair<QUuid, ReviewEdits::BoundaryOverride>>& moves)
{
    auto list = m_boundaryOverrides;
    std::erase_if(list, [&](const ReviewEdits::BoundaryOverride& o) {
        return std::any_of(moves.begin(), moves.end(), [&](const auto& m) { return m.second.key() == o.key(); });
    });
    setOverrides(std::move(list));
    for (const auto& [wordID, o] : moves) {
        const auto w = m_transcript.word(wordID);
        if (w && !hasBoundaryOverride(*w)) m_pristineBounds.remove(wordID);
    }
}

void ReviewDocument::settlePristineEdge(const QUuid& wordID, Edge edge)
{
    const auto pristine = m_pristineBounds.find(wordID);
    const TranscriptWord* w = m_transcript.find(wordID);
    if (pristine == m_pristineBounds.end() || !w || boundaryOverride(w->clipID, w->clipIndex, edge)) return;
    if (edge == Edge::out) {
        pristine->end = w->end;
        pristine->localEnd = w->localEnd;
    } else {
        pristine->start = w->start;
        pristine->localStart = w->localStart;
    }
}

const QList<double>& ReviewDocument::overriddenBoundaryTimes()
{
    BoundaryTimesKey key{m_transcript.revision(), m_boundaryOverrides, m_pristineBounds};
    if (m_boundaryTimesCache && m_boundaryTimesCache->first == key) return m_boundaryTimesCache->second;

    QList<double> times;
    const auto& words = m_transcript.words();
    for (const auto& o : m_boundaryOverrides) {
        const auto it = std::find_if(words.cbegin(), words.cend(), [&](const TranscriptWord& w) {
            return OverrideOps::matches(o, w.clipID, w.clipIndex);
        });
        if (it != words.cend()) times.append(o.edge == Edge::out ? it->end : it->start);
    }
    for (const auto& w : words) {
        if (!w.isUserCut) continue;
        const auto cut = m_review.wordlessCuts().wordlessTokens().constFind(w.id);
        if (cut == m_review.wordlessCuts().wordlessTokens().constEnd()) continue;
        const auto extent = m_review.wordlessCuts().defaultExtent(w.id);
        if (!extent) continue;
        if (std::abs(cut->startS - extent->lower) > CutBoundary::tolerance
            || std::abs(cut->endS - extent->upper) > CutBoundary::tolerance) {
            times.append(w.start);
            times.append(w.end);
        }
    }
    m_boundaryTimesCache = std::pair{std::move(key), std::move(times)};
    return m_boundaryTimesCache->second;
}

} // namespace kavri
