#pragma once

#include "model/cut_reason.h"
#include "model/enum_text.h"
#include "model/kept_ranges.h"
#include "model/theme_colors.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace kavri {

// What kind of media a review source is.
enum class SourceKind { video, externalAudio };

template <>
struct EnumTraits<SourceKind> {
    static constexpr std::array table{
        std::pair{SourceKind::video, std::string_view("video")},
        std::pair{SourceKind::externalAudio, std::string_view("externalAudio")},
    };
};

// Whether a style-profile tolerance was measured or is a prior value.
enum class ToleranceSource { measured, prior };

template <>
struct EnumTraits<ToleranceSource> {
    static constexpr std::array table{
        std::pair{ToleranceSource::measured, std::string_view("measured")},
        std::pair{ToleranceSource::prior, std::string_view("prior")},
    };
};

inline size_t qHash(SourceKind k, size_t seed = 0) noexcept { return ::qHash(enumText(k), seed); }
inline size_t qHash(ToleranceSource t, size_t seed = 0) noexcept { return ::qHash(enumText(t), seed); }

// One media source of a review.
struct SourceFile {
    QUuid id;
    QString filename;
    qint64 colorIndex = 0; // chooses the source's colour; any value is allowed
    std::optional<QUrl> url;
    SourceKind kind = SourceKind::video;

    bool operator==(const SourceFile&) const = default;
};

// One token of the review transcript: a spoken word, a pause, a hidden trim
// or a cut marker the user inserted between words. Times named start/end lie
// on the review timeline, local and raw times on the clip's own media.
struct TranscriptWord {
    QUuid id; // fresh for every build of a review's tokens
    QString text;
    double start = 0;
    double end = 0;
    double localStart = 0;
    double localEnd = 0;
    double rawStart = 0; // bounds before any boundary adjustment
    double rawEnd = 0;
    QUuid sourceID;
    QString clipID;
    qint64 clipIndex = 0;               // position in the clip's token sequence; -1 for an inserted cut marker
    std::optional<qint64> wordIndex;    // only for transcribed words
    std::optional<CutReason> cutReason; // absent: kept
    bool isPauseToken = false;
    bool isKeptTic = false;
    bool isHiddenTrim = false;
    bool isUserCut = false;

    bool operator==(const TranscriptWord&) const = default;
};

struct TranscriptParagraph {
    QUuid id;
    QUuid sourceID;
    QList<TranscriptWord> words; // in timeline order

    bool operator==(const TranscriptParagraph&) const = default;
};

// A maximal run of consecutive tokens with equal cut reason and source.
struct TranscriptSegment {
    double start = 0; // start of the run's first token
    double end = 0;   // largest end in the run
    double localStart = 0;
    double localEnd = 0;
    QUuid sourceID;
    std::optional<CutReason> cutReason;
    bool isHiddenTrim = false; // every token is a hidden trim
    bool wordBacked = false;   // some token is neither a pause nor a hidden trim

    bool operator==(const TranscriptSegment&) const = default;
};

// The adjustable timing of one token.
struct WordBounds {
    double start = 0;
    double end = 0;
    double localStart = 0;
    double localEnd = 0;

    bool operator==(const WordBounds&) const = default;
};

// The word-level transcript of an open review. Its sources and paragraphs
// are the only truth; every other view is derived from them after each
// effective change, so the views can never disagree with the paragraphs.
//
// A plain value: copies are independent. The lists are implicitly shared, so
// a copy, and the paragraph views that copy paragraphs, cost no token copies.
class Transcript {
public:
    struct Location {
        qint64 paragraph = 0; // index into paragraphs()
        qint64 word = 0;      // index into that paragraph's words
        qint64 order = 0;     // index into words()

        bool operator==(const Location&) const = default;
    };

    Transcript();
    Transcript(QList<SourceFile> sources, QList<TranscriptParagraph> paragraphs);

    // A shared transcript with nothing in it.
    static const Transcript& empty();

    const QList<SourceFile>& sources() const noexcept { return m_sources; }
    const QList<TranscriptParagraph>& paragraphs() const noexcept { return m_paragraphs; }

    const QList<TranscriptWord>& words() const noexcept { return m_words; } // flattened in paragraph order
    const QList<TranscriptSegment>& segments() const noexcept { return m_segments; }
    double duration() const noexcept { return m_duration; } // end of the last token
    qint64 cutCount() const noexcept { return m_cutCount; } // cut segments that are not hidden trims
    double keptDuration() const noexcept { return m_keptDuration; }
    const KeptRanges& keptRanges() const noexcept { return m_keptRanges; }
    // Paragraphs with a visible token / with a visible kept token.
    const QList<TranscriptParagraph>& paragraphsShowingCuts() const noexcept { return m_paragraphsShowingCuts; }
    const QList<TranscriptParagraph>& paragraphsHidingCuts() const noexcept { return m_paragraphsHidingCuts; }
    // Rises with every rebuild: an unchanged revision means unchanged content
    // within the life of one value. Caches keyed by it must also key by
    // whatever else they depend on, since a new build starts again at 1.
    qint64 revision() const noexcept { return m_revision; }
    const QHash<QUuid, Location>& locations() const noexcept { return m_locations; }
    const QHash<QUuid, ThemeColor>& colors() const noexcept { return m_colors; }

    // Sets the reason (none: kept) of every listed token; unknown ids are
    // skipped. Rebuilds only when a token changed.
    void setCutReason(std::optional<CutReason> reason, const QSet<QUuid>& ids);
    // Moves one token's adjustable bounds; its raw bounds stay.
    void setBounds(const WordBounds& bounds, const QUuid& id);
    // Replaces the tokens of one clip, typically to add or remove a cut
    // marker. Each token goes to the paragraph of its id, or after the token
    // before it when its id is new; new tokens ahead of every known one go to
    // the front of the clip's first paragraph. Always rebuilds.
    void setWords(const QList<TranscriptWord>& words, const QString& clipID);
    // The same for several clips at once (clip id, its tokens), rebuilt once.
    void setWords(const std::vector<std::pair<QString, QList<TranscriptWord>>>& clips);

    // The id of the last paragraph starting at or before `time` when `time`
    // lies within it. Paragraphs are taken to be in ascending order of start.
    static std::optional<QUuid> paragraph(const QList<TranscriptParagraph>& paragraphs, double time);

    std::optional<Location> location(const QUuid& id) const;
    std::optional<TranscriptWord> word(const QUuid& id) const;
    // The token with the id in place, without a copy; null when there is
    // none. Valid until the transcript next changes.
    const TranscriptWord* find(const QUuid& id) const;
    std::optional<SourceFile> source(const QUuid& id) const; // first source with the id
    ThemeColor color(const QUuid& sourceID) const;           // Theme::cardRaised when unknown

    // The revision after `r`: one more, from the highest value on to the
    // lowest, without overflowing.
    static constexpr qint64 nextRevision(qint64 r) noexcept
    {
        return r == std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::min() : r + 1;
    }

    // Content only: paragraphs, then sources. History plays no part.
    bool operator==(const Transcript& other) const
    {
        return m_paragraphs == other.m_paragraphs && m_sources == other.m_sources;
    }

private:
    enum class Rebuild {
        All,      // token ids or positions may have changed
        Contents, // only fields of tokens already mirrored in m_words changed
    };
    void rebuild(Rebuild scope);
    // Puts the tokens of one clip into its paragraphs, without a rebuild.
    void placeWords(const QList<TranscriptWord>& words, const QString& clipID);
    // The token at a location, or null when the location is out of range.
    TranscriptWord* tokenAt(const Location& l);
    const TranscriptWord* tokenAt(const Location& l) const;

    QList<SourceFile> m_sources;
    QList<TranscriptParagraph> m_paragraphs;

    QList<TranscriptWord> m_words;
    QList<TranscriptSegment> m_segments;
    double m_duration = 0;
    qint64 m_cutCount = 0;
    double m_keptDuration = 0;
    KeptRanges m_keptRanges;
    QList<TranscriptParagraph> m_paragraphsShowingCuts;
    QList<TranscriptParagraph> m_paragraphsHidingCuts;
    qint64 m_revision = 0;
    QHash<QUuid, Location> m_locations;
    QHash<QUuid, ThemeColor> m_colors;
};

size_t qHash(const SourceFile& s, size_t seed = 0) noexcept;
size_t qHash(const TranscriptWord& w, size_t seed = 0) noexcept;
size_t qHash(const TranscriptParagraph& p, size_t seed = 0) noexcept;
size_t qHash(const TranscriptSegment& s, size_t seed = 0) noexcept;
size_t qHash(const WordBounds& b, size_t seed = 0) noexcept;
size_t qHash(const Transcript::Location& l, size_t seed = 0) noexcept;
// Sources, then paragraphs; consistent with operator==.
size_t qHash(const Transcript& t, size_t seed = 0) noexcept;

} // namespace kavri
