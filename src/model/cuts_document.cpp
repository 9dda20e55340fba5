/*
 * Looks up a clip by a linear scan, comparing identifiers case-sensitively.
 */
#include "model/cuts_document.h"

namespace kavri {

std::optional<C3Cuts::Clip> C3Cuts::clip(const QString& clipID) const
{
    for (const auto& c : clips)
        if (c.clipID == clipID) return c;
    return std::nullopt;
}

} // namespace kavri
