#pragma once

#include "model/json_coding.h"
#include "model/transcript_document.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kavri {

// "c1_plan.json": the proposed sections of the video. A section counts words
// globally, over the clips of `clipOrder` laid end to end. Only read.
struct C1Plan {
    struct Section {
        qint64 start = 0; // global word position, half-open
        qint64 end = 0;
        QString name;
        std::optional<QString> about;

        bool operator==(const Section&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("start", &Section::start), required("end", &Section::end),
                              required("name", &Section::name), optional("about", &Section::about)};
        }
    };

    qint64 schemaVersion = 0;
    std::vector<QString> clipOrder;
    std::optional<QString> subject;
    std::vector<Section> sections;
    std::optional<qint64> totalWords;
    std::optional<bool> planFallback;

    bool operator==(const C1Plan&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C1Plan::schemaVersion),
                          required("clipOrder", &C1Plan::clipOrder),
                          optional("subject", &C1Plan::subject),
                          required("sections", &C1Plan::sections),
                          optional("totalWords", &C1Plan::totalWords),
                          optional("planFallback", &C1Plan::planFallback)};
    }

    static constexpr const json::Decoder& decoder = json::documentDecoder;
};

// Turns a plan into per-clip word spans of the words a build really has.
struct PlanSections {
    // The one plan version that yields sections.
    static constexpr qint64 supportedSchemaVersion = 1;

    struct Resolved {
        // The part of a section that falls into one clip.
        struct Span {
            QString clip;
            WordIndexRange words; // indices into that clip's own words; never empty
            bool operator==(const Span&) const = default;
        };

        QString name;
        std::optional<QString> about;
        qint64 order = 0; // index in the plan's sections; dropped ones leave gaps
        std::vector<Span> spans;

        bool operator==(const Resolved&) const = default;
    };

    // `counts` maps a clip identifier to its number of words in this build
    // (C1Transcript::wordCounts()). Every section or plan that cannot be used
    // is explained by one line appended to `notes`. Never fails.
    static std::vector<Resolved> resolve(const C1Plan& plan, const QHash<QString, qint64>& counts, QStringList& notes);
};

size_t qHash(const PlanSections::Resolved::Span& span, size_t seed = 0) noexcept;

} // namespace kavri
