#pragma once

#include "model/extraction.h"
#include "model/json_coding.h"
#include "model/media_facts.h"
#include "model/project_file_kind.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace kavri {

// "c0_probe.json": every footage file of a project as stage c0 found it. The
// clip identifier fixed here names the clip in every later stage document.
struct C0Probe {
    struct Clip {
        QString clipID;
        QString filename;
        QString path; // full path, not percent-encoded
        ProjectFileRole role = ProjectFileRole::aRoll;
        ProjectFileState state = ProjectFileState::pending;
        std::optional<QString> note;
        std::optional<ClipMedia> media;

        bool operator==(const Clip&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("clipId", &Clip::clipID), required("filename", &Clip::filename),
                              required("path", &Clip::path),     required("role", &Clip::role),
                              required("state", &Clip::state),   optional("note", &Clip::note),
                              optional("media", &Clip::media)};
        }
    };

    // The one version readers accept.
    static constexpr qint64 currentSchemaVersion = 2;

    qint64 schemaVersion = currentSchemaVersion;
    QString projectID;
    QDateTime createdAt;
    std::vector<Clip> clips;
    Extraction extraction;

    bool operator==(const C0Probe&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C0Probe::schemaVersion),
                          required("projectId", &C0Probe::projectID), required("createdAt", &C0Probe::createdAt),
                          required("clips", &C0Probe::clips), required("extraction", &C0Probe::extraction)};
    }

    // The shared stage-document coders.
    static constexpr const json::Encoder& encoder = json::documentEncoder;
    static constexpr const json::Decoder& decoder = json::documentDecoder;

    // The clips that did not fail their check, in document order.
    std::vector<Clip> usableClips() const;
    // The first clip with this identifier.
    std::optional<Clip> clip(const QString& clipID) const;
};

} // namespace kavri
