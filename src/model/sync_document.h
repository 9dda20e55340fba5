#pragma once

#include "model/extraction.h"
#include "model/json_coding.h"
#include "model/media_facts.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>
#include <vector>

namespace kavri {

// "c05_sync.json": where each usable clip sits in the external recording and
// in the order of shooting.
struct C05Sync {
    // How a clip's place was found.
    enum class SyncSource { crossCorrelation, creationTime, filename };

    struct Clip {
        QString clipID;
        QString filename;
        std::optional<double> offsetS;    // only for a synced clip
        std::optional<double> confidence; // absent when no match was computed
        SyncSource syncSource = SyncSource::filename;
        bool isSynced = false;
        qint64 shootingIndex = 0;
        std::optional<QString> note;

        bool operator==(const Clip&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("clipId", &Clip::clipID),
                              required("filename", &Clip::filename),
                              optional("offsetS", &Clip::offsetS),
                              optional("confidence", &Clip::confidence),
                              required("syncSource", &Clip::syncSource),
                              required("isSynced", &Clip::isSynced),
                              required("shootingIndex", &Clip::shootingIndex),
                              optional("note", &Clip::note)};
        }
        // An offset further than any recording is long is damage: refused.
        void afterDecode() const
        {
            if (offsetS && !(std::fabs(*offsetS) <= maxMediaSeconds))
                throw json::DecodeError(QStringLiteral("offset %1 s lies outside any recording").arg(*offsetS));
        }
    };

    // The version the measurement pass accepts.
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QString projectID;
    QDateTime createdAt;
    std::optional<QString> externalClipID;
    std::vector<Clip> clips;
    Extraction extraction;

    bool operator==(const C05Sync&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("schemaVersion", &C05Sync::schemaVersion),
                          required("projectId", &C05Sync::projectID),
                          required("createdAt", &C05Sync::createdAt),
                          optional("externalClipId", &C05Sync::externalClipID),
                          required("clips", &C05Sync::clips),
                          required("extraction", &C05Sync::extraction)};
    }

    static constexpr const json::Encoder& encoder = json::documentEncoder;
    static constexpr const json::Decoder& decoder = json::documentDecoder;

    // The first clip with this identifier.
    std::optional<Clip> clip(const QString& clipID) const;
    // Clip identifiers by shooting index, ties in document order; one entry
    // per clip.
    QStringList shootingOrder() const;
};

template <>
struct EnumTraits<C05Sync::SyncSource> {
    static constexpr std::array table{
        std::pair{C05Sync::SyncSource::crossCorrelation, std::string_view("cross_correlation")},
        std::pair{C05Sync::SyncSource::creationTime, std::string_view("creation_time")},
        std::pair{C05Sync::SyncSource::filename, std::string_view("filename")},
    };
};

inline size_t qHash(C05Sync::SyncSource s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
