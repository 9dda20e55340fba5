/*
 * Draws a status as a tinted panel with a dot and a word, all in one colour. The status
 * constructor looks up word and colour through the static functions and hands them to the general
 * one, so both kinds of badge share the same painting and measuring. sizeHint() and paintEvent()
 * build on the same four constants and the same font, and must stay in step or the word gets
 * clipped.
 */
#include "ui/kit/status_badge.h"

#include "ui/kit/plain_text.h"
#include "ui/kit/theme.h"

#include <QPainter>

namespace kavri {

namespace {
constexpr int kBadgeDot = 6;
constexpr int kBadgeSpacing = 5;
constexpr int kBadgeHorizontalPadding = 7;
constexpr int kBadgeVerticalPadding = 3;
} // namespace

StatusBadge::StatusBadge(const QString& label, const QColor& colour, QWidget* parent)
    : QWidget(parent), m_label(label), m_colour(colour)
{
    // The badge keeps to its size hint, so a layout neither stretches the tint nor squeezes the
    // word.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
}

// The calls pick the static overloads, which need no finished object and so can run before the
// members exist.
StatusBadge::StatusBadge(StyleVideoStatus status, QWidget* parent) : StatusBadge(label(status), colour(status), parent)
{}

QString StatusBadge::label(StyleVideoStatus status)
{
    switch (status) {
    case StyleVideoStatus::queued:
        return QStringLiteral("Queued");
    case StyleVideoStatus::analyzing:
        return QStringLiteral("Analyzing");
    case StyleVideoStatus::paused:
        return QStringLiteral("Paused");
    case StyleVideoStatus::analyzed:
        return QStringLiteral("Analyzed");
    case StyleVideoStatus::failed:
        return QStringLiteral("Failed");
    }
    // There is no default case, so a compiler can warn when a new status is not handled; a value
    // outside the enumeration ends up here with an empty word.
    return {};
}

QColor StatusBadge::colour(StyleVideoStatus status)
{
    switch (status) {
    case StyleVideoStatus::queued:
        return Theme::textTertiary;
    case StyleVideoStatus::analyzing:
        return Theme::processing;
    // Paused shares the failed colour, so only the word tells the two apart.
    case StyleVideoStatus::paused:
    case StyleVideoStatus::failed:
        return Theme::failed;
    case StyleVideoStatus::analyzed:
        return Theme::ready;
    }
    return Theme::textTertiary;
}

QSize StatusBadge::sizeHint() const
{
    // A word 40 wide in a font 14 high gives 14 + 6 + 5 + 40 = 65 by 6 + 14 = 20.
    const QFontMetrics fm(Theme::Typography::label());
    return {2 * kBadgeHorizontalPadding + kBadgeDot + kBadgeSpacing + fm.horizontalAdvance(m_label),
            2 * kBadgeVerticalPadding + qMax(kBadgeDot, fm.height())};
}

bool StatusBadge::event(QEvent* event)
{
    if (PlainText::showToolTip(this, event)) return true;
    return QWidget::event(event);
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The zero stroke width makes kavriPanel() skip the outline. It also restores the painter, so
    // the antialiasing set above still holds for the dot.
    Theme::kavriPanel(p, rect(), Theme::withOpacity(m_colour, 0.12), 4, Qt::transparent, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(m_colour);
    p.drawEllipse(QRectF(kBadgeHorizontalPadding, (height() - kBadgeDot) / 2.0, kBadgeDot, kBadgeDot));
    p.setPen(m_colour);
    p.setFont(Theme::Typography::label());
    // drawText takes the string as it is: no markup, no mnemonics.
    p.drawText(QRect(kBadgeHorizontalPadding + kBadgeDot + kBadgeSpacing, 0, width(), height()),
               Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace kavri
