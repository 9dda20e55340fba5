/*
 * Draws a rounded track with its filled share and, on request, the percentage to the right of it.
 * The static paint does the whole job from its arguments, so the same bar can appear as a widget
 * or inside another widget's paint event, as on the project card. The widget keeps the fraction
 * exactly as given; percent and clamped bring it into range each time it is shown or described.
 */
#include "ui/library/processing_bar.h"

#include "ui/kit/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kavri::library {

namespace {

constexpr qreal kTrackHeight = 4;
constexpr qreal kPercentGap = 6;

// Wide enough for "100%" in the footnote font's digits, so the bar does not
// jump as the number grows.
qreal percentWidth()
{
    // Digits may differ in width, so the widest one counts three times: "8%" reserves as much room
    // as "100%".
    const QFontMetricsF metrics(Theme::Typography::footnote());
    qreal widest = 0;
    for (char c = '0'; c <= '9'; ++c) widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    return 3 * widest + metrics.horizontalAdvance(QLatin1Char('%'));
}

} // namespace

ProcessingBar::ProcessingBar(double fraction, bool showsPercent, QWidget* parent)
    : QWidget(parent), m_fraction(fraction), m_showsPercent(showsPercent)
{
    setAccessibleName(QStringLiteral("Processing"));
    setAccessibleDescription(percent(fraction));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProcessingBar::setFraction(double fraction)
{
    m_fraction = fraction;
    setAccessibleDescription(percent(fraction));
    update();
}

QString ProcessingBar::percent(double fraction)
{
    // NaN fails this test too.
    if (!(fraction > 0)) return QStringLiteral("0%");
    // 0.996 becomes 99.6 and rounds to "100%", so the text can be full slightly before the bar is.
    const long value = std::lround(std::min(fraction, 1.0) * 100);
    return QString::number(value) + QLatin1Char('%');
}

double ProcessingBar::clamped(double fraction)
{
    // Written as a negation so that NaN ends here too and never reaches the width of the fill.
    if (!(fraction > 0)) return 0;
    return std::min(fraction, 1.0);
}

int ProcessingBar::height()
{
    return std::max(int(kTrackHeight), QFontMetrics(Theme::Typography::footnote()).height());
}

void ProcessingBar::paint(QPainter& painter, const QRectF& rect, double fraction, bool showsPercent)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal textWidth = showsPercent ? percentWidth() : 0;
    // A rect 160 wide with 30 for the text leaves 160 - 36 = 124; one narrower than text and gap
    // leaves 0, not a negative width.
    const qreal trackWidth = std::max<qreal>(0, rect.width() - (showsPercent ? textWidth + kPercentGap : 0));
    const QRectF track(rect.left(), rect.center().y() - kTrackHeight / 2, trackWidth, kTrackHeight);
    QPainterPath back;
    back.addRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
    painter.fillPath(back, Theme::withOpacity(Theme::processing, 0.2));
    const double share = clamped(fraction);
    if (share > 0) {
        QPainterPath done;
        done.addRoundedRect(QRectF(track.left(), track.top(), track.width() * share, track.height()), kTrackHeight / 2,
                            kTrackHeight / 2);
        painter.fillPath(done, Theme::processing);
    }
    if (showsPercent) {
        painter.setFont(Theme::Typography::footnote());
        painter.setPen(Theme::textSecondary);
        painter.drawText(QRectF(track.right() + kPercentGap, rect.top(), textWidth, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, percent(fraction));
    }
    painter.restore();
}

QSize ProcessingBar::sizeHint() const { return {160, height()}; }

void ProcessingBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_fraction, m_showsPercent);
}

} // namespace kavri::library
