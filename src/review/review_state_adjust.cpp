/*
 * Lets the user move the edges of one cut or one kept segment in a session that ends in a commit
 * or a cancel. Beginning finds the words whose edges act as handles, snapshots the boundaries and
 * selects the span. Moves are written straight to the transcript as boundary overrides, and the
 * handles' positions are read back from the words, so the session holds no second copy of them. A
 * commit turns all moves into one undo step; a cancel puts the snapshot back. Both finish by
 * restoring the display of cuts.
 */
#include "review/review_state.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace kavri {

struct ReviewState::AdjustOps {
    // The view borrows the transcript's storage, so it must not be kept across a change of the
    // words.
    static std::span<const TranscriptWord> words(const ReviewState& s)
    {
        const auto& w = s.m_transcript.words();
        return {w.constData(), size_t(w.size())};
    }

    static std::span<const TranscriptSegment> segments(const ReviewState& s)
    {
        const auto& g = s.m_transcript.segments();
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
    static std::optional<std::pair<CutAdjustSession::Handle, TranscriptWord>> handleWord(const ReviewState& s,
                                                                                         CutBoundary::Side side)
    {
        // A handle stores its word's ID, so the word is looked up anew on each call. The result is
        // empty without a session, without a handle on that side, or when the word is gone. Both
        // values are copies and survive an edit made while the caller holds them.
        if (!s.m_adjustSession) return std::nullopt;
        const auto& h = handle(*s.m_adjustSession, side);
        if (!h) return std::nullopt;
        auto word = s.m_transcript.word(h->anchor.wordID);
        if (!word) return std::nullopt;
        return std::pair{*h, *word};
    }

    // Shared tail of both begins: the session goes live around the span.
    static void start(ReviewState& s, const CutBoundary::Span& span, const CutBoundary::Span& resizeSpace,
                      const std::optional<CutAdjustSession::Handle>& in,
                      const std::optional<CutAdjustSession::Handle>& out, bool isCut)
    {
        // Taken before any move: commitAdjust() compares against it and cancelAdjust() restores
        // it.
        s.m_sessionSnapshot = s.boundarySnapshot();
        CutAdjustSession session;
        session.segment = span;
        session.resizeSpace = resizeSpace;
        session.inHandle = in;
        session.outHandle = out;
        // The callers have made sure that at least one handle exists, so the active side has one.
        session.active = in ? CutBoundary::Side::in : CutBoundary::Side::out;
        // Must be read before setShowsCuts(true) below overwrites it; finishAdjust() puts it back.
        session.restoreShowsCuts = s.m_showsCuts;
        session.isCut = isCut;
        s.assign(s.m_adjustSession, std::optional<CutAdjustSession>(session), &ReviewState::adjustSessionChanged);
        s.setShowsCuts(true);
        s.selectTimeRange(ClosedRange{span.start, span.end}, SelectionOrigin::program);
        s.setAdjustPlayPoint(std::nullopt);
    }

    // Tests for overlap, not containment, with open ends. Between 2 and 5, a word at 1.5 to 2.5 is
    // taken, and one that starts at 5 is not.
    static QList<TranscriptWord> keptWordsWithin(const ReviewState& s, double after, double before)
    {
        QList<TranscriptWord> out;
        for (const auto& w : s.m_transcript.words())
            if (!w.cutReason && w.end > after && w.start < before) out.append(w);
        return out;
    }
};

bool ReviewState::beginAdjustCut(const CutBoundary::Span& cut)
{
    const auto anchors = CutBoundary::anchors(cut, AdjustOps::words(*this));
    const auto in = adjustHandle(anchors.incoming);
    const auto out = adjustHandle(anchors.outgoing);
    // Refused before anything has changed, so a failed begin leaves the review as it was.
    if (!in && !out) return false;

    const auto kept = CutBoundary::keptSegments(AdjustOps::segments(*this), m_transcript.duration());
    CutBoundary::Span space{cut.start, cut.end};
    // This relies on the kept segments being in ascending order: the first loop runs on to the
    // last one before the cut, the second stops at the first one after it. Kept 0 to 4 and 6 to 9
    // around a cut from 4 to 6 give a space of 0 to 9. Without a neighbour, that side stays at the
    // cut's own edge.
    for (const auto& k : kept)
        if (k.end <= cut.start + CutBoundary::tolerance) space.start = k.start;
    for (const auto& k : kept)
        if (k.start >= cut.end - CutBoundary::tolerance) {
            space.end = k.end;
            break;
        }
    AdjustOps::start(*this, cut, space, in, out, true);
    return true;
}

// An edge gets a handle only where a cut touches it, as there is otherwise no removed material to
// grow into. A segment from 4 to 6 with a cut from 3 to 4 before it and none after gets an in
// handle and a space of 3 to 6.
bool ReviewState::beginAdjustSegment(const CutBoundary::Span& segment)
{
    const auto anchors = CutBoundary::segmentAnchors(segment, AdjustOps::words(*this));
    const auto cutBefore = cutEndingAt(segment.start);
    const auto cutAfter = cutStartingAt(segment.end);
    const auto in = cutBefore ? adjustHandle(anchors.leading) : std::nullopt;
    const auto out = cutAfter ? adjustHandle(anchors.trailing) : std::nullopt;
    if (!in && !out) return false;

    const CutBoundary::Span space{cutBefore ? cutBefore->start : segment.start, cutAfter ? cutAfter->end : segment.end};
    AdjustOps::start(*this, segment, space, in, out, false);
    return true;
}

bool ReviewState::isResizable(const CutBoundary::Span& cut) const
{
    const auto anchors = CutBoundary::anchors(cut, AdjustOps::words(*this));
    return anchors.incoming.has_value() || anchors.outgoing.has_value();
}

// No value means that adjusting is possible. The missing target is then explained by the missing
// selection first, and by the lack of a neighbouring cut otherwise.
std::optional<QString> ReviewState::adjustDisabledReason() const
{
    if (m_adjustTarget) return std::nullopt;
    if (!m_selectedRange) return QStringLiteral("Select a word to adjust");
    return QStringLiteral("This segment has no cut next to it");
}

// A side without a handle cannot move, so it keeps the position it had when the session began.
std::optional<CutBoundary::Span> ReviewState::liveAdjustSpan() const
{
    if (!m_adjustSession) return std::nullopt;
    return CutBoundary::Span{adjustTime(CutBoundary::Side::in).value_or(m_adjustSession->segment.start),
                             adjustTime(CutBoundary::Side::out).value_or(m_adjustSession->segment.end)};
}

// Timeline seconds, where adjustDelta() compares clip-local ones. Which end of the word counts is
// decided by the anchor's edge, not by the side.
std::optional<double> ReviewState::adjustTime(CutBoundary::Side side) const
{
    const auto hw = AdjustOps::handleWord(*this, side);
    if (!hw) return std::nullopt;
    return hw->first.anchor.edge == BoundaryEdge::out ? hw->second.end : hw->second.start;
}

std::optional<double> ReviewState::adjustDelta(CutBoundary::Side side) const
{
    const auto hw = AdjustOps::handleWord(*this, side);
    if (!hw) return std::nullopt;
    // Measured from the handle's original position, so moves of earlier sessions can count too.
    // The sign is turned on the in side: from 2.0 to 2.3 is +0.3 for the out handle and -0.3 for
    // the in handle.
    const double d = AdjustOps::localEdge(hw->second, hw->first.anchor.edge) - hw->first.originalSeconds;
    return side == CutBoundary::Side::out ? d : -d;
}

void ReviewState::focusAdjustHandle(CutBoundary::Side side)
{
    if (!m_adjustSession || !AdjustOps::handle(*m_adjustSession, side) || m_adjustSession->active == side) return;
    // Changed in a copy and then assigned, so that the old and new values can be compared and the
    // change announced.
    auto session = *m_adjustSession;
    session.active = side;
    assign(m_adjustSession, std::optional<CutAdjustSession>(session), &ReviewState::adjustSessionChanged);
}

// Turns a timeline position into a clip-local one, clamps it to the legal range and stores it as
// an override. With the clip's zero at 10 and a range of 1.0 to 2.2, a request for 12.5 becomes
// 2.5 and lands at 2.2. Returns whether the edge moved.
bool ReviewState::setAdjustBoundary(CutBoundary::Side side, double toTimeline)
{
    const auto hw = AdjustOps::handleWord(*this, side);
    if (!hw) return false;
    const auto& [h, word] = *hw;

    const QList<TranscriptWord> words = m_wordlessCuts->clipWords(word.clipId);
    const double t0 = m_wordlessCuts->timelineStartOfClip(word.clipId, words);
    // Stays empty when the media do not list the clip; the legal range is then worked out without
    // a duration.
    std::optional<double> duration;
    for (const auto& c : m_media.clips)
        if (c.clipId == word.clipId) {
            duration = c.durationS;
            break;
        }

    double local = toTimeline - t0;
    if (const auto range =
            CutBoundary::legalRange(h.anchor.edge, word.clipIndex,
                                    std::span<const TranscriptWord>(words.constData(), size_t(words.size())), duration))
        local = std::min(std::max(local, range->lower), range->upper);

    // A drag held against its limit clamps to the same place again and ends here, without writing
    // another override.
    if (std::abs(local - AdjustOps::localEdge(word, h.anchor.edge)) <= 0.0001) return false;
    const bool moved = setBoundaryOverride(word, h.anchor.edge, local);
    if (moved) pruneAdjustPlayPoint();
    return moved;
}

// Steps from where the active edge is now, so presses against a limit do not add up. Positive
// seconds go later on the timeline, whichever side is active.
bool ReviewState::nudgeAdjustBoundary(double seconds)
{
    if (!m_adjustSession) return false;
    const auto side = m_adjustSession->active;
    const auto t = adjustTime(side);
    if (!t) return false;
    return setAdjustBoundary(side, *t + seconds);
}

QList<SelectionSpan> ReviewState::adjustSegmentSpans() const
{
    const auto span = liveAdjustSpan();
    if (!span) return {};
    constexpr double tol = CutBoundary::tolerance;
    if (m_adjustSession->isCut) {
        // The cut is heard with some context on either side.
        constexpr double context = 1.5;
        return spans(AdjustOps::keptWordsWithin(*this, span->start - context, span->end + context));
    }

    // Pulling both ends in by the tolerance leaves out neighbouring words that merely touch the
    // segment's edges.
    const auto whole = [&] { return spans(AdjustOps::keptWordsWithin(*this, span->start + tol, span->end - tol)); };
    if (!m_adjustPlayPoint) return whole();

    const double from = std::max(*m_adjustPlayPoint, span->start);
    const auto words = AdjustOps::keptWordsWithin(*this, from + tol, span->end - tol);
    // With no kept word after the play point, the whole segment plays instead of nothing.
    if (words.isEmpty()) return whole();
    QList<SelectionSpan> out = spans(words);
    if (!out.isEmpty()) {
        SelectionSpan& first = out.first();
        // Starts the first piece at the play point instead of at its word's start. A piece at
        // timeline 10 with local 3 to 5 and a play point of 11 becomes local 4 to 5 at timeline
        // 11. A skip that would use up the piece leaves it whole.
        const double skip = from - first.timelineStart;
        if (skip > 0 && first.localStart + skip < first.localEnd) {
            first.localStart += skip;
            first.timelineStart = from;
        }
    }
    return out;
}

// The session stays live and its snapshot untouched, so a cancel after this still returns to the
// state at the start.
void ReviewState::resetAdjustBoundaries()
{
    if (!m_adjustSession) return;
    for (const auto& h : m_adjustSession->handles())
        if (const auto word = m_transcript.word(h.anchor.wordID)) resetBoundaryOverride(*word, h.anchor.edge);
    pruneAdjustPlayPoint();
}

void ReviewState::commitAdjust()
{
    if (!m_adjustSession) return;
    // A session that moved nothing leaves no step in the history. The lambda holds its own copy of
    // the snapshot, because finishAdjust() clears the member.
    if (m_sessionSnapshot && movedSince(*m_sessionSnapshot)) {
        registerUndo(QStringLiteral("Adjust"),
                     [snapshot = *m_sessionSnapshot](ReviewState& s) { s.applyBoundarySnapshot(snapshot); });
    }
    // Writes the result at once instead of waiting for the save delay.
    flushEdits();
    finishAdjust();
}

void ReviewState::cancelAdjust()
{
    if (!m_adjustSession) return;
    if (m_sessionSnapshot) {
        // The whole state of the start comes back at once: putting a handle
        // back through its legal range can be refused (a one-word segment
        // whose both edges moved), which would leave the moves in place.
        DepthGuard guard(*this);
        applyBoundarySnapshot(*m_sessionSnapshot);
    } else {
        // Without a snapshot the handles go back one by one: to the position noted at the start if
        // there was one, else to no override.
        for (const auto& h : m_adjustSession->handles()) {
            const auto word = m_transcript.word(h.anchor.wordID);
            if (!word) continue;
            if (h.overrideAtStart)
                setBoundaryOverride(*word, h.anchor.edge, *h.overrideAtStart);
            else
                resetBoundaryOverride(*word, h.anchor.edge);
        }
    }
    finishAdjust();
}

void ReviewState::finishAdjust()
{
    // Read before the session is cleared below, since the setting is stored in it.
    const std::optional<bool> restoreShowsCuts =
        m_adjustSession ? std::optional<bool>(m_adjustSession->restoreShowsCuts) : std::nullopt;
    m_sessionSnapshot.reset();
    assign(m_adjustSession, std::optional<CutAdjustSession>{}, &ReviewState::adjustSessionChanged);
    setAdjustPlayPoint(std::nullopt);
    if (restoreShowsCuts && m_showsCuts != *restoreShowsCuts) setShowsCuts(*restoreShowsCuts);
}

std::optional<CutAdjustSession::Handle>
ReviewState::adjustHandle(const std::optional<CutBoundary::Anchor>& anchor) const
{
    if (!anchor) return std::nullopt;
    const auto word = m_transcript.word(anchor->wordID);
    if (!word) return std::nullopt;

    CutAdjustSession::Handle h;
    h.anchor = *anchor;
    // Prefers the bounds from before any override, so the delta is not measured from an edge that
    // was already moved. A word without such an entry uses its present edge.
    const auto pristine = m_pristineBounds.constFind(word->id);
    if (pristine != m_pristineBounds.constEnd())
        h.originalSeconds = anchor->edge == BoundaryEdge::out ? pristine->localEnd : pristine->localStart;
    else
        h.originalSeconds = AdjustOps::localEdge(*word, anchor->edge);

    h.overrideAtStart = boundaryOverride(word->clipId, word->clipIndex, anchor->edge);
    // With no override, a bordering cut between words sets the starting position. For a cut from
    // 2.4 to 3.0, the out edge of the word before it gets 2.4 and the in edge of the word after it
    // gets 3.0.
    if (!h.overrideAtStart) {
        if (const auto bordering = m_wordlessCuts->wordlessCutBordering(*word, anchor->edge))
            h.overrideAtStart = anchor->edge == BoundaryEdge::out ? bordering->second.startS : bordering->second.endS;
    }
    return h;
}

std::optional<CutBoundary::Span> ReviewState::cutEndingAt(double t) const
{
    // Times are compared within the tolerance, as computed seconds rarely match exactly.
    for (const auto& s : CutBoundary::removedSpans(AdjustOps::segments(*this), m_transcript.duration()))
        if (std::abs(s.end - t) <= CutBoundary::tolerance) return s;
    return std::nullopt;
}

std::optional<CutBoundary::Span> ReviewState::cutStartingAt(double t) const
{
    for (const auto& s : CutBoundary::removedSpans(AdjustOps::segments(*this), m_transcript.duration()))
        if (std::abs(s.start - t) <= CutBoundary::tolerance) return s;
    return std::nullopt;
}

// Called after the edges move: drops a play point that now lies outside the live span by more than
// the tolerance, or that has no span left. One right on an edge stays.
void ReviewState::pruneAdjustPlayPoint()
{
    if (!m_adjustPlayPoint) return;
    const auto span = liveAdjustSpan();
    const double p = *m_adjustPlayPoint;
    if (!span || p < span->start - CutBoundary::tolerance || p > span->end + CutBoundary::tolerance)
        setAdjustPlayPoint(std::nullopt);
}

} // namespace kavri
