/*
 * Fills its whole rectangle with the stroke colour, at a fixed height of one pixel and an
 * expanding width.
 */
#include "ui/kit/divider.h"

#include "ui/kit/theme.h"

#include <QPainter>

namespace kavri {

Divider::Divider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::stroke);
}

} // namespace kavri
