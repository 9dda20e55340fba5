/*
 * These tests queue scripted HTTP answers in a local service, run the cloud profile store against
 * it, and check both the returned value and what landed on disk. Each test first seeds the index
 * of a local profile store in a temporary folder, then queues an answer, then awaits the call,
 * because an answer only affects requests sent after it is queued. The service log shows what was
 * really sent. The last test needs no service and covers date parsing alone.
 */
#include "cloud/account_partition.h"
#include "cloud/cloud_profile_store.h"

#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/planted_token.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::PlantedToken;
using kavri::test::readFile;

namespace {

// Lower case on purpose: the service spells the id this way, while the index, the folder names and
// the request paths are expected in upper case.
const QString lowerID = QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789");
// Must stay below lowerID, since namespace-scope objects in one file are initialised in the order
// they are written.
const QUuid upperID = *json::parseUuid(lowerID);
// Absent from every scripted answer, so it shows whether a call drops or keeps a profile the
// service did not mention.
const CreatorProfile localOnly{*json::parseUuid(QStringLiteral("11111111-1111-1111-1111-111111111111")),
                               QStringLiteral("Default"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
// The service page names this id without a date and under another name, so the name must come from
// the service and the date from the local index.
const CreatorProfile knownUndated{*json::parseUuid(QStringLiteral("22222222-2222-2222-2222-222222222222")),
                                  QStringLiteral("Old name"), QDateTime::fromSecsSinceEpoch(1710000000, Qt::UTC)};

class CloudProfiles : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The token is minted by the service, so the base SetUp has to run first; that is also why
        // the member is a pointer filled in here.
        tokens = std::make_unique<PlantedToken>(
            service
                ->admin(QStringLiteral("POST"), QStringLiteral("tokens/mint"), QJsonObject{{"email", "p@example.com"}})
                .json()[QStringLiteral("id_token")]
                .toString());
    }

    // The next request matching method and path gets this answer.
    static void answer(const char* method, const QString& path, int status, const QJsonValue& body)
    {
        // One use per answer, so a test that makes two calls queues two answers.
        QJsonObject f{{"method", method}, {"path", path}, {"times", 1}, {"status", status}};
        // A string is passed on as it stands, which lets a test send broken JSON or an empty body.
        // An undefined body leaves the key out.
        if (body.isString())
            f.insert("body", body);
        else if (!body.isUndefined())
            f.insert("body", body.isArray() ? QJsonValue(body.toArray()) : QJsonValue(body.toObject()));
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{f});
    }
    QList<QJsonObject> requests(const char* method) const
    {
        QList<QJsonObject> out;
        for (const auto& e : service->log())
            if (e[QStringLiteral("method")].toString() == QLatin1String(method)) out << e;
        return out;
    }

    // Builds a new store for every call. The token pointer stays owned by the fixture, and the
    // temporary store lives until the end of the full expression, so await has to be in that same
    // expression.
    CloudProfileStore cloud() const
    {
        return CloudProfileStore(APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()), local);
    }

    QTemporaryDir dir;
    // Declared after dir because its initialiser reads dir.path(), and members are built in
    // declaration order.
    ProfileStore local{dir.path()};
    std::unique_ptr<PlantedToken> tokens;
};

// An undefined createdAt omits the key altogether, which is how a test describes a profile the
// service has no date for.
QJsonObject summary(const QString& id, const char* name, const QJsonValue& createdAt, const QJsonArray& videos = {})
{
    QJsonObject o{{"profile_id", id}, {"name", name}, {"video_count", videos.size()}, {"videos", videos}};
    if (!createdAt.isUndefined()) o.insert("created_at", createdAt);
    return o;
}

// Deliberately out of date order, with one bad id, one missing date and one date without a time,
// so that four of the five entries survive and sorting has work to do.
const QJsonArray page{
    summary(QStringLiteral("not-a-uuid"), "Skipped", "2026-01-01T00:00:00Z"),
    summary(QStringLiteral("33333333-3333-3333-3333-333333333333"), "Fractional", "2026-02-01T10:00:00.250Z",
            QJsonArray{QJsonObject{{"video_id", "v1"}, {"source_url", ""}, {"published_at", "2025-12-01"}},
                       QJsonObject{{"video_id", "v2"},
                                   {"filename", "talk.mp4"},
                                   {"source_url", "https://example.com/v2"},
                                   {"ingested_at", "2026-02-02T00:00:00Z"},
                                   {"duration_s", 61.5}}}),
    summary(lowerID, "Lower", "2026-01-15T08:00:00Z"),
    summary(QStringLiteral("22222222-2222-2222-2222-222222222222"), "Known", QJsonValue::Undefined),
    summary(QStringLiteral("44444444-4444-4444-4444-444444444444"), "Bare date", "2026-01-20"),
};

} // namespace

TEST_F(CloudProfiles, ListTurnsEitherAnswerShapeIntoASnapshotAndRewritesTheIndex)
{
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare ? "bare array" : "object");
        // Seeded again on each pass, because the first pass has already rewritten the index.
        local.write({localOnly, knownUndated});
        QDir().mkpath(local.analysisDirectory(localOnly.id));
        answer("GET", "/v1/profiles", 200, bare ? QJsonValue(page) : QJsonValue(QJsonObject{{"profiles", page}}));

        // The second of slack keeps the later comparison true even if the written date loses its
        // fraction: 10:00:00.700 stored as 10:00:00 is still after 09:59:59.700.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const ProfileSnapshot snap = kavri::test::await(cloud().list());
        ASSERT_EQ(snap.profiles.size(), 4u) << "the id that is not a UUID is skipped";
        // Undated first, then oldest first; the known one keeps its local date.
        EXPECT_EQ(snap.profiles[0].name, "Bare date");
        // "2026-01-20" has no time part, so it does not parse and the profile counts as undated.
        EXPECT_FALSE(snap.profiles[0].createdAt);
        EXPECT_EQ(snap.profiles[1].name, "Known");
        EXPECT_EQ(snap.profiles[1].createdAt, knownUndated.createdAt);
        EXPECT_EQ(snap.profiles[2].id, upperID);
        EXPECT_EQ(snap.profiles[3].createdAt, json::parseDate(u"2026-02-01T10:00:00.250Z"));
        const auto& videos = snap.profiles[3].videos;
        ASSERT_EQ(videos.size(), 2u);
        EXPECT_EQ(videos[0].filename, "v1") << "the video id stands in for a missing file name";
        // An empty source_url gives no URL rather than an empty one, and a published_at without a
        // time gives no date.
        EXPECT_FALSE(videos[0].sourceURL);
        EXPECT_FALSE(videos[0].publishedAt);
        EXPECT_EQ(videos[1].sourceURL, QUrl(QStringLiteral("https://example.com/v2")));
        EXPECT_EQ(videos[1].durationS, 61.5);
        EXPECT_TRUE(snap.fetchedAt);

        const auto index = local.profiles();
        ASSERT_EQ(index.size(), 4u) << "the local \"Default\" the service lacks has left";
        EXPECT_EQ(index[0], (CreatorProfile{knownUndated.id, QStringLiteral("Known"), knownUndated.createdAt}));
        // First in the snapshot but last in the index, because there it carries the current time
        // instead of no date.
        EXPECT_EQ(index[3].name, "Bare date");
        EXPECT_GE(index[3].createdAt, before) << "an undated profile is written dated now";
        // Checked on the raw bytes, since parsing the id into a QUuid would hide its letter case.
        EXPECT_TRUE(readFile(local.indexPath()).contains("ABCDEF01-2345-6789-ABCD-EF0123456789"));
        EXPECT_TRUE(QFileInfo(local.analysisDirectory(localOnly.id)).isDir()) << "its folder stays";
    }
}

TEST_F(CloudProfiles, AFailingListLeavesTheIndexByteForByte)
{
    local.write({localOnly});
    const QByteArray before = readFile(local.indexPath());
    // Three ways to fail: an error status, valid JSON with the wrong type under "profiles", and a
    // body that is not JSON. The last two arrive with status 200, so the index may only be written
    // once the whole answer has been decoded.
    const struct {
        int status;
        QJsonValue body;
    } failures[] = {{500, R"({"error":"internal","message":"Down."})"}, {200, R"({"profiles": 3})"}, {200, "not json"}};
    for (const auto& f : failures) {
        answer("GET", "/v1/profiles", f.status, f.body);
        EXPECT_THROW(kavri::test::await(cloud().list()), APIError);
        EXPECT_EQ(readFile(local.indexPath()), before);
    }
}

// With next_cursor present the answer is only part of the list, so a missing profile is no proof
// of deletion: two local ones plus one new one make three.
TEST_F(CloudProfiles, APageWithACursorKeepsTheProfilesItDidNotName)
{
    local.write({localOnly, knownUndated});
    answer("GET", "/v1/profiles", 200,
           QJsonObject{{"profiles", QJsonArray{summary(lowerID, "Lower", "2026-01-15T08:00:00Z")}},
                       {"next_cursor", "100"}});
    const ProfileSnapshot snap = kavri::test::await(cloud().list());
    ASSERT_EQ(snap.profiles.size(), 1u) << "only the page is shown";
    const auto index = local.profiles();
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0], localOnly);
    EXPECT_EQ(index[1], knownUndated);
    EXPECT_EQ(index[2].id, upperID);
    for (const auto& e : requests("GET"))
        EXPECT_TRUE(e[QStringLiteral("query_keys")].toArray().isEmpty()) << "no cursor is sent";
}

TEST_F(CloudProfiles, CreateAddsTheAnswerWithItsFolderAndDeleteRemovesBoth)
{
    local.write({localOnly});
    answer("POST", "/v1/profiles", 201, summary(lowerID, "Made", "2026-03-01T09:30:00.900Z"));
    const CreatorProfile made = kavri::test::await(cloud().create(QStringLiteral("  Made ")));
    EXPECT_EQ(made.id, upperID);
    EXPECT_EQ(made.createdAt, json::parseDate(u"2026-03-01T09:30:00.900Z"));
    EXPECT_TRUE(QFileInfo(local.analysisDirectory(upperID)).isDir());
    EXPECT_TRUE(QFileInfo(local.analysisDirectory(upperID)).absoluteFilePath().contains("ABCDEF01-2345"));
    ASSERT_EQ(local.profiles().size(), 2u);
    EXPECT_EQ(local.profiles()[1].name, "Made");

    // Upsert replaces in place.
    answer("POST", "/v1/profiles", 201, summary(lowerID, "Renamed", "2026-03-01T09:30:00Z"));
    // Same id as before, so the count stays at two and only the name changes.
    kavri::test::await(cloud().create(QStringLiteral("Renamed")));
    ASSERT_EQ(local.profiles().size(), 2u);
    EXPECT_EQ(local.profiles()[1].name, "Renamed");

    // A 404 changes nothing locally.
    answer("DELETE", "/v1/profiles/" + lowerID.toUpper(), 404, R"({"error":"not_found","message":"No such profile."})");
    // Caught by hand rather than with EXPECT_THROW so that the kind of error can be checked too.
    try {
        kavri::test::await(cloud().remove(upperID));
        ADD_FAILURE() << "no failure";
    } catch (const APIError& e) {
        EXPECT_EQ(e.kind(), APIError::Kind::NotFound);
    }
    EXPECT_EQ(local.profiles().size(), 2u);
    EXPECT_TRUE(QFileInfo(local.analysisDirectory(upperID)).isDir());

    answer("DELETE", "/v1/profiles/" + lowerID.toUpper(), 204, "");
    kavri::test::await(cloud().remove(upperID));
    EXPECT_EQ(local.profiles(), std::vector<CreatorProfile>{localOnly});
    EXPECT_FALSE(QFileInfo::exists(local.profileDirectory(upperID)));
    // The refused call is logged as well, so the successful delete is the second entry.
    const auto deletes = requests("DELETE");
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_EQ(deletes[1][QStringLiteral("path")].toString(), "/v1/profiles/ABCDEF01-2345-6789-ABCD-EF0123456789");
}

TEST_F(CloudProfiles, CreateWithAnIDThatIsNotAUuidFailsAndChangesNothing)
{
    local.write({localOnly});
    const QByteArray before = readFile(local.indexPath());
    answer("POST", "/v1/profiles", 201, summary(QStringLiteral("prof-7"), "Made", "2026-03-01T09:30:00Z"));
    try {
        kavri::test::await(cloud().create(QStringLiteral("Made")));
        ADD_FAILURE() << "no failure";
    } catch (const APIError& e) {
        EXPECT_EQ(e.kind(), APIError::Kind::Decoding);
        EXPECT_EQ(e.text(), "profile_id \"prof-7\" is not a UUID");
    }
    EXPECT_EQ(readFile(local.indexPath()), before);
    // No folder may be left behind either, even though the service answered 201.
    EXPECT_EQ(QDir(local.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(CloudProfiles, ACallWritesIntoTheAccountThatWasActiveWhenItBegan)
{
    QTemporaryDir first, second;
    // Has to come before the shared store is fetched and the call begins, so that both belong to
    // the first account.
    AccountPartition::setActive(first.path());
    const CloudProfileStore store(APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()),
                                  ProfileStore::shared());
    // Only a delay is set, with no status or body, so the reply is still pending when the account
    // changes below. The new id is not known beforehand, hence the checks against made.id.
    service->admin(
        QStringLiteral("POST"), QStringLiteral("faults"),
        QJsonArray{QJsonObject{{"method", "POST"}, {"path", "/v1/profiles"}, {"times", 1}, {"delay_ms", 300}}});
    // The store is a named variable here because it must outlive the pending call, which is
    // awaited two statements later.
    auto held = store.create(QStringLiteral("Mine"));
    AccountPartition::setActive(second.path());
    const CreatorProfile made = kavri::test::await(std::move(held));
    // The active account is global state, so it is cleared before the ASSERT below, which would
    // leave the test early on failure.
    AccountPartition::setActive(std::nullopt);

    ASSERT_EQ(ProfileStore(first.path()).profiles().size(), 1u);
    EXPECT_EQ(ProfileStore(first.path()).profiles()[0].id, made.id);
    EXPECT_TRUE(QFileInfo(ProfileStore(first.path()).analysisDirectory(made.id)).isDir());
    // The temporary folder itself exists, so this checks the profile root inside it: nothing was
    // written for the second account.
    EXPECT_FALSE(QFileInfo::exists(ProfileStore(second.path()).root()));
}

// A time is required, while a fraction and a zone offset are both accepted. A null string and a
// missing value give no date instead of an error, which list relies on for undated profiles.
TEST(CloudProfileDates, ParseWithAndWithoutFractionsOnly)
{
    const struct {
        std::optional<QString> text;
        bool parses;
    } cases[] = {{QStringLiteral("2026-03-01T09:30:00Z"), true},
                 {QStringLiteral("2026-03-01T09:30:00.5Z"), true},
                 {QStringLiteral("2026-03-01T10:30:00+01:00"), true},
                 {QStringLiteral("2026-03-01"), false},
                 {QString(), false},
                 {std::nullopt, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CloudProfileStore::date(c.text).has_value(), c.parses) << c.text.value_or("none").toStdString();
}
