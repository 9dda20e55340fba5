#pragma once

#include "model/json_coding.h"

#include <map>
#include <optional>

namespace kavri {

// Which tool produced each kind of measurement of a document, in which
// version, and how the step went. Carried by every stage document but the
// plan, and by the analysis document (as Analysis::Extraction).
struct Extraction {
    enum class Status { ok, fallback, unavailable, skipped };

    struct Signal {
        QString tool;
        QString version;
        Status status = Status::ok;
        std::optional<QString> note;

        bool operator==(const Signal&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("tool", &Signal::tool), required("version", &Signal::version),
                              required("status", &Signal::status), optional("note", &Signal::note)};
        }
    };

    // Keyed by signal name, stored exactly as spelled.
    std::map<QString, Signal> signals;

    bool operator==(const Extraction&) const = default;
    static auto fields() { return std::tuple{json::required("signals", &Extraction::signals)}; }
};

template <>
struct EnumTraits<Extraction::Status> {
    static constexpr std::array table{
        std::pair{Extraction::Status::ok, std::string_view("ok")},
        std::pair{Extraction::Status::fallback, std::string_view("fallback")},
        std::pair{Extraction::Status::unavailable, std::string_view("unavailable")},
        std::pair{Extraction::Status::skipped, std::string_view("skipped")},
    };
};

// Compares by case; hashes by stored text, like every stored enumeration.
inline size_t qHash(Extraction::Status s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
