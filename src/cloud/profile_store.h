#pragma once

#include "model/creator_profile.h"
#include "model/json_coding.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri::cloud {

// The style profiles of one account on disk: "profiles/index.json" lists
// them, and "profiles/<ID>/" holds each profile's analysis documents,
// parameters and ingest resume records. A plain value with synchronous file
// operations that report nothing: failures show up as an empty list, a
// missing folder or an unchanged file.
//
// Without an override the base folder is the active account's, resolved at
// every call, so one value follows account switches. A caller that must stay
// in one account across a wait captures it with `pinned()`.
class ProfileStore {
public:
    ProfileStore() = default;
    explicit ProfileStore(QString base) : m_override(std::move(base)) {}

    // The process-wide store, without override.
    static ProfileStore shared() { return {}; }
    // The same store with its base fixed to the folder it resolves to now.
    ProfileStore pinned() const { return ProfileStore(base()); }

    const std::optional<QString>& override() const { return m_override; }
    QString base() const;

    QString root() const;
    QString indexPath() const;
    QString legacyAnalysisDirectory() const;
    QString legacyProfileDirectory() const;
    // Paths only: nothing is created.
    QString profileDirectory(const QUuid& id) const;
    QString analysisDirectory(const QUuid& id) const;
    QString paramsURL(const QUuid& id) const;

    // The index, oldest first (a stable sort: equal dates keep file order).
    // Missing, unreadable or undecodable: empty.
    std::vector<CreatorProfile> profiles() const;
    // Replaces the index with `list`, in its order. An index that exists but
    // does not read is set aside first, so a damaged file is never lost.
    void write(const std::vector<CreatorProfile>& list) const;
    // `name` trimmed; empty becomes "Default". Appends and makes the
    // profile's analysis folder.
    CreatorProfile create(const QString& name) const;
    // Drops `id` from the index (rewritten even when it was not listed) and
    // removes its folder with everything in it.
    void remove(const QUuid& id) const;
    // The oldest profile, or a new "Default" when there is none.
    CreatorProfile ensureDefault() const;
    // Moves the older single-profile layout ("analysis", "profile/params.json"
    // in the base folder) into a profile; the receiving profile's id, or
    // nothing when there was no older layout.
    std::optional<QUuid> migrateLegacyLayout() const;

    // Snake-case keys, whole-second UTC dates, pretty, sorted, slashes as is.
    static constexpr json::Encoder encoder{json::KeyStyle::SnakeCase, json::Layout::Pretty, false};
    static constexpr json::Decoder decoder{json::KeyStyle::SnakeCase, true};
    static constexpr int keptUnreadable = 3;

private:
    std::optional<QString> m_override;
};

} // namespace kavri::cloud
