#pragma once

#include "model/enum_text.h"
#include "model/transcript.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <span>

namespace kavri {

// Which bound of a word an edge is: its start (in) or its end (out). The
// stored review edits use the same type for their boundary overrides
// (ReviewEdits::BoundaryOverride::Edge), stored as "in" and "out".
enum class BoundaryEdge { in, out };

template <>
struct EnumTraits<BoundaryEdge> {
    static constexpr std::array table{
        std::pair{BoundaryEdge::in, std::string_view("in")},
        std::pair{BoundaryEdge::out, std::string_view("out")},
    };
};

inline size_t qHash(BoundaryEdge e, size_t seed = 0) noexcept { return ::qHash(enumText(e), seed); }

// A closed range of seconds, lower...upper.
struct ClosedRange {
    double lower = 0;
    double upper = 0;

    bool contains(double t) const noexcept { return lower <= t && t <= upper; }
    double clamped(double t) const noexcept { return t < lower ? lower : (t > upper ? upper : t); }
    bool operator==(const ClosedRange&) const = default;
};

// The geometry of cuts and kept segments on the review timeline: which word
// edges carry their sides, the removed and kept stretches, and how far a
// word edge may move. Pure functions on values.
//
// Spans, segments and word start/end are timeline seconds; word local bounds
// and legal ranges are clip seconds.
namespace CutBoundary {

// Which handle of a boundary adjustment.
enum class Side { in, out };

// A cut or a kept segment on the timeline. Lists in the interface identify
// a span by its start.
struct Span {
    double start = 0;
    double end = 0;

    bool operator==(const Span&) const = default;
};

// The word edge that carries one side of a cut or of a kept segment.
struct Anchor {
    QUuid wordID;
    QString clip;
    qint64 clipIndex = 0;
    BoundaryEdge edge = BoundaryEdge::in;

    bool operator==(const Anchor&) const = default;
};

// The kept words on either side of a cut: the one whose out edge starts it
// and the one whose in edge ends it.
struct CutAnchors {
    std::optional<Anchor> incoming;
    std::optional<Anchor> outgoing;

    bool operator==(const CutAnchors&) const = default;
};

// The kept words at the two ends of a kept segment.
struct SegmentAnchors {
    std::optional<Anchor> leading;
    std::optional<Anchor> trailing;

    bool operator==(const SegmentAnchors&) const = default;
};

// Matching tolerance of every comparison of edges, in seconds.
inline constexpr double tolerance = 0.001;

// The least length a word keeps when one of its edges moves.
inline constexpr double minimumWordLength = 0.01;

// The anchors of a cut span among the transcript's words (in order).
CutAnchors anchors(const Span& cut, std::span<const TranscriptWord> words);

// The anchors of a kept segment span among the transcript's words.
SegmentAnchors segmentAnchors(const Span& segment, std::span<const TranscriptWord> words);

// A word's end stretched over the hidden trims of its source that follow it,
// but never past the start of a removed word right after them. 0 for an
// index outside the list.
double foldedEnd(qint64 index, std::span<const TranscriptWord> words);

// The segments as the timeline shows them: neighbouring kept segments of one
// source merged, hidden trims folded into the kept segment before them.
QList<TranscriptSegment> presentationSegments(std::span<const TranscriptSegment> segments);

// The kept ones of presentation segments, ordered by start: a moved edge
// can put a kept segment's start before the kept segments ahead of it.
QList<TranscriptSegment> keptByStart(std::span<const TranscriptSegment> presentation);

// The removed stretches of [0, duration]; neighbouring removals of any
// reasons form one span, slivers of 0.001 s or less are left out.
QList<Span> removedSpans(std::span<const TranscriptSegment> segments, double duration);

// The kept stretches of [0, duration]: the complement of removedSpans.
QList<Span> keptSegments(std::span<const TranscriptSegment> segments, double duration);

// The clip seconds within which an edge of word `wordIndex` may move: over
// the removed words beside it up to the neighbouring kept word, or the clip's
// start or end; the word always keeps 0.01 s. `words` are the words of one
// clip in order. Nothing when the index is outside the list or there is no
// room. An absent duration leaves the last word's out edge unbounded.
std::optional<ClosedRange> legalRange(BoundaryEdge edge, qint64 wordIndex, std::span<const TranscriptWord> words,
                                      std::optional<double> clipDurationS);

} // namespace CutBoundary

template <>
struct EnumTraits<CutBoundary::Side> {
    static constexpr std::array table{
        std::pair{CutBoundary::Side::in, std::string_view("in")},
        std::pair{CutBoundary::Side::out, std::string_view("out")},
    };
};

namespace CutBoundary {
inline size_t qHash(Side s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }
size_t qHash(const Span& s, size_t seed = 0) noexcept;
size_t qHash(const Anchor& a, size_t seed = 0) noexcept;
} // namespace CutBoundary

} // namespace kavri
