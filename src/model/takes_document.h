/*
 * Holds a decoded JSON document as plain values that compare member by member. The fields() of
 * each struct pairs JSON keys with members, and the nested structs build up to the whole document.
 * Clusters and rejected regions share one type and contain their takes; the cuts are a separate
 * flat list, and nothing here works them out from the clusters. To apply them, take the cuts of
 * one clip with cutsFor and turn each into a range with words(), passing that clip's word count.
 */
#pragma once

#include "model/extraction.h"
#include "model/json_coding.h"
#include "model/transcript_document.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace kavri {

// "c2_takes.json": passages said more than once, and the word ranges of the
// takes that go. Only read; the review uses the cuts.
struct C2Takes {
    enum class Confirmation { confirmed, rejected, skipped };

    struct Take {
        QString takeID;
        QString clipID;
        qint64 shootingIndex = 0;
        qint64 wordStart = 0;
        qint64 wordEnd = 0;
        double startS = 0;
        double endS = 0;
        QString excerpt;

        bool operator==(const Take&) const = default;
        // Pairs each key with its member; the keys end in "Id" where the members end in "ID". The
        // defaulted comparison picks up a new member by itself, but this list has to be extended
        // by hand.
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("takeId", &Take::takeID),
                              required("clipId", &Take::clipID),
                              required("shootingIndex", &Take::shootingIndex),
                              required("wordStart", &Take::wordStart),
                              required("wordEnd", &Take::wordEnd),
                              required("startS", &Take::startS),
                              required("endS", &Take::endS),
                              required("excerpt", &Take::excerpt)};
        }
    };

    struct Cluster {
        qint64 clusterID = 0;
        std::vector<Take> takes;
        QString winnerByRule;
        double similarity = 0;
        std::optional<QString> anchor;
        // Three states: absent, false and true. An absent value must not be read as a failed
        // check.
        std::optional<bool> selfCheckPassed;
        std::optional<QString> selfCheckNote;
        std::optional<bool> crossClip;
        // Absent is distinct from skipped, which is a value of its own.
        std::optional<Confirmation> confirmation;
        std::optional<QString> confirmationReason;
        std::optional<double> confirmationConfidence;

        bool operator==(const Cluster&) const = default;
        // The keys listed as optional are exactly the std::optional members, so keep the two in
        // step when a member changes.
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("clusterId", &Cluster::clusterID),
                              required("takes", &Cluster::takes),
                              required("winnerByRule", &Cluster::winnerByRule),
                              required("similarity", &Cluster::similarity),
                              optional("anchor", &Cluster::anchor),
                              optional("selfCheckPassed", &Cluster::selfCheckPassed),
                              optional("selfCheckNote", &Cluster::selfCheckNote),
                              optional("crossClip", &Cluster::crossClip),
                              optional("confirmation", &Cluster::confirmation),
                              optional("confirmationReason", &Cluster::confirmationReason),
                              optional("confirmationConfidence", &Cluster::confirmationConfidence)};
        }
    };

    // Words of a superseded take, [wordStart, wordEnd) of its clip.
    struct Cut {
        QString clipID;
        // Raw numbers from the document; go through words() before indexing. With start 3 and end
        // 7, a clip of 10 words loses words 3 to 6, while a clip of 5 words gives [3, 5).
        qint64 wordStart = 0;
        qint64 wordEnd = 0;
        double startS = 0;
        double endS = 0;
        QString reason;
        qint64 clusterID = 0;

        bool operator==(const Cut&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("clipId", &Cut::clipID),      required("wordStart", &Cut::wordStart),
                              required("wordEnd", &Cut::wordEnd),    required("startS", &Cut::startS),
                              required("endS", &Cut::endS),          required("reason", &Cut::reason),
                              required("clusterId", &Cut::clusterID)};
        }

        // The cut words within a clip of `wordCount` words. The document does
        // not enforce its ranges; a reversed one cuts nothing.
        WordIndexRange words(qint64 wordCount) const { return WordIndexRange::clamped(wordStart, wordEnd, wordCount); }
    };

    // The version the review uses.
    static constexpr qint64 supportedSchemaVersion = 2;

    // Starts at 0 rather than 2, so a default-built value does not pass for the supported version.
    qint64 schemaVersion = 0;
    QString projectID;
    QDateTime createdAt;
    std::vector<Cluster> clusters;
    std::vector<Cut> cuts;
    Extraction extraction;
    // Kept apart from the clusters; cutsFor reads neither list, only the cuts.
    std::vector<Cluster> rejectedRegions;

    // Compares every member, createdAt included. QDateTime compares moments, so the same instant
    // written in two time zones is equal.
    bool operator==(const C2Takes&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C2Takes::schemaVersion),
                          required("projectId", &C2Takes::projectID),
                          required("createdAt", &C2Takes::createdAt),
                          required("clusters", &C2Takes::clusters),
                          required("cuts", &C2Takes::cuts),
                          required("extraction", &C2Takes::extraction),
                          required("rejectedRegions", &C2Takes::rejectedRegions)};
    }

    static constexpr const json::Decoder& decoder = json::documentDecoder;

    // The cuts naming exactly this clip, in document order.
    std::vector<Cut> cutsFor(const QString& clipID) const;
};

// A specialisation cannot stand inside the struct, so it follows here; it must be declared before
// anything instantiates the general template for this enum.
template <>
struct EnumTraits<C2Takes::Confirmation> {
    static constexpr std::array table{
        std::pair{C2Takes::Confirmation::confirmed, std::string_view("confirmed")},
        std::pair{C2Takes::Confirmation::rejected, std::string_view("rejected")},
        std::pair{C2Takes::Confirmation::skipped, std::string_view("skipped")},
    };
};

// Hashes the text rather than the number, so reordering the enumerators leaves the hashes alone.
// The leading :: is needed because this overload hides the global one inside the namespace.
inline size_t qHash(C2Takes::Confirmation c, size_t seed = 0) noexcept { return ::qHash(enumText(c), seed); }

} // namespace kavri
