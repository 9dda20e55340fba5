/*
 * Reads back which frame of a coded test clip a picture shows, and works out which frame belongs
 * to a given time. showsFrame() asks shownFrame(), which takes the player's latest picture, finds
 * where the clip lies in it and hands that rectangle to frameCodeIn().
 */
#include "support/player/coded_pictures.h"

#include "ui/review/player/preview_player.h"

#include <cmath>

namespace kavri::test {

exportfx::FrameCode frameCodeIn(const QImage& image, QRect content)
{
    if (image.isNull() || content.isEmpty()) return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    return exportfx::readFrameCode(grey.constBits(), grey.size(), grey.bytesPerLine(), content);
}

int frameAt(const exportfx::CodedClip& clip, double seconds)
{
    // The 1e-6 keeps a time that falls on a frame's start, but computes to a hair less, from
    // counting as the frame before.
    return int(std::floor(seconds * clip.frame.frameDen / clip.frame.frameNum + 1e-6));
}

std::optional<int> shownFrame(const PreviewPlayer& player, QSize pixels, const exportfx::CodedClip& clip)
{
    const QImage picture = player.latestFrame();
    if (picture.size() != pixels) return std::nullopt;
    // Fitted and centred, as the player draws it.
    const QSizeF fitted = QSizeF(clip.shown).scaled(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRect content(
        QPoint(int((pixels.width() - fitted.width()) / 2), int((pixels.height() - fitted.height()) / 2)),
        fitted.toSize());
    const exportfx::FrameCode code = frameCodeIn(picture, content);
    // The number counts only when the grey level matches this clip's.
    if (exportfx::nearestLevel(code.level, {clip.level}) != 0) return std::nullopt;
    return code.number;
}

bool showsFrame(const PreviewPlayer& player, QSize pixels, const exportfx::CodedClip& clip, int number)
{
    return shownFrame(player, pixels, clip) == number;
}

} // namespace kavri::test
