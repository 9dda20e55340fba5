#include "model/kept_material.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavri::KeptMaterial {

namespace {

bool separates(const Token& t)
{
    return t.reason && (t.wordBacked || *t.reason == CutReason::offScript || *t.reason == CutReason::manual);
}

bool defined(const Token& t) { return !std::isnan(t.start) && !std::isnan(t.end); }

// The cuts that keep kept stretches apart, asked whether any reaches into
// an open gap: a binary search over the cuts by start with a running latest
// end, so joining stays near linear however many cuts there are.
class Separators {
public:
    explicit Separators(std::span<const Token> tokens)
    {
        for (const Token& t : tokens)
            if (separates(t) && defined(t)) m_cuts.push_back({t.start, t.end});
        std::sort(m_cuts.begin(), m_cuts.end(), [](const Cut& a, const Cut& b) { return a.start < b.start; });
        for (std::size_t i = 1; i < m_cuts.size(); ++i) m_cuts[i].end = std::max(m_cuts[i].end, m_cuts[i - 1].end);
    }

    bool reachInto(double from, double to) const
    {
        const auto it =
            std::lower_bound(m_cuts.begin(), m_cuts.end(), to, [](const Cut& c, double v) { return c.start < v; });
        return it != m_cuts.begin() && std::prev(it)->end > from;
    }

private:
    struct Cut {
        double start;
        double end; // the latest end up to here
    };
    std::vector<Cut> m_cuts;
};

} // namespace

bool boundsKeptEdges(const Token& token) noexcept
{
    return token.reason && token.wordBacked && !token.movedStart && !token.movedEnd;
}

QList<Span> keptSpans(std::span<const Token> tokens, double tolerance)
{
    std::vector<const Token*> kept;
    kept.reserve(tokens.size());
    for (const Token& t : tokens)
        if (!t.reason && defined(t)) kept.push_back(&t);
    // Moved edges can reach before the tokens ahead, so order by start.
    std::stable_sort(kept.begin(), kept.end(), [](const Token* a, const Token* b) { return a->start < b->start; });

    const Separators separators(tokens);
    QList<Span> out;
    for (const Token* t : kept) {
        if (!out.isEmpty()) {
            Span& last = out.last();
            const double gap = t->start - last.end;
            if (gap <= 0 || (gap <= tolerance && !separators.reachInto(last.end, t->start))) {
                if (t->start == last.start) last.movedStart = last.movedStart || t->movedStart;
                if (t->end > last.end) {
                    last.end = t->end;
                    last.movedEnd = t->movedEnd;
                } else if (t->end == last.end) {
                    last.movedEnd = last.movedEnd || t->movedEnd;
                }
                continue;
            }
        }
        out.append(Span{t->start, t->end, t->movedStart, t->movedEnd});
    }
    return out;
}

} // namespace kavri::KeptMaterial
