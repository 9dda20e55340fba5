/*
 * Gives each kept span its place in played time: lengths 2 and 3 begin at 0 and 2.
 */
#include "model/kept_ranges.h"

namespace kavri {

KeptRanges KeptRanges::fromKept(const QList<KeptMaterial::Span>& kept)
{
    KeptRanges out;
    out.spans.reserve(kept.size());
    double total = 0;
    for (const KeptMaterial::Span& k : kept) {
        out.spans.append(Span{k.start, k.end, total});
        // length() is 0 for a reversed span, so later starts never move back.
        total += out.spans.constLast().length();
    }
    return out;
}

} // namespace kavri
