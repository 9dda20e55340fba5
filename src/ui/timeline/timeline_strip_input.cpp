/*
 * Turns key, mouse, wheel, pinch and context-menu input on the lanes into calls on the review, the
 * player and the strip's own scroll and zoom. A left press picks a gesture kind from where it
 * lands, moves apply that kind as they come, and the release ends it; only a chapter chip waits
 * for the release to act. Positions go through three scales: view x plus the scroll offset is
 * content x, divided by points per second it is display time, and displayToTimeline() turns that
 * into the timeline seconds the review works in. While a boundary is being adjusted, the ruler and
 * lanes place a play point instead of seeking freely or selecting, and chips are inert.
 */
#include "ui/timeline/timeline_strip.h"

#include "review/kept_ranges_lookup.h"
#include "review/review_state.h"
#include "ui/kit/in_view.h"
#include "ui/kit/key_names.h"
#include "ui/kit/motion.h"
#include "ui/review/player/player_controller.h"
#include "ui/timeline/block_menu.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QNativeGestureEvent>

#include <algorithm>
#include <cmath>

namespace kavri {

using namespace timeline;

namespace {

// Content points a range drag must reach before it counts as a drag; a move of 2 is still a click,
// one of 3 selects a range.
constexpr double kClickSlop = 3;
// Full width of the grab zone, half on either side of the edge: a handle at view x 100 is hit from
// 93 to 107.
constexpr double kHandleWidth = 14;

QString handleTooltip(CutBoundary::Side side)
{
    return QStringLiteral("Drag the segment's ")
           + (side == CutBoundary::Side::in ? QStringLiteral("IN") : QStringLiteral("OUT"))
           + QStringLiteral(" point — out to reclaim the cut, in to trim; ") + KeyNames::of(Qt::Key_Alt)
           + QStringLiteral(" ignores word boundaries");
}

} // namespace

// ---- keyboard --------------------------------------------------------------

void TimelineStrip::keyPressEvent(QKeyEvent* event)
{
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    // The arrows belong to the strip only during an adjustment. QWidget's handler ignores the
    // other keys, so they travel on to the parent widget.
    if (!arrow || !isAdjusting()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Shift makes the step ten frames: with a frame of 0.04 s, Shift+Left nudges by -0.4 s.
    const double frames = (event->modifiers() & Qt::ShiftModifier) ? 10 : 1;
    const double sign = event->key() == Qt::Key_Left ? -1 : 1;
    m_review.cutAdjustment().nudgeAdjustBoundary(sign * frames * m_player.frameDurationS());
    laneView()->viewport()->update();
    // The edge the keys move stays where the user sees it.
    showActiveHandle();
    event->accept();
}

// Empty without an adjust session or a time for its active side; callers then fall back to their
// ordinary behaviour.
std::optional<QRect> TimelineStrip::activeHandleRect() const
{
    const auto& adjust = m_review.cutAdjustment();
    const auto& session = adjust.adjustSession();
    const std::optional<double> time = session ? adjust.adjustTime(session->active) : std::nullopt;
    if (!time) return std::nullopt;
    // Off the lanes it is shown at their nearest end.
    const QWidget* lanes = laneView()->viewport();
    // In lanes 800 wide a handle at x 900 is placed with its left edge at 786. The inner max keeps
    // the upper bound from going below 0 in lanes narrower than a handle, since std::clamp needs
    // ordered bounds.
    const double left = std::clamp(viewX(timelineToDisplay(*time)) - kHandleWidth / 2, 0.0,
                                   std::max(0.0, lanes->width() - kHandleWidth));
    const QRectF stack = stackRect();
    // Rounds outwards, so the whole-pixel rectangle covers all of the fractional one.
    const QRect handle = QRectF(left, stack.top(), kHandleWidth, stack.height()).toAlignedRect();
    return QRect(lanes->mapTo(this, handle.topLeft()), handle.size());
}

void TimelineStrip::showActiveHandle()
{
    const auto& adjust = m_review.cutAdjustment();
    const auto& session = adjust.adjustSession();
    const std::optional<double> time = session ? adjust.adjustTime(session->active) : std::nullopt;
    if (!time) return;
    // The least scroll that brings it inside the lanes, a handle's width in.
    const double x = viewX(timelineToDisplay(*time));
    // Normally 28, but at most half the view, so the two margins can't overlap in a narrow strip.
    // With a width of 800 and x at 790, the limit is 772 and the lanes scroll on by 18.
    const double margin = std::min(2 * kHandleWidth, m_view.width / 2);
    if (x < margin)
        scrollTo(m_view.scrollX - (margin - x));
    else if (x > m_view.width - margin)
        scrollTo(m_view.scrollX + x - (m_view.width - margin));
    // Comes after the scroll, which isn't animated here, so that inputMethodQuery() already
    // answers with the handle's new place.
    InView::showFocus(this);
}

QVariant TimelineStrip::inputMethodQuery(Qt::InputMethodQuery query) const
{
    if (query == Qt::ImCursorRectangle)
        if (const std::optional<QRect> handle = activeHandleRect()) return *handle;
    return QWidget::inputMethodQuery(query);
}

// ---- pointer ---------------------------------------------------------------

std::optional<CutBoundary::Side> TimelineStrip::handleAt(const QPointF& pos) const
{
    if (!isAdjusting() || !stackRect().contains(pos)) return std::nullopt;
    const auto& adjust = m_review.cutAdjustment();
    // The out handle lies above the in handle, as it is drawn last.
    for (auto side : {CutBoundary::Side::out, CutBoundary::Side::in}) {
        const auto time = adjust.adjustTime(side);
        // The first match wins, not the nearest: where the two zones overlap, the out handle is
        // taken even if the pointer is closer to the in handle.
        if (time && std::abs(pos.x() - viewX(timelineToDisplay(*time))) <= kHandleWidth / 2) return side;
    }
    return std::nullopt;
}

std::pair<double, double> TimelineStrip::chapterExtent(const ReviewSelection::SectionBlock& block) const
{
    // Sections lie in timeline seconds; with cuts hidden the strip counts
    // kept seconds, so a chip shrinks with its clip's removed material.
    const double start = timelineToDisplay(block.start);
    // With cuts hidden, a section from 10 to 20 s that has 4 s removed inside it spans 6 display
    // seconds.
    const double end = timelineToDisplay(block.end);
    return {viewX(start), drawnWidth(std::max(end - start, 0.0), pointsPerSecond())};
}

std::optional<qsizetype> TimelineStrip::chapterAt(const QPointF& pos) const
{
    if (!hasChapterLane() || isAdjusting() || !laneRect(Lane::chapters).contains(pos)) return std::nullopt;
    const auto& sections = m_review.selection().sectionBlocks();
    // Later chips lie over earlier ones.
    for (qsizetype i = sections.size() - 1; i >= 0; --i) {
        const auto [x, w] = chapterExtent(sections[i]);
        // The right edge is exclusive, so a point where two chips meet belongs to the later one
        // alone.
        if (pos.x() >= x && pos.x() < x + w) return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> TimelineStrip::blockAtPoint(const QPointF& pos)
{
    const double pps = pointsPerSecond();
    if (!laneRect(Lane::clips).contains(pos) || pps <= 0) return std::nullopt;
    // At view x 50, scrolled by 350 with 20 points per second, this looks up display time 20 s.
    return blockAt((pos.x() + m_view.scrollX) / pps, blocks());
}

// Tests the same areas in the same order as pointerPressed(), so the cursor shows what a press
// would do. Change the two together.
void TimelineStrip::updateCursor(const QPointF& pos)
{
    auto* vp = laneView()->viewport();
    if (handleAt(pos)) {
        vp->setCursor(Qt::SplitHCursor);
        return;
    }
    // Includes the gap below the ruler, so a pointer slightly too low still scrubs.
    const QRectF ruler = laneRect(Lane::ruler).adjusted(0, 0, 0, kTrackSpacing);
    const QRectF lanes(0, laneRect(Lane::clips).top(), m_view.width,
                       (hasExternalLane() ? laneRect(Lane::externalWaveform) : laneRect(Lane::waveform)).bottom()
                           - laneRect(Lane::clips).top());
    if (ruler.contains(pos) || lanes.contains(pos) || chapterAt(pos))
        vp->setCursor(Qt::PointingHandCursor);
    else
        vp->unsetCursor();
}

void TimelineStrip::pointerPressed(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const QPointF pos = e->position();
    // Dropped before the hit test, so a press that lands on nothing leaves no old gesture for
    // later moves to continue.
    m_gesture.reset();
    auto g = std::make_unique<Gesture>();
    g->start = pos;
    g->startContentX = pos.x() + m_view.scrollX;
    const QRectF ruler = laneRect(Lane::ruler).adjusted(0, 0, 0, kTrackSpacing);
    const QRectF lanesColumn(0, laneRect(Lane::clips).top(), m_view.width,
                             (hasExternalLane() ? laneRect(Lane::externalWaveform) : laneRect(Lane::waveform)).bottom()
                                 - laneRect(Lane::clips).top());
    // Handles come first because they span the whole stack and would otherwise be covered by the
    // ruler and lanes beneath them.
    if (const auto side = handleAt(pos)) {
        g->kind = Gesture::Kind::handle;
        g->side = *side;
    } else if (ruler.contains(pos)) {
        g->kind = Gesture::Kind::scrub;
    } else if (lanesColumn.contains(pos)) {
        g->kind = isAdjusting() ? Gesture::Kind::adjustPoint : Gesture::Kind::range;
    } else if (const auto chip = chapterAt(pos)) {
        g->kind = Gesture::Kind::chapter;
        g->chapter = chip;
    } else {
        return;
    }
    m_gesture = std::move(g);
    // The press counts as the first move: a scrub seeks at once, a handle's edge goes to the
    // pointer, and a range gesture, with no distance covered yet, acts as a click on the block.
    pointerMoved(e);
}

void TimelineStrip::pointerMoved(QMouseEvent* e)
{
    const QPointF pos = e->position();
    if (!m_gesture || !(e->buttons() & Qt::LeftButton)) {
        const auto chip = chapterAt(pos);
        if (chip != m_hoveredChapter) hoverChapter(chip);
        updateCursor(pos);
        if (!m_gesture) return;
    }
    // Read with the current scroll on every move, so the gesture keeps to the content under the
    // pointer if the strip scrolls meanwhile.
    const double x = pos.x() + m_view.scrollX;
    switch (m_gesture->kind) {
    case Gesture::Kind::scrub:
        scrub(x);
        break;
    case Gesture::Kind::range:
        rangeSelect(m_gesture->startContentX, x, x - m_gesture->startContentX);
        break;
    case Gesture::Kind::adjustPoint:
        if (pointsPerSecond() > 0) markAdjustPoint(x / pointsPerSecond());
        break;
    case Gesture::Kind::handle:
        handleDrag(m_gesture->side, x, e->modifiers());
        break;
    case Gesture::Kind::chapter:
        break;
    }
}

void TimelineStrip::pointerReleased(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_gesture) return;
    // Sliding off the pressed chip before letting go cancels the click. The other kinds have
    // already done their work in pointerMoved().
    if (m_gesture->kind == Gesture::Kind::chapter && m_gesture->chapter
        && chapterAt(e->position()) == m_gesture->chapter) {
        pressChapter(*m_gesture->chapter);
    }
    m_gesture.reset();
}

void TimelineStrip::pressChapter(qsizetype index)
{
    const auto& sections = m_review.selection().sectionBlocks();
    if (index >= 0 && index < sections.size()) m_review.selection().selectSection(sections[index]);
}

void TimelineStrip::pressBlock(qsizetype index)
{
    const auto& list = blocks();
    if (index < 0 || index >= list.size()) return;
    const Block& b = list[index];
    const double start = displayToTimeline(b.displayStart);
    // The end is the start plus the block's length, not a second conversion, because with cuts
    // hidden one display time can stand for both sides of a cut. With 0 to 10 and 14 to 20 s kept,
    // display time 10 is both timeline 10 and 14.
    m_review.selection().selectTimeRange({start, start + b.durationS}, ReviewSelection::SelectionOrigin::timeline);
}

QString TimelineStrip::toolTipAt(const QPointF& pos) const
{
    if (const auto side = handleAt(pos)) return handleTooltip(*side);
    if (const auto chip = chapterAt(pos)) {
        const auto& s = m_review.selection().sectionBlocks()[*chip];
        return s.about ? s.name + QStringLiteral(" — ") + *s.about : s.name;
    }
    const QRectF lane = laneRect(Lane::clips);
    const double pps = pointsPerSecond();
    if (!lane.contains(pos) || pps <= 0) return {};
    // The cast is needed because blocks() isn't const, while this query is.
    const auto& list = const_cast<TimelineStrip*>(this)->blocks();
    const auto i = blockAt((pos.x() + m_view.scrollX) / pps, list);
    if (!i) return {};
    const Block& b = list[*i];
    const double right = viewX(b.displayStart) + drawnWidth(b.durationS, pps);
    // A 9-point square set 2 in from the block's top right corner. For a block ending at x 200 it
    // runs from 189 to 198, and the margin below widens the hit area to 187 to 200.
    const QRectF marker(right - 2 - 9, lane.top() + 2, 9, 9);
    if (isEdited(b, const_cast<ReviewState&>(m_review).document().overriddenBoundaryTimes(),
                 [this](double t) { return timelineToDisplay(t); })
        && marker.adjusted(-2, -2, 2, 2).contains(pos))
        return QStringLiteral("You moved this cut's boundary");
    return {};
}

void TimelineStrip::pointerLeft()
{
    // Without a hovered chip the call would clear m_leftChapter and cut short a highlight that is
    // still fading out.
    if (m_hoveredChapter) hoverChapter(std::nullopt);
}

void TimelineStrip::hoverChapter(std::optional<qsizetype> chip)
{
    // The chip left fades out from wherever its highlight had come to.
    m_leftChapter = m_hoveredChapter;
    // Must read m_chapterIn's level before the restart below sets it back to 0 for the next chip.
    m_chapterOut->restart(m_leftChapter ? m_chapterIn->level() : 0, false);
    m_hoveredChapter = chip;
    m_chapterIn->restart(0, chip.has_value());
}

void TimelineStrip::scrub(double x)
{
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    const double t = x / pps;
    if (isAdjusting()) {
        markAdjustPoint(t);
        return;
    }
    // The player seeks in kept seconds. With cuts shown t is timeline time and needs converting:
    // with 0 to 10 and 14 to 20 s kept, 16 becomes 12. With cuts hidden t is in kept seconds
    // already.
    m_player.seek(m_review.showsCuts() ? keptTime(m_player.ranges(), t) : t);
}

void TimelineStrip::rangeSelect(double startX, double x, double translation)
{
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    auto& selection = m_review.selection();
    const double s = startX / pps;
    const double e = x / pps;
    // Measured from the press, not summed over the path, so dragging back to within the slop turns
    // the range into a click again.
    if (std::abs(translation) < kClickSlop) {
        const auto& list = blocks();
        if (const auto i = blockAt(s, list)) {
            // A click on no block clears the selection along with its anchor, and does nothing if
            // the selection is already empty.
            pressBlock(*i);
        } else if (!selection.selection().isEmpty()) {
            selection.setAnchorID(std::nullopt);
            selection.apply({}, ReviewSelection::SelectionOrigin::program);
        }
        return;
    }
    // Ordered first, so dragging leftwards selects the same range as dragging rightwards.
    const double lo = displayToTimeline(std::min(s, e));
    const double hi = displayToTimeline(std::max(s, e));
    selection.selectTimeRange({lo, hi}, ReviewSelection::SelectionOrigin::timeline);
}

void TimelineStrip::markAdjustPoint(double t)
{
    const double T = displayToTimeline(t);
    auto& adjust = m_review.cutAdjustment();
    const auto span = adjust.liveAdjustSpan();
    // A point outside the adjusted span is ignored, not moved to its nearest end; the tolerance
    // still admits points right at the ends.
    if (!span || T < span->start - kTimeTolerance || T > span->end + kTimeTolerance) return;
    adjust.setAdjustPlayPoint(T);
    m_player.seek(keptTime(m_player.ranges(), T));
}

void TimelineStrip::handleDrag(CutBoundary::Side side, double x, Qt::KeyboardModifiers modifiers)
{
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    auto& adjust = m_review.cutAdjustment();
    // Runs before the edge is set, so the dragged side is the active one that activeHandleRect()
    // and showActiveHandle() work from.
    adjust.focusAdjustHandle(side);
    double t = x / pps;
    // Alt lets the edge go between words; some window managers keep Alt+drag
    // for themselves, so Ctrl does the same.
    if (!(modifiers & (Qt::AltModifier | Qt::ControlModifier))) {
        QSet<QUuid> excluded;
        if (const auto& session = adjust.adjustSession())
            for (const auto& h : session->handles()) excluded.insert(h.anchor.wordID);
        const auto& words = m_review.document().transcript().words();
        // Snapping happens in display time, so word edges, which are in timeline seconds, are
        // converted for the comparison. The result goes back to timeline seconds only when the
        // boundary is set.
        t = snapped(t, pps, std::span(words.constData(), std::size_t(words.size())), excluded,
                    [this](double edge) { return timelineToDisplay(edge); });
    }
    adjust.setAdjustBoundary(side, displayToTimeline(t));
    laneView()->viewport()->update();
}

void TimelineStrip::wheelTurned(QWheelEvent* e)
{
    const QPoint angle = e->angleDelta();
    if (e->modifiers() & Qt::ControlModifier) {
        // Ctrl+wheel stands in for a pinch where the desktop sends none.
        if (angle.y() != 0) setZoom(m_view.zoom * std::pow(1.6, angle.y() / 120.0));
        e->accept();
        return;
    }
    double dx = 0;
    if (!e->pixelDelta().isNull())
        dx = e->pixelDelta().x() != 0 ? e->pixelDelta().x()
                                      : ((e->modifiers() & Qt::ShiftModifier) ? e->pixelDelta().y() : 0);
    else
        dx = (angle.x() != 0 ? angle.x() : ((e->modifiers() & Qt::ShiftModifier) ? angle.y() : 0)) / 120.0 * 48;
    // A plain vertical wheel is left unaccepted, so a page around the strip can scroll with it.
    if (dx == 0) {
        e->ignore();
        return;
    }
    scrollTo(m_view.scrollX - dx);
    e->accept();
}

bool TimelineStrip::nativeGesture(QNativeGestureEvent* e)
{
    switch (e->gestureType()) {
    case Qt::BeginNativeGesture:
        m_zoomBase.reset();
        return true;
    case Qt::ZoomNativeGesture: {
        // The event carries the step; the pinch scales relative to its start.
        const double base = m_zoomBase.value_or(m_view.zoom);
        // Taken from the zoom actually reached: with a base of 2, a zoom of 3 and a step of 0.1,
        // this is 1.5 and pinch() gets 1.65, for a zoom of 3.3.
        const double current = m_zoomBase ? m_view.zoom / base : 1;
        pinch(current * (1 + e->value()));
        return true;
    }
    case Qt::EndNativeGesture:
        endPinch();
        return true;
    default:
        return false;
    }
}

void TimelineStrip::contextMenuAt(QContextMenuEvent* e)
{
    const QPointF pos = e->pos();
    if (!laneRect(Lane::clips).contains(pos)) return;
    const double pps = pointsPerSecond();
    if (pps <= 0) return;
    const auto& list = blocks();
    const auto i = blockAt((pos.x() + m_view.scrollX) / pps, list);
    if (!i) return;
    // A copy, since the list may be rebuilt while the popup's own event loop runs.
    const Block b = list[*i];
    // The block is named by its middle, which stays clear of the edges it shares with its
    // neighbours: one starting at 10 s and lasting 4 s is looked up at 12.
    const BlockMenu menu(m_review, displayToTimeline(b.displayStart + b.durationS / 2), b.cutReason.has_value());
    QMenu popup(this);
    for (const auto& entry : menu.entries()) {
        QAction* a = popup.addAction(entry.title);
        a->setEnabled(entry.enabled);
        const auto action = entry.action;
        // Builds the menu object again when the entry is chosen, from captured copies, so the time
        // is converted with the review as it stands then.
        connect(a, &QAction::triggered, this, [this, b, action] {
            BlockMenu(m_review, displayToTimeline(b.displayStart + b.durationS / 2), b.cutReason.has_value())
                .run(action);
        });
    }
    popup.exec(e->globalPos());
}

} // namespace kavri
