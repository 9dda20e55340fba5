#pragma once

#include "model/json_coding.h"
#include "model/transcript.h"
#include "review/cut_boundary.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <span>

namespace kavri {

// A cut of sound between two words that removes neither word, in clip
// seconds. Stored with the review edits.
struct WordlessCut {
    QString clip; // clip id
    double startS = 0;
    double endS = 0;

    bool operator==(const WordlessCut&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("clip", &WordlessCut::clip), required("startS", &WordlessCut::startS),
                          required("endS", &WordlessCut::endS)};
    }
};

size_t qHash(const WordlessCut& c, size_t seed = 0) noexcept;

// The geometry of cuts between words: the room beside a word, the level of
// the speech around it, the quiet part of that room, and taking an inserted
// token out again. Times are clip seconds on the words' transcribed times.
namespace WordlessCuts {

// The room between a word and its neighbour.
struct Air {
    double start = 0;
    double end = 0;
    QUuid neighbourID; // the word on the other side

    bool operator==(const Air&) const = default;
};

// What lies beside a word.
struct Verdict {
    enum class Kind {
        air,        // room to cut
        clipEdge,   // no neighbour on that side
        alreadyCut, // the neighbour is removed
        noAir,      // the neighbour is too close
    };

    Kind kind = Kind::clipEdge;
    std::optional<Air> air; // present exactly for Kind::air

    static Verdict withAir(const Air& a) { return Verdict{Kind::air, a}; }
    static Verdict clipEdge() { return Verdict{Kind::clipEdge, std::nullopt}; }
    static Verdict alreadyCut() { return Verdict{Kind::alreadyCut, std::nullopt}; }
    static Verdict noAir() { return Verdict{Kind::noAir, std::nullopt}; }

    bool operator==(const Verdict&) const = default;
};

// A stored cut re-inserted as a token, with the bounds its neighbours had
// before they were moved to meet it.
struct Insertion {
    QUuid tokenID;
    WordlessCut cut;
    QHash<QUuid, WordBounds> closed;

    bool operator==(const Insertion&) const = default;
};

// The least gap between two words that counts as room to cut.
inline constexpr double minimumAir = 0.1;
// What a cut leaves of the air next to each word.
inline constexpr double margin = 0.02;
// The shortest cut worth making.
inline constexpr double minimumCut = 0.06;

// The room before / after the first word with this id.
Verdict airBefore(const QUuid& wordID, std::span<const TranscriptWord> words);
Verdict airAfter(const QUuid& wordID, std::span<const TranscriptWord> words);

// The typical level of the words within 2 s of the air: the median of the
// words' median envelope values; 0 when no word has samples.
float speechLevel(const Air& around, std::span<const TranscriptWord> words, std::span<const float> envelope,
                  double rateHz);

// The part of the air to cut: its quiet middle, at least 0.02 s from either
// word; the air less those margins when the quiet part is too short or the
// envelope says nothing. Nothing when the air is too short.
std::optional<ClosedRange> extent(const Air& air, std::span<const float> envelope, double rateHz, float speechLevel);

// The token that stands for a cut in the words of its clip, which starts at
// `timelineStart` on the review timeline.
TranscriptWord token(const QUuid& id, const WordlessCut& cut, double timelineStart, const QUuid& sourceID);

// Puts a cut into the entries of its clip (tokens included, in order) as a
// token between the two entries whose transcribed silence holds it, and
// closes those two against it. The cut must be at least the shortest cut
// long and neither neighbour may be another cut's token. Whether the
// neighbours are cut does not matter: a cut keeps its place when a word
// beside it is cut later, and must come back there. Returns the bounds the
// neighbours had before, or nothing (entries unchanged) when it does not fit.
std::optional<QHash<QUuid, WordBounds>> insert(const WordlessCut& cut, const QUuid& id, QList<TranscriptWord>& entries,
                                               double timelineStart, const QUuid& sourceID);
// Takes the token out of the words and puts the listed words back to their
// recorded bounds (the bounds are restored even when no token matched).
void remove(const QUuid& tokenID, QList<TranscriptWord>& words, const QHash<QUuid, WordBounds>& restoring);

} // namespace WordlessCuts

} // namespace kavri
