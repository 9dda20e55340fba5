#pragma once

#include "model/extraction.h"
#include "model/json_coding.h"
#include "model/transcript_document.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kavri {

// "c4_suggestions.json": advisory suggestions about the cut. Only read; a
// suggestion that cannot be read is dropped on its own.
struct C4Suggestions {
    enum class Kind {
        videoLength,
        hookLength,
        outroLength,
        ramble,
        sparseCuts,
        offScript,
        tinyCut,
        discourseFiller,
        hesitation,
        retake,
        shortIsland,
        pause,
    };

    // The short label shown for a kind.
    static QString label(Kind kind);

    struct Suggestion {
        QString id;
        Kind kind = Kind::pause;
        std::optional<QString> clipID; // absent: the times lie on the review timeline
        std::optional<qint64> wordStart;
        std::optional<qint64> wordEnd;
        double startS = 0;
        double endS = 0;
        QString reason;
        std::map<QString, double> evidence; // keys letter for letter
        QString source;

        bool operator==(const Suggestion&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("id", &Suggestion::id),
                              required("kind", &Suggestion::kind),
                              optional("clipId", &Suggestion::clipID),
                              optional("wordStart", &Suggestion::wordStart),
                              optional("wordEnd", &Suggestion::wordEnd),
                              required("startS", &Suggestion::startS),
                              required("endS", &Suggestion::endS),
                              required("reason", &Suggestion::reason),
                              required("evidence", &Suggestion::evidence),
                              required("source", &Suggestion::source)};
        }

        // The suggestion's words in its clip of `wordCount` words, when it
        // names a clip and a forward word range; none means "find it by its
        // times". The range is clamped to the clip, so it may come out empty
        // for indices the clip does not have.
        std::optional<WordIndexRange> words(qint64 wordCount) const;
    };

    qint64 schemaVersion = 0;
    QString projectID;
    QDateTime createdAt;
    std::vector<Suggestion> suggestions;
    Extraction extraction;

    bool operator==(const C4Suggestions&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C4Suggestions::schemaVersion),
                          required("projectId", &C4Suggestions::projectID),
                          required("createdAt", &C4Suggestions::createdAt),
                          required<LossyListCodec<Suggestion>>("suggestions", &C4Suggestions::suggestions),
                          required("extraction", &C4Suggestions::extraction)};
    }

    static constexpr const json::Decoder& decoder = json::documentDecoder;
};

template <>
struct EnumTraits<C4Suggestions::Kind> {
    using K = C4Suggestions::Kind;
    static constexpr std::array table{
        std::pair{K::videoLength, std::string_view("video_length")},
        std::pair{K::hookLength, std::string_view("hook_length")},
        std::pair{K::outroLength, std::string_view("outro_length")},
        std::pair{K::ramble, std::string_view("ramble")},
        std::pair{K::sparseCuts, std::string_view("sparse_cuts")},
        std::pair{K::offScript, std::string_view("off_script")},
        std::pair{K::tinyCut, std::string_view("tiny_cut")},
        std::pair{K::discourseFiller, std::string_view("discourse_filler")},
        std::pair{K::hesitation, std::string_view("hesitation")},
        std::pair{K::retake, std::string_view("retake")},
        std::pair{K::shortIsland, std::string_view("short_island")},
        std::pair{K::pause, std::string_view("pause")},
    };
};

inline size_t qHash(C4Suggestions::Kind k, size_t seed = 0) noexcept { return ::qHash(enumText(k), seed); }

// A set of texts stored as a JSON array of strings; repeats count once.
struct TextSetCodec {
    static QJsonValue encode(const std::set<QString>& v, const json::Context& c);
    static std::set<QString> decode(const QJsonValue& v, const json::Context& c);
};

// "suggestion_decisions.json": the suggestions the user accepted or rejected,
// by id. A compact object with property names as keys.
struct SuggestionDecisions {
    std::set<QString> accepted;
    std::set<QString> rejected;

    bool operator==(const SuggestionDecisions&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required<TextSetCodec>("accepted", &SuggestionDecisions::accepted),
                          required<TextSetCodec>("rejected", &SuggestionDecisions::rejected)};
    }

    static constexpr const json::Encoder& encoder = json::compactPropertyEncoder;
    static constexpr const json::Decoder& decoder = json::propertyDecoder;

    // An id stands in at most one of the two sets.
    void accept(const QString& suggestionID);
    void reject(const QString& suggestionID);
};

} // namespace kavri
