/*
 * Turns a picked picture size into its stored text, its menu label and the pixel canvas of a
 * render. Label and canvas put the source through the same usability test, so a size that shows no
 * numbers in the menu is also one that the canvas replaces by 1920×1080.
 */
#include "export/export_resolution.h"

#include <cmath>

namespace kavri {

namespace {

// Usable as a picture size: present, both sides at least 1 (NaN is not).
bool isUsable(const std::optional<QSizeF>& size) { return size && size->width() >= 1 && size->height() >= 1; }

// Nearest even number, at least 2; halves round away from zero.
double even(double x) { return std::max(2.0 * std::round(x / 2), 2.0); }

} // namespace

QString ExportResolution::rawValue() const { return enumText(*this); }

QString ExportResolution::label(const std::optional<QSizeF>& source) const
{
    switch (m_case) {
    case ExportResolution::source: {
        const std::optional<QString> size = text(source);
        return size ? QStringLiteral("Source (%1)").arg(*size) : QStringLiteral("Source");
    }
    case uhd4K:
        return QStringLiteral("4K");
    case hd1080:
        return QStringLiteral("1080p");
    case hd720:
        return QStringLiteral("720p");
    }
    return {};
}

std::optional<QString> ExportResolution::text(const std::optional<QSizeF>& size)
{
    if (!isUsable(size)) return std::nullopt;
    return QString::number(std::llround(size->width())) + QChar(0x00D7) + QString::number(std::llround(size->height()));
}

QSizeF ExportResolution::canvas(ExportResolution resolution, const std::optional<QSizeF>& source)
{
    const QSizeF s = isUsable(source) ? *source : QSizeF(1920, 1080);
    const double w = s.width(), h = s.height();
    // A square source counts as portrait: 1000×1000 at 1080p gives 1920×1920, not 1920×1080.
    const bool portrait = w <= h;
    // Portrait keeps the long side and follows the source's aspect.
    const auto portraitOf = [&](double longSide) { return QSizeF(even(w * longSide / h), longSide); };
    switch (Case(resolution)) {
    case ExportResolution::source:
        // The source row still rounds to even sides: 1919×1079 becomes 1920×1080.
        return QSizeF(even(w), even(h));
    case uhd4K:
        // The height is the fixed long side here and the width is scaled, then made even: a
        // 1080×1920 source gives 2160×3840, and 720×1280 in the 720p row.
        return portrait ? portraitOf(3840) : QSizeF(3840, 2160);
    case hd1080:
        return portrait ? portraitOf(1920) : QSizeF(1920, 1080);
    case hd720:
        return portrait ? portraitOf(1280) : QSizeF(1280, 720);
    }
    return QSizeF(even(w), even(h));
}

std::optional<ExportResolution> ExportResolution::fromRawValue(QStringView raw)
{
    return enumFromText<ExportResolution>(raw);
}

} // namespace kavri
