/*
 * Gives the service's clip order document the form of one value type, whose fields() lists the
 * JSON keys. The timeline order and the roles map both name clips by identifier, but they are held
 * separately as delivered. Nothing here checks one against the other, so a clip may be ordered
 * without having a role.
 */
#pragma once

#include "model/extraction.h"
#include "model/json_coding.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavri {

// "c15_order.json": the order in which the clips belong on the timeline, as
// the service decided it. Only `timelineOrder` is used; the rest must still
// read for the document to count.
struct ClipOrder {
    // unknown is a text of its own in the table below, not the absence of a role; a clip without
    // one has no entry in roles.
    enum class Role { hook, body, outro, unknown };
    enum class Source { llm, shootingOrderFallback };

    qint64 schemaVersion = 0;
    QString projectID;
    QDateTime createdAt;
    std::vector<QString> shootingOrder;
    std::vector<QString> timelineOrder;
    std::map<QString, Role> roles; // keyed by clip identifier, letter for letter
    Source source = Source::llm;
    std::optional<QString> reason;
    Extraction extraction;

    bool operator==(const ClipOrder&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &ClipOrder::schemaVersion),
                          required("projectId", &ClipOrder::projectID),
                          required("createdAt", &ClipOrder::createdAt),
                          required("shootingOrder", &ClipOrder::shootingOrder),
                          required("timelineOrder", &ClipOrder::timelineOrder),
                          required("roles", &ClipOrder::roles),
                          required("source", &ClipOrder::source),
                          optional("reason", &ClipOrder::reason),
                          required("extraction", &ClipOrder::extraction)};
    }

    // A reference to the one shared decoder, not a copy.
    static constexpr const json::Decoder& decoder = json::documentDecoder;
};

template <>
struct EnumTraits<ClipOrder::Role> {
    static constexpr std::array table{
        std::pair{ClipOrder::Role::hook, std::string_view("hook")},
        std::pair{ClipOrder::Role::body, std::string_view("body")},
        std::pair{ClipOrder::Role::outro, std::string_view("outro")},
        std::pair{ClipOrder::Role::unknown, std::string_view("unknown")},
    };
};

template <>
struct EnumTraits<ClipOrder::Source> {
    // These texts are values, not keys, so they keep their snake_case spelling, as in
    // shooting_order_fallback.
    static constexpr std::array table{
        std::pair{ClipOrder::Source::llm, std::string_view("llm")},
        std::pair{ClipOrder::Source::shootingOrderFallback, std::string_view("shooting_order_fallback")},
    };
};

// Hashing the text keeps a hash independent of the enumerator order.
inline size_t qHash(ClipOrder::Role r, size_t seed = 0) noexcept { return ::qHash(enumText(r), seed); }
inline size_t qHash(ClipOrder::Source s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
