#pragma once

#include "model/json_coding.h"
#include "model/profile_snapshot.h"
#include "model/project.h"
#include "model/style_video.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri {

// The style a new project starts with: a style profile, or generic settings.
struct StyleChoice {
    std::optional<QUuid> profile; // absent: generic settings

    static StyleChoice fromProfileID(std::optional<QUuid> profileID) { return {profileID}; }
    static StyleChoice noProfile() { return {}; }
    bool operator==(const StyleChoice&) const = default;
};

namespace json {
// {"profile":{"_0":"<UUID>"}} or {"noProfile":{}}.
template <>
struct Codec<StyleChoice> {
    static QJsonValue encode(const StyleChoice& v, const Context& c);
    static StyleChoice decode(const QJsonValue& v, const Context& c);
};

// A value read forgivingly: when it cannot be read it falls back to its
// default (a defaulted field) or becomes absent (an optional field).
template <typename T>
struct ForgivingCodec {
    static QJsonValue encode(const T& v, const Context& c) { return Codec<T>::encode(v, c); }
    static T decode(const QJsonValue& v, const Context& c)
    {
        try {
            return Codec<T>::decode(v, c);
        } catch (const DecodeError&) {
            return T{};
        }
    }
};
template <typename T>
struct ForgivingOptionalCodec {
    static QJsonValue encode(const T& v, const Context& c) { return Codec<T>::encode(v, c); }
    static std::optional<T> decode(const QJsonValue& v, const Context& c)
    {
        try {
            return Codec<T>::decode(v, c);
        } catch (const DecodeError&) {
            return std::nullopt;
        }
    }
};
} // namespace json

// The content of an account's "state.json".
struct PersistedState {
    int version = 3;
    std::vector<Project> projects;
    std::vector<StyleVideo> styleVideos;
    ProfileSnapshot profileSnapshot;
    VideoDisplayCache videoDisplay;
    std::optional<QUuid> selectedProfileID;
    std::optional<StyleChoice> newProjectStyle;

    bool operator==(const PersistedState&) const = default;
    static auto fields()
    {
        using namespace json;
        return std::tuple{
            defaulted("version", &PersistedState::version, 1),
            defaulted("projects", &PersistedState::projects, {}),
            defaulted("styleVideos", &PersistedState::styleVideos, {}),
            defaulted<ForgivingCodec<ProfileSnapshot>>("profileSnapshot", &PersistedState::profileSnapshot, {}),
            defaulted<ForgivingCodec<VideoDisplayCache>>("videoDisplay", &PersistedState::videoDisplay, {}),
            optional("selectedProfileID", &PersistedState::selectedProfileID),
            optional<ForgivingOptionalCodec<StyleChoice>>("newProjectStyle", &PersistedState::newProjectStyle)};
    }
};

namespace cloud {

// Reads and writes the state file of the active account (or of a given
// folder). Reading never fails and writing is silent; a file that exists but
// cannot be read is set aside before anything can overwrite it.
class StateStore {
public:
    StateStore() = default;
    explicit StateStore(QString folder) : m_override(std::move(folder)) {}

    // Property-name keys, whole-second dates, sorted keys, slashes escaped.
    static constexpr json::Encoder encoder{json::KeyStyle::PropertyNames, json::Layout::Pretty, true};
    static constexpr json::Decoder decoder{json::KeyStyle::PropertyNames, true};

    // Computed anew on every call, so it follows the active account.
    QString filePath() const;

    PersistedState load() const;
    void save(const PersistedState& state) const;
    static Project reconcile(Project project);

    // How many set-aside unreadable files are kept.
    static constexpr int keptUnreadable = 3;

private:
    QString folder() const;
    void setAside(const QString& path) const;

    std::optional<QString> m_override;
};

} // namespace cloud
} // namespace kavri
