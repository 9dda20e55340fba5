#pragma once

#include "model/transcript.h"

#include <QList>
#include <QString>
#include <QUuid>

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

// Every non-overlapping occurrence of the query in the words joined by one
// space (hidden trims left out, pause tokens read as "[pause]"), ignoring
// case, diacritics and character width. Matches may start or end inside a word.
QList<Match> matches(const QString& query, const QList<TranscriptWord>& words);

// Trims spaces and tabs; empty, a timecode, or text.
Query query(const QString& text);

} // namespace TranscriptSearch

} // namespace kavri
