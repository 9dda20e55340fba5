#pragma once

#include "model/transcript.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>

namespace kavri {

// Finding words of a transcript and telling a typed time from a typed word.
namespace TranscriptSearch {

struct Match {
    QList<QUuid> wordIDs; // the words the hit covers, in transcript order
    double start = 0;     // smallest timeline start of those words

    bool operator==(const Match&) const = default;
};

// What a typed go-to text means.
struct Query {
    enum class Kind { timecode, text, empty };

    Kind kind = Kind::empty;
    double seconds = 0; // for timecode
    QString text;       // for text: the trimmed input

    bool operator==(const Query&) const = default;
};

// Words folded and joined once, so that searching them again for another
// text costs only the search. Holds the words it was made from.
class Haystack {
public:
    struct Prepared;
    // Whether it was made from this very list (not a copy that changed since).
    bool isOf(const QList<TranscriptWord>& words) const;

private:
    friend Haystack prepare(const QList<TranscriptWord>& words);
    friend QList<Match> matches(const QString& query, const Haystack& hay);
    std::shared_ptr<const Prepared> m_prepared;
};
Haystack prepare(const QList<TranscriptWord>& words);

// Every non-overlapping occurrence of the query in the words joined by one
// space (hidden trims left out, pause tokens read as "[pause]"), ignoring
// case, diacritics and character width. Matches may start or end inside a word.
QList<Match> matches(const QString& query, const QList<TranscriptWord>& words);
QList<Match> matches(const QString& query, const Haystack& hay);

// Trims spaces and tabs; empty, a timecode, or text.
Query query(const QString& text);

} // namespace TranscriptSearch

} // namespace kavri
