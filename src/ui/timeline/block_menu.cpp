/*
 * Turns a point on the timeline into menu entries and carries out the chosen one. Both entries and
 * run first call spans, which derives the removed and kept stretches from the current transcript
 * and picks those at or beside the point. Resizing is handed to the review's cut adjustment and
 * resetting to its document; the menu itself holds no state that changes.
 */
#include "ui/timeline/block_menu.h"

#include "review/review_state.h"

namespace kavri {

namespace {

// Tolerance in seconds for comparing span edges, so that rounding doesn't part neighbours or lose
// a point lying on an edge.
constexpr double kSpanSlack = 0.001;

// Returns the first span in list order that holds `t`, edges included: 2.0 to 3.0 still matches
// 3.0005. Where two spans meet, the earlier one wins.
std::optional<CutBoundary::Span> spanAround(const QList<CutBoundary::Span>& spans, double t)
{
    for (const auto& s : spans)
        if (s.start - kSpanSlack <= t && t <= s.end + kSpanSlack) return s;
    return std::nullopt;
}

} // namespace

// Keeps a reference to the review, which must outlive the menu.
BlockMenu::BlockMenu(ReviewState& review, double center, bool isCut)
    : m_review(review), m_center(center), m_isCut(isCut)
{}

BlockMenu::Spans BlockMenu::spans() const
{
    const Transcript& t = m_review.document().transcript();
    const auto& segments = t.segments();
    const auto removed = CutBoundary::removedSpans(segments, t.duration());
    const auto kept = CutBoundary::keptSegments(segments, t.duration());
    Spans out;
    out.cut = spanAround(removed, m_center);
    out.segment = spanAround(kept, m_center);
    // Neighbours are looked up only for a cut. With 0 to 2 and 3 to 5 kept and the centre at 2.5,
    // the cut is 2 to 3, before is 0 to 2 and after is 3 to 5. A cut at the very start has no
    // before, one at the very end no after.
    if (out.cut) {
        // Walks backwards so that the first hit is the nearest segment ahead of the cut; this
        // relies on the list being in time order.
        for (auto it = kept.crbegin(); it != kept.crend(); ++it)
            if (it->end <= out.cut->start + kSpanSlack) {
                out.before = *it;
                break;
            }
        for (const auto& s : kept)
            if (s.start >= out.cut->end - kSpanSlack) {
                out.after = s;
                break;
            }
    }
    return out;
}

bool BlockMenu::isResizableSegment(const CutBoundary::Span& s) const
{
    // A segment over the whole review has no cut beside it to give or take time from.
    return s.start > kSpanSlack || s.end < m_review.document().transcript().duration() - kSpanSlack;
}

QList<BlockMenu::Entry> BlockMenu::entries() const
{
    const Spans s = spans();
    auto& adjust = m_review.cutAdjustment();
    // Entries that don't apply are listed as disabled rather than left out, so the menu keeps its
    // order.
    if (m_isCut)
        return {
            {Action::adjustCut, QStringLiteral("Adjust this cut…"), s.cut && adjust.isResizable(*s.cut)},
            {Action::resizeBefore, QStringLiteral("Resize segment before…"), s.before.has_value()},
            {Action::resizeAfter, QStringLiteral("Resize segment after…"), s.after.has_value()},
            {Action::resetCut, QStringLiteral("Reset to Kavri's cut"),
             s.cut && m_review.document().hasAdjustedBoundaryInCut(*s.cut)},
        };
    return {
        {Action::resizeSegment, QStringLiteral("Resize segment…"), s.segment && isResizableSegment(*s.segment)},
        {Action::resetSegment, QStringLiteral("Reset to Kavri's cut"),
         s.segment && m_review.document().hasAdjustedBoundaryInSegment(*s.segment)},
    };
}

void BlockMenu::run(Action action) const
{
    // Looked up again, with the conditions checked again, because the transcript may have changed
    // since the entries were built; an action whose span is gone does nothing.
    const Spans s = spans();
    auto& adjust = m_review.cutAdjustment();
    const auto resize = [&](const std::optional<CutBoundary::Span>& segment) {
        if (segment && isResizableSegment(*segment)) adjust.beginAdjustSegment(*segment);
    };
    const auto& words = m_review.document().transcript().words();
    switch (action) {
    case Action::adjustCut:
        if (s.cut && adjust.isResizable(*s.cut)) adjust.beginAdjustCut(*s.cut);
        break;
    case Action::resizeBefore:
        resize(s.before);
        break;
    case Action::resizeAfter:
        resize(s.after);
        break;
    case Action::resizeSegment:
        resize(s.segment);
        break;
    case Action::resetCut:
        if (s.cut) {
            const auto a = CutBoundary::anchors(*s.cut, words);
            // Both edges of the cut go into one call, so they are reset together as a single step.
            m_review.document().resetAsOneStep({a.incoming, a.outgoing}, *s.cut);
        }
        break;
    case Action::resetSegment:
        if (s.segment) {
            const auto a = CutBoundary::segmentAnchors(*s.segment, words);
            m_review.document().resetAsOneStep({a.leading, a.trailing}, *s.segment);
        }
        break;
    }
}

} // namespace kavri
