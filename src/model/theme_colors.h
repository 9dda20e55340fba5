#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace kavri {

// An opaque sRGB colour, 0-255 per channel. Plain so that the model library
// needs no GUI module; the user interface turns it into a QColor.
struct ThemeColor {
    quint8 r = 0;
    quint8 g = 0;
    quint8 b = 0;

    bool operator==(const ThemeColor&) const = default;
};

inline size_t qHash(ThemeColor c, size_t seed = 0) noexcept
{
    return ::qHash((uint(c.r) << 16) | (uint(c.g) << 8) | uint(c.b), seed);
}

// Design tokens that the model hands out. The user interface adds its own
// tokens to this namespace.
namespace Theme {

// Tells the sources of a review apart.
inline constexpr std::array<ThemeColor, 7> sourcePalette{{
    {94, 155, 168},
    {140, 155, 94},
    {168, 121, 94},
    {110, 123, 168},
    {155, 110, 168},
    {94, 168, 126},
    {168, 160, 94},
}};

// The palette entry of a source's colour index: |index| mod 7, worked out
// without taking the absolute value of the lowest integer (the remainder keeps
// the dividend's sign and is always small).
constexpr ThemeColor sourceColor(qint64 colorIndex)
{
    const qint64 r = colorIndex % qint64(sourcePalette.size());
    return sourcePalette[std::size_t(r < 0 ? -r : r)];
}

// Raised cards; also the colour of a source the transcript does not know.
inline constexpr ThemeColor cardRaised{41, 51, 65};

} // namespace Theme
} // namespace kavri
