/*
 * Reads answers out of a finished Composition without changing it: sizes after rotation and
 * rounding, splice times as doubles, and searches through the placements and sound pieces.
 */
#include "export/composition.h"

#include <cmath>

namespace kavri {

std::optional<QSize> Composition::Source::displaySize() const
{
    if (!naturalSize || naturalSize->width() < 1 || naturalSize->height() < 1) return std::nullopt;
    return rotation % 180 == 0 ? *naturalSize : naturalSize->transposed();
}

QList<double> Composition::spliceTimesS() const
{
    QList<double> times;
    times.reserve(splices.size());
    for (const RationalTime& t : splices) times.append(t.seconds());
    return times;
}

QSize Composition::canvas() const
{
    return QSize(int(std::lround(renderSize.width())), int(std::lround(renderSize.height())));
}

const Composition::Placement* Composition::placementAt(RationalTime time) const
{
    const Placement* found = nullptr;
    for (const Placement& p : placements) {
        // The search relies on placements being in time order; with entries at 0 and 5 s, a time
        // of exactly 5 s already gets the second.
        if (p.at > time) break;
        found = &p;
    }
    return found;
}

std::optional<qsizetype> Composition::microphoneSource() const
{
    for (const Piece& p : audio.pieces)
        if (p.source >= 0 && p.source < sources.size() && sources[p.source].isMicrophone) return p.source;
    return std::nullopt;
}

} // namespace kavri
