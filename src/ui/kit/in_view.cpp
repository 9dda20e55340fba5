#include "ui/kit/in_view.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace kavri::InView {

namespace {

// The room kept around what is brought into view, where the area has it: a
// field's box and focus ring lie just outside the field.
constexpr int kMargin = 8;

// The scroll value that shows [from, from + length) of content in a view of
// `room` now scrolled to `value`: the least move that does, or the start of
// it when it is longer than the view.
int valueShowing(int value, int from, int length, int room)
{
    if (length >= room) return from;
    const int margin = std::min(kMargin, (room - length) / 2);
    if (from - margin < value) return from - margin;
    if (from + length + margin > value + room) return from + length + margin - room;
    return value;
}

QRect mapped(const QWidget* from, const QWidget* to, const QRect& r)
{
    return r.isNull() ? QRect() : QRect(from->mapTo(to, r.topLeft()), r.size());
}

} // namespace

void show(QWidget* widget, const QRect& spot)
{
    if (!widget) return;
    // What is to show, in the coordinates of `from`: first the widget's own,
    // then, past each area, what of it that area's viewport shows.
    const QWidget* from = widget;
    QRect whole = widget->rect();
    QRect part = spot;
    for (QWidget* a = widget->parentWidget(); a && !a->isWindow(); a = a->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(a);
        QWidget* content = area ? area->widget() : nullptr;
        if (!content || !(content == from || content->isAncestorOf(from))) continue;
        QWidget* viewport = area->viewport();
        const QSize room = viewport->size();
        const QRect w = mapped(from, content, whole);
        const QRect p = mapped(from, content, part);
        const bool fits = w.width() <= room.width() && w.height() <= room.height();
        const QRect target = fits || p.isNull() ? w : p;
        QScrollBar* across = area->horizontalScrollBar();
        QScrollBar* down = area->verticalScrollBar();
        across->setValue(valueShowing(across->value(), target.left(), target.width(), room.width()));
        down->setValue(valueShowing(down->value(), target.top(), target.height(), room.height()));

        from = viewport;
        whole = mapped(content, viewport, w) & viewport->rect();
        part = p.isNull() ? QRect() : mapped(content, viewport, p) & viewport->rect();
        if (whole.isEmpty()) return;
        if (part.isEmpty()) part = QRect();
    }
}

QRect focusSpot(const QWidget* widget)
{
    if (!widget) return {};
    const QRect own = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // QWidget's own answer is a line down its middle: no spot.
    const QRect plain = widget->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return own == plain ? QRect() : own;
}

void showFocus(QWidget* widget) { show(widget, focusSpot(widget)); }

} // namespace kavri::InView
