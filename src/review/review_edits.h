#pragma once

#include "model/cut_reason.h"
#include "model/json_coding.h"
#include "model/transcript.h"
#include "review/cut_boundary.h"
#include "review/wordless_cuts.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri {

// The user's changes to the machine cut, kept as a difference from it and
// stored as "review_edits.json". Words are addressed by clip id and clip
// index, which stay the same across builds of one job's documents, never by
// the transcript's word ids, which are new on every build. Each edit carries
// a fingerprint of the words it was made on, so that documents changed since
// (damaged, replaced) do not have it land on other words.
struct ReviewEdits {
    // A run of words of one clip: clip indices wordStart up to, not
    // including, wordEnd.
    struct Span {
        // The address of one word.
        struct Key {
            QString clip;
            qint64 wordIndex = 0;

            bool operator==(const Key&) const = default;
        };

        QString clip;
        qint64 wordStart = 0;
        qint64 wordEnd = 0;
        std::optional<CutReason> reason; // restores carry none
        // Identifies the words the span was made on: their texts, their
        // transcribed times and the machine's reasons. A changed document
        // that lays other words at the span's clip indices, or cuts them
        // otherwise, no longer matches it, and the span is kept unapplied.
        // Absent in files written without it: such spans are applied by
        // index, and saved as stored while the user leaves their words be.
        std::optional<QString> fingerprint;

        bool operator==(const Span&) const = default;
        static auto fields();
    };

    // One moved edge of one word, in clip seconds.
    struct BoundaryOverride {
        // in: the word's start; out: its end. Shared with the cut boundaries.
        using Edge = BoundaryEdge;

        // The identity of an override regardless of its seconds.
        struct Key {
            QString clip;
            qint64 wordIndex = 0;
            Edge edge = Edge::in;

            bool operator==(const Key&) const = default;
        };

        QString clip;
        qint64 wordIndex = 0;
        Edge edge = Edge::in;
        double seconds = 0;
        std::optional<QString> fingerprint; // the word it was made on, as a span's

        Key key() const { return {clip, wordIndex, edge}; }
        bool operator==(const BoundaryOverride&) const = default;
        static auto fields();
    };

    // What applying boundary overrides to one clip did.
    struct BoundaryApplication {
        std::vector<BoundaryOverride> applied; // in the order applied
        // Kept in force without moving the word, which cannot hold them
        // beside its other edge: they yield, as they did when saved.
        std::vector<BoundaryOverride> yielding;
        QHash<QUuid, WordBounds> pristineBounds; // bounds before this call's first change of each word
        QStringList notes;                       // one line per dropped override

        bool operator==(const BoundaryApplication&) const = default;
    };

    qint64 schema = 1;
    std::optional<QString> jobID;
    std::vector<Span> cuts;
    std::vector<Span> restores;
    std::vector<BoundaryOverride> boundaryOverrides;
    std::optional<std::vector<QString>> clipOrder;
    std::optional<std::vector<WordlessCut>> wordlessCuts;

    bool operator==(const ReviewEdits&) const = default;
    static auto fields();

    // No cuts, restores or overrides, and no (or an empty) clip order and
    // wordless cut list. The job id and schema do not count.
    bool isEmpty() const;

    // The difference of `transcript` from the machine cut. `baseline` holds
    // the machine's reason for every word the machine cut.
    static ReviewEdits diff(const Transcript& transcript, const QHash<QUuid, CutReason>& baseline,
                            const std::vector<BoundaryOverride>& boundaryOverrides,
                            const std::optional<std::vector<QString>>& clipOrder,
                            const std::optional<std::vector<WordlessCut>>& wordlessCuts,
                            const std::optional<QString>& jobID);

    // The stored spans and placed overrides of a file written before edits
    // carried fingerprints. They were put back by index, perhaps on words
    // the documents changed since; fingerprinted from those words they would
    // miss the words they were made on once the documents change back. So
    // what the user leaves as loading left it is saved exactly as stored.
    struct Unfingerprinted {
        std::vector<Span> cuts;
        std::vector<Span> restores;
        std::vector<BoundaryOverride> boundaryOverrides;
        // The reason each word of the spans had once they were applied;
        // words this build lacks have no entry.
        QHash<Span::Key, std::optional<CutReason>> loadedReasons;
        qsizetype lackingWords = 0; // spans naming words this build lacks

        bool operator==(const Unfingerprinted&) const = default;
    };

    // Gives every span and override the fingerprint of the words it names in
    // `transcript`, with the machine's reasons of `baseline`; nothing where
    // a word is missing. The edits of `stored` whose words the user left as
    // loading left them are written as stored instead: the spans, or the
    // runs of them that are so, go first in their lists.
    void fingerprint(const Transcript& transcript, const QHash<QUuid, CutReason>& baseline,
                     const Unfingerprinted& stored);

    // Applies the restores, then the cuts, to a transcript as built (each
    // word with the machine's reason); returns a note per span that names
    // words the transcript lacks or other words than it was made on. With
    // `missing`, the runs of the missing words, and whole the spans made on
    // other words, are added to its cuts and restores. With `unfingerprinted`,
    // the spans and overrides without a fingerprint go there instead, each
    // span whole, with the reasons its words have once applied.
    QStringList apply(Transcript& transcript, ReviewEdits* missing = nullptr,
                      Unfingerprinted* unfingerprinted = nullptr) const;

    // Adds the stored edits that could not be applied when the review opened,
    // except where an edit made since takes their place (an override of the
    // same edge of the same word, a cut between words over the same sound).
    void keep(const ReviewEdits& unapplied);

    // Applies the overrides of `clip` to that clip's words, given in clip-index
    // order, checking each against its legal range. `timelineStart` is the
    // clip's start on the review timeline. `puttingBack`: the overrides are
    // where an Undo puts edges back; later cuts and restores may have
    // left such a place outside the range a new move has, so it is checked
    // only as a stored override is on opening (the word keeps its shortest
    // length).
    static BoundaryApplication applyBoundaryOverrides(const std::vector<BoundaryOverride>& overrides,
                                                      QList<TranscriptWord>& words, const QString& clip,
                                                      double timelineStart, bool puttingBack = false);

    // Puts stored overrides of `clip` back on that clip's words (in
    // clip-index order, as the machine cut laid them out) when a review
    // opens. The live review checks a move against the words as they are at
    // that moment, and later cuts, restores and moves of the other edge may
    // leave it outside that range; so a stored override is checked only
    // against what holds in every state of the edits: a time within the clip
    // that leaves the word at least its shortest length, both edges of a
    // word judged together. Notes as applyBoundaryOverrides.
    // `closing`: where the stored cuts between words will move the edges of
    // the words beside them, by clip index; the live review checked a move
    // against those edges while the cut was there. An override fingerprinted
    // for another word than the one at its index is not applied (a note).
    struct ClosedEdges {
        std::optional<double> start; // clip seconds
        std::optional<double> end;
    };
    static BoundaryApplication restoreBoundaryOverrides(const std::vector<BoundaryOverride>& overrides,
                                                        QList<TranscriptWord>& words, const QString& clip,
                                                        double timelineStart, std::optional<double> clipDurationS,
                                                        const QHash<qint64, ClosedEdges>& closing = {});

    // The coders of "review_edits.json" (and "artifacts_job.json"): snake_case
    // keys, pretty printed, keys sorted, slashes unescaped, ISO-8601 dates.
    static const json::Encoder& encoder();
    static const json::Decoder& decoder();
};

inline auto ReviewEdits::Span::fields()
{
    using namespace json;
    return std::tuple{required("clip", &Span::clip), required("wordStart", &Span::wordStart),
                      required("wordEnd", &Span::wordEnd), optional("reason", &Span::reason),
                      optional("fingerprint", &Span::fingerprint)};
}

inline auto ReviewEdits::BoundaryOverride::fields()
{
    using namespace json;
    return std::tuple{required("clip", &BoundaryOverride::clip), required("wordIndex", &BoundaryOverride::wordIndex),
                      required("edge", &BoundaryOverride::edge), required("seconds", &BoundaryOverride::seconds),
                      optional("fingerprint", &BoundaryOverride::fingerprint)};
}

inline auto ReviewEdits::fields()
{
    using namespace json;
    return std::tuple{required("schema", &ReviewEdits::schema),
                      optional("jobId", &ReviewEdits::jobID),
                      required("cuts", &ReviewEdits::cuts),
                      required("restores", &ReviewEdits::restores),
                      required("boundaryOverrides", &ReviewEdits::boundaryOverrides),
                      optional("clipOrder", &ReviewEdits::clipOrder),
                      optional("wordlessCuts", &ReviewEdits::wordlessCuts)};
}

// Edges are ordered by their stored text: in before out.
inline bool edgeLess(ReviewEdits::BoundaryOverride::Edge a, ReviewEdits::BoundaryOverride::Edge b)
{
    return enumRawText(a) < enumRawText(b);
}

inline size_t qHash(const ReviewEdits::Span::Key& k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.clip, k.wordIndex);
}
inline size_t qHash(const ReviewEdits::Span& s, size_t seed = 0) noexcept
{
    return qHashMulti(seed, s.clip, s.wordStart, s.wordEnd, s.reason.has_value(),
                      s.reason ? enumText(*s.reason) : QString(), s.fingerprint.value_or(QString()));
}
inline size_t qHash(const ReviewEdits::BoundaryOverride::Key& k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.clip, k.wordIndex, k.edge);
}
inline size_t qHash(const ReviewEdits::BoundaryOverride& o, size_t seed = 0) noexcept
{
    return qHashMulti(seed, o.clip, o.wordIndex, o.edge, o.seconds, o.fingerprint.value_or(QString()));
}

// Writes "review_edits.json" of the open project. Without a location it
// writes nothing.
struct ReviewEditsStore {
    std::optional<QUrl> url;

    bool operator==(const ReviewEditsStore&) const = default;

    // An empty document deletes the file, so an unedited review leaves none.
    // Throws ProjectWorkspace::FolderGone when the file's folder is gone (it
    // is not made again), FileWriteError when the write fails.
    void save(const ReviewEdits& edits) const;
};

} // namespace kavri
