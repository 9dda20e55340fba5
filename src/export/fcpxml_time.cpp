#include "export/fcpxml_time.h"

#include <charconv>
#include <limits>

namespace kavri {

namespace {

__extension__ typedef __int128 Wide;

bool fits(Wide v) { return v >= std::numeric_limits<qint64>::min() && v <= std::numeric_limits<qint64>::max(); }

qint64 saturate(Wide v)
{
    if (v > std::numeric_limits<qint64>::max()) return std::numeric_limits<qint64>::max();
    if (v < std::numeric_limits<qint64>::min()) return std::numeric_limits<qint64>::min();
    return qint64(v);
}

} // namespace

// A decimal integer with an optional sign that fits 64 bits.
std::optional<qint64> parseDecimalInteger(QStringView text)
{
    if (text.isEmpty()) return std::nullopt;
    qsizetype i = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    Wide v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        v = v * 10 + (c - u'0');
        if (v > Wide(std::numeric_limits<qint64>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (!fits(v)) return std::nullopt;
    return qint64(v);
}

qint64 FCPXMLTime::gcd(qint64 a, qint64 b)
{
    // Worked in 128 bits so that gcd(INT64_MIN, 0) does not overflow on the
    // way; the result saturates in that one case.
    Wide x = a < 0 ? -Wide(a) : Wide(a);
    Wide y = b < 0 ? -Wide(b) : Wide(b);
    while (y != 0) {
        const Wide r = x % y;
        x = y;
        y = r;
    }
    return saturate(x);
}

FCPXMLTime operator+(const FCPXMLTime& a, const FCPXMLTime& b)
{
    if (b.value == 0) return a;
    if (a.value == 0) return b;
    if (a.timescale == b.timescale) return {saturate(Wide(a.value) + b.value), a.timescale};

    const qint64 g = FCPXMLTime::gcd(a.timescale, b.timescale);
    const Wide lcm = Wide(a.timescale / g) * b.timescale;
    const Wide value = Wide(a.value) * (lcm / a.timescale) + Wide(b.value) * (lcm / b.timescale);
    if (fits(lcm) && fits(value)) return {qint64(value), qint64(lcm)};

    // Far beyond any document we write; keep the sum exact where a reduced
    // form fits, else as close as 64 bits allow.
    const Wide r = [&] {
        Wide x = value < 0 ? -value : value, y = lcm;
        while (y != 0) {
            const Wide t = x % y;
            x = y;
            y = t;
        }
        return x == 0 ? Wide(1) : x;
    }();
    return {saturate(value / r), std::max<qint64>(saturate(lcm / r), 1)};
}

namespace {

// "value/timescales", or "values" without a timescale; built in one buffer
// since documents hold tens of thousands of these.
QString timeText(qint64 value, std::optional<qint64> timescale)
{
    char buffer[48];
    char* end = std::to_chars(buffer, buffer + 20, value).ptr;
    if (timescale) {
        *end++ = '/';
        end = std::to_chars(end, end + 20, *timescale).ptr;
    }
    *end++ = 's';
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace

QString FCPXMLTime::attribute() const
{
    if (value == 0) return QStringLiteral("0s");
    if (timescale != 0 && value % timescale == 0) return timeText(value / timescale, std::nullopt);
    return timeText(value, timescale);
}

QString FCPXMLTime::nativeAttribute() const
{
    if (value == 0) return QStringLiteral("0s");
    return timeText(value, timescale);
}

std::optional<FCPXMLTime> FCPXMLTime::parse(QStringView text)
{
    if (!text.endsWith(u's')) return std::nullopt;
    text.chop(1);

    QStringView first = text, second;
    const qsizetype slash = text.indexOf(u'/');
    bool split = false;
    if (slash >= 0) {
        first = text.first(slash);
        second = text.sliced(slash + 1);
        split = true;
    }
    // Empty pieces are dropped: "/5" and "5/" leave the one number.
    if (split && first.isEmpty()) {
        first = second;
        split = false;
    } else if (split && second.isEmpty()) {
        split = false;
    }
    if (first.isEmpty()) return std::nullopt;

    const auto value = parseDecimalInteger(first);
    if (!value) return std::nullopt;
    if (!split) return FCPXMLTime{*value, 1};
    const auto timescale = parseDecimalInteger(second);
    if (!timescale || *timescale < 1) return std::nullopt;
    return FCPXMLTime{*value, *timescale};
}

} // namespace kavri
