#pragma once

#include "cloud/api_client.h"
#include "cloud/profile_store.h"
#include "model/profile_snapshot.h"

#include <QCoroTask>
#include <QDateTime>
#include <QUuid>

#include <optional>
#include <vector>

namespace kavri::cloud {

// Lists, creates and deletes style profiles at the service and brings the
// local index into line with each answer. Lives on the main thread: calls
// may interleave while they wait for the service, and everything after an
// answer runs without a break.
//
// Each call pins the local store to the account folder active when the call
// began, so an answer that arrives after an account switch is written into
// the account that asked.
class CloudProfileStore {
public:
    CloudProfileStore(APIClient client, ProfileStore local = ProfileStore::shared());
    // Built on first use from the configured service and the signed-in session.
    static CloudProfileStore& shared();

    const ProfileStore& local() const { return m_local; }

    // The service's first page as a snapshot, oldest first (undated first);
    // the local index is rewritten from it.
    QCoro::Task<ProfileSnapshot> list() const { return list(m_local); }
    QCoro::Task<ProfileSnapshot> list(ProfileStore local) const;
    // The new profile, added to the index with its analysis folder.
    QCoro::Task<CreatorProfile> create(QString name) const { return create(std::move(name), m_local); }
    QCoro::Task<CreatorProfile> create(QString name, ProfileStore local) const;
    // Deleted at the service, then from the index with its folder.
    QCoro::Task<void> remove(QUuid id) const { return remove(id, m_local); }
    QCoro::Task<void> remove(QUuid id, ProfileStore local) const;

    // Replaces the listed profile of the same id in place, else appends.
    static void upsert(const CreatorProfile& profile, const ProfileStore& local);
    // ISO-8601 with or without fractional seconds; nothing for anything else.
    static std::optional<QDateTime> date(const std::optional<QString>& text);
    // The snapshot of one page of the service's list; undated profiles take
    // the date of the local profile of the same id.
    static ProfileSnapshot snapshot(const std::vector<ProfileSummary>& page, const std::vector<CreatorProfile>& index,
                                    const QDateTime& now);

private:
    APIClient m_client;
    ProfileStore m_local;
};

} // namespace kavri::cloud
