#pragma once
// The background footage upload's records: one queued item as the queue file
// holds it (property-name keys), and the request and answer of
// POST uploads/footage (the client's snake_case coders).

#include "model/enum_text.h"
#include "model/json_coding.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace kavri::cloud {

struct FootageUploadItem {
    enum class Kind { ingest, rawVideo, externalAudio };

    QUuid id;
    Kind kind = Kind::rawVideo;
    QString path; // plain file-system path
    std::optional<QString> profileID;
    std::optional<QString> videoID;
    std::optional<QString> projectID;
    std::optional<QString> contentHash; // 16 lower-case hex digits
    // Kept outcomes so far that were not the network's fault; absent at 0, so
    // a queue file of items that never failed keeps its old form.
    std::optional<qint64> attempts;

    bool operator==(const FootageUploadItem&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("id", &FootageUploadItem::id),
                          required("kind", &FootageUploadItem::kind),
                          required("path", &FootageUploadItem::path),
                          optional("profileId", &FootageUploadItem::profileID),
                          optional("videoId", &FootageUploadItem::videoID),
                          optional("projectId", &FootageUploadItem::projectID),
                          optional("contentHash", &FootageUploadItem::contentHash),
                          optional("attempts", &FootageUploadItem::attempts)};
    }

    // Ingest: "<profileId>/<videoId>"; else the projectID (absent parts empty).
    QString scope() const;
    // "<kind>|<scope>|<contentHash or path>": two items with the same
    // identity are the same upload.
    QString identity() const;
    // "audio/mp4" for external audio, else "video/mp4".
    QString contentType() const;
};

struct FootageUploadRequest {
    FootageUploadItem::Kind kind = FootageUploadItem::Kind::rawVideo;
    std::optional<QString> profileID;
    std::optional<QString> videoID;
    std::optional<QString> projectID;
    QString contentHash;
    QString contentType;
    qint64 sizeBytes = 0;

    bool operator==(const FootageUploadRequest&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("kind", &FootageUploadRequest::kind),
                          optional("profileId", &FootageUploadRequest::profileID),
                          optional("videoId", &FootageUploadRequest::videoID),
                          optional("projectId", &FootageUploadRequest::projectID),
                          required("contentHash", &FootageUploadRequest::contentHash),
                          required("contentType", &FootageUploadRequest::contentType),
                          required("sizeBytes", &FootageUploadRequest::sizeBytes)};
    }

    // The request for an item whose hash is known; `sizeBytes` is the
    // source file's size.
    static FootageUploadRequest forItem(const FootageUploadItem& item, qint64 sizeBytes);
};

struct FootageUploadDecision {
    QString action; // "upload" sends the file; anything else: not wanted
    std::optional<QString> s3Key;
    std::optional<QString> putUrl;
    std::optional<QString> expiresAt;
    std::optional<QString> reason;

    bool operator==(const FootageUploadDecision&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("action", &FootageUploadDecision::action),
                          optional("s3Key", &FootageUploadDecision::s3Key),
                          optional("putUrl", &FootageUploadDecision::putUrl),
                          optional("expiresAt", &FootageUploadDecision::expiresAt),
                          optional("reason", &FootageUploadDecision::reason)};
    }
};

// The queue file's form: property names, sorted, compact, "/" escaped.
inline constexpr json::Encoder footageQueueEncoder{json::KeyStyle::PropertyNames, json::Layout::Compact, true};
inline constexpr json::Decoder footageQueueDecoder{json::KeyStyle::PropertyNames};

} // namespace kavri::cloud

template <>
struct kavri::EnumTraits<kavri::cloud::FootageUploadItem::Kind> {
    using K = kavri::cloud::FootageUploadItem::Kind;
    static constexpr std::array table{std::pair{K::ingest, std::string_view("ingest")},
                                      std::pair{K::rawVideo, std::string_view("raw_video")},
                                      std::pair{K::externalAudio, std::string_view("external_audio")}};
};
