#pragma once

#include "model/cut_reason.h"
#include "model/kept_material.h"

#include <QList>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <type_traits>
#include <vector>

namespace kavri {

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
    // `wordBacked` says the run is a cut word rather than a pause.
    struct Run {
        double start = 0;
        double end = 0;
        std::optional<CutReason> reason;
        bool wordBacked = false;
    };

    QList<Span> spans;

    KeptRanges() = default;

    // From any sequence of elements; `runOf` gives each element's run (the
    // elements themselves when they are runs). Each run is a stretch of its
    // own, joined to others as KeptMaterial::keptSpans joins, so runs need
    // not come in time order.
    template <std::ranges::input_range R, typename RunOf = std::identity>
        requires std::convertible_to<std::invoke_result_t<RunOf&, std::ranges::range_reference_t<R>>, Run>
        KeptRanges(R&& elements, double tolerance = kKeptJoinToleranceS, RunOf runOf = {})
        {
            std::vector<KeptMaterial::Token> tokens;
            if constexpr (std::ranges::sized_range<R>) tokens.reserve(std::ranges::size(elements));
            for (auto&& e : elements) {
                const Run run = std::invoke(runOf, e);
                tokens.push_back(
                    KeptMaterial::Token{run.start, run.end, run.reason, run.wordBacked, false, false, true});
            }
            *this = fromKept(KeptMaterial::keptSpans(tokens, tolerance));
        }

    KeptRanges(std::initializer_list<Run> runs, double tolerance = kKeptJoinToleranceS)
        : KeptRanges(std::ranges::subrange(runs.begin(), runs.end()), tolerance)
    {}

    // Spans of kept material in time order, with kept starts as the running
    // sum of the lengths before them.
    static KeptRanges fromKept(const QList<KeptMaterial::Span>& kept);

    bool operator==(const KeptRanges&) const = default;
};

} // namespace kavri
