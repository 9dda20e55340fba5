#include "model/kept_ranges.h"

#include <utility>

namespace kavri {

QList<KeptRanges::Span> KeptRanges::Joiner::finish()
{
    double kept = 0;
    for (Span& s : m_spans) {
        s.keptStart = kept;
        kept += s.length();
    }
    m_hardCutSinceLastKept = false;
    return std::exchange(m_spans, {});
}

} // namespace kavri
