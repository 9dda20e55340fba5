#pragma once

// Helpers shared by the ffmpeg_runner_*.cpp files; not part of the library's
// interface.

#include "media/ffmpeg_runner.h"

#include <QStringView>

#include <optional>
#include <vector>

namespace kavri::ffmpeg_detail {

// Spaces and tabs removed from both ends.
QStringView trimmed(QStringView text);

// The whole text as a decimal number (C locale, nothing before or after).
std::optional<double> readNumber(QStringView text);

// An optional sign and decimal digits only, within 64 bits.
std::optional<qint64> readInteger(QStringView text);

// The non-empty lines of `text`, split at line feeds.
std::vector<QStringView> lines(QStringView text);

// "-protocol_whitelist", "file,pipe": inputs are local files only.
QStringList localInputOnly();

// Throws FFmpegRunner::NotAFile when `path` names anything but a regular file
// (links followed): a FIFO would keep the tool waiting for a writer. A path
// that cannot be looked at is left to the tool to report.
void requireRegularInput(const QString& path);

// The tool's path, or ProcessRunner::Failure::toolNotFound(name).
QString requireTool(const QString& name);

// The runs of this runner, each once a slot of the tool budget is free.
QCoro::Task<ProcessRunner::Output> runTool(QString executable, QStringList arguments, CancellationToken cancel);
QCoro::Task<ProcessRunner::SeparatedOutput> runToolSeparated(QString executable, QStringList arguments,
                                                             CancellationToken cancel);

} // namespace kavri::ffmpeg_detail
