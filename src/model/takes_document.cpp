/*
 * Collects the cuts of one clip in a single scan, returning copies.
 */
#include "model/takes_document.h"

namespace kavri {

std::vector<C2Takes::Cut> C2Takes::cutsFor(const QString& clipID) const
{
    std::vector<Cut> out;
    for (const auto& c : cuts)
        if (c.clipID == clipID) out.push_back(c);
    return out;
}

} // namespace kavri
