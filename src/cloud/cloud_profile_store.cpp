/*
 * Keeps the local profile index in step with the service's profile list. Each request pins the
 * store, waits for the answer and only then changes the index, so a request that throws leaves the
 * index as it was. Merging is done by static helpers that never wait, which lets a request read
 * the index, merge and write it back in one unbroken stretch.
 */
#include "cloud/cloud_profile_store.h"

#include "cloud/auth_session.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace kavri::cloud {

CloudProfileStore::CloudProfileStore(APIClient client, ProfileStore local)
    : m_client(std::move(client)), m_local(std::move(local))
{}

CloudProfileStore& CloudProfileStore::shared()
{
    static CloudProfileStore store(APIClient::fromConfig(&AuthSession::shared()), ProfileStore::shared());
    return store;
}

std::optional<QDateTime> CloudProfileStore::date(const std::optional<QString>& text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    return json::parseDate(*text);
}

ProfileSnapshot CloudProfileStore::snapshot(const std::vector<ProfileSummary>& page,
                                            const std::vector<CreatorProfile>& index, const QDateTime& now)
{
    // Of two local entries with one id, the first (oldest) gives the date.
    QHash<QUuid, QDateTime> localDates;
    for (const CreatorProfile& p : index)
        if (!localDates.contains(p.id)) localDates.insert(p.id, p.createdAt);

    ProfileSnapshot out;
    for (const ProfileSummary& s : page) {
        const auto id = json::parseUuid(s.profileID);
        // An entry whose id is not a UUID is left out of the snapshot, while the rest of the page
        // is still read.
        if (!id) continue;
        ProfileSnapshot::Entry entry{*id, s.name, date(s.createdAt), {}};
        // The service's date wins; the local one fills in only where the service gave none that
        // parses. With neither, the profile stays undated.
        if (!entry.createdAt && localDates.contains(*id)) entry.createdAt = localDates.value(*id);
        for (const ProfileVideoSummary& v : s.videos.value_or(std::vector<ProfileVideoSummary>{})) {
            std::optional<QUrl> source;
            if (v.sourceUrl && !v.sourceUrl->isEmpty()) {
                // Strict parsing rejects a malformed address instead of repairing it. The video is
                // then kept without a source.
                const QUrl url(*v.sourceUrl, QUrl::StrictMode);
                if (url.isValid()) source = url;
            }
            entry.videos.push_back(ProfileSnapshot::Video{v.videoID, v.filename.value_or(v.videoID),
                                                          date(v.publishedAt), date(v.ingestedAt), v.durationS,
                                                          source});
        }
        out.profiles.push_back(std::move(entry));
    }
    // Undated first; equal dates keep the service's order.
    std::stable_sort(out.profiles.begin(), out.profiles.end(), [](const auto& a, const auto& b) {
        // Two undated entries compare false both ways and so count as equal, as the sort requires.
        // For example, 2 May, none, 1 May becomes none, 1 May, 2 May.
        if (!a.createdAt || !b.createdAt) return !a.createdAt && b.createdAt;
        return *a.createdAt < *b.createdAt;
    });
    out.fetchedAt = now;
    return out;
}

QCoro::Task<ProfileSnapshot> CloudProfileStore::list(ProfileStore local) const
{
    const ProfileStore account = local.pinned();
    auto request = m_client.profiles();
    const ProfileList page = co_await std::move(request);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Read after the wait, not before it: another call may have changed the index meanwhile, and
    // an older copy would undo that change when written back.
    const std::vector<CreatorProfile> index = account.profiles();
    ProfileSnapshot snap = snapshot(page.profiles, index, now);
    std::vector<CreatorProfile> written = snap.creatorProfiles(now);
    // With local A, B, C and a page naming A and D, a cursor keeps B and C behind the page's
    // profiles; without one they drop out of the index. The returned snapshot holds the page alone
    // either way.
    if (page.nextCursor) {
        // Only the first page was read: the profiles it did not name may be
        // on later pages, so their entries stay.
        QSet<QUuid> named;
        for (const CreatorProfile& p : written) named.insert(p.id);
        for (const CreatorProfile& p : index)
            if (!named.contains(p.id)) written.push_back(p);
    }
    account.write(written);
    co_return snap;
}

QCoro::Task<CreatorProfile> CloudProfileStore::create(QString name, ProfileStore local) const
{
    const ProfileStore account = local.pinned();
    auto request = m_client.createProfile(name);
    const ProfileSummary summary = co_await std::move(request);

    const auto id = json::parseUuid(summary.profileID);
    // Thrown before the upsert, so an unreadable id never reaches the index.
    if (!id) throw APIError::decoding(QStringLiteral("profile_id \"%1\" is not a UUID").arg(summary.profileID));
    const CreatorProfile profile{*id, summary.name, date(summary.createdAt).value_or(QDateTime::currentDateTimeUtc())};
    upsert(profile, account);
    QDir().mkpath(account.analysisDirectory(profile.id));
    co_return profile;
}

QCoro::Task<void> CloudProfileStore::remove(QUuid id, ProfileStore local) const
{
    const ProfileStore account = local.pinned();
    auto request = m_client.deleteProfile(json::formatUuid(id));
    // The service goes first: if it refuses, the exception skips the local removal and the profile
    // stays listed.
    co_await std::move(request);
    account.remove(id);
}

void CloudProfileStore::upsert(const CreatorProfile& profile, const ProfileStore& local)
{
    auto list = local.profiles();
    // Only the first entry with this id is replaced; a later duplicate would stay.
    const auto it = std::find_if(list.begin(), list.end(), [&](const CreatorProfile& p) { return p.id == profile.id; });
    if (it != list.end())
        *it = profile;
    else
        list.push_back(profile);
    local.write(list);
}

} // namespace kavri::cloud
