/*
 * Turns a double into fixed-notation text through std::to_chars, whose output ignores the locale.
 */
#include "model/decimal_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kavri {

QString shortestDecimal(double value)
{
    // 330 characters hold every double in fixed notation.
    char buf[400];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    QString text = ec == std::errc() ? QString::fromLatin1(buf, end - buf) : QString::number(value, 'f', 17);
    // Not-finite texts hold no point either; without the isfinite test "inf" would become "inf.0".
    if (std::isfinite(value) && !text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
    return text;
}

} // namespace kavri
