/*
 * Finds clips by identifier and lists them in shooting order, leaving the stored list untouched.
 */
#include "model/sync_document.h"

#include <algorithm>

namespace kavri {

std::optional<C05Sync::Clip> C05Sync::clip(const QString& clipID) const
{
    for (const auto& c : clips)
        if (c.clipID == clipID) return c;
    return std::nullopt;
}

QStringList C05Sync::shootingOrder() const
{
    std::vector<const Clip*> sorted;
    sorted.reserve(clips.size());
    for (const auto& c : clips) sorted.push_back(&c);
    // Sorts pointers, so no clip is copied; indexes 2, 1, 1 for a, b, c give b, c, a.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Clip* a, const Clip* b) { return a->shootingIndex < b->shootingIndex; });
    QStringList out;
    out.reserve(qsizetype(sorted.size()));
    for (const Clip* c : sorted) out.push_back(c->clipID);
    return out;
}

} // namespace kavri
