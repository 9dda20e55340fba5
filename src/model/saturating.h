#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

namespace kavri {

// Conversions of stored (and therefore possibly damaged) numbers to 64-bit
// integers. Casting a double outside the qint64 range is undefined and in
// practice yields INT64_MIN, which then reads as a huge negative time; these
// saturate at the ends of the range instead, and NaN gives 0.
namespace saturating {

// 2^63: the first double that no longer fits a qint64.
inline constexpr double kInt64Limit = 9223372036854775808.0;

inline qint64 fromDouble(double v) noexcept
{
    if (std::isnan(v)) return 0;
    if (v >= kInt64Limit) return std::numeric_limits<qint64>::max();
    if (v < -kInt64Limit) return std::numeric_limits<qint64>::min();
    return qint64(v);
}

// Nearest whole number, halves away from zero.
inline qint64 round(double v) noexcept { return fromDouble(std::round(v)); }
inline qint64 trunc(double v) noexcept { return fromDouble(std::trunc(v)); }

inline qint64 multiply(qint64 a, qint64 b) noexcept
{
    qint64 out = 0;
    if (!__builtin_mul_overflow(a, b, &out)) return out;
    return (a < 0) == (b < 0) ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

inline qint64 subtract(qint64 a, qint64 b) noexcept
{
    qint64 out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

} // namespace saturating

} // namespace kavri
