/*
 * Describes one document as a tree of records: clips, each with its list of seams, plus the
 * version, project, creation time and extraction data. Each record pairs its members with the
 * document's key names in fields(), and clip() looks up one clip after reading, whatever the
 * version is.
 */
#pragma once

#include "model/extraction.h"
#include "model/json_coding.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace kavri {

// "c3_seams.json": how far the kept part of a word next to a machine cut
// reaches into the cut. Only read; every field is required.
struct C3Seams {
    enum class Edge { leading, trailing };

    struct Seam {
        qint64 wordIndex = 0;
        Edge edge = Edge::leading;
        double offsetS = 0;

        bool operator==(const Seam&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("wordIndex", &Seam::wordIndex), required("edge", &Seam::edge),
                              required("offsetS", &Seam::offsetS)};
        }
    };

    struct Clip {
        QString clipID;
        std::vector<Seam> seams;

        bool operator==(const Clip&) const = default;
        static auto fields()
        {
            using namespace json;
            // The key is spelled "clipId", unlike the member, and has to keep that spelling if the
            // member is renamed.
            return std::tuple{required("clipId", &Clip::clipID), required("seams", &Clip::seams)};
        }
    };

    // The version the review uses.
    static constexpr qint64 supportedSchemaVersion = 2;

    // Starts at 0, which differs from the supported version, so a default-constructed object does
    // not pass for a supported document.
    qint64 schemaVersion = 0;
    QString projectID;
    QDateTime createdAt;
    std::vector<Clip> clips;
    Extraction extraction;

    bool operator==(const C3Seams&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C3Seams::schemaVersion),
                          required("projectId", &C3Seams::projectID), required("createdAt", &C3Seams::createdAt),
                          required("clips", &C3Seams::clips), required("extraction", &C3Seams::extraction)};
    }

    static constexpr const json::Decoder& decoder = json::documentDecoder;

    // A copy of the first entry with exactly this identifier.
    std::optional<Clip> clip(const QString& clipID) const;
};

// This specialization has to come before any code that instantiates the traits for Edge, such as
// the enumText call below.
template <>
struct EnumTraits<C3Seams::Edge> {
    static constexpr std::array table{
        std::pair{C3Seams::Edge::leading, std::string_view("leading")},
        std::pair{C3Seams::Edge::trailing, std::string_view("trailing")},
    };
};

// Hashes the text form, so an Edge can serve as a QHash key.
inline size_t qHash(C3Seams::Edge e, size_t seed = 0) noexcept { return ::qHash(enumText(e), seed); }

} // namespace kavri
