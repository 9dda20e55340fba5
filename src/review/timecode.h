#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kavri {

// The one parser and formatter of times shown to the user. Times are
// seconds; text positions are QString (UTF-16) indices, which for the
// digits, points and colons of a timecode are its characters.
namespace Timecode {

enum class Segment { hours, minutes, seconds };
inline constexpr std::array<Segment, 3> allSegments{Segment::hours, Segment::minutes, Segment::seconds};

// Half-open range of text positions.
struct Range {
    qsizetype start = 0;
    qsizetype end = 0;

    bool operator==(const Range&) const = default;
};

// "s", "m:s" or "h:m:s" after trimming horizontal white space: each piece a
// finite, non-negative number, every piece but the last whole; minutes and
// seconds may exceed 59. Nothing for anything else.
std::optional<double> parse(const QString& text);

// "h:mm:ss.hh", always with hours; "0:00:00.00" for negative or non-finite values.
QString precise(double seconds);

// "mm:ss" below an hour, "h:mm:ss" from an hour; "00:00" for negative or non-finite values.
QString string(double seconds);

// The piece of a typed (untrimmed) timecode that holds the position, both
// ends included; the earlier segment wins where two pieces touch.
std::optional<Segment> segment(qsizetype position, const QString& text);

std::optional<Range> range(Segment segment, const QString& text);

} // namespace Timecode

} // namespace kavri
