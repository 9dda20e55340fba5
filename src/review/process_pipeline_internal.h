#pragma once

// Helpers shared by the process_pipeline*.cpp files; not part of the
// library's interface.

#include "model/json_coding.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace kavri::pipeline_detail {

// Now, to the whole second: the stored date has no fraction, so the
// returned document equals the one read back.
inline QDateTime nowToTheSecond()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
}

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

} // namespace kavri::pipeline_detail
