#pragma once

#include "support/export_fixtures.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>

namespace kavri {
class PreviewPlayer;
}

namespace kavri::test {

// The bar code and grey level of a coded clip's picture (see
// support/export_fixtures.h) read off `image`, where the picture fills
// `content`. A null image reads as frame -1.
exportfx::FrameCode frameCodeIn(const QImage& image, QRect content);

// The frame of `clip` shown at `seconds` of it: the last one starting at or before.
int frameAt(const exportfx::CodedClip& clip, double seconds);

// The frame of `clip` the player's latest picture shows, drawn at `pixels`
// with the clip's picture fitted inside on black; none for a picture of
// another size or none of the clip's (black before the first frame is
// decoded).
std::optional<int> shownFrame(const PreviewPlayer& player, QSize pixels, const exportfx::CodedClip& clip);

// Whether that is frame `number`: the picture a view of that size shows once
// the player is there, not one drawn on the way (black, or the frame before
// a seek).
bool showsFrame(const PreviewPlayer& player, QSize pixels, const exportfx::CodedClip& clip, int number);

} // namespace kavri::test
