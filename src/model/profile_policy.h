#pragma once

#include "model/json_coding.h"

#include <QHash>

namespace kavri {

// The policy types of a style profile that the cuts document embeds in its
// parameters. The style profiles add the rest of the profile here.
struct Profile {
    // How a kind of filler material is treated.
    enum class PolicyMode { cutAll, keepAll, conditional };

    // The limits of the hesitation policy.
    struct HesitationThresholds {
        double maxDurationMs = 0;
        double maxGapMs = 0;

        bool operator==(const HesitationThresholds&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("maxDurationMs", &HesitationThresholds::maxDurationMs),
                              required("maxGapMs", &HesitationThresholds::maxGapMs)};
        }
    };
};

template <>
struct EnumTraits<Profile::PolicyMode> {
    static constexpr std::array table{
        std::pair{Profile::PolicyMode::cutAll, std::string_view("cut_all")},
        std::pair{Profile::PolicyMode::keepAll, std::string_view("keep_all")},
        std::pair{Profile::PolicyMode::conditional, std::string_view("conditional")},
    };
};

inline size_t qHash(Profile::PolicyMode m, size_t seed = 0) noexcept { return ::qHash(enumText(m), seed); }

} // namespace kavri
