#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace kavri {

// An exact time of value / timescale seconds, as FCPXML writes it. Fractions
// are never reduced: 1/2 and 2/4 are different values, and the text keeps the
// timescale it was built with.
struct FCPXMLTime {
    qint64 value = 0;
    qint64 timescale = 1;

    bool operator==(const FCPXMLTime&) const = default;

    // Greatest common divisor, never negative; gcd(x, 0) = |x|.
    static qint64 gcd(qint64 a, qint64 b);

    // "0s", "5s" for a whole number of seconds, else "1001/30000s".
    QString attribute() const;
    // Always a fraction ("86400/1s"), except "0s" for zero.
    QString nativeAttribute() const;

    // "5s", "-3s", "+3s", "1001/30000s"; nothing for anything else. Empty
    // pieces around the "/" are dropped, so "/5s" and "5/s" read as 5/1.
    static std::optional<FCPXMLTime> parse(QStringView text);

    // value / timescale in double precision.
    double seconds() const { return double(value) / double(timescale); }
};

// The exact sum over the least common multiple of the timescales, without
// further reduction; a zero operand gives the other one unchanged.
FCPXMLTime operator+(const FCPXMLTime& a, const FCPXMLTime& b);

// A decimal integer with an optional sign that fits 64 bits; nothing else.
std::optional<qint64> parseDecimalInteger(QStringView text);

} // namespace kavri
