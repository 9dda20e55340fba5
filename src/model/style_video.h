#pragma once

#include "model/job_pause.h"
#include "model/json_coding.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace kavri {

// Where the analysis of a reference video stands at the service.
enum class StyleVideoStatus { queued, analyzing, paused, analyzed, failed };

template <>
struct EnumTraits<StyleVideoStatus> {
    static constexpr std::array table{
        std::pair{StyleVideoStatus::queued, std::string_view("queued")},
        std::pair{StyleVideoStatus::analyzing, std::string_view("analyzing")},
        std::pair{StyleVideoStatus::paused, std::string_view("paused")},
        std::pair{StyleVideoStatus::analyzed, std::string_view("analyzed")},
        std::pair{StyleVideoStatus::failed, std::string_view("failed")},
    };
};

inline size_t qHash(StyleVideoStatus s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

// One reference video of a style profile. Stored in the account's state file
// with property names as keys; every field holds exactly what was stored.
// Its identity in lists is `id`.
struct StyleVideo {
    enum class NoteSeverity { warning, failure };

    QUuid id;
    QString filename;        // shown to the user
    std::optional<QUrl> url; // the local file; absent when this machine holds none
    std::optional<QUuid> profileID;
    std::optional<QDateTime> publishedAt;
    StyleVideoStatus status = StyleVideoStatus::queued;
    std::optional<double> progress; // 0 to 1 while analyzing
    std::optional<JobPause> pause;
    std::optional<QString> note;
    std::optional<NoteSeverity> noteSeverity;
    std::optional<QString> youtubeID;
    std::optional<QUrl> sourceURL;
    std::optional<QString> serverVideoID; // set only on videos the service holds

    bool operator==(const StyleVideo&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{required("id", &StyleVideo::id),
                          required("filename", &StyleVideo::filename),
                          optional("url", &StyleVideo::url),
                          optional("profileID", &StyleVideo::profileID),
                          optional("publishedAt", &StyleVideo::publishedAt),
                          required("status", &StyleVideo::status),
                          optional("progress", &StyleVideo::progress),
                          optional("pause", &StyleVideo::pause),
                          optional("note", &StyleVideo::note),
                          optional("noteSeverity", &StyleVideo::noteSeverity),
                          optional("youtubeID", &StyleVideo::youtubeID),
                          optional("sourceURL", &StyleVideo::sourceURL),
                          optional("serverVideoID", &StyleVideo::serverVideoID)};
    }
};

template <>
struct EnumTraits<StyleVideo::NoteSeverity> {
    static constexpr std::array table{
        std::pair{StyleVideo::NoteSeverity::warning, std::string_view("warning")},
        std::pair{StyleVideo::NoteSeverity::failure, std::string_view("failure")},
    };
};

inline size_t qHash(StyleVideo::NoteSeverity s, size_t seed = 0) noexcept { return ::qHash(enumText(s), seed); }

} // namespace kavri
