/*
 * Moves the edges of one cut or kept segment as a session that ends in a commit or a cancel. A
 * begin ties up to two handles to word edges and starts the document's recording of replaced input
 * values. Moves go straight into the document, and edge times are read back from the transcript's
 * words, so the session stores no current position. Commit folds the recording into one undo step,
 * cancel writes the recorded values back, and both then close the session through finishAdjust.
 */
#include "review/review_cut_adjustment.h"

#include "review/observed_field.h"
#include "review/review_state.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

namespace kavri {

struct ReviewCutAdjustment::Ops {
    // The view borrows the transcript's list, so use it at once and do not hold it over a change
    // of the transcript.
    static std::span<const TranscriptWord> words(const ReviewState& s)
    {
        const auto& w = s.document().transcript().words();
        return {w.constData(), size_t(w.size())};
    }

    static std::span<const TranscriptSegment> segments(const ReviewState& s)
    {
        const auto& g = s.document().transcript().segments();
        return {g.constData(), size_t(g.size())};
    }

    static const std::optional<CutAdjustSession::Handle>& handle(const CutAdjustSession& session,
                                                                 CutBoundary::Side side)
    {
        return side == CutBoundary::Side::in ? session.inHandle : session.outHandle;
    }

    // The clip-local position of the edge a handle moves.
    static double localEdge(const TranscriptWord& w, BoundaryEdge edge)
    {
        return edge == BoundaryEdge::out ? w.localEnd : w.localStart;
    }

    // The handle on that side and its word as the transcript holds it now.
    static std::optional<std::pair<CutAdjustSession::Handle, TranscriptWord>> handleWord(const ReviewCutAdjustment& a,
                                                                                         CutBoundary::Side side)
    {
        if (!a.m_adjustSession) return std::nullopt;
        const auto& h = handle(*a.m_adjustSession, side);
        if (!h) return std::nullopt;
        // Looked up by identifier on each call, because a move changes the word's times. The
        // returned copies stay valid while a caller changes the document.
        auto word = a.m_review.document().transcript().word(h->anchor.wordID);
        if (!word) return std::nullopt;
        return std::pair{*h, *word};
    }

    // Shared tail of both begins: the session goes live around the span.
    static void start(ReviewCutAdjustment& a, const CutBoundary::Span& span, const CutBoundary::Span& resizeSpace,
                      const std::optional<CutAdjustSession::Handle>& in,
                      const std::optional<CutAdjustSession::Handle>& out, bool isCut)
    {
        ReviewState& s = a.m_review;
        // A session replaced while open leaves its moves in place, with no step.
        s.document().startRecording();
        CutAdjustSession session;
        session.segment = span;
        session.resizeSpace = resizeSpace;
        session.inHandle = in;
        session.outHandle = out;
        session.active = in ? CutBoundary::Side::in : CutBoundary::Side::out;
        // Read before the cuts are switched on below, otherwise finishAdjust could not return to
        // the earlier setting.
        session.restoreShowsCuts = s.showsCuts();
        session.isCut = isCut;
        assignObserved(&a, a.m_adjustSession, std::optional<CutAdjustSession>(session),
                       &ReviewCutAdjustment::adjustSessionChanged);
        s.setShowsCuts(true);
        s.selection().selectTimeRange(ClosedRange{span.start, span.end}, ReviewState::SelectionOrigin::program);
        a.setAdjustPlayPoint(std::nullopt);
    }

    // Takes each overlapping word whole: with the range 8.5 to 13.5, a kept word from 8.2 to 8.7
    // is in, and one that ends at exactly 8.5 is out.
    static QList<TranscriptWord> keptWordsWithin(const ReviewState& s, double after, double before)
    {
        QList<TranscriptWord> out;
        for (const auto& w : s.document().transcript().words())
            if (!w.cutReason && w.end > after && w.start < before) out.append(w);
        return out;
    }
};

ReviewCutAdjustment::ReviewCutAdjustment(ReviewState& review) : QObject(&review), m_review(review) {}

void ReviewCutAdjustment::setAdjustPlayPoint(const std::optional<double>& point)
{
    assignObserved(this, m_adjustPlayPoint, point, &ReviewCutAdjustment::adjustPlayPointChanged);
}

void ReviewCutAdjustment::setIsEditingBoundary(bool editing)
{
    assignObserved(this, m_isEditingBoundary, editing, &ReviewCutAdjustment::isEditingBoundaryChanged);
}

const std::optional<EditInputs>& ReviewCutAdjustment::sessionInputs() const
{
    // The method returns a reference, so the empty case needs an object that outlives the call.
    static const std::optional<EditInputs> none;
    return m_adjustSession ? m_review.document().recording() : none;
}

// Unlike finishAdjust, this does not put the show-cuts setting back. The recorded values are
// discarded.
void ReviewCutAdjustment::dropSession()
{
    m_review.document().stopRecording();
    assignObserved(this, m_adjustSession, std::optional<CutAdjustSession>{},
                   &ReviewCutAdjustment::adjustSessionChanged);
    setAdjustPlayPoint(std::nullopt);
}

bool ReviewCutAdjustment::beginAdjustCut(const CutBoundary::Span& cut)
{
    const auto anchors = CutBoundary::anchors(cut, Ops::words(m_review));
    const auto in = adjustHandle(anchors.incoming);
    const auto out = adjustHandle(anchors.outgoing);
    if (!in && !out) return false;

    const auto kept = CutBoundary::keptSegments(Ops::segments(m_review), m_review.document().transcript().duration());
    // Starts as the cut itself and grows over the kept neighbours: a cut from 10 to 12 between
    // kept segments 0 to 10 and 12 to 20 gives 0 to 20. A side with no neighbour stays at the
    // cut's edge.
    CutBoundary::Span space{cut.start, cut.end};
    // There is no break here: the last match wins, which is the segment nearest the cut as long as
    // the list runs in time order. The next loop stops at its first match for the same reason.
    for (const auto& k : kept)
        if (k.end <= cut.start + CutBoundary::tolerance) space.start = k.start;
    for (const auto& k : kept)
        if (k.start >= cut.end - CutBoundary::tolerance) {
            space.end = k.end;
            break;
        }
    Ops::start(*this, cut, space, in, out, true);
    return true;
}

// An edge gets a handle just when a cut borders it. With a segment from 5 to 9, a cut from 4 to 5
// and none after, there can be a start handle alone, and the space is 4 to 9.
bool ReviewCutAdjustment::beginAdjustSegment(const CutBoundary::Span& segment)
{
    const auto anchors = CutBoundary::segmentAnchors(segment, Ops::words(m_review));
    const auto cutBefore = cutEndingAt(segment.start);
    const auto cutAfter = cutStartingAt(segment.end);
    const auto in = cutBefore ? adjustHandle(anchors.leading) : std::nullopt;
    const auto out = cutAfter ? adjustHandle(anchors.trailing) : std::nullopt;
    if (!in && !out) return false;

    const CutBoundary::Span space{cutBefore ? cutBefore->start : segment.start, cutAfter ? cutAfter->end : segment.end};
    Ops::start(*this, segment, space, in, out, false);
    return true;
}

// Checks the anchors alone. beginAdjustCut also needs their words to be found in the transcript,
// so it can still return false after a yes here.
bool ReviewCutAdjustment::isResizable(const CutBoundary::Span& cut) const
{
    const auto anchors = CutBoundary::anchors(cut, Ops::words(m_review));
    return anchors.incoming.has_value() || anchors.outgoing.has_value();
}

std::optional<QString> ReviewCutAdjustment::adjustDisabledReason() const
{
    if (m_review.selection().adjustTarget()) return std::nullopt;
    if (!m_review.selection().selectedRange()) return QStringLiteral("Select a word to adjust");
    return QStringLiteral("This segment has no cut next to it");
}

// Follows the handles as they move. A side with no handle, or whose word is gone, falls back to
// the edge stored when the session began.
std::optional<CutBoundary::Span> ReviewCutAdjustment::liveAdjustSpan() const
{
    if (!m_adjustSession) return std::nullopt;
    return CutBoundary::Span{adjustTime(CutBoundary::Side::in).value_or(m_adjustSession->segment.start),
                             adjustTime(CutBoundary::Side::out).value_or(m_adjustSession->segment.end)};
}

std::optional<double> ReviewCutAdjustment::adjustTime(CutBoundary::Side side) const
{
    const auto hw = Ops::handleWord(*this, side);
    if (!hw) return std::nullopt;
    return hw->first.anchor.edge == BoundaryEdge::out ? hw->second.end : hw->second.start;
}

// The sign is turned on the in side so that a positive result means the span grew: a start moved
// from 10 to 9.5 gives d = -0.5 and returns 0.5, and an end moved from 12 to 12.5 also returns
// 0.5.
std::optional<double> ReviewCutAdjustment::adjustDelta(CutBoundary::Side side) const
{
    const auto hw = Ops::handleWord(*this, side);
    if (!hw) return std::nullopt;
    const double d = Ops::localEdge(hw->second, hw->first.anchor.edge) - hw->first.originalSeconds;
    return side == CutBoundary::Side::out ? d : -d;
}

void ReviewCutAdjustment::focusAdjustHandle(CutBoundary::Side side)
{
    if (!m_adjustSession || !Ops::handle(*m_adjustSession, side) || m_adjustSession->active == side) return;
    auto session = *m_adjustSession;
    session.active = side;
    assignObserved(this, m_adjustSession, std::optional<CutAdjustSession>(session),
                   &ReviewCutAdjustment::adjustSessionChanged);
}

bool ReviewCutAdjustment::setAdjustBoundary(CutBoundary::Side side, double toTimeline)
{
    const auto hw = Ops::handleWord(*this, side);
    if (!hw) return false;
    const auto& [h, word] = *hw;

    const QList<TranscriptWord> words = m_review.wordlessCuts().clipWords(word.clipID);
    const double t0 = m_review.wordlessCuts().timelineStartOfClip(word.clipID, words);
    std::optional<double> duration;
    for (const auto& c : m_review.document().media().clips)
        if (c.clipID == word.clipID) {
            duration = c.durationS;
            break;
        }

    // With the clip starting at 30 on the timeline, a request for 42.5 is 12.5 in the clip, and a
    // legal range of 11 to 12 makes that 12. Without a range the value is not clamped.
    double local = toTimeline - t0;
    if (const auto range =
            CutBoundary::legalRange(h.anchor.edge, word.clipIndex,
                                    std::span<const TranscriptWord>(words.constData(), size_t(words.size())), duration))
        local = std::min(std::max(local, range->lower), range->upper);

    // Compared after the clamp, so pulling further on an edge already at its limit counts as no
    // move. The small margin also absorbs rounding from subtracting the clip's start.
    if (std::abs(local - Ops::localEdge(word, h.anchor.edge)) <= 0.0001) return false;
    const bool moved = m_review.document().setBoundaryOverride(word, h.anchor.edge, local);
    if (moved) pruneAdjustPlayPoint();
    return moved;
}

// Works from the active handle's current time, so a positive value asks for a later time on either
// side. The legal range still applies.
bool ReviewCutAdjustment::nudgeAdjustBoundary(double seconds)
{
    if (!m_adjustSession) return false;
    const auto side = m_adjustSession->active;
    const auto t = adjustTime(side);
    if (!t) return false;
    return setAdjustBoundary(side, *t + seconds);
}

QList<SelectionSpan> ReviewCutAdjustment::adjustSegmentSpans() const
{
    const auto span = liveAdjustSpan();
    if (!span) return {};
    constexpr double tol = CutBoundary::tolerance;
    if (m_adjustSession->isCut) {
        // The cut is heard with some context on either side.
        constexpr double context = 1.5;
        return m_review.selection().spans(Ops::keptWordsWithin(m_review, span->start - context, span->end + context));
    }

    // The tolerance pulls both ends inwards, so a word that merely touches the segment's edge
    // stays out.
    const auto whole = [&] {
        return m_review.selection().spans(Ops::keptWordsWithin(m_review, span->start + tol, span->end - tol));
    };
    if (!m_adjustPlayPoint) return whole();

    const double from = std::max(*m_adjustPlayPoint, span->start);
    const auto words = Ops::keptWordsWithin(m_review, from + tol, span->end - tol);
    if (words.isEmpty()) return whole();
    QList<SelectionSpan> out = m_review.selection().spans(words);
    if (!out.isEmpty()) {
        SelectionSpan& first = out.first();
        // The first span may start before the play point: for a span from 10.6 to 11.4 and a point
        // at 11, skip is 0.4 and both its starts move on by that much. A negative skip means the
        // point lies in a gap before the span. A skip that would use up the span is not applied.
        const double skip = from - first.timelineStart;
        if (skip > 0 && first.localStart + skip < first.localEnd) {
            first.localStart += skip;
            first.timelineStart = from;
        }
    }
    return out;
}

QList<std::optional<CutBoundary::Anchor>> ReviewCutAdjustment::handleAnchors() const
{
    QList<std::optional<CutBoundary::Anchor>> anchors;
    if (m_adjustSession)
        for (const auto& h : m_adjustSession->handles()) anchors.append(h.anchor);
    return anchors;
}

bool ReviewCutAdjustment::canResetAdjustBoundaries() const
{
    return m_adjustSession && !m_review.document().resetInputs(handleAnchors(), std::nullopt).isEmpty();
}

// Runs inside the session: changeInputs adds the replaced values to the recording, so a commit
// includes the reset in its step and a cancel reverses it.
void ReviewCutAdjustment::resetAdjustBoundaries()
{
    if (!m_adjustSession) return;
    // What the bar offers and what it does come from one answer.
    m_review.document().changeInputs(m_review.document().resetInputs(handleAnchors(), std::nullopt));
    pruneAdjustPlayPoint();
}

// The order matters: folding needs the recording, which finishAdjust stops. The flush comes last,
// when the step is registered and the session closed.
void ReviewCutAdjustment::commitAdjust()
{
    if (!m_adjustSession) return;
    foldMoves();
    finishAdjust();
    m_review.savedEdits().flushEdits();
}

// Compares the recorded first values with the present ones, so an edge moved away and back again
// leaves no step.
void ReviewCutAdjustment::foldMoves()
{
    if (!m_adjustSession || !m_review.document().recording()) return;
    ReviewDocument& document = m_review.document();
    EditInputs before = document.changedSince(*document.recording());
    if (before.isEmpty()) return;
    // Undo puts back just the inputs the session changed, and Redo the
    // values Undo replaced: a move made since with no step of its own on the
    // same input comes back with Redo, and every other input stays.
    const bool folding = std::exchange(m_folding, true);
    // Registering a step calls endBeforeEdit, which would fold again and close the session from
    // within. The flag makes it return at once.
    document.registerInputStep(QStringLiteral("Adjust"), std::move(before));
    m_folding = folding;
}

void ReviewCutAdjustment::endBeforeEdit()
{
    // The session's own step registers through here too.
    if (!m_adjustSession || m_folding) return;
    foldMoves();
    // Left open, the session would put back edges the edit has moved on
    // from, and its Cancel would be all that the named Undo does.
    finishAdjust();
}

void ReviewCutAdjustment::cancelAdjust()
{
    if (!m_adjustSession) return;
    // Nothing but the session's moves changed the inputs since it began (an
    // edit ends it first), so putting back what they replaced restores its
    // start exactly, the far end of a cut a Reset moved included.
    ReviewDocument& document = m_review.document();
    // Recording stops first, so writing the old values back is not itself recorded.
    if (const auto before = document.stopRecording()) {
        // No undo step can be registered while the guard lives. When the outermost guard goes, the
        // selection is trimmed to the words that are left.
        ReviewDocument::DepthGuard guard(document);
        document.changeInputs(*before);
    }
    finishAdjust();
}

// Neither folds nor reverts the moves, so a caller that wants either does it first. With no
// session it still clears the play point.
void ReviewCutAdjustment::finishAdjust()
{
    const std::optional<bool> restoreShowsCuts =
        m_adjustSession ? std::optional<bool>(m_adjustSession->restoreShowsCuts) : std::nullopt;
    if (m_adjustSession) m_review.document().stopRecording();
    assignObserved(this, m_adjustSession, std::optional<CutAdjustSession>{},
                   &ReviewCutAdjustment::adjustSessionChanged);
    setAdjustPlayPoint(std::nullopt);
    if (restoreShowsCuts && m_review.showsCuts() != *restoreShowsCuts) m_review.setShowsCuts(*restoreShowsCuts);
}

std::optional<CutAdjustSession::Handle>
ReviewCutAdjustment::adjustHandle(const std::optional<CutBoundary::Anchor>& anchor) const
{
    if (!anchor) return std::nullopt;
    const auto word = m_review.document().transcript().word(anchor->wordID);
    if (!word) return std::nullopt;

    CutAdjustSession::Handle h;
    h.anchor = *anchor;
    // Where the edge stands without any move: at the cut between words that
    // borders it, else where the machine put it.
    if (const auto bordering = m_review.wordlessCuts().wordlessCutBordering(*word, anchor->edge)) {
        // A word's out edge meets the start of the cut after it, its other edge the end of the cut
        // before it.
        h.originalSeconds = anchor->edge == BoundaryEdge::out ? bordering->second.startS : bordering->second.endS;
        // The cut is what a move shifts, so it is where the edge stands,
        // even over a move the edge kept from before.
        h.overrideAtStart = h.originalSeconds;
    } else {
        // A word with no machine bounds, such as a token, takes its present edge as the original.
        const auto machine = m_review.document().machineBounds(word->id);
        h.originalSeconds = machine ? (anchor->edge == BoundaryEdge::out ? machine->upper : machine->lower)
                                    : Ops::localEdge(*word, anchor->edge);
        h.overrideAtStart = m_review.document().boundaryOverride(word->clipID, word->clipIndex, anchor->edge);
    }
    return h;
}

// The removed spans are computed anew on each call, so the answer follows the current cuts. The
// first span within the tolerance is returned.
std::optional<CutBoundary::Span> ReviewCutAdjustment::cutEndingAt(double t) const
{
    for (const auto& s :
         CutBoundary::removedSpans(Ops::segments(m_review), m_review.document().transcript().duration()))
        if (std::abs(s.end - t) <= CutBoundary::tolerance) return s;
    return std::nullopt;
}

std::optional<CutBoundary::Span> ReviewCutAdjustment::cutStartingAt(double t) const
{
    for (const auto& s :
         CutBoundary::removedSpans(Ops::segments(m_review), m_review.document().transcript().duration()))
        if (std::abs(s.start - t) <= CutBoundary::tolerance) return s;
    return std::nullopt;
}

// Clears a play point that moved edges have left outside the span, or that has no session. A point
// exactly on an edge stays.
void ReviewCutAdjustment::pruneAdjustPlayPoint()
{
    if (!m_adjustPlayPoint) return;
    const auto span = liveAdjustSpan();
    const double p = *m_adjustPlayPoint;
    if (!span || p < span->start - CutBoundary::tolerance || p > span->end + CutBoundary::tolerance)
        setAdjustPlayPoint(std::nullopt);
}

} // namespace kavri
