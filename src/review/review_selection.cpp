/*
 * Turns clicks, drags and section picks into a set of word ids and derives what can be done with
 * it: its time range, its runs, its spans in clip time and the cut or segment to adjust. The
 * select operations gather ids and set the anchor, then go through apply, which checks the ids and
 * stores set, origin and summary in one batch. The summary is tied to the transcript revision as
 * well as to the set, so an edit makes it stale even when the same words stay selected. The
 * remaining code groups words into section blocks and answers scroll and playhead queries.
 */
#include "review/review_selection.h"

#include "review/observed_field.h"
#include "review/review_state.h"

#include "model/sentences.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace kavri {

// Helpers without state of their own; the review or the selection they work on comes in as an
// argument.
struct ReviewSelection::Ops {
    // Stores the summary of the current selection; the batch announces it.
    static void storeSummary(ReviewSelection& r, ObservedBatch<ReviewSelection>& batch);

    // Can return null, so callers test the result before using the word.
    static const TranscriptWord* word(const ReviewState& s, const QUuid& id)
    {
        return s.document().transcript().find(id);
    }

    // A hidden trim is a separate property: callers that want visible kept words have to test
    // isHiddenTrim as well.
    static bool isKept(const TranscriptWord& w) { return !w.cutReason.has_value(); }

    // Decides which side of a boundary a word belongs to when it reaches over it: a word from 11.8
    // to 12.1 has its middle at 11.95 and so counts as inside a span that ends at 12.
    static double midpoint(const TranscriptWord& w) { return (w.start + w.end) / 2; }

    static std::span<const TranscriptSegment> segments(const ReviewState& s)
    {
        const auto& list = s.document().transcript().segments();
        // A view on the transcript's own list, not a copy; it must not be kept across a change of
        // the segments.
        return {list.constData(), size_t(list.size())};
    }

    // Joins neighbouring kept words into stretches of clip time. Words 4 and 5 of a clip at local
    // 1.0 to 1.4 and 1.5 to 1.9 give one span from 1.0 to 1.9; if word 7 follows without word 6,
    // it starts a second span. Cut words, hidden trims and words of clips that the media does not
    // list add nothing.
    static QList<SelectionSpan> spans(const ReviewState& s, std::vector<const TranscriptWord*> words)
    {
        QSet<QString> clipIDs;
        for (const auto& clip : s.document().media().clips) clipIDs.insert(clip.clipID);

        auto byStart = [](const TranscriptWord* a, const TranscriptWord* b) {
            // Joining depends on neighbours being adjacent here, so words with an equal start are
            // put in clip order.
            if (a->start != b->start) return a->start < b->start;
            return a->clipIndex < b->clipIndex;
        };
        if (!std::is_sorted(words.begin(), words.end(), byStart)) std::stable_sort(words.begin(), words.end(), byStart);

        QList<SelectionSpan> out;
        const TranscriptWord* previous = nullptr;
        // Runs of words share a clip: its name is hashed once a run, not
        // once a word (a drag over the whole review has every word here).
        const QString* lastClip = nullptr;
        bool lastClipKnown = false;
        const auto knownClip = [&](const QString& clipID) {
            if (!lastClip || *lastClip != clipID) {
                lastClip = &clipID;
                lastClipKnown = clipIDs.contains(clipID);
            }
            return lastClipKnown;
        };
        for (const TranscriptWord* w : words) {
            if (isKept(*w) && !w->isHiddenTrim && knownClip(w->clipID)) {
                const bool extends = previous && isKept(*previous) && !previous->isHiddenTrim
                                     && previous->clipID == w->clipID && w->clipIndex == previous->clipIndex + 1
                                     && !out.isEmpty();
                if (extends)
                    out.last().localEnd = std::max(out.last().localEnd, w->localEnd);
                else
                    out.append(SelectionSpan{w->clipID, w->localStart, w->localEnd, w->start});
            }
            // Set for skipped words too, so a cut word between two kept ones ends the span instead
            // of being bridged.
            previous = w;
        }
        // Done after joining, so a word of zero length can still be the start of a longer span:
        // 2.0 to 2.0 followed by 2.0 to 2.4 survives as 2.0 to 2.4.
        out.removeIf([](const SelectionSpan& span) { return span.localEnd <= span.localStart; });
        return out;
    }

    // The runs of the words from order `from` through `through` for which
    // `selected(order)` holds.
    template <typename Selected>
    static QList<ClosedRange> runs(const ReviewState& s, qint64 from, qint64 through, Selected selected)
    {
        const auto& words = s.document().transcript().words();
        // Both ends are inclusive orders, so a reversed or out of range pair gives no runs instead
        // of a bad index.
        if (from < 0 || through >= words.size() || through < from) return {};

        QList<ClosedRange> out;
        std::optional<ClosedRange> open;
        bool broken = false;
        for (qint64 i = from; i <= through; ++i) {
            const TranscriptWord& w = words.at(i);
            // With words 0, 1 and 3 selected, the result is one run if word 2 is cut or a hidden
            // trim, and two runs if word 2 is kept and visible.
            if (selected(i)) {
                if (open && !broken) {
                    open->upper = std::max(open->upper, w.end);
                } else {
                    if (open) out.append(*open);
                    // A word whose end lies before its start still yields a range with its bounds
                    // in order.
                    open = ClosedRange{w.start, std::max(w.start, w.end)};
                }
                broken = false;
            } else if (isKept(w) && !w.isHiddenTrim) {
                broken = true; // only an unselected kept word splits a run
            }
        }
        if (open) out.append(*open);
        return out;
    }

    // The air beside a word among its clip's entries. Only the neighbours in
    // the clip matter, so they are looked up around the word's order instead
    // of copying the clip's entries: this runs after every edit.
    static WordlessCuts::Verdict air(const ReviewState& s, qint64 order, bool before)
    {
        const auto& words = s.document().transcript().words();
        const TranscriptWord& w = words.at(order);
        const TranscriptWord* neighbour = nullptr;
        if (before) {
            // Stops at the nearest entry of the same clip, whether it is kept, cut or a hidden
            // trim; entries of other clips in between are passed over.
            for (qint64 i = order - 1; i >= 0 && !neighbour; --i)
                if (words.at(i).clipID == w.clipID) neighbour = &words.at(i);
        } else {
            for (qint64 i = order + 1; i < words.size() && !neighbour; ++i)
                if (words.at(i).clipID == w.clipID) neighbour = &words.at(i);
        }
        if (!neighbour) return WordlessCuts::Verdict::clipEdge();
        // The two words are handed over in transcript order, so the neighbour comes first when
        // looking back and second when looking ahead.
        const std::array<TranscriptWord, 2> pair =
            before ? std::array<TranscriptWord, 2>{*neighbour, w} : std::array<TranscriptWord, 2>{w, *neighbour};
        return before ? WordlessCuts::airBefore(w.id, pair) : WordlessCuts::airAfter(w.id, pair);
    }
};

// The review is both the QObject parent and the object m_review refers to, so the selection must
// not outlive it.
ReviewSelection::ReviewSelection(ReviewState& review) : QObject(&review), m_review(review)
{
    // Connected before any view, so whoever hears of the change reads a
    // selection of words that exist. Inside an operation made of steps the
    // document trims once the whole operation is done.
    connect(&review.document(), &ReviewDocument::transcriptChanged, this, [this] {
        if (m_review.document().undoDepth() == 0) trimToTranscript();
    });
}

void ReviewSelection::setAnchorID(const std::optional<QUuid>& id)
{
    assignObserved(this, m_anchorID, id, &ReviewSelection::anchorIDChanged);
}

// Drops what the caches were computed for, so that the next summary and the next request for
// playhead starts are worked out anew. Nothing is recomputed or announced here.
void ReviewSelection::invalidateSummary()
{
    m_summarySelection.clear();
    m_summaryRevision = -1;
    m_playheadStartsCache.reset();
}

// Removes ids the transcript no longer has. If the selection and the anchor all still exist it
// returns without touching the summary, even though the transcript has changed; refreshing that is
// left to refreshSelectionSummary.
void ReviewSelection::trimToTranscript()
{
    const Transcript& transcript = m_review.document().transcript();
    const auto gone = [&](const QUuid& id) { return !transcript.locations().contains(id); };
    const bool anchorGone = m_anchorID && gone(*m_anchorID);
    if (!anchorGone && std::none_of(m_selection.cbegin(), m_selection.cend(), gone)) return;

    QSet<QUuid> rest = m_selection;
    rest.removeIf(gone);
    std::optional<QUuid> anchor = m_anchorID;
    if (anchorGone) {
        // A shift-click extends from what is left, not from nowhere.
        anchor.reset();
        // Takes the visible word with the lowest order. With orders 4, 7 and 9 left and 4 a hidden
        // trim, the anchor becomes word 7; with no visible word left it stays empty.
        qint64 first = -1;
        for (const QUuid& id : std::as_const(rest)) {
            // The ids without a location were removed above, so value() does not fall back to a
            // default order here.
            const qint64 order = transcript.locations().value(id).order;
            if (!transcript.words().at(order).isHiddenTrim && (first < 0 || order < first)) first = order;
        }
        if (first >= 0) anchor = transcript.words().at(first).id;
    }
    // Not applied: nothing new was selected, so the origin stays and the
    // playhead does not move.
    ObservedBatch<ReviewSelection> batch(this);
    batch.assign(m_selection, std::move(rest), &ReviewSelection::selectionChanged);
    batch.assign(m_anchorID, anchor, &ReviewSelection::anchorIDChanged);
    Ops::storeSummary(*this, batch);
    batch.announce();
}

void ReviewSelection::clearSections()
{
    m_sections.clear();
    assignObserved(this, m_sectionBlocks, QList<SectionBlock>{}, &ReviewSelection::sectionBlocksChanged);
}

// ---- the selection and its summary ----

bool ReviewSelection::accepts(const QSet<QUuid>& ids, SelectionOrigin origin) const
{
    // Only selections made in the transcript or on the timeline are held to a live adjustment;
    // other origins pass unchecked.
    if (origin != SelectionOrigin::transcript && origin != SelectionOrigin::timeline) return true;
    const auto span = m_review.cutAdjustment().liveAdjustSpan();
    if (!span) return true;
    // All or nothing: a drag reaching past the adjusted span is refused whole.
    for (const QUuid& id : ids) {
        const TranscriptWord* w = Ops::word(m_review, id);
        // An id that no longer resolves to a word refuses the whole set while an adjustment is
        // live.
        if (!w) return false;
        const double mid = Ops::midpoint(*w);
        // Words are judged by their middle, so one that overhangs the adjusted span by less than
        // half its length is still accepted.
        if (!(mid >= span->start - CutBoundary::tolerance && mid <= span->end + CutBoundary::tolerance)) return false;
    }
    return true;
}

// The common end of the select operations. A refused set returns before the batch exists, so
// selection, origin and summary stay as they were and no signal is sent.
void ReviewSelection::apply(const QSet<QUuid>& ids, SelectionOrigin origin)
{
    if (!accepts(ids, origin)) return;
    // The selection, its origin and its summary are all stored before any
    // of them is announced: an observer of one (the action bar refreshes the
    // summary on the selection's signal, the strip decides on its origin
    // whether to scroll) must read the new state, never the old origin.
    ObservedBatch<ReviewSelection> batch(this);
    batch.assign(m_selection, ids, &ReviewSelection::selectionChanged);
    batch.assign(m_selectionOrigin, origin, &ReviewSelection::selectionOriginChanged);
    Ops::storeSummary(*this, batch);
    batch.announce();
    // Sent after the batch and without comparing, so applying the same words again is reported as
    // well.
    Q_EMIT selectionApplied(m_selection, origin);
}

// For callers that changed the transcript and not the selection. It costs little when nothing
// changed, since storeSummary returns early; call invalidateSummary first to force the work.
void ReviewSelection::refreshSelectionSummary()
{
    ObservedBatch<ReviewSelection> batch(this);
    Ops::storeSummary(*this, batch);
    batch.announce();
}

void ReviewSelection::Ops::storeSummary(ReviewSelection& r, ObservedBatch<ReviewSelection>& batch)
{
    const Transcript& transcript = r.m_review.document().transcript();
    // Both parts are needed: the same ids can have other times or cut states after an edit, and
    // the same revision can carry another selection.
    if (r.m_summaryRevision == transcript.revision() && r.m_selection == r.m_summarySelection) return;
    r.m_summarySelection = r.m_selection;
    r.m_summaryRevision = transcript.revision();

    if (r.m_selection.isEmpty()) {
        batch.assign(r.m_selectedRange, std::optional<ClosedRange>{}, &ReviewSelection::selectedRangeChanged);
        batch.assign(r.m_canRemove, false, &ReviewSelection::canRemoveChanged);
        batch.assign(r.m_canRestore, false, &ReviewSelection::canRestoreChanged);
        batch.assign(r.m_selectedSourceID, std::optional<QUuid>{}, &ReviewSelection::selectedSourceIDChanged);
        batch.assign(r.m_selectedParagraphID, std::optional<QUuid>{}, &ReviewSelection::selectedParagraphIDChanged);
        batch.assign(r.m_selectedSpans, QList<SelectionSpan>{}, &ReviewSelection::selectedSpansChanged);
        batch.assign(r.m_selectedRuns, QList<ClosedRange>{}, &ReviewSelection::selectedRunsChanged);
        batch.assign(r.m_adjustTarget, std::optional<AdjustTarget>{}, &ReviewSelection::adjustTargetChanged);
        // The air verdicts are written directly and not through the batch, so they have no change
        // signal of their own here.
        r.m_airBefore = WordlessCuts::Verdict::clipEdge();
        r.m_airAfter = WordlessCuts::Verdict::clipEdge();
        return;
    }

    const auto& locations = transcript.locations();
    const auto& words = transcript.words();

    const TranscriptWord* earliest = nullptr;
    double largestEnd = 0;
    bool anyKept = false;
    bool anyCut = false;
    std::vector<const TranscriptWord*> found;
    found.reserve(size_t(r.m_selection.size()));
    std::optional<qint64> minOrder, maxOrder, firstOrder, lastOrder;

    const auto note = [&](qint64 order, const TranscriptWord& w) {
        // The comparison is strict, so of two words with the same start the one noted first stays.
        // The source and the paragraph of the selection are taken from this word.
        if (!earliest || w.start < earliest->start) earliest = &w;
        // Has to run before the word is pushed below: an empty list is what marks the first word,
        // whose end then replaces the initial 0.
        largestEnd = found.empty() ? w.end : std::max(largestEnd, w.end);
        if (isKept(w))
            anyKept = true;
        else
            anyCut = true;
        found.push_back(&w);

        if (!minOrder || order < *minOrder) minOrder = order;
        if (!maxOrder || order > *maxOrder) maxOrder = order;
        // Hidden trims count towards the outer orders but not towards these two, so the air is
        // looked up beside the first and last visible words.
        if (!w.isHiddenTrim) {
            if (!firstOrder || order < *firstOrder) firstOrder = order;
            if (!lastOrder || order > *lastOrder) lastOrder = order;
        }
    };
    // A hint promises that the visible words from one order through the other are exactly the
    // selection, which saves a hash lookup per id. It is used only for the revision it was made
    // for, since an edit can shift the orders.
    if (const auto hint = r.m_rangeHint; hint && hint->revision == transcript.revision()) {
        for (qint64 order = hint->from; order <= hint->through; ++order)
            if (!words.at(order).isHiddenTrim) note(order, words.at(order));
    } else {
        // Read only: a detach would copy the whole set, and the next summary
        // would compare the copies element by element.
        for (const QUuid& id : std::as_const(r.m_selection)) {
            const auto loc = locations.constFind(id);
            // Ids without a valid place in the transcript are passed over, so a selection made up
            // of such ids ends with no range, runs or spans.
            if (loc == locations.constEnd() || loc->order < 0 || loc->order >= words.size()) continue;
            note(loc->order, words.at(loc->order));
        }
    }

    // Marking the selected orders replaces set lookups in the runs and puts
    // the words in transcript order, which is start order as a rule, so the
    // spans seldom need to sort.
    QList<ClosedRange> selectedRuns;
    if (minOrder) {
        // Indexed from the lowest selected order: orders 5, 6 and 8 give four entries, set at 0, 1
        // and 3.
        std::vector<bool> selected(size_t(*maxOrder - *minOrder + 1), false);
        // Each pointer leads into the transcript's word storage, so its distance from the start is
        // the word's order. That holds as long as the words are not changed while the summary is
        // built.
        for (const TranscriptWord* w : found) selected[size_t(w - words.constData() - *minOrder)] = true;
        found.clear();
        for (qint64 i = *minOrder; i <= *maxOrder; ++i)
            if (selected[size_t(i - *minOrder)]) found.push_back(&words.at(i));
        selectedRuns =
            runs(r.m_review, *minOrder, *maxOrder, [&](qint64 i) { return bool(selected[size_t(i - *minOrder)]); });
    }
    batch.assign(r.m_selectedSpans, spans(r.m_review, std::move(found)), &ReviewSelection::selectedSpansChanged);
    batch.assign(r.m_selectedRuns, selectedRuns, &ReviewSelection::selectedRunsChanged);

    std::optional<ClosedRange> range;
    // Covers gaps as well: words at 1.0 to 1.5 and 3.0 to 3.4 give 1.0 to 3.4. Without a valid
    // word, or with ends before the first start, there is no range.
    if (earliest && earliest->start <= largestEnd) range = ClosedRange{earliest->start, largestEnd};
    batch.assign(r.m_selectedRange, range, &ReviewSelection::selectedRangeChanged);
    batch.assign(r.m_selectedSourceID, earliest ? std::optional<QUuid>(earliest->sourceID) : std::nullopt,
                 &ReviewSelection::selectedSourceIDChanged);
    batch.assign(r.m_canRestore, anyCut, &ReviewSelection::canRestoreChanged);
    batch.assign(r.m_canRemove, anyKept, &ReviewSelection::canRemoveChanged);

    std::optional<QUuid> paragraph;
    if (earliest) {
        const auto loc = locations.constFind(earliest->id);
        if (loc != locations.constEnd() && loc->paragraph >= 0 && loc->paragraph < transcript.paragraphs().size())
            paragraph = transcript.paragraphs().at(loc->paragraph).id;
    }
    batch.assign(r.m_selectedParagraphID, paragraph, &ReviewSelection::selectedParagraphIDChanged);

    // Reads the range stored above.
    batch.assign(r.m_adjustTarget, r.derivedAdjustTarget(), &ReviewSelection::adjustTargetChanged);

    // Looked up from the visible edges of the selection; with only hidden trims selected there is
    // no edge and both verdicts are clipEdge.
    r.m_airBefore = firstOrder ? air(r.m_review, *firstOrder, true) : WordlessCuts::Verdict::clipEdge();
    r.m_airAfter = lastOrder ? air(r.m_review, *lastOrder, false) : WordlessCuts::Verdict::clipEdge();
}

QList<SelectionSpan> ReviewSelection::spans(const QList<TranscriptWord>& words) const
{
    // The pointers borrow from the caller's list, which only has to last through this call,
    // because the spans returned hold their own values.
    std::vector<const TranscriptWord*> pointers;
    pointers.reserve(size_t(words.size()));
    for (const auto& w : words) pointers.push_back(&w);
    return Ops::spans(m_review, std::move(pointers));
}

// Unlike the summary, which marks orders first, this looks up each word of the stretch in the set.
QList<ClosedRange> ReviewSelection::runs(const QSet<QUuid>& ids, qint64 from, qint64 through) const
{
    return Ops::runs(m_review, from, through,
                     [&](qint64 i) { return ids.contains(m_review.document().transcript().words().at(i).id); });
}

// Picks what the adjust handles act on, going mainly by where the selected range begins. A
// resizable cut at that point wins; otherwise the choice falls on a kept segment.
std::optional<ReviewSelection::AdjustTarget> ReviewSelection::derivedAdjustTarget() const
{
    if (!m_selectedRange) return std::nullopt;
    const double lo = m_selectedRange->lower;
    const double hi = m_selectedRange->upper;
    constexpr double tol = CutBoundary::tolerance;
    const double duration = m_review.document().transcript().duration();
    const auto segments = Ops::segments(m_review);

    for (const auto& r : CutBoundary::removedSpans(segments, duration)) {
        if (r.start - tol <= lo && lo <= r.end + tol) {
            if (m_review.cutAdjustment().isResizable(r)) return AdjustTarget::cut(r);
            // Only the first cut around the start is considered. If it cannot be resized, the
            // search moves on to the kept segments and not to another cut.
            break;
        }
    }

    const QList<CutBoundary::Span> kept = CutBoundary::keptSegments(segments, duration);
    // Three tries, each made only if the one before found nothing: the segment around the start,
    // the first one the range touches, then the last one ending before it. With kept 0 to 4 and 6
    // to 10, a small tolerance and a fixed cut between them, a range of 4.9 to 6.5 gives 6 to 10,
    // and 4.9 to 5.2 gives 0 to 4.
    std::optional<CutBoundary::Span> candidate;
    for (const auto& k : kept)
        if (k.start - tol <= lo && lo <= k.end + tol) {
            candidate = k;
            break;
        }
    if (!candidate)
        for (const auto& k : kept)
            if (lo <= k.end + tol && hi >= k.start - tol) {
                candidate = k;
                break;
            }
    if (!candidate)
        for (auto it = kept.crbegin(); it != kept.crend(); ++it)
            if (it->end <= lo + tol) {
                candidate = *it;
                break;
            }
    if (!candidate) return std::nullopt;
    // A kept span over the whole timeline has no cut beside it to move.
    if (candidate->start > tol || candidate->end < duration - tol) return AdjustTarget::segment(*candidate);
    return std::nullopt;
}

// ---- select operations ----

void ReviewSelection::selectRange(const QUuid& from, const QUuid& to)
{
    // The two words may come in either order. The first argument becomes the anchor even when it
    // lies later: from order 9 to order 4 selects 4 through 9 and anchors at 9.
    const auto a = m_review.document().transcript().location(from);
    const auto b = m_review.document().transcript().location(to);
    if (!a || !b) return;
    setAnchorID(from);
    const auto& words = m_review.document().transcript().words();
    const qint64 lo = std::max<qint64>(std::min(a->order, b->order), 0);
    const qint64 hi = std::min<qint64>(std::max(a->order, b->order), words.size() - 1);
    QSet<QUuid> ids;
    // Sized once: a drag over a long review would otherwise regrow it many times.
    ids.reserve(std::max<qint64>(hi - lo + 1, 0));
    for (qint64 i = lo; i <= hi; ++i)
        if (!words.at(i).isHiddenTrim) ids.insert(words.at(i).id);
    // Set just before apply and cleared right after it, whether or not the selection was accepted.
    // Left standing, it would describe a later selection wrongly as long as the revision stayed
    // the same.
    m_rangeHint = RangeHint{lo, hi, m_review.document().transcript().revision()};
    apply(ids, SelectionOrigin::transcript);
    m_rangeHint.reset();
}

void ReviewSelection::selectSentence(const QUuid& containing)
{
    const auto loc = m_review.document().transcript().location(containing);
    if (!loc || loc->paragraph < 0 || loc->paragraph >= m_review.document().transcript().paragraphs().size()) return;
    const auto& words = m_review.document().transcript().paragraphs().at(loc->paragraph).words;
    // Works on positions within the paragraph, not on transcript orders, and the upper bound is
    // exclusive; hence the last word is taken at upper - 1 below.
    const auto range = SentenceBoundary::sentenceRange(
        loc->word, std::span<const TranscriptWord>(words.constData(), size_t(words.size())),
        m_review.document().language());
    const qint64 lower = std::max<qint64>(range.lowerBound, 0);
    const qint64 upper = std::min<qint64>(range.upperBound, words.size());
    // With no usable sentence range the clicked word is selected alone.
    if (upper <= lower) {
        setAnchorID(containing);
        apply({containing}, SelectionOrigin::transcript);
        return;
    }
    // By transcript order, so hidden trims inside the sentence stay out.
    selectRange(words.at(lower).id, words.at(upper - 1).id);
}

void ReviewSelection::selectSegment(const QUuid& containing)
{
    const TranscriptWord* clicked = Ops::word(m_review, containing);
    if (!clicked || clicked->isHiddenTrim) return;
    // Copied, so the steps below do not depend on a pointer into the transcript.
    const TranscriptWord word = *clicked;
    const bool kept = Ops::isKept(word);
    constexpr double tol = CutBoundary::tolerance;

    const auto segments = Ops::segments(m_review);
    // A kept word selects within a kept segment, a cut word within a removed span; the same kind
    // is required of the words gathered below.
    const QList<CutBoundary::Span> spans =
        kept ? CutBoundary::keptSegments(segments, m_review.document().transcript().duration())
             : CutBoundary::removedSpans(segments, m_review.document().transcript().duration());
    const double mid = Ops::midpoint(word);
    // The span holding the word's middle is preferred; only if there is none does the first span
    // the word touches count.
    std::optional<CutBoundary::Span> s;
    for (const auto& span : spans)
        if (span.start - tol <= mid && mid <= span.end + tol) {
            s = span;
            break;
        }
    if (!s)
        for (const auto& span : spans)
            if (word.start <= span.end + tol && std::max(word.start, word.end) >= span.start - tol) {
                s = span;
                break;
            }

    std::optional<QUuid> first, last;
    if (s) {
        for (const auto& w : m_review.document().transcript().words()) {
            if (Ops::isKept(w) != kept || w.isHiddenTrim) continue;
            // A word has to reach into the span by more than the tolerance. For a span from 4 to
            // 6, a word from 3.5 to 4.0 merely touches it and stays out.
            if (!(w.end > s->start + tol && w.start < s->end - tol)) continue;
            if (!first) first = w.id;
            last = w.id;
        }
    }
    // No word of this kind lies in the span, or no span was found, so the click still selects its
    // own word.
    if (!first) {
        setAnchorID(containing);
        apply({containing}, SelectionOrigin::transcript);
        return;
    }
    // Goes by order from the first to the last match, so a visible word of the other kind between
    // them is selected too.
    selectRange(*first, *last);
}

void ReviewSelection::selectTimeRange(const ClosedRange& range, SelectionOrigin origin)
{
    const auto& words = m_review.document().transcript().words();
    const auto inRange = [&](const TranscriptWord& w) {
        return !w.isHiddenTrim && w.end > range.lower && w.start < range.upper; // touching words stay out
    };
    // First the extent, so the set is sized once and a selection of one
    // unbroken run of words can be summarised by its orders.
    qint64 lo = -1, hi = -1, count = 0, shown = 0, shownAtLo = 0, shownAtHi = 0;
    // Goes through every word, as words that overlap in time can leave one outside the range
    // between two inside it. The running number of visible words at both ends is kept to detect
    // such a gap.
    for (qint64 i = 0; i < words.size(); ++i) {
        const TranscriptWord& w = words.at(i);
        if (w.isHiddenTrim) continue;
        ++shown;
        if (!inRange(w)) continue;
        if (lo < 0) {
            lo = i;
            shownAtLo = shown;
        }
        hi = i;
        shownAtHi = shown;
        ++count;
    }
    // A drag over empty time leaves the selection and the anchor as they are.
    if (lo < 0) return;
    QSet<QUuid> ids;
    ids.reserve(count);
    for (qint64 i = lo; i <= hi; ++i)
        if (inRange(words.at(i))) ids.insert(words.at(i).id);
    setAnchorID(words.at(lo).id);
    // If the visible words numbered 3 through 6 bound the selection and four were counted, 6 - 3 +
    // 1 matches and the orders describe it fully. With three counted there is a gap, and the
    // summary has to go through the ids.
    if (count == shownAtHi - shownAtLo + 1)
        m_rangeHint = RangeHint{lo, hi, m_review.document().transcript().revision()};
    apply(ids, origin);
    m_rangeHint.reset();
}

void ReviewSelection::selectSection(const SectionBlock& block)
{
    const qint64 s = block.section;
    if (s == kNoSection) {
        // A clip without words: what lies within its stretch.
        QSet<QUuid> ids;
        std::optional<QUuid> first;
        for (const auto& w : m_review.document().transcript().words()) {
            // The word must lie wholly within the block; one that crosses either edge is left out.
            if (w.isHiddenTrim || w.start < block.start || w.end > block.end) continue;
            ids.insert(w.id);
            if (!first) first = w.id;
        }
        if (!first) return;
        setAnchorID(*first);
        apply(ids, SelectionOrigin::program);
        requestScroll(*first);
        return;
    }
    // The block may have been made for an earlier list of sections, so its index is checked
    // against the present one.
    if (s < 0 || s >= qint64(m_sections.size())) return;

    // Grouped by clip, since a section can own several separate ranges of one clip and parts of
    // several clips.
    QHash<QString, std::vector<WordIndexRange>> owned;
    for (const auto& span : m_sections[size_t(s)].spans) owned[span.clip].push_back(span.words);
    auto isOwned = [&](const TranscriptWord& w) {
        if (!w.wordIndex) return false;
        const auto it = owned.constFind(w.clipID);
        if (it == owned.constEnd()) return false;
        return std::any_of(it->begin(), it->end(), [&](const WordIndexRange& r) { return r.contains(*w.wordIndex); });
    };

    const auto& words = m_review.document().transcript().words();
    QSet<QUuid> ids;
    std::optional<qint64> firstOwned;
    // An open run spans runStart..runEnd; none while runStart is negative.
    qint64 runStart = -1;
    qint64 runEnd = -1;
    // Adds the visible words between the outer owned words of a run. If orders 10 and 12 are owned
    // and 11 has no word index, 11 is included; an unindexed word at 13, before a foreign word at
    // 14, is not, because the run ended at 12.
    auto closeRun = [&] {
        if (runStart < 0) return;
        for (qint64 i = runStart; i <= runEnd; ++i)
            if (!words.at(i).isHiddenTrim) ids.insert(words.at(i).id);
        runStart = -1;
        runEnd = -1;
    };
    for (qint64 i = 0; i < words.size(); ++i) {
        const TranscriptWord& w = words.at(i);
        if (!w.wordIndex) continue; // joins a run only when owned words surround it
        if (isOwned(w)) {
            if (!firstOwned) firstOwned = i;
            if (runStart < 0) runStart = i;
            runEnd = i;
        } else {
            closeRun();
        }
    }
    // A run that reaches the end of the transcript has no foreign word after it to close it.
    closeRun();
    if (!firstOwned) return;

    const QUuid first = words.at(*firstOwned).id;
    setAnchorID(first);
    apply(ids, SelectionOrigin::program);
    requestScroll(first);
}

// ---- sections ----

void ReviewSelection::refreshSectionBlocks()
{
    if (m_sections.empty()) {
        assignObserved(this, m_sectionBlocks, QList<SectionBlock>{}, &ReviewSelection::sectionBlocksChanged);
        return;
    }

    // Later sections overwrite earlier claims on the same word.
    QHash<ReviewDocument::ClipWord, qint64> owner;
    // The ranges are half open: 3 to 6 claims the word indices 3, 4 and 5.
    for (size_t s = 0; s < m_sections.size(); ++s)
        for (const auto& span : m_sections[s].spans)
            for (qint64 i = span.words.start; i < span.words.end; ++i)
                owner.insert(ReviewDocument::ClipWord{span.clip, i}, qint64(s));

    const Transcript& transcript = m_review.document().transcript();
    // The clips with at least one indexed word. This tells a pause in a spoken clip from a clip
    // that has no words at all, which gets a block of its own.
    QSet<QString> spoken;
    for (const auto& w : transcript.words())
        if (w.wordIndex) spoken.insert(w.clipID);

    QList<SectionBlock> blocks;
    // Whether the last block may still be extended. It becomes false at a word no section owns, so
    // blocks.last() is read only when a block exists.
    bool open = false;
    QString openClip; // the clip of the last word the open block took
    for (const auto& w : transcript.words()) {
        if (!w.wordIndex) {
            if (!spoken.contains(w.clipID)) {
                // A clip kept without words belongs to no section: it is a
                // stretch of its own, named after its file.
                if (open && blocks.last().section == kNoSection && openClip == w.clipID) {
                    blocks.last().end = std::max(blocks.last().end, w.end);
                } else {
                    const std::optional<SourceFile> source = transcript.source(w.sourceID);
                    blocks.append(SectionBlock{blocks.size(), kNoSection, source ? source->filename : w.clipID,
                                               std::nullopt, w.start, w.end});
                    open = true;
                    openClip = w.clipID;
                }
                continue;
            }
            // A pause between words stays with the section around it, but
            // never reaches into another clip.
            if (open && w.clipID == openClip) blocks.last().end = std::max(blocks.last().end, w.end);
            continue;
        }
        const auto it = owner.constFind(ReviewDocument::ClipWord{w.clipID, *w.wordIndex});
        if (it == owner.constEnd()) {
            // Closes the block, so a section that resumes after an unowned word gets a second one:
            // owners 0, 0, none, 0 give two blocks for section 0.
            open = false;
            continue;
        }
        const qint64 t = *it;
        // The clip is not compared here, so a section running on into the next clip stays one
        // block.
        if (open && blocks.last().section == t) {
            blocks.last().end = std::max(blocks.last().end, w.end);
        } else {
            const auto& section = m_sections[size_t(t)];
            // The first field is the block's position in the list, which keeps two blocks of the
            // same section apart.
            blocks.append(SectionBlock{blocks.size(), t, section.name, section.about, w.start, w.end});
            open = true;
        }
        // Follows a section across clips, so that a pause is matched against the clip last spoken
        // in and not the one the block began with.
        openClip = w.clipID;
    }
    assignObserved(this, m_sectionBlocks, blocks, &ReviewSelection::sectionBlocksChanged);
}

// ---- scrolling and the playhead ----

void ReviewSelection::requestScroll(const std::optional<QUuid>& toWord)
{
    if (!toWord) return;
    const auto loc = m_review.document().transcript().location(*toWord);
    if (!loc || loc->paragraph < 0 || loc->paragraph >= m_review.document().transcript().paragraphs().size()) return;
    // Sent every time, so a second request for the same paragraph scrolls again.
    Q_EMIT scrollRequested(m_review.document().transcript().paragraphs().at(loc->paragraph).id);
}

// Finds the word being played at a timeline position. The search is binary and relies on the words
// being ordered by start.
std::optional<QUuid> ReviewSelection::wordAtTimeline(double t) const
{
    const auto& words = m_review.document().transcript().words();
    if (words.isEmpty()) return std::nullopt;
    // Looks slightly ahead, so a playhead a little short of a word already finds it: 9.997 reaches
    // 10.0003 and hits a word starting at 10.0.
    const double reach = t + 1.0 / 300;
    if (words.first().start > reach) return std::nullopt;
    const auto it = std::upper_bound(words.cbegin(), words.cend(), reach,
                                     [](double v, const TranscriptWord& w) { return v < w.start; });
    // Stepping back is valid because the first word was checked to start within reach. The word
    // then holds for 0.35 past its end, unless a later one has started: one ending at 10.4 answers
    // up to 10.75.
    const TranscriptWord& w = *std::prev(it);
    if (t <= w.end + 0.35) return w.id;
    return std::nullopt;
}

// Sorted starts of the visible kept words, cached per transcript revision. The reference leads
// into the cache, so it must not be held across an edit or a call to invalidateSummary.
const QList<double>& ReviewSelection::playheadWordStarts()
{
    const qint64 revision = m_review.document().transcript().revision();
    if (m_playheadStartsCache && m_playheadStartsCache->first == revision) return m_playheadStartsCache->second;

    QList<double> starts;
    for (const auto& w : m_review.document().transcript().words())
        if (Ops::isKept(w) && !w.isHiddenTrim) starts.append(w.start);
    std::sort(starts.begin(), starts.end());
    // Starts closer than a millionth to the last stop are dropped, so stepping does not land twice
    // on the same place: 1.0, 1.0000005 and 1.2 become 1.0 and 1.2. This needs the sorted order.
    QList<double> stops;
    stops.reserve(starts.size());
    for (double s : starts)
        if (stops.isEmpty() || s - stops.last() >= 1e-6) stops.append(s);

    m_playheadStartsCache = std::make_pair(revision, std::move(stops));
    return m_playheadStartsCache->second;
}

const QList<TranscriptParagraph>& ReviewSelection::visibleParagraphs() const
{
    // The choice follows the review's present setting on each call, so a reference kept by a
    // caller does not switch when the setting does.
    return m_review.showsCuts() ? m_review.document().transcript().paragraphsShowingCuts()
                                : m_review.document().transcript().paragraphsHidingCuts();
}

} // namespace kavri
