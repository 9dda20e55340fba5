#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavri {

// The publish date a video file's name starts with: "20240131_clip.mp4" or
// "2024-01-31 interview.mov". Dates are whole days in UTC.
namespace FilenameDate {

// Midnight UTC of the day the name starts with, or none when the name does
// not start with a date, the date does not exist, or its year lies before
// 2005 or after next year.
std::optional<QDateTime> publishedAt(const QString& filename);

// The same, with the present moment given (it bounds the year).
std::optional<QDateTime> publishedAt(const QString& filename, const QDateTime& now);

} // namespace FilenameDate
} // namespace kavri
