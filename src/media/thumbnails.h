#pragma once

#include "model/cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace kavri {

// The picture that stands for a project in the project list: one frame of a
// footage file grabbed into "thumbnail.jpg" in the project's folder, with
// "thumbnail.src" naming the file it came from. While that file keeps its
// name, size and modification time, the picture is reused without running
// ffmpeg. Logs to "kavri.thumbnail".
struct ThumbnailService {
    // The path of "thumbnail.jpg" in `projectFolder`, or nothing when no
    // picture could be made. Never throws (except Cancelled when the token fires).
    static QCoro::Task<std::optional<QString>> thumbnail(QString source, std::optional<double> durationS,
                                                         QString projectFolder, CancellationToken cancel = {});

    // "<file name>|<size in bytes>|<modification time in seconds since 1970>",
    // with "0" and "0.0" when the file's facts cannot be read.
    static QString stamp(const QString& path);

    // When in the source the frame is taken: a tenth of the way in, between
    // 1 and 30 seconds, halfway for files shorter than that; 3 s when the
    // length is unknown.
    static double frameTime(std::optional<double> durationS);

    // ffmpeg's arguments for the grab.
    static QStringList arguments(const QString& source, double timeS, const QString& picture);
};

} // namespace kavri
