#pragma once

#include "model/cut_reason.h"

#include <QList>

#include <optional>
#include <span>

namespace kavri {

// Kept material closer than this (in seconds) plays as one span, across a
// removed silence, filler, retake or noise run, unless an off-script or a
// manual cut lies between. The review, the
// export planner and the player all join with it, so they agree on what plays.
inline constexpr double kKeptJoinToleranceS = 0.12;

// The one rule of which source time is kept, shared by the transcript's kept
// ranges, the timeline and the export plan. A run of kept tokens keeps its
// whole extent, the air between its words included, wherever their edges
// were moved and whatever the tokens around them became later: what the
// review shows kept is kept.
namespace KeptMaterial {

// One token (a word, a pause or a hidden trim) with its current bounds.
struct Token {
    double start = 0;
    double end = 0;
    std::optional<CutReason> reason; // absent = kept
    bool wordBacked = false;         // a word, not a pause or a hidden trim
    // Whether the user moved the token's first (last) edge.
    bool movedStart = false;
    bool movedEnd = false;
    // Never continues the kept run of the token before it: the first token
    // of another source, or a stretch given whole.
    bool startsRun = false;

    bool operator==(const Token&) const = default;
};

// A stretch of kept material; its edges are moved edges when the token that
// makes them had that edge moved.
struct Span {
    double start = 0;
    double end = 0;
    bool movedStart = false;
    bool movedEnd = false;

    bool operator==(const Span&) const = default;
};

// Whether a cut token stops kept material that rounds outwards onto frames:
// a cut word the user left where it was. A cut word with a moved edge may lie
// over kept words (it was kept when the edge moved); the words shown kept
// win there.
bool boundsKeptEdges(const Token& token) noexcept;

// The kept material of tokens in transcript order, in time order: each run
// of consecutive kept tokens covers its earliest start to its latest end,
// and the runs are united where they meet or overlap. Two stretches whose gap
// is at most `tolerance` play as one, unless an off-script or manual cut
// reaches into the gap. Tokens with undefined times keep nothing.
QList<Span> keptSpans(std::span<const Token> tokens, double tolerance = kKeptJoinToleranceS);

} // namespace KeptMaterial

} // namespace kavri
