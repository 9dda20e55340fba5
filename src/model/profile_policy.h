/*
 * Describes a style profile as plain nested values, together with the tables that give its enums
 * their stored text. Each struct lists its members in a fields() tuple of key and member pointer,
 * and the tuples nest: the profile's leads to the filler policy and cut style, and those lead to
 * the smaller structs. The structs hold data and defaults but do no checking of ranges themselves.
 * The enum tables and hash functions stand after the struct because they name its nested types.
 */
#pragma once

#include "model/json_coding.h"
#include "model/style_notes.h"
#include "model/transcript.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kavri {

// The parameters document of a style profile ("params.json" in its folder):
// the measured description of a creator's delivery and cutting. The cuts
// document embeds two of its types (PolicyMode, HesitationThresholds).
// Keys are snake_case; parameter names and discourse tokens are data and keep
// their exact characters; dates are whole seconds in UTC (read them with
// `Profile::decoder`).
struct Profile {
    // How a kind of filler material is treated.
    enum class PolicyMode { cutAll, keepAll, conditional };
    // Whether values were measured or are defaults.
    enum class PolicySource { measured, byDefault };
    // How a discourse token is treated.
    enum class TokenMode { keepAll, suggest };

    // The limits of the hesitation policy.
    struct HesitationThresholds {
        double maxDurationMs = 0;
        double maxGapMs = 0;

        bool operator==(const HesitationThresholds&) const = default;
        // The cuts document embeds this type too, so a changed key here alters both formats.
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("maxDurationMs", &HesitationThresholds::maxDurationMs),
                              required("maxGapMs", &HesitationThresholds::maxGapMs)};
        }
    };

    // One measured parameter.
    struct Param {
        double target = 0;
        double tolerance = 0;
        qint64 n = 0;
        // A default-made parameter already says "measured" although n is 0, so code that fills in
        // a fallback value has to set this field itself.
        ToleranceSource toleranceSource = ToleranceSource::measured;
        QString unit;

        // Compares doubles exactly, without regard to the tolerance member. The qHash for Param at
        // the end covers the same five members, so equal parameters hash alike.
        bool operator==(const Param&) const = default;
        // This list is kept by hand: the defaulted comparison picks up a new member by itself, but
        // the document holds it only once it is added here.
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("target", &Param::target), required("tolerance", &Param::tolerance),
                              required("n", &Param::n), required("toleranceSource", &Param::toleranceSource),
                              required("unit", &Param::unit)};
        }
    };

    // Measured figures for hesitations beside the decision drawn from them. It starts as
    // conditional, unlike the other filler policies, whose starting mode is the first enumerator
    // of their enum.
    struct HesitationPolicy {
        PolicyMode mode = PolicyMode::conditional;
        double ratePer1000 = 0;
        qint64 n = 0;
        PolicySource source = PolicySource::measured;
        double durationP50Ms = 0;
        double durationP95Ms = 0;
        double durationP97Ms = 0;
        double gapP95Ms = 0;
        double sentenceInitialShare = 0;
        // Empty means that no limits are given, which differs from limits of 0 ms. The mode and
        // this member are independent as far as the type goes, so a conditional policy can arrive
        // without thresholds and readers have to handle that.
        std::optional<HesitationThresholds> thresholds;

        static auto fields()
        {
            using namespace json;
            return std::tuple{required("mode", &HesitationPolicy::mode),
                              required("ratePer1000", &HesitationPolicy::ratePer1000),
                              required("n", &HesitationPolicy::n),
                              required("source", &HesitationPolicy::source),
                              required("durationP50Ms", &HesitationPolicy::durationP50Ms),
                              required("durationP95Ms", &HesitationPolicy::durationP95Ms),
                              required("durationP97Ms", &HesitationPolicy::durationP97Ms),
                              required("gapP95Ms", &HesitationPolicy::gapP95Ms),
                              required("sentenceInitialShare", &HesitationPolicy::sentenceInitialShare),
                              optional("thresholds", &HesitationPolicy::thresholds)};
        }
    };

    // Micro-repeats and discourse tokens share a shape; only the mode differs.
    template <typename Mode>
    struct OccurrencePolicy {
        // Value-initialised, so it takes the enumerator with value 0: cutAll for
        // MicroRepeatPolicy, keepAll for TokenPolicy. Reordering either enum would silently change
        // this default.
        Mode mode{};
        double ratePer1000 = 0;
        qint64 n = 0;
        PolicySource source = PolicySource::measured;

        // Both instantiations use these same keys; only the set of texts allowed for the mode
        // differs.
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("mode", &OccurrencePolicy::mode),
                              required("ratePer1000", &OccurrencePolicy::ratePer1000),
                              required("n", &OccurrencePolicy::n), required("source", &OccurrencePolicy::source)};
        }
    };
    using MicroRepeatPolicy = OccurrencePolicy<PolicyMode>;
    using TokenPolicy = OccurrencePolicy<TokenMode>;

    struct FillerPolicy {
        HesitationPolicy hesitations;
        // An ordered map, so tokens are visited in sorted order whatever order they were added in,
        // and each token has one policy.
        std::map<QString, TokenPolicy> discourse; // token -> policy
        std::optional<QString> labeler;
        // Absent is not the same as a default policy: a default-made one would say cutAll.
        std::optional<MicroRepeatPolicy> microRepeat;

        static auto fields()
        {
            using namespace json;
            return std::tuple{
                required("hesitations", &FillerPolicy::hesitations), required("discourse", &FillerPolicy::discourse),
                optional("labeler", &FillerPolicy::labeler), optional("microRepeat", &FillerPolicy::microRepeat)};
        }
    };

    // Three points of one distribution, in milliseconds. Nothing in the type keeps them in
    // ascending order.
    struct HandleBand {
        double p10Ms = 0;
        double p50Ms = 0;
        double p90Ms = 0;

        static auto fields()
        {
            using namespace json;
            return std::tuple{required("p10Ms", &HandleBand::p10Ms), required("p50Ms", &HandleBand::p50Ms),
                              required("p90Ms", &HandleBand::p90Ms)};
        }
    };

    // Mixes units: the handle bands are in milliseconds, the shot lengths in seconds.
    struct CutStyle {
        HandleBand beforeHandleMs;
        HandleBand afterHandleMs;
        double sentenceBoundaryRatio = 0;
        double midSpeechRatio = 0;
        double shotLengthP50S = 0;
        double shotLengthP90S = 0;
        qint64 n = 0;
        PolicySource source = PolicySource::measured;

        static auto fields()
        {
            using namespace json;
            // The two shot lengths state their snake_case keys outright rather than leave them to
            // be derived from the member name. Those texts are the stored keys, so renaming the
            // members must not change them.
            return std::tuple{required("beforeHandleMs", &CutStyle::beforeHandleMs),
                              required("afterHandleMs", &CutStyle::afterHandleMs),
                              required("sentenceBoundaryRatio", &CutStyle::sentenceBoundaryRatio),
                              required("midSpeechRatio", &CutStyle::midSpeechRatio),
                              withSnakeKey(required("shotLengthP50S", &CutStyle::shotLengthP50S), "shot_length_p50_s"),
                              withSnakeKey(required("shotLengthP90S", &CutStyle::shotLengthP90S), "shot_length_p90_s"),
                              required("n", &CutStyle::n),
                              required("source", &CutStyle::source)};
        }
    };

    // Starts at 0 rather than at a current version, so code that builds a profile has to set it
    // before writing.
    qint64 schemaVersion = 0;
    QDateTime builtAt;
    std::vector<QString> videoIDs;
    // The keys are parameter names and therefore data: they are not converted to snake_case as
    // member keys are.
    std::map<QString, Param> params; // parameter name -> parameter
    FillerPolicy fillerPolicy;
    CutStyle cutStyle;
    QString summary;
    std::optional<StyleNotes> styleNotes;

    // Only the style notes may be absent; the other seven members are required, including params,
    // which may still be an empty map.
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &Profile::schemaVersion),
                          required("builtAt", &Profile::builtAt),
                          required("videoIds", &Profile::videoIDs),
                          required("params", &Profile::params),
                          required("fillerPolicy", &Profile::fillerPolicy),
                          required("cutStyle", &Profile::cutStyle),
                          required("summary", &Profile::summary),
                          optional("styleNotes", &Profile::styleNotes)};
    }

    // The coders of "params.json": the document coders with whole-second dates.
    static constexpr json::Encoder encoder = json::documentEncoder;
    static constexpr json::Decoder decoder{json::KeyStyle::SnakeCase, true};
};

// These texts are what documents store. An enumerator can be renamed freely, but a changed text no
// longer matches existing files.
template <>
struct EnumTraits<Profile::PolicyMode> {
    static constexpr std::array table{
        std::pair{Profile::PolicyMode::cutAll, std::string_view("cut_all")},
        std::pair{Profile::PolicyMode::keepAll, std::string_view("keep_all")},
        std::pair{Profile::PolicyMode::conditional, std::string_view("conditional")},
    };
};

template <>
struct EnumTraits<Profile::PolicySource> {
    // The enumerator is called byDefault because "default" is a C++ keyword; the stored text has
    // no such limit.
    static constexpr std::array table{
        std::pair{Profile::PolicySource::measured, std::string_view("measured")},
        std::pair{Profile::PolicySource::byDefault, std::string_view("default")},
    };
};

template <>
struct EnumTraits<Profile::TokenMode> {
    // "keep_all" is also a PolicyMode text, but the enums are separate types: a discourse token
    // has no "cut_all" or "conditional".
    static constexpr std::array table{
        std::pair{Profile::TokenMode::keepAll, std::string_view("keep_all")},
        std::pair{Profile::TokenMode::suggest, std::string_view("suggest")},
    };
};

// Hashes the stored text, so reordering enumerators does not affect the result. The leading ::
// reaches Qt's global overloads, which the qHash functions of this namespace would otherwise hide
// from ordinary lookup.
inline size_t qHash(Profile::PolicyMode m, size_t seed = 0) noexcept { return ::qHash(enumText(m), seed); }
inline size_t qHash(Profile::PolicySource s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }
inline size_t qHash(Profile::TokenMode m, size_t seed = 0) noexcept { return ::qHash(enumText(m), seed); }
inline size_t qHash(const Profile::Param& p, size_t seed = 0) noexcept
{
    // A member added to Param can be left out here at the cost of more collisions, but a member
    // left out of the comparison must not be hashed, or equal values could land in different
    // buckets.
    return qHashMulti(seed, p.target, p.tolerance, p.n, p.toleranceSource, p.unit);
}

} // namespace kavri
