#pragma once

#include "model/enum_text.h"

#include <QSizeF>
#include <QString>
#include <QStringView>

#include <optional>

namespace kavri {

// The picture size picked for an MP4 render. Stored and encoded as its raw
// text ("source", "4k", "1080p", "720p").
class ExportResolution {
public:
    enum Case { source, uhd4K, hd1080, hd720 };

    constexpr ExportResolution(Case c = source) noexcept : m_case(c) {}
    constexpr operator Case() const noexcept { return m_case; } // for switch

    // The menu label: "Source (1920×1080)", or "Source" without a size; "4K", "1080p", "720p".
    QString label(const std::optional<QSizeF>& source) const;
    QString rawValue() const;

    // "1920×1080" (sides rounded); none when the size is missing or a side is below 1.
    static std::optional<QString> text(const std::optional<QSizeF>& size);
    // The render canvas for a source size: landscape rows have fixed sizes,
    // portrait keeps the long side fixed and follows the source's aspect.
    // Both sides are even. A missing or degenerate source counts as 1920×1080.
    static QSizeF canvas(ExportResolution resolution, const std::optional<QSizeF>& source);
    // Exact, case-sensitive: "4K" is not "4k".
    static std::optional<ExportResolution> fromRawValue(QStringView raw);

    constexpr bool operator==(const ExportResolution&) const = default;
    friend constexpr bool operator==(ExportResolution a, Case b) noexcept { return a.m_case == b; }

private:
    Case m_case;
};

template <>
struct EnumTraits<ExportResolution> {
    static constexpr std::array table{
        std::pair{ExportResolution(ExportResolution::source), std::string_view("source")},
        std::pair{ExportResolution(ExportResolution::uhd4K), std::string_view("4k")},
        std::pair{ExportResolution(ExportResolution::hd1080), std::string_view("1080p")},
        std::pair{ExportResolution(ExportResolution::hd720), std::string_view("720p")},
    };
};

inline size_t qHash(ExportResolution r, size_t seed = 0) noexcept
{
    return ::qHash(int(ExportResolution::Case(r)), seed);
}

} // namespace kavri
