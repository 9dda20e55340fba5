/*
 * Gives assistive technology an accessible child for each block and chip, which the strip paints
 * and which are no widgets of their own. timelineFactory() makes a LanesInterface for the strip's
 * viewport, and child() hands out a BlockInterface or ChipInterface by key. These hold an id
 * instead of a position and look themselves up in the strip's present lists at each question.
 * After an edit, announceTimelineChanges() compares the present keys with those last told. Child
 * indexes count the blocks first and then the chips, and every method here must keep to that
 * order.
 */
#include "ui/timeline/timeline_accessibility.h"

#include "model/cut_reason.h"
#include "review/review_state.h"
#include "review/timecode.h"
#include "ui/kit/accessibility.h"
#include "ui/timeline/timeline_geometry.h"
#include "ui/timeline/timeline_strip.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QSet>

#include <algorithm>

#include <utility>

namespace kavri {

namespace {

using timeline::drawnWidth;
using timeline::kTimeTolerance;

// Whether some selected run reaches into a stretch of timeline seconds.
bool isInSelection(const TimelineStrip& strip, double start, double end)
{
    // The tolerance keeps ranges that merely touch apart: a run from 8 to 10 does not select a
    // block from 5 to 8.
    const auto& runs = strip.review().selection().selectedRuns();
    return std::any_of(runs.begin(), runs.end(), [&](const ClosedRange& run) {
        return run.lower < end - kTimeTolerance && run.upper > start + kTimeTolerance;
    });
}

// Blocks first, then chips: kind 0 keyed by the block's id, kind 1 by the
// chip's.
using ItemKey = std::pair<int, qint64>;

// The strip's lane view; its children are the clip blocks, left to right,
// then the chapter chips.
class LanesInterface : public QAccessibleWidget {
public:
    LanesInterface(QWidget* viewport, TimelineStrip* strip)
        : QAccessibleWidget(viewport, QAccessible::Pane, QStringLiteral("Timeline")), m_strip(strip)
    {
        // What a listening client is told of from now on.
        if (Accessibility::isHeard()) {
            const QList<ItemKey> now = keys();
            m_told = QSet<ItemKey>(now.cbegin(), now.cend());
        }
    }

    int childCount() const override
    {
        if (!m_strip) return 0;
        return int(m_strip->blocks().size() + m_strip->review().selection().sectionBlocks().size());
    }

    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    // Through the strip's own hit tests: a search of the blocks, not a
    // question to every item.
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The strip can go while a client still holds this interface; the QPointer is then null
        // and the pane answers as if it were empty.
        if (!m_strip) return nullptr;
        const QPointF pos = widget()->mapFromGlobal(QPoint(x, y));
        // Chips are tested before blocks, and their index is shifted by the number of blocks.
        if (const auto chip = m_strip->chapterAt(pos)) return child(int(m_strip->blocks().size() + *chip));
        if (const auto block = m_strip->blockAtPoint(pos)) return child(int(*block));
        return nullptr;
    }

    void announceChanges();

    QRect toScreen(const QRectF& r) const
    {
        // Rounds outwards to whole pixels, so a thin item keeps its full extent: x from 10.4 to
        // 12.6 becomes 10 to 13.
        const QRect local = r.toAlignedRect();
        return {widget()->mapToGlobal(local.topLeft()), local.size()};
    }

private:
    // Every item's key, in order, as last told.
    QList<ItemKey> keys() const;

    QPointer<TimelineStrip> m_strip;
    // Mutable because child() is const in Qt's interface, yet creates items through the registry
    // on demand.
    mutable Accessibility::ItemRegistry<ItemKey> m_items;
    // Without a value nothing has been told yet. announceChanges() then records the keys without
    // reporting every item as new.
    std::optional<QSet<ItemKey>> m_told;
};

// A block or a chip, found again by its key each time it is asked: the
// strip's lists are rebuilt on every edit.
class StripItem : public Accessibility::PaintedItem {
public:
    StripItem(LanesInterface* parent, TimelineStrip* strip) : PaintedItem(parent), m_lanes(parent), m_strip(strip) {}

    // Where the item stands in its list now.
    virtual std::optional<qsizetype> index() const = 0;
    // False once an edit has removed the id from the strip's list, even if a client still holds
    // the item.
    bool isPresent() const override { return m_strip && index().has_value(); }

protected:
    // Lanes and chips take no clicks while a boundary is being adjusted.
    bool canPress() const override { return !m_strip->isAdjusting(); }
    // Takes display seconds, not timeline seconds. The lane gives top and height, the zoom gives
    // the width, and a negative length counts as 0.
    QRect onScreen(double displayStart, double seconds, TimelineStrip::Lane lane) const
    {
        const QRectF r = m_strip->laneRect(lane);
        return m_lanes->toScreen({m_strip->viewX(displayStart), r.top(),
                                  drawnWidth(std::max(seconds, 0.0), m_strip->pointsPerSecond()), r.height()});
    }

    LanesInterface* m_lanes;
    QPointer<TimelineStrip> m_strip;
};

class BlockInterface : public StripItem {
public:
    BlockInterface(LanesInterface* parent, TimelineStrip* strip, qint64 id) : StripItem(parent, strip), m_id(id) {}

    // Goes by the strip's own lookup, so the answer follows the list as it is rebuilt.
    std::optional<qsizetype> index() const override { return m_strip ? m_strip->blockIndex(m_id) : std::nullopt; }

    QString text(QAccessible::Text t) const override
    {
        const auto b = block();
        if (!b || t != QAccessible::Name) return {};
        const QString what =
            !b->cutReason ? QStringLiteral("Kept") : QStringLiteral("Removed: ") + cutReasonLabel(*b->cutReason);
        // The times are display seconds, so they read as the strip is drawn and shift when cuts
        // are hidden.
        return QStringLiteral("%1, %2 to %3")
            .arg(what, Timecode::string(b->displayStart), Timecode::string(b->displayEnd()));
    }

    QRect rect() const override
    {
        const auto b = block();
        return b ? onScreen(b->displayStart, b->durationS, TimelineStrip::Lane::clips) : QRect();
    }

protected:
    bool isSelected() const override
    {
        const auto b = block();
        if (!b) return false;
        // Selected runs are in timeline seconds, so the start is converted. The end is not: with
        // cuts hidden, the display second where this block ends is also where the next one starts,
        // which may lie far later on the timeline. A block lasts equally long on both scales, so
        // adding its duration is exact.
        const double start = m_strip->displayToTimeline(b->displayStart);
        return isInSelection(*m_strip, start, start + b->durationS);
    }
    // Relies on the item being present: index() must hold a value here.
    void press() override { m_strip->pressBlock(*index()); }

private:
    // Returns a copy, which stays valid if the strip rebuilds its list.
    std::optional<timeline::Block> block() const
    {
        const auto i = index();
        return i ? std::optional(m_strip->blocks()[*i]) : std::nullopt;
    }

    // The block's start in whole microseconds of the timeline. Hiding cuts leaves it alone, but a
    // block whose start is moved counts as another item.
    qint64 m_id;
};

class ChipInterface : public StripItem {
public:
    ChipInterface(LanesInterface* parent, TimelineStrip* strip, qint64 id) : StripItem(parent, strip), m_id(id) {}

    std::optional<qsizetype> index() const override
    {
        if (!m_strip) return std::nullopt;
        const auto& sections = m_strip->review().selection().sectionBlocks();
        // A plain search by id, as a chip's position can change with any edit of the chapters.
        for (qsizetype i = 0; i < sections.size(); ++i)
            if (sections[i].id == m_id) return i;
        return std::nullopt;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto s = section();
        if (!s) return {};
        if (t == QAccessible::Name) return s->name;
        if (t == QAccessible::Description) return s->about.value_or(QString());
        return {};
    }

    QRect rect() const override
    {
        const auto s = section();
        if (!s) return {};
        // Both ends are converted, unlike for a block, because a chapter may contain cuts. With
        // cuts hidden, a chapter from 60 to 120 with 20 s removed inside is drawn 40 s long.
        const double start = m_strip->timelineToDisplay(s->start);
        return onScreen(start, m_strip->timelineToDisplay(s->end) - start, TimelineStrip::Lane::chapters);
    }

protected:
    bool isSelected() const override
    {
        const auto s = section();
        // A section's times are timeline seconds already, the scale of the selected runs.
        return s && isInSelection(*m_strip, s->start, s->end);
    }
    void press() override { m_strip->pressChapter(*index()); }

private:
    std::optional<ReviewSelection::SectionBlock> section() const
    {
        const auto i = index();
        return i ? std::optional(m_strip->review().selection().sectionBlocks()[*i]) : std::nullopt;
    }

    qint64 m_id;
};

// With 3 blocks and 2 chips, indexes 0 to 2 are blocks, 3 and 4 are chips, and 5 gives null.
// indexOfChild() is the inverse and must change with it.
QAccessibleInterface* LanesInterface::child(int index) const
{
    if (!m_strip || index < 0) return nullptr;
    auto* self = const_cast<LanesInterface*>(this);
    const auto& list = m_strip->blocks();
    if (index < list.size()) {
        const qint64 id = list[index].id;
        // The kind in the key keeps a block and a chip with the same id apart. The item gets the
        // id, not the index, since the index may be stale after the next edit.
        return m_items.item({0, id}, [&] { return new BlockInterface(self, m_strip, id); });
    }
    const auto& sections = m_strip->review().selection().sectionBlocks();
    const qsizetype chip = index - list.size();
    if (chip >= sections.size()) return nullptr;
    const qint64 id = sections[chip].id;
    return m_items.item({1, id}, [&] { return new ChipInterface(self, m_strip, id); });
}

// The order must match child(): announceChanges() uses a key's place in this list as its child
// index.
QList<ItemKey> LanesInterface::keys() const
{
    QList<ItemKey> out;
    if (!m_strip) return out;
    const auto& list = m_strip->blocks();
    const auto& sections = m_strip->review().selection().sectionBlocks();
    out.reserve(list.size() + sections.size());
    for (const auto& b : list) out.append({0, b.id});
    for (const auto& section : sections) out.append({1, section.id});
    return out;
}

void LanesInterface::announceChanges()
{
    const QList<ItemKey> now = keys();
    // Those that came, by their place; the held ones that went or changed.
    if (m_told)
        for (qsizetype i = 0; i < now.size(); ++i)
            if (!m_told->contains(now[i])) Accessibility::announceChild(widget(), int(i), QAccessible::ObjectCreated);
    // If A and B were told and A and C are there now, the loop above reports C at index 1, and
    // this call deals with B if a client holds it.
    m_items.announceChanges();
    // Replaces the old set instead of adding to it, so an item that goes and later returns is
    // reported as new again.
    m_told = QSet<ItemKey>(now.cbegin(), now.cend());
}

int LanesInterface::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* item = dynamic_cast<const StripItem*>(child);
    const auto i = item && m_strip ? item->index() : std::nullopt;
    // An interface of another kind and an item no longer in the strip both give -1.
    if (!i) return -1;
    return int(dynamic_cast<const ChipInterface*>(item) ? m_strip->blocks().size() + *i : *i);
}

QAccessibleInterface* timelineFactory(const QString& className, QObject* object)
{
    // Qt asks with the names of base classes too, so "QWidget" arrives for nearly every widget.
    // The checks below narrow it to the viewport of a strip's lane view; null leaves the object to
    // other factories.
    if (!object || className != QLatin1String("QWidget")) return nullptr;
    auto* lanes = qobject_cast<QAbstractScrollArea*>(object->parent());
    if (!lanes || lanes->viewport() != object) return nullptr;
    TimelineStrip* strip = nullptr;
    for (QObject* o = lanes->parent(); o && !strip; o = o->parent()) strip = qobject_cast<TimelineStrip*>(o);
    // A strip may hold other scroll areas, so being inside one is not enough.
    if (!strip || strip->laneView() != lanes) return nullptr;
    return new LanesInterface(static_cast<QWidget*>(object), strip);
}

} // namespace

void installTimelineAccessibility() { Accessibility::installOnce(timelineFactory); }

void announceTimelineChanges(TimelineStrip& strip)
{
    if (!Accessibility::isHeard()) return;
    // The query creates the interface if there is none yet. A new one has just recorded the
    // present keys in its constructor, so it reports no item as created.
    if (auto* lanes =
            dynamic_cast<LanesInterface*>(QAccessible::queryAccessibleInterface(strip.laneView()->viewport())))
        lanes->announceChanges();
}

} // namespace kavri
