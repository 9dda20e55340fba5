#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace kavri {

// Reading the documents the application stores in project folders and its
// data folder. A hand-edited or damaged folder can hold anything under a
// document's name: a FIFO (opening it would wait forever), a link to a
// device such as /dev/zero (reading it would never end), or a file far larger
// than any document. Those are refused at once, so a damaged document fails
// like an unreadable one instead of hanging or exhausting memory.
namespace StoredFile {

// Far above any real document (the largest, a long transcript, is a few MB).
inline constexpr qint64 maxDocumentBytes = qint64(256) * 1024 * 1024;

// The whole file when it is a regular file (links followed) of at most
// `limit` bytes; nothing when it is missing, unreadable, not a regular file,
// or larger than the limit (also when it grows past it while being read).
// Never blocks on a FIFO. Refusals other than a missing file are logged on
// "kavri.files".
std::optional<QByteArray> read(const QString& path, qint64 limit = maxDocumentBytes);

// Opens a file for reading without ever blocking in open(): a FIFO opens at
// once and is then refused, as is anything else that is not a regular file.
// Returns the descriptor, or -1 with errno set (EINVAL for a file that is not
// regular). The caller closes it.
int openRegular(const QString& path);

} // namespace StoredFile

} // namespace kavri
