#pragma once

// Helpers shared by the validation checks; not part of the library's API.

#include "export/fcpxml_time.h"
#include "export/fcpxml_validation.h"
#include "export/rational_time.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kavri::fcpxml_check {

using Element = FCPXMLValidation::Element;
using Check = FCPXMLValidation::Check;

using View = std::optional<QStringView>;

inline bool attrIs(const Element& e, QStringView name, QStringView value)
{
    const View v = e.attribute(name);
    return v && *v == value;
}

// The text of a name or value, "?" when it is empty.
inline QString orQuestionMark(QStringView text) { return text.isEmpty() ? QStringLiteral("?") : text.toString(); }

// The seconds of a time attribute; none when absent or unreadable.
inline std::optional<double> seconds(const Element& e, QStringView name)
{
    const View v = e.attribute(name);
    if (!v) return std::nullopt;
    const auto t = FCPXMLTime::parse(*v);
    if (!t) return std::nullopt;
    return t->seconds();
}

inline double secondsOr0(const Element& e, QStringView name) { return seconds(e, name).value_or(0); }

// The same time exactly, for comparisons that must not depend on rounding:
// a difference of exactly the tolerance has to pass.
inline std::optional<RationalTime> exactTime(const Element& e, QStringView name)
{
    const View v = e.attribute(name);
    if (!v) return std::nullopt;
    const auto t = FCPXMLTime::parse(*v);
    if (!t) return std::nullopt;
    return RationalTime(t->value, t->timescale);
}

inline RationalTime exactOr0(const Element& e, QStringView name) { return exactTime(e, name).value_or(RationalTime()); }

// |a − b| ≤ tolerance, exactly.
inline bool within(RationalTime a, RationalTime b, RationalTime tolerance)
{
    return a - b <= tolerance && b - a <= tolerance;
}

// A decimal integer with an optional sign; none otherwise.
std::optional<qint64> integer(QStringView text);

// The lane of a clip: 0 when absent, empty or unreadable.
inline qint64 laneOf(const Element& e)
{
    const View v = e.attribute(u"lane");
    if (!v) return 0;
    return integer(*v).value_or(0);
}

// "%.3f", independent of the locale.
inline QString f3(double v) { return QString::number(v, 'f', 3); }

// The first `count` lines joined with `separator`.
inline QString firstLines(const QStringList& lines, qsizetype count, const QString& separator)
{
    return lines.mid(0, count).join(separator);
}

inline Check makeCheck(const QString& name, bool passed, QString detail)
{
    return Check{name, passed, std::move(detail)};
}

inline bool isMediaElement(const Element& e) { return FCPXMLValidation::mediaDemand(e).has_value(); }

} // namespace kavri::fcpxml_check
