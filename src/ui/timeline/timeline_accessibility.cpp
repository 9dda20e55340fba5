#include "ui/timeline/timeline_accessibility.h"

#include "model/cut_reason.h"
#include "review/review_state.h"
#include "review/timecode.h"
#include "ui/kit/accessibility.h"
#include "ui/timeline/timeline_geometry.h"
#include "ui/timeline/timeline_strip.h"

#include <QAbstractScrollArea>
#include <QPointer>

#include <algorithm>

#include <utility>

namespace kavri {

namespace {

using timeline::drawnWidth;
using timeline::kTimeTolerance;

// Whether some selected run reaches into a stretch of timeline seconds.
bool isInSelection(const TimelineStrip& strip, double start, double end)
{
    const auto& runs = strip.review().selection().selectedRuns();
    return std::any_of(runs.begin(), runs.end(), [&](const ClosedRange& run) {
        return run.lower < end - kTimeTolerance && run.upper > start + kTimeTolerance;
    });
}

// Blocks first, then chips: kind 0 keyed by where the block starts, kind 1
// by the chip's id.
using ItemKey = std::pair<int, double>;

// The strip's lane view; its children are the clip blocks, left to right,
// then the chapter chips.
class LanesInterface : public QAccessibleWidget {
public:
    LanesInterface(QWidget* viewport, TimelineStrip* strip)
        : QAccessibleWidget(viewport, QAccessible::Pane, QStringLiteral("Timeline")), m_strip(strip)
    {}

    int childCount() const override
    {
        if (!m_strip) return 0;
        return int(m_strip->blocks().size() + m_strip->review().selection().sectionBlocks().size());
    }

    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;

    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = childCount() - 1; i >= 0; --i)
            if (auto* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }

    QRect toScreen(const QRectF& r) const
    {
        const QRect local = r.toAlignedRect();
        return {widget()->mapToGlobal(local.topLeft()), local.size()};
    }

private:
    QPointer<TimelineStrip> m_strip;
    mutable Accessibility::ItemRegistry<ItemKey> m_items;
};

// A block or a chip, found again by its key each time it is asked: the
// strip's lists are rebuilt on every edit.
class StripItem : public Accessibility::PaintedItem {
public:
    StripItem(LanesInterface* parent, TimelineStrip* strip) : PaintedItem(parent), m_lanes(parent), m_strip(strip) {}

    // Where the item stands in its list now.
    virtual std::optional<qsizetype> index() const = 0;
    bool isValid() const override { return m_strip && index().has_value(); }

protected:
    // Lanes and chips take no clicks while a boundary is being adjusted.
    bool canPress() const override { return !m_strip->isAdjusting(); }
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
    BlockInterface(LanesInterface* parent, TimelineStrip* strip, double displayStart)
        : StripItem(parent, strip), m_start(displayStart)
    {}

    std::optional<qsizetype> index() const override
    {
        if (!m_strip) return std::nullopt;
        const auto& list = m_strip->blocks();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].displayStart == m_start) return i;
        return std::nullopt;
    }

    QString text(QAccessible::Text t) const override
    {
        const auto b = block();
        if (!b || t != QAccessible::Name) return {};
        const QString what =
            !b->cutReason ? QStringLiteral("Kept") : QStringLiteral("Removed: ") + cutReasonLabel(*b->cutReason);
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
        const double start = m_strip->displayToTimeline(b->displayStart);
        return isInSelection(*m_strip, start, start + b->durationS);
    }
    void press() override { m_strip->pressBlock(*index()); }

private:
    std::optional<timeline::Block> block() const
    {
        const auto i = index();
        return i ? std::optional(m_strip->blocks()[*i]) : std::nullopt;
    }

    double m_start;
};

class ChipInterface : public StripItem {
public:
    ChipInterface(LanesInterface* parent, TimelineStrip* strip, qint64 id) : StripItem(parent, strip), m_id(id) {}

    std::optional<qsizetype> index() const override
    {
        if (!m_strip) return std::nullopt;
        const auto& sections = m_strip->review().selection().sectionBlocks();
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
        const double start = m_strip->timelineToDisplay(s->start);
        return onScreen(start, m_strip->timelineToDisplay(s->end) - start, TimelineStrip::Lane::chapters);
    }

protected:
    bool isSelected() const override
    {
        const auto s = section();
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

QAccessibleInterface* LanesInterface::child(int index) const
{
    if (!m_strip || index < 0) return nullptr;
    auto* self = const_cast<LanesInterface*>(this);
    const auto& list = m_strip->blocks();
    if (index < list.size()) {
        const double start = list[index].displayStart;
        return m_items.item({0, start}, [&] { return new BlockInterface(self, m_strip, start); });
    }
    const auto& sections = m_strip->review().selection().sectionBlocks();
    const qsizetype chip = index - list.size();
    if (chip >= sections.size()) return nullptr;
    const qint64 id = sections[chip].id;
    return m_items.item({1, double(id)}, [&] { return new ChipInterface(self, m_strip, id); });
}

int LanesInterface::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* item = dynamic_cast<const StripItem*>(child);
    const auto i = item && m_strip ? item->index() : std::nullopt;
    if (!i) return -1;
    return int(dynamic_cast<const ChipInterface*>(item) ? m_strip->blocks().size() + *i : *i);
}

QAccessibleInterface* timelineFactory(const QString& className, QObject* object)
{
    if (!object || className != QLatin1String("QWidget")) return nullptr;
    auto* lanes = qobject_cast<QAbstractScrollArea*>(object->parent());
    if (!lanes || lanes->viewport() != object) return nullptr;
    TimelineStrip* strip = nullptr;
    for (QObject* o = lanes->parent(); o && !strip; o = o->parent()) strip = qobject_cast<TimelineStrip*>(o);
    if (!strip || strip->laneView() != lanes) return nullptr;
    return new LanesInterface(static_cast<QWidget*>(object), strip);
}

} // namespace

void installTimelineAccessibility() { Accessibility::installOnce(timelineFactory); }

} // namespace kavri
