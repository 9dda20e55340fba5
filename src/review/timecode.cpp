#include "review/timecode.h"

#include <QByteArray>
#include <QStringList>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace kavri::Timecode {

namespace {

// Space separators and tab; line breaks are not trimmed.
bool isHorizontalSpace(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

QString trimmedHorizontally(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isHorizontalSpace(text.at(from))) ++from;
    while (to > from && isHorizontalSpace(text.at(to - 1))) --to;
    return text.mid(from, to - from);
}

// The C conversion (sign, decimal or hexadecimal digits, exponent, inf, nan)
// read independently of the process locale, and only when it takes the
// whole piece.
std::optional<double> readNumber(const QString& piece)
{
    if (piece.isEmpty()) return std::nullopt;
    for (QChar c : piece) {
        // strtod would skip leading white space; nothing but ASCII can be part of a number
        if (c.unicode() > 0x7e || c.unicode() <= 0x20) return std::nullopt;
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = piece.toLatin1();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size()) return std::nullopt;
    return value;
}

// Past this a count no longer fits a signed 64-bit integer.
constexpr double countLimit = 9.0e18;

std::int64_t roundedCount(double value)
{
    if (!std::isfinite(value) || value <= 0) return 0;
    return value >= countLimit ? std::int64_t(countLimit) : std::int64_t(std::llround(value));
}

QString twoDigits(std::int64_t n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); }

// Start and end of every colon-separated piece, empty pieces kept.
QList<Range> pieces(const QString& text)
{
    QList<Range> result;
    qsizetype start = 0;
    for (const QString& piece : text.split(QLatin1Char(':'))) {
        result.append(Range{start, start + piece.size()});
        start += piece.size() + 1;
    }
    return result;
}

} // namespace

std::optional<double> parse(const QString& text)
{
    const QString trimmed = trimmedHorizontally(text);
    if (trimmed.isEmpty()) return std::nullopt;
    const QStringList parts = trimmed.split(QLatin1Char(':'));
    if (parts.size() > 3) return std::nullopt;

    double total = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<double> value = readNumber(parts.at(i));
        if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
        const bool last = i == parts.size() - 1;
        if (!last && std::floor(*value) != *value) return std::nullopt;
        total = total * 60 + (*value == 0 ? 0.0 : *value); // -0 counts as 0
    }
    return total;
}

QString precise(double seconds)
{
    const std::int64_t c = roundedCount(seconds * 100);
    const std::int64_t whole = c / 100;
    return QString::number(c / 360000) + QLatin1Char(':') + twoDigits(whole % 3600 / 60) + QLatin1Char(':')
           + twoDigits(whole % 60) + QLatin1Char('.') + twoDigits(c % 100);
}

QString string(double seconds)
{
    const std::int64_t s = roundedCount(seconds);
    if (s < 3600) return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
    return QString::number(s / 3600) + QLatin1Char(':') + twoDigits(s % 3600 / 60) + QLatin1Char(':')
           + twoDigits(s % 60);
}

std::optional<Range> range(Segment segment, const QString& text)
{
    const QList<Range> all = pieces(text);
    const qsizetype n = all.size();
    if (n > 3) return std::nullopt;
    const qsizetype fromEnd = segment == Segment::seconds ? 1 : segment == Segment::minutes ? 2 : 3;
    if (fromEnd > n) return std::nullopt;
    return all.at(n - fromEnd);
}

std::optional<Segment> segment(qsizetype position, const QString& text)
{
    for (Segment s : allSegments) {
        const std::optional<Range> r = range(s, text);
        if (r && r->start <= position && position <= r->end) return s;
    }
    return std::nullopt;
}

} // namespace kavri::Timecode
