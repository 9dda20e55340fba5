/*
 * Checks how a ProfileSnapshot, the profiles and videos fetched from a service, is turned into a
 * list to show, and how it and the VideoDisplayCache are stored. styleVideos() gives the service's
 * videos first, filling in local details from the cache, and then those pending local videos that
 * the service does not already cover. Several cases check that composed and decomposed Unicode
 * forms of a name count as the same.
 */
#include "model/profile_snapshot.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::json;

namespace {

const QUuid kProfileA = QUuid::fromString(QStringLiteral("0B0C1D2E-3F40-4152-8364-758697A8B9CA"));
const QUuid kProfileB = QUuid::fromString(QStringLiteral("1A2B3C4D-5E6F-4A1B-8C2D-3E4F5A6B7C8D"));
// Not part of snapshot(), so it stands for a profile the service does not list.
const QUuid kProfileC = QUuid::fromString(QStringLiteral("9F8E7D6C-5B4A-4F3E-9D2C-1B0A9F8E7D6C"));

// "Café.mp4" with a precomposed é, and with e + combining acute accent.
const QString kCafeComposed = QStringLiteral(u"Caf\u00E9.mp4");
// Both print alike but hold 8 and 9 UTF-16 units, and QString's == tells them apart, so a match
// between them needs Unicode normalization.
const QString kCafeDecomposed = QStringLiteral(u"Cafe\u0301.mp4");

QDateTime utcDay(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC); }

ProfileSnapshot snapshot()
{
    // The first video has dates, a length and a source URL, the other two only an ID and a
    // filename, and "Vlog" has no creation date. Tests count on these gaps and on the total of
    // three videos.
    ProfileSnapshot s;
    s.fetchedAt = utcDay(2026, 3, 1);
    s.profiles = {
        {kProfileA,
         QStringLiteral("Talking head"),
         utcDay(2025, 1, 1),
         {{QStringLiteral(u"vid\u00E9_1"), kCafeComposed, utcDay(2024, 1, 31), utcDay(2026, 2, 1), 312.5,
           QUrl(QStringLiteral("https://www.youtube.com/watch?v=abc"))},
          {QStringLiteral("vid_2"), QStringLiteral("b.mp4")}}},
        {kProfileB, QStringLiteral("Vlog"), std::nullopt, {{QStringLiteral("vid_3"), QStringLiteral("c.mp4")}}},
    };
    return s;
}

StyleVideo local(StyleVideoStatus status, std::optional<QUuid> profile, const QString& filename)
{
    StyleVideo v;
    // The ID is random on each call, so an expected video has to be a copy of the one passed in,
    // not the result of a second call with the same arguments.
    v.id = QUuid::createUuid();
    v.filename = filename;
    v.status = status;
    v.profileID = profile;
    return v;
}

} // namespace

TEST(ProfileSnapshot, IdentityOfAServiceVideoIsStable)
{
    // The expected value is the first 16 bytes of the text's SHA-256 digest with the UUID version
    // and variant bits written over it. For "abc" the digest starts BA7816BF 8F01CFEA 414140DE
    // 5DAE2223, so CFEA turns into 5FEA and 4141 into 8141.
    EXPECT_EQ(ProfileSnapshot::identity(QStringLiteral("abc")),
              QUuid::fromString(QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223")));
    EXPECT_EQ(ProfileSnapshot::identity(QString()),
              QUuid::fromString(QStringLiteral("E3B0C442-98FC-5C14-9AFB-F4C8996FB924")));
    const QUuid id = ProfileSnapshot::identity(QStringLiteral(u"vidé_1"));
    // Qt calls version 5 Sha1; the name stands for the version number here, not for the hash used.
    EXPECT_EQ(id.version(), QUuid::Sha1);
    EXPECT_EQ(id.variant(), QUuid::DCE);
}

TEST(ProfileSnapshot, ServiceVideosComeFirstWithTheirDisplayEntries)
{
    VideoDisplayCache display;
    // Stored under the decomposed form of the service's identifier.
    display.entries.emplace(
        QStringLiteral(u"vide\u0301_1"),
        VideoDisplayCache::Entry{QUrl::fromLocalFile(QStringLiteral("/v/cafe.mp4")), QStringLiteral("abc")});
    display.entries.emplace(QStringLiteral("vid_2"), VideoDisplayCache::Entry{std::nullopt, QStringLiteral("yt2")});

    const auto shown = snapshot().styleVideos({}, display);
    ASSERT_EQ(shown.size(), 3u);

    StyleVideo first;
    first.id = ProfileSnapshot::identity(QStringLiteral(u"vid\u00E9_1"));
    first.filename = kCafeComposed;
    // url is the local file from the cache entry, while sourceURL below is the address the service
    // sent.
    first.url = QUrl::fromLocalFile(QStringLiteral("/v/cafe.mp4"));
    first.profileID = kProfileA;
    first.publishedAt = utcDay(2024, 1, 31);
    first.status = StyleVideoStatus::analyzed;
    first.youtubeID = QStringLiteral("abc");
    first.sourceURL = QUrl(QStringLiteral("https://www.youtube.com/watch?v=abc"));
    first.serverVideoID = QStringLiteral(u"vid\u00E9_1");
    EXPECT_EQ(shown[0], first);

    // An entry holding only a YouTube identifier gives no file.
    EXPECT_EQ(shown[1].youtubeID, QStringLiteral("yt2"));
    EXPECT_FALSE(shown[1].url);
    // No entry at all.
    EXPECT_EQ(shown[2].serverVideoID, QStringLiteral("vid_3"));
    EXPECT_EQ(shown[2].profileID, kProfileB);
    EXPECT_FALSE(shown[2].url);
    EXPECT_FALSE(shown[2].youtubeID);
}

TEST(ProfileSnapshot, WhichPendingVideosAreShown)
{
    using S = StyleVideoStatus;
    struct Case {
        const char* name;
        StyleVideo video;
        bool shown;
    };
    // An analyzed video is hidden as soon as any profile serves its filename. A queued or paused
    // one is hidden only if its own profile serves that name: "b.mp4" belongs to profile A, so a
    // queued copy for B stays visible, as does one without a profile. Names match across Unicode
    // forms but not across case, so "B.mp4" is not "b.mp4".
    const Case cases[] = {
        {"analyzed, name served by another profile", local(S::analyzed, kProfileB, QStringLiteral("b.mp4")), false},
        {"analyzed, name served, no profile", local(S::analyzed, std::nullopt, QStringLiteral("b.mp4")), false},
        {"analyzed, decomposed form of a served name", local(S::analyzed, kProfileC, kCafeDecomposed), false},
        {"analyzed, name not served", local(S::analyzed, kProfileA, QStringLiteral("new.mp4")), true},
        {"queued, same name, other profile", local(S::queued, kProfileB, QStringLiteral("b.mp4")), true},
        {"queued, same name, same profile", local(S::queued, kProfileA, QStringLiteral("b.mp4")), false},
        {"queued, decomposed name, same profile", local(S::queued, kProfileA, kCafeDecomposed), false},
        {"queued, name differing in case", local(S::queued, kProfileA, QStringLiteral("B.mp4")), true},
        {"queued, served name, no profile", local(S::queued, std::nullopt, QStringLiteral("b.mp4")), true},
        {"failed, served name, no profile", local(S::failed, std::nullopt, QStringLiteral("c.mp4")), true},
        {"paused, same name, same profile", local(S::paused, kProfileB, QStringLiteral("c.mp4")), false},
        {"analyzing, unknown profile", local(S::analyzing, kProfileC, QStringLiteral("c.mp4")), true},
    };
    const ProfileSnapshot s = snapshot();
    for (const auto& c : cases) {
        const auto out = s.styleVideos({c.video}, {});
        // The snapshot alone gives three videos, so a shown one makes four and has to come last.
        ASSERT_EQ(out.size(), c.shown ? 4u : 3u) << c.name;
        if (c.shown) {
            EXPECT_EQ(out.back(), c.video) << c.name;
        }
    }
}

TEST(ProfileSnapshot, PendingVideosKeepTheirOrder)
{
    const std::vector<StyleVideo> pending{
        local(StyleVideoStatus::failed, std::nullopt, QStringLiteral("z.mp4")),
        local(StyleVideoStatus::queued, kProfileA, QStringLiteral("b.mp4")), // left out
        local(StyleVideoStatus::queued, kProfileC, QStringLiteral("a.mp4")),
    };
    EXPECT_EQ(ProfileSnapshot{}.styleVideos(pending, {}), pending);

    const auto out = snapshot().styleVideos(pending, {});
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[3], pending[0]);
    // pending[1] is hidden because profile A serves "b.mp4", so pending[2] moves up to sit right
    // after pending[0].
    EXPECT_EQ(out[4], pending[2]);
}

TEST(VideoDisplayCache, RememberReplacesWholeEntries)
{
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/v/a.mp4"));
    VideoDisplayCache cache;
    cache.remember(QStringLiteral("v1"), file, std::nullopt);
    // Remembering nothing leaves an existing entry alone instead of clearing it.
    cache.remember(QStringLiteral("v1"), std::nullopt, std::nullopt);
    EXPECT_EQ(cache.entries.at(QStringLiteral("v1")), (VideoDisplayCache::Entry{file, std::nullopt}));

    // One known value is enough to replace the entry, and the old file is dropped, not merged in.
    cache.remember(QStringLiteral("v1"), std::nullopt, QStringLiteral("yt"));
    EXPECT_EQ(cache.entries.at(QStringLiteral("v1")), (VideoDisplayCache::Entry{std::nullopt, QStringLiteral("yt")}));

    cache.remember(QStringLiteral("v2"), std::nullopt, std::nullopt);
    EXPECT_EQ(cache.entries.size(), 1u);

    // An equivalent identifier is the same key.
    cache.remember(kCafeComposed, file, std::nullopt);
    cache.remember(kCafeDecomposed, std::nullopt, QStringLiteral("yt2"));
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries.at(kCafeDecomposed), (VideoDisplayCache::Entry{std::nullopt, QStringLiteral("yt2")}));
}

TEST(VideoDisplayCache, Prune)
{
    VideoDisplayCache cache;
    cache.remember(QStringLiteral("v1"), std::nullopt, QStringLiteral("a"));
    cache.remember(QStringLiteral("v2"), std::nullopt, QStringLiteral("b"));
    cache.remember(kCafeComposed, std::nullopt, QStringLiteral("c"));

    VideoDisplayCache kept = cache;
    // The set names what to keep. "v1" is not in it and goes, the decomposed form keeps the
    // composed key, and "gone" matches nothing and adds nothing, so three entries become two.
    kept.prune({QStringLiteral("v2"), kCafeDecomposed, QStringLiteral("gone")});
    EXPECT_EQ(kept.entries.size(), 2u);
    EXPECT_TRUE(kept.entries.contains(QStringLiteral("v2")));
    EXPECT_TRUE(kept.entries.contains(kCafeComposed));

    // An empty set removes everything; it does not mean that pruning is skipped.
    cache.prune({});
    EXPECT_TRUE(cache.entries.empty());
}

TEST(ProfileSnapshot, DerivedViews)
{
    const ProfileSnapshot s = snapshot();
    EXPECT_EQ(s.liveVideoIDs(),
              (QSet<QString>{QStringLiteral(u"vid\u00E9_1"), QStringLiteral("vid_2"), QStringLiteral("vid_3")}));
    EXPECT_EQ(s.videoCounts(), (QHash<QUuid, qsizetype>{{kProfileA, 2}, {kProfileB, 1}}));
    EXPECT_TRUE(ProfileSnapshot{}.videoCounts().isEmpty());

    ProfileSnapshot empty;
    empty.profiles = {{kProfileC, QStringLiteral("New"), std::nullopt, {}}};
    // A profile without videos is listed with 0, not left out.
    EXPECT_EQ(empty.videoCounts(), (QHash<QUuid, qsizetype>{{kProfileC, 0}}));

    // Profile identifiers should be unique; when they are not, the first counts.
    ProfileSnapshot twice = s;
    twice.profiles.push_back({kProfileA, QStringLiteral("Again"), std::nullopt, {}});
    // The repeated profile has no videos, so a count where the last one wins would give 0 here.
    EXPECT_EQ(twice.videoCounts().value(kProfileA), 2);

    const QDateTime now = QDateTime(QDate(2026, 4, 2), QTime(8, 0, 30), Qt::UTC);
    EXPECT_EQ(s.creatorProfiles(now),
              (std::vector<CreatorProfile>{{kProfileA, QStringLiteral("Talking head"), utcDay(2025, 1, 1)},
                                           {kProfileB, QStringLiteral("Vlog"), now}}));
    // Without an argument the current time is used; reading the clock before and after the call
    // gives bounds, since the exact moment is unknown.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const auto profiles = s.creatorProfiles();
    EXPECT_GE(profiles[1].createdAt, before);
    EXPECT_LE(profiles[1].createdAt, QDateTime::currentDateTimeUtc());
}

TEST(ProfileSnapshot, StoredWithPropertyNames)
{
    ProfileSnapshot s = snapshot();
    // Clearing the date lets the key list show that an absent optional is left out, not written as
    // null.
    s.fetchedAt.reset();
    const QByteArray bytes = propertyEncoder.encode(s);
    const QJsonObject o = test::parseJson(bytes).toObject();
    EXPECT_EQ(o.keys(), QStringList{QStringLiteral("profiles")});
    const QJsonArray profiles = o[QStringLiteral("profiles")].toArray();
    EXPECT_TRUE(profiles[0].toObject().contains(QStringLiteral("createdAt")));
    EXPECT_FALSE(profiles[1].toObject().contains(QStringLiteral("createdAt")));
    const QJsonObject video = profiles[0].toObject()[QStringLiteral("videos")].toArray()[0].toObject();
    for (const char* key : {"id", "filename", "publishedAt", "ingestedAt", "durationS", "sourceURL"})
        EXPECT_TRUE(video.contains(QLatin1String(key))) << key;
    const auto back = propertyDecoder.decode<ProfileSnapshot>(bytes);
    EXPECT_EQ(back, s);
    EXPECT_FALSE(back.profiles[1].createdAt);

    VideoDisplayCache cache;
    // The space in the path puts URL escaping through the round trip.
    cache.remember(QStringLiteral("vid_1"), QUrl::fromLocalFile(QStringLiteral("/v/a b.mp4")), std::nullopt);
    const QByteArray cacheBytes = propertyEncoder.encode(cache);
    EXPECT_TRUE(
        test::parseJson(cacheBytes).toObject()[QStringLiteral("entries")].toObject().contains(QStringLiteral("vid_1")));
    EXPECT_EQ(propertyDecoder.decode<VideoDisplayCache>(cacheBytes), cache);
}

TEST(ProfileSnapshot, Reading)
{
    // The flag says whether the text must decode. profiles is required, as are id, name and videos
    // in a profile and id and filename in a video; null passes for an optional value and unknown
    // keys are read past. A number as the video ID, or text that is no UUID as the profile ID,
    // fails.
    const std::pair<const char*, bool> snapshots[] = {
        {R"({"profiles": []})", true},
        {R"({"profiles": [], "fetchedAt": null})", true},
        {R"({})", false},
        {R"({"profiles": [{"id": "0B0C1D2E-3F40-4152-8364-758697A8B9CA", "name": "A", "videos": []}]})", true},
        {R"({"profiles": [{"id": "0B0C1D2E-3F40-4152-8364-758697A8B9CA", "name": "A"}]})", false},
        {R"({"profiles": [{"id": "0B0C1D2E-3F40-4152-8364-758697A8B9CA", "videos": []}]})", false},
        {R"({"profiles": [{"id": "P1", "name": "A", "videos": []}]})", false},
        {R"({"profiles": [{"id": "0B0C1D2E-3F40-4152-8364-758697A8B9CA", "name": "A",
             "videos": [{"id": "v", "filename": "a.mp4", "durationS": null, "extra": 1}]}]})",
         true},
        {R"({"profiles": [{"id": "0B0C1D2E-3F40-4152-8364-758697A8B9CA", "name": "A",
             "videos": [{"id": "v"}]}]})",
         false},
        {R"({"profiles": [{"id": "0B0C1D2E-3F40-4152-8364-758697A8B9CA", "name": "A",
             "videos": [{"id": 7, "filename": "a.mp4"}]}]})",
         false},
    };
    for (const auto& [json, ok] : snapshots) {
        if (ok)
            EXPECT_NO_THROW(propertyDecoder.decode<ProfileSnapshot>(json)) << json;
        else
            EXPECT_THROW(propertyDecoder.decode<ProfileSnapshot>(json), DecodeError) << json;
    }

    // An entry with neither value is accepted on reading, although remember() does not store one.
    // The last URL opens an IPv6 bracket without closing it, so it cannot be parsed.
    const std::pair<const char*, bool> caches[] = {
        {R"({"entries": {}})", true},
        {R"({})", false},
        {R"({"entries": {"v": {}}})", true},
        {R"({"entries": {"v": {"youtubeID": 3}}})", false},
        {R"({"entries": {"v": {"url": "http://[::1"}}})", false},
    };
    for (const auto& [json, ok] : caches) {
        if (ok)
            EXPECT_NO_THROW(propertyDecoder.decode<VideoDisplayCache>(json)) << json;
        else
            EXPECT_THROW(propertyDecoder.decode<VideoDisplayCache>(json), DecodeError) << json;
    }
}
