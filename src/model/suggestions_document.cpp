/*
 * Turns suggestion kinds into display labels, checks stored word positions against a clip's
 * length, and converts text sets to and from JSON arrays.
 */
#include "model/suggestions_document.h"

#include <QJsonArray>

namespace kavri {

QString C4Suggestions::label(Kind kind)
{
    switch (kind) {
    case Kind::videoLength:
        return QStringLiteral("Runtime");
    case Kind::hookLength:
        return QStringLiteral("Hook");
    case Kind::outroLength:
        return QStringLiteral("Outro");
    case Kind::ramble:
        return QStringLiteral("Slow stretch");
    case Kind::sparseCuts:
        return QStringLiteral("Few cuts");
    case Kind::offScript:
        return QStringLiteral("Off-script");
    case Kind::tinyCut:
        return QStringLiteral("Tiny cut");
    case Kind::discourseFiller:
        return QStringLiteral("Verbal tic");
    case Kind::hesitation:
        return QStringLiteral("Hesitation");
    case Kind::retake:
        return QStringLiteral("Retake");
    case Kind::shortIsland:
        return QStringLiteral("Short phrase");
    case Kind::pause:
        return QStringLiteral("Pause");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new kind has no label.
    return {};
}

std::optional<WordIndexRange> C4Suggestions::Suggestion::words(qint64 wordCount) const
{
    // Equal bounds count as no range: 5 to 5 gives nothing, while 5 to 8 goes on to be clamped.
    if (!clipID || !wordStart || !wordEnd || *wordStart >= *wordEnd) return std::nullopt;
    return WordIndexRange::clamped(*wordStart, *wordEnd, wordCount);
}

QJsonValue TextSetCodec::encode(const std::set<QString>& v, const json::Context&)
{
    QJsonArray a;
    // The set iterates in sorted order, so equal sets give the same array whatever the order of
    // insertion.
    for (const auto& s : v) a.append(s);
    return a;
}

std::set<QString> TextSetCodec::decode(const QJsonValue& v, const json::Context& c)
{
    const auto list = json::ListCodec<QString>::decode(v, c);
    return {list.begin(), list.end()};
}

void SuggestionDecisions::accept(const QString& suggestionID)
{
    // Leaving the other set first keeps the two disjoint, so the latest decision wins.
    rejected.erase(suggestionID);
    accepted.insert(suggestionID);
}

void SuggestionDecisions::reject(const QString& suggestionID)
{
    accepted.erase(suggestionID);
    rejected.insert(suggestionID);
}

} // namespace kavri
