#pragma once

#include "model/cut_reason.h"

#include <QList>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <type_traits>

namespace kavri {

// Kept runs closer than this (in seconds) play as one span, unless an
// off-script or manual cut lies between them. The review, the export planner
// and the player all join with it, so they agree on what plays.
inline constexpr double kKeptJoinToleranceS = 0.12;

// The mapping between review-timeline time and kept (played) time: the kept
// spans in ascending timeline order, each with the kept time at which it
// begins. A plain value; built once, then only read.
struct KeptRanges {
    struct Span {
        double timelineStart = 0; // seconds on the review timeline
        double timelineEnd = 0;
        double keptStart = 0; // seconds of kept time before this span

        // The span's share of kept time; a reversed or undefined span has none.
        double length() const noexcept
        {
            const double d = timelineEnd - timelineStart;
            return d > 0 ? d : 0;
        }
        bool operator==(const Span&) const = default;
    };

    // One timed run of the timeline; it is kept when it has no reason.
    struct Run {
        double start = 0;
        double end = 0;
        std::optional<CutReason> reason;
    };

    // Turns runs, fed in timeline order, into spans. Kept runs whose gap to
    // the previous kept span is within the tolerance continue that span, so
    // short removed silences or fillers do not split playback; an off-script
    // or manual cut in between always separates them, however short.
    //
    // add() says what became of the run, so that callers keeping more per
    // span than its times (the export planner) follow the same rule.
    class Joiner {
    public:
        enum class Step { cut, newSpan, continued };

        explicit Joiner(double tolerance = kKeptJoinToleranceS) noexcept : m_tolerance(tolerance) {}
        Step add(const Run& run)
        {
            if (run.reason) {
                if (*run.reason == CutReason::offScript || *run.reason == CutReason::manual)
                    m_hardCutSinceLastKept = true;
                return Step::cut;
            }
            Step step = Step::newSpan;
            if (!m_spans.isEmpty() && !m_hardCutSinceLastKept
                && run.start - m_spans.constLast().timelineEnd <= m_tolerance) {
                Span& last = m_spans.last();
                if (last.timelineEnd < run.end) last.timelineEnd = run.end;
                step = Step::continued;
            } else {
                m_spans.append(Span{run.start, run.end, 0});
            }
            m_hardCutSinceLastKept = false;
            return step;
        }
        // The spans with their kept starts; the joiner is empty afterwards.
        QList<Span> finish();

    private:
        double m_tolerance;
        bool m_hardCutSinceLastKept = false;
        QList<Span> m_spans;
    };

    QList<Span> spans;

    KeptRanges() = default;

    // From any sequence of elements in timeline order; `runOf` gives each
    // element's run (the elements themselves when they are runs).
    template <std::ranges::input_range R, typename RunOf = std::identity>
        requires std::convertible_to<std::invoke_result_t<RunOf&, std::ranges::range_reference_t<R>>, Run>
        KeptRanges(R&& elements, double tolerance = kKeptJoinToleranceS, RunOf runOf = {})
        {
            Joiner joiner(tolerance);
            for (auto&& e : elements) joiner.add(std::invoke(runOf, e));
            spans = joiner.finish();
        }

    KeptRanges(std::initializer_list<Run> runs, double tolerance = kKeptJoinToleranceS)
        : KeptRanges(std::ranges::subrange(runs.begin(), runs.end()), tolerance)
    {}

    bool operator==(const KeptRanges&) const = default;
};

} // namespace kavri
