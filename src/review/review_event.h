/*
 * Describes one review decision and how it is turned into JSON. ReviewEvent::fields() pairs
 * members with their JSON keys, and the EnumTraits tables give both enums the texts they are
 * stored under. The qHash overloads go through those same texts, so a new enumerator needs its
 * table entry before it can be stored or hashed.
 */
#pragma once

#include "model/json_coding.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kavri {

// One decision of the user in the review, as the event log and the event
// uploader store it.
struct ReviewEvent {
    enum class Action { cut, restore, suggestionAccepted, suggestionRejected, exported, paused, resumed };
    // `automatic` is stored as "auto" (a reserved word in C++).
    enum class Source { automatic, user, suggestion };

    QDateTime timestamp;
    Action action = Action::cut;
    Source source = Source::user;
    std::optional<QString> reason; // stored text of the cut reason involved
    double startS = 0;             // review timeline seconds
    double endS = 0;
    qint64 wordCount = 0;
    std::optional<QString> suggestionID;

    // Compares every field. QDateTime compares the moment, so one instant written in two time
    // zones is equal, while a NaN time makes an event unequal even to itself.
    bool operator==(const ReviewEvent&) const = default;
    static auto fields();
};

template <>
struct EnumTraits<ReviewEvent::Action> {
    using A = ReviewEvent::Action;
    // Stored events hold these texts, so an enumerator may be renamed freely, but a changed text
    // no longer matches events already written.
    static constexpr std::array table{
        std::pair{A::cut, std::string_view("cut")},
        std::pair{A::restore, std::string_view("restore")},
        std::pair{A::suggestionAccepted, std::string_view("suggestionAccepted")},
        std::pair{A::suggestionRejected, std::string_view("suggestionRejected")},
        std::pair{A::exported, std::string_view("exported")},
        std::pair{A::paused, std::string_view("paused")},
        std::pair{A::resumed, std::string_view("resumed")},
    };
};

template <>
struct EnumTraits<ReviewEvent::Source> {
    using S = ReviewEvent::Source;
    static constexpr std::array table{
        std::pair{S::automatic, std::string_view("auto")},
        std::pair{S::user, std::string_view("user")},
        std::pair{S::suggestion, std::string_view("suggestion")},
    };
};

inline auto ReviewEvent::fields()
{
    using namespace json;
    // The keys are spelled out here apart from the member names: suggestionID is stored under
    // "suggestionId".
    return std::tuple{
        required("timestamp", &ReviewEvent::timestamp), required("action", &ReviewEvent::action),
        required("source", &ReviewEvent::source),       optional("reason", &ReviewEvent::reason),
        required("startS", &ReviewEvent::startS),       required("endS", &ReviewEvent::endS),
        required("wordCount", &ReviewEvent::wordCount), optional("suggestionId", &ReviewEvent::suggestionID)};
}

inline size_t qHash(ReviewEvent::Action a, size_t seed = 0) noexcept { return ::qHash(enumText(a), seed); }
inline size_t qHash(ReviewEvent::Source s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
