#pragma once

#include "model/transcript.h"
#include "review/cut_boundary.h"
#include "review/review_edits.h"
#include "review/wordless_cuts.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kavri {

// The one rule by which a clip's word bounds follow from what the user did.
//
// Every word starts from the bounds the machine gave it. A cut between words
// governs the two edges it borders: the word before it ends where it starts,
// the word after it starts where it ends. Every other edge goes where its
// move puts it. A word keeps its start before its end and at least the
// shortest word's length; where a move would break that, the move yields
// (the out edge's first, then the in edge's), and where even the machine's
// bounds cannot stand beside a cut, the edge away from the cut gives way.
//
// Times are clip seconds, and timeline times are the clip's start plus them.
namespace ClipLayout {

using MoveKey = ReviewEdits::BoundaryOverride::Key;
// The move of an edge of the word at a clip index, if any.
using MoveOf = std::function<std::optional<double>(qint64 clipIndex, BoundaryEdge edge)>;

struct Result {
    QList<TranscriptWord> entries; // words and tokens of the clip, laid out
    std::vector<MoveKey> yielded;  // moves the rule could not honour (they stay moves)
    std::vector<QUuid> unplaced;   // cuts that fit no gap between two words
};

// Lays out a clip: `entries` are its words in order (tokens among them are
// ignored and placed again from `cuts`), `machine` the machine's bounds by
// word id (a word without an entry keeps the bounds it has).
Result layOut(const QList<TranscriptWord>& entries, const QHash<QUuid, ClosedRange>& machine,
              std::vector<std::pair<QUuid, WordlessCut>> cuts, const MoveOf& moveOf, double timelineStart);

// Whether a cut fits the transcribed silence between two words of the
// clip's entries, with no other cut there (the cut `ignoring` aside).
bool fits(const WordlessCut& cut, std::span<const TranscriptWord> entries, const QUuid& ignoring = {});

// The edge a word has where no cut closes it: its move, else the machine's.
double openEdge(const TranscriptWord& word, BoundaryEdge edge, const QHash<QUuid, ClosedRange>& machine,
                const MoveOf& moveOf);

} // namespace ClipLayout

} // namespace kavri
