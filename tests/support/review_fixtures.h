#pragma once

#include "model/cut_reason.h"
#include "model/transcript.h"
#include "review/review_edits.h"
#include "review/review_media.h"
#include "support/test_support.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri::test {

// One token of a fixture clip, in clip seconds.
struct FixtureWord {
    QString text;
    double localStart = 0;
    double localEnd = 0;
    std::optional<CutReason> reason; // the machine's reason; none: kept
    bool pause = false;
    bool hiddenTrim = false;
    bool keptTic = false;
};

struct FixtureClip {
    QString clipID;
    double durationS = 0; // 0: the last word's end plus 0.5 s
    std::vector<FixtureWord> words;
    // Clip indices at which a new paragraph starts (the first always does).
    std::vector<qint64> paragraphStarts;
};

// A review of clips laid one after another on the timeline. Word ids are
// stable: wordID(clip, clipIndex) names the same word in every build.
struct ReviewFixture {
    Transcript transcript;
    ReviewMedia media;

    static ReviewFixture make(const std::vector<FixtureClip>& clips);

    static QUuid wordID(const QString& clip, qint64 clipIndex);
    static QUuid sourceID(const QString& clip);
    // The word as the transcript holds it now.
    TranscriptWord word(const QString& clip, qint64 clipIndex) const;
    QSet<QUuid> ids(const QString& clip, std::initializer_list<qint64> clipIndices) const;
};

// A clip of spoken words separated by spaces in `text`: "[pause]" is a pause
// token, a trailing "*" marks a machine cut (reason filler), a leading "~" a
// hidden trim. Words last `wordLength` s with `gap` s between them; the first
// starts at `lead` s.
FixtureClip spokenClip(const QString& clipID, const QString& text, double wordLength = 0.4, double gap = 0.2,
                       double lead = 0.5);

// A clip of `count` kept words named w0, w1, ... in paragraphs of
// `perParagraph` words, for sizes where spelling out the text is impractical.
FixtureClip numberedClip(const QString& clipID, qint64 count, qint64 perParagraph = 50, double wordLength = 0.3,
                         double gap = 0.1);

// Short spellings for tests: a fixture word's id, a set of them.
QUuid id(const char* clip, qint64 clipIndex);
QSet<QUuid> ids(const char* clip, std::initializer_list<qint64> clipIndices);
WordBounds bounds(const TranscriptWord& w);

} // namespace kavri::test

#include "review/review_event_sink.h"
#include "review/review_state.h"

#include <QList>

#include <memory>

namespace kavri::test {

// A fixture word as the review's transcript holds it now.
inline TranscriptWord word(const ReviewState& state, const char* clip, qint64 clipIndex)
{
    return state.document().transcript().word(id(clip, clipIndex)).value();
}

// Every word's bounds by id.
inline QHash<QUuid, WordBounds> allBounds(const ReviewState& state)
{
    QHash<QUuid, WordBounds> out;
    for (const auto& w : state.document().transcript().words()) out.insert(w.id, bounds(w));
    return out;
}

// A review state opened on a fixture.
struct LoadedReview {
    ReviewFixture f;
    std::unique_ptr<ReviewState> state = std::make_unique<ReviewState>();

    explicit LoadedReview(ReviewFixture fixture) : f(std::move(fixture))
    {
        state->replace(f.transcript, f.media, std::nullopt);
    }
};

// A suggestion over the words [from, to) of a clip.
inline C4Suggestions::Suggestion suggestionOver(const char* id, C4Suggestions::Kind kind, const char* clip, qint64 from,
                                                qint64 to)
{
    C4Suggestions::Suggestion x;
    x.id = QString::fromUtf8(id);
    x.kind = kind;
    x.clipID = QString::fromUtf8(clip);
    x.wordStart = from;
    x.wordEnd = to;
    return x;
}

// Keeps every event handed to it, for checking what the review logged.
struct RecordingSink : ReviewEventSink {
    QList<ReviewEvent> events;
    void record(const ReviewEvent& event) override { events.append(event); }
};

// Spans or overrides without the fingerprints of the words they were made
// on, for comparing saved edits with ones written out by hand.
template <typename T>
std::vector<T> withoutFingerprints(std::vector<T> list)
{
    for (T& x : list) x.fingerprint.reset();
    return list;
}

} // namespace kavri::test
