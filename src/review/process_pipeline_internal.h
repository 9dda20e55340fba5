#pragma once

// Helpers shared by the process_pipeline*.cpp files; not part of the
// library's interface.

#include "model/json_coding.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kavri::pipeline_detail {

// The whole file, or nothing when it is missing or cannot be read, or is not
// a regular file of sane size (StoredFile::read).
std::optional<QByteArray> readFile(const QString& path);

// The file decoded as T, or nothing when it is missing, unreadable or does
// not decode.
template <typename T>
std::optional<T> readDocument(const QString& path, const json::Decoder& decoder)
{
    const auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    try {
        return decoder.decode<T>(*bytes);
    } catch (...) {
        return std::nullopt;
    }
}

// Writes the text and a newline to standard output (or another descriptor)
// in one write, so lines of threads running side by side never interleave.
void printLine(const QString& line, int fd = 1);

// The shortest decimal that reads back as the same number, always with a
// fractional part: "3.25", "4.0".
QString shortestDecimal(double value);

} // namespace kavri::pipeline_detail
