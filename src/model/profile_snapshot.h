#pragma once

#include "model/creator_profile.h"
#include "model/json_coding.h"
#include "model/style_video.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace kavri {

// What this machine knows about videos the service holds and the service
// does not: the local file and the YouTube identifier, keyed by the
// service's video identifier. Keys match under Unicode canonical equivalence.
struct VideoDisplayCache {
    struct Entry {
        std::optional<QUrl> url;
        std::optional<QString> youtubeID;

        bool operator==(const Entry&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{optional("url", &Entry::url), optional("youtubeID", &Entry::youtubeID)};
        }
    };

    std::map<QString, Entry> entries;

    // Replaces the entry under `videoID` as a whole; with neither value given
    // nothing changes.
    void remember(const QString& videoID, const std::optional<QUrl>& url, const std::optional<QString>& youtubeID);
    // Drops every entry whose key is not in `keeping`.
    void prune(const QSet<QString>& keeping);

    bool operator==(const VideoDisplayCache&) const = default;
    static auto fields() { return std::tuple{json::required("entries", &VideoDisplayCache::entries)}; }
};

// The last fetched copy of the user's style profiles at the service.
struct ProfileSnapshot {
    // One video the service holds. Its identity is `id`.
    struct Video {
        QString id; // the service's identifier
        QString filename;
        std::optional<QDateTime> publishedAt;
        std::optional<QDateTime> ingestedAt;
        std::optional<double> durationS;
        std::optional<QUrl> sourceURL;

        bool operator==(const Video&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("id", &Video::id),
                              required("filename", &Video::filename),
                              optional("publishedAt", &Video::publishedAt),
                              optional("ingestedAt", &Video::ingestedAt),
                              optional("durationS", &Video::durationS),
                              optional("sourceURL", &Video::sourceURL)};
        }
    };

    // One style profile. Its identity is `id`.
    struct Entry {
        QUuid id;
        QString name;
        std::optional<QDateTime> createdAt;
        std::vector<Video> videos;

        bool operator==(const Entry&) const = default;
        static auto fields()
        {
            using namespace json;
            return std::tuple{required("id", &Entry::id), required("name", &Entry::name),
                              optional("createdAt", &Entry::createdAt), required("videos", &Entry::videos)};
        }
    };

    std::vector<Entry> profiles;
    std::optional<QDateTime> fetchedAt; // absent in a snapshot never fetched

    // The displayed list: the service's videos, then the pending local videos
    // the service does not hold yet.
    std::vector<StyleVideo> styleVideos(const std::vector<StyleVideo>& pending, const VideoDisplayCache& display) const;

    // A stable local identifier for a service video identifier: the first 16
    // bytes of the SHA-256 of its UTF-8 text, marked as a version 5 UUID.
    static QUuid identity(const QString& serverVideoID);

    QSet<QString> liveVideoIDs() const;
    // Videos per profile; of two profiles with the same identifier the first counts.
    QHash<QUuid, qsizetype> videoCounts() const;
    // A profile without a creation date is dated `now`.
    std::vector<CreatorProfile> creatorProfiles(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    bool operator==(const ProfileSnapshot&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("profiles", &ProfileSnapshot::profiles),
                          optional("fetchedAt", &ProfileSnapshot::fetchedAt)};
    }
};

} // namespace kavri
