/*
 * Finds a clip's seams by identifier with a linear search.
 */
#include "model/seams_document.h"

namespace kavri {

std::optional<C3Seams::Clip> C3Seams::clip(const QString& clipID) const
{
    for (const auto& c : clips)
        if (c.clipID == clipID) return c;
    return std::nullopt;
}

} // namespace kavri
