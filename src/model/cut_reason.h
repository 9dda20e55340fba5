#pragma once

#include "model/json_coding.h"

#include <QHash>
#include <QString>

namespace kavri {

// Why a word, pause or span is cut.
enum class CutReason { silence, filler, retake, noise, offScript, manual };

template <>
struct EnumTraits<CutReason> {
    static constexpr std::array table{
        std::pair{CutReason::silence, std::string_view("silence")},
        std::pair{CutReason::filler, std::string_view("filler")},
        std::pair{CutReason::retake, std::string_view("retake")},
        std::pair{CutReason::noise, std::string_view("noise")},
        std::pair{CutReason::offScript, std::string_view("off_script")},
        std::pair{CutReason::manual, std::string_view("manual")},
    };
};

// Label of a reason in the transcript view.
QString cutReasonLabel(CutReason reason);

// Sets and maps keyed by reason behave as if keyed by the stored text.
inline size_t qHash(CutReason r, size_t seed = 0) noexcept { return ::qHash(enumText(r), seed); }

// Which kinds of cut a project asks the service to apply. A missing or null
// switch reads as true, so an empty object is the all-on policy.
struct CutPolicy {
    bool silence = true;
    bool filler = true;
    bool retake = true;
    bool noise = true;
    bool offScript = true;

    bool operator==(const CutPolicy&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{defaulted("silence", &CutPolicy::silence, true),
                          defaulted("filler", &CutPolicy::filler, true), defaulted("retake", &CutPolicy::retake, true),
                          defaulted("noise", &CutPolicy::noise, true),
                          defaulted("offScript", &CutPolicy::offScript, true)};
    }
};

inline size_t qHash(const CutPolicy& p, size_t seed = 0) noexcept
{
    return qHashMulti(seed, p.silence, p.filler, p.retake, p.noise, p.offScript);
}

} // namespace kavri

template <>
struct std::hash<kavri::CutReason> {
    size_t operator()(kavri::CutReason r) const noexcept { return qHash(kavri::enumText(r)); }
};
