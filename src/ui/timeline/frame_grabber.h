#pragma once

#include "model/cancellation.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace kavri {

// One picture of a local media file, decoded in this process with the FFmpeg
// libraries: starting ffmpeg for every filmstrip tile costs more than the
// decoding itself.
struct FrameGrabber {
    // The picture the first video stream of `path` shows at `seconds` (the
    // last one for times past its end), turned as the file says and fitted
    // into `bound`, never enlarged; none when the file cannot be read or has
    // no video. Only local files are opened. Blocking: call it on a
    // background pool. Throws Cancelled once the token fires.
    static std::optional<QImage> grab(const QString& path, double seconds, QSize bound,
                                      const CancellationToken& cancel = {});

    // The largest size of the same shape as `source` inside `bound`, never
    // larger than `source`, sides of at least 1; empty for an empty source.
    static QSize fitted(QSize source, QSize bound);
};

} // namespace kavri
