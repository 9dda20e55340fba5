#include "model/kept_material.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavri::KeptMaterial {

namespace {

// Only the user's own cuts and off-script cuts keep close kept material
// apart: a machine cut shorter than the tolerance would be a cut of a few
// frames, so it plays.
bool separates(const Token& t)
{
    return t.reason && (*t.reason == CutReason::offScript || *t.reason == CutReason::manual);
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
        // Tokens come in transcript order, mostly in time order already.
        const auto byStart = [](const Cut& a, const Cut& b) { return a.start < b.start; };
        if (!std::is_sorted(m_cuts.begin(), m_cuts.end(), byStart)) std::sort(m_cuts.begin(), m_cuts.end(), byStart);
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

// Stretches `into` over `with`; an edge that comes from a moved edge says so.
void widen(Span& into, const Span& with)
{
    if (with.start < into.start) {
        into.start = with.start;
        into.movedStart = with.movedStart;
    } else if (with.start == into.start) {
        into.movedStart = into.movedStart || with.movedStart;
    }
    if (with.end > into.end) {
        into.end = with.end;
        into.movedEnd = with.movedEnd;
    } else if (with.end == into.end) {
        into.movedEnd = into.movedEnd || with.movedEnd;
    }
}

} // namespace

bool boundsKeptEdges(const Token& token) noexcept
{
    return token.reason && token.wordBacked && !token.movedStart && !token.movedEnd;
}

QList<Span> keptSpans(std::span<const Token> tokens, double tolerance)
{
    // The runs of consecutive kept tokens; any cut token ends a run.
    std::vector<Span> runs;
    bool open = false;
    for (const Token& t : tokens) {
        if (t.reason || t.startsRun) open = false;
        if (t.reason || !defined(t)) continue;
        if (!open) {
            runs.push_back(Span{t.start, t.end, t.movedStart, t.movedEnd});
            open = true;
            continue;
        }
        widen(runs.back(), Span{t.start, t.end, t.movedStart, t.movedEnd});
    }
    // Moved edges can reach before the runs ahead, so unite in time order.
    const auto byStart = [](const Span& a, const Span& b) { return a.start < b.start; };
    if (!std::is_sorted(runs.begin(), runs.end(), byStart)) std::stable_sort(runs.begin(), runs.end(), byStart);

    const Separators separators(tokens);
    QList<Span> out;
    out.reserve(qsizetype(runs.size()));
    for (const Span& run : runs) {
        if (!out.isEmpty()) {
            Span& last = out.last();
            const double gap = run.start - last.end;
            if (gap <= 0 || (gap <= tolerance && !separators.reachInto(last.end, run.start))) {
                widen(last, run);
                continue;
            }
        }
        out.append(run);
    }
    return out;
}

} // namespace kavri::KeptMaterial
