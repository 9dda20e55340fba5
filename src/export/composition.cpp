#include "export/composition.h"

namespace kavri {

std::optional<QSize> Composition::Source::displaySize() const
{
    if (!naturalSize || naturalSize->width() < 1 || naturalSize->height() < 1) return std::nullopt;
    return rotation % 180 == 0 ? *naturalSize : naturalSize->transposed();
}

std::optional<qsizetype> Composition::microphoneSource() const
{
    for (const Piece& p : audio.pieces)
        if (p.source >= 0 && p.source < sources.size() && sources[p.source].isMicrophone) return p.source;
    return std::nullopt;
}

} // namespace kavri
