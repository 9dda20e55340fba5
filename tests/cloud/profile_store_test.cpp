/*
 * Checks how the list of creator profiles is written to its index file, read back and kept in step
 * with the folders of the profiles. Writing keeps the order given, while reading sorts by creation
 * date and rejects the whole list if one element is wrong. Creating, removing and asking for a
 * default profile all build on those two operations. An index that cannot be read counts as empty,
 * so the tests also check that it is put aside before a new one takes its place.
 */
#include "cloud/profile_store.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::readFile;

namespace {

// The text must be a valid date, as the result is dereferenced without a check. Fractions of a
// second are accepted here, although the index reader refuses them.
QDateTime at(const char* text) { return *json::parseDate(QString::fromLatin1(text)); }

CreatorProfile profile(const char* id, const char* name, const char* created)
{
    return {*json::parseUuid(QString::fromLatin1(id)), QString::fromUtf8(name), at(created)};
}

const CreatorProfile older = profile("11111111-1111-1111-1111-111111111111", "Older", "2026-03-01T09:30:00Z");
const CreatorProfile newer = profile("22222222-2222-2222-2222-222222222222", "Default", "2026-03-02T09:30:00Z");
// Shares its creation time with `older`, which makes a tie that only the order in the file can
// settle.
const CreatorProfile sameSecond = profile("33333333-3333-3333-3333-333333333333", "Same", "2026-03-01T09:30:00Z");

class ProfileIndex : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Puts raw bytes where the index belongs, going around `write` so that malformed content can
    // be tested. The root is made first because the store may not have written anything yet.
    void plant(const QByteArray& bytes) const
    {
        QDir().mkpath(store.root());
        kavri::test::writeFile(store.indexPath(), bytes);
    }
    // Names of the index files that were put aside; the part after the dash varies, hence the
    // pattern.
    QStringList aside() const
    {
        return QDir(store.root()).entryList({QStringLiteral("index.json.unreadable-*")}, QDir::Files);
    }
    QTemporaryDir dir;
    ProfileStore store{dir.path()};
};

} // namespace

TEST_F(ProfileIndex, WritesSortedSnakeKeysWholeSecondsAndUpperCaseIDs)
{
    CreatorProfile fractional = newer;
    fractional.createdAt = at("2026-03-02T09:30:00.750Z");
    CreatorProfile lower{*json::parseUuid(QStringLiteral("abcdef01-2345-6789-abcd-ef0123456789")),
                         QStringLiteral("a/b"), at("2026-03-03T00:00:00Z")};
    // Given neither by age nor by name. The checks on elements 0 and 2 below rely on the file
    // keeping this order, since sorting happens on reading.
    store.write({fractional, older, lower});

    const QJsonArray file = kavri::test::parseJson(readFile(store.indexPath())).toArray();
    ASSERT_EQ(file.size(), 3);
    EXPECT_EQ(file[0].toObject().keys(), (QStringList{"created_at", "id", "name"}));
    // The fraction is cut off, not rounded: 30.750 seconds becomes 30, not 31.
    EXPECT_EQ(file[0][QStringLiteral("created_at")].toString(), "2026-03-02T09:30:00Z");
    // The id was parsed from lower case. The file and the folder names both use upper case, which
    // matters on a file system that tells the two apart.
    EXPECT_EQ(file[2][QStringLiteral("id")].toString(), "ABCDEF01-2345-6789-ABCD-EF0123456789");
    EXPECT_TRUE(readFile(store.indexPath()).contains("\"a/b\"")) << "slashes are not escaped";
    EXPECT_TRUE(readFile(store.indexPath()).contains('\n')) << "pretty printed";

    // 09:30:00.750 comes back as 09:30:00.
    EXPECT_EQ(store.profiles(), (std::vector<CreatorProfile>{older, newer, lower}));
    EXPECT_TRUE(store.analysisDirectory(lower.id).endsWith("/profiles/ABCDEF01-2345-6789-ABCD-EF0123456789/analysis"));
    EXPECT_TRUE(store.paramsURL(lower.id).endsWith("/profiles/ABCDEF01-2345-6789-ABCD-EF0123456789/params.json"));
    EXPECT_FALSE(QFileInfo::exists(store.analysisDirectory(lower.id))) << "paths create nothing";
}

TEST_F(ProfileIndex, ReadsOldestFirstKeepingFileOrderForEqualDates)
{
    // `sameSecond` stands before `older` here and the two dates are equal, so a stable sort must
    // return them in that order, followed by `newer`.
    store.write({newer, sameSecond, older});
    EXPECT_EQ(store.profiles(), (std::vector<CreatorProfile>{sameSecond, older, newer}));
}

// One bad element empties the whole result: in the first case a valid profile is followed by one
// without a date, and neither is returned. Dates must be whole seconds ending in Z, so even an
// offset of +00:00 is refused.
TEST_F(ProfileIndex, ReadsAsEmptyWhenAnyElementFails)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"missing created_at",
         R"([{"id":"11111111-1111-1111-1111-111111111111","name":"A","created_at":"2026-03-01T09:30:00Z"},
                                   {"id":"22222222-2222-2222-2222-222222222222","name":"B"}])"},
        {"fractional seconds",
         R"([{"id":"11111111-1111-1111-1111-111111111111","name":"A","created_at":"2026-03-01T09:30:00.5Z"}])"},
        {"offset instead of Z",
         R"([{"id":"11111111-1111-1111-1111-111111111111","name":"A","created_at":"2026-03-01T09:30:00+00:00"}])"},
        {"id not a UUID", R"([{"id":"profile-1","name":"A","created_at":"2026-03-01T09:30:00Z"}])"},
        {"null name",
         R"([{"id":"11111111-1111-1111-1111-111111111111","name":null,"created_at":"2026-03-01T09:30:00Z"}])"},
        {"an object, not a list", R"({"id":"11111111-1111-1111-1111-111111111111"})"},
        {"not JSON", "[{"},
    };
    for (const auto& c : cases) {
        plant(c.bytes);
        EXPECT_TRUE(store.profiles().empty()) << c.name;
    }
    QFile::remove(store.indexPath());
    EXPECT_TRUE(store.profiles().empty()) << "no file";
}

TEST_F(ProfileIndex, CreateTrimsAndFallsBackToDefault)
{
    // White space is trimmed at both ends, line breaks included, and a name with nothing left
    // becomes "Default". The third case then repeats that name, which is allowed.
    const struct {
        QString given;
        QString stored;
    } cases[] = {{QStringLiteral("  Talks \n"), QStringLiteral("Talks")},
                 {QStringLiteral(" \t\n "), QStringLiteral("Default")},
                 {QStringLiteral("Default"), QStringLiteral("Default")}};
    std::vector<QUuid> ids;
    for (const auto& c : cases) {
        const CreatorProfile made = store.create(c.given);
        EXPECT_EQ(made.name, c.stored);
        EXPECT_TRUE(QFileInfo(store.analysisDirectory(made.id)).isDir()) << c.given.toStdString();
        ids.push_back(made.id);
    }
    const auto listed = store.profiles();
    ASSERT_EQ(listed.size(), 3u) << "names may repeat";
    // Profiles made within the same second have equal dates once stored, so matching the order of
    // creation depends on new ones being appended and on ties keeping file order.
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].id, ids[i]);
        EXPECT_EQ(listed[i].name, cases[i].stored);
    }
}

TEST_F(ProfileIndex, RemoveOfAnUnlistedIDRewritesSortedAndRemovesItsFolder)
{
    // Written newest first, so finding "Older" at the front after the removal proves that the file
    // was written again from the sorted list.
    store.write({newer, older});
    const QUuid stray = *json::parseUuid(QStringLiteral("44444444-4444-4444-4444-444444444444"));
    QDir().mkpath(store.analysisDirectory(stray));
    // A file beside the analysis folder shows that the profile's whole folder is deleted, not just
    // the analysis.
    kavri::test::writeFile(store.paramsURL(stray), "{}");

    store.remove(stray);
    const QJsonArray file = kavri::test::parseJson(readFile(store.indexPath())).toArray();
    ASSERT_EQ(file.size(), 2);
    EXPECT_EQ(file[0][QStringLiteral("name")].toString(), "Older");
    EXPECT_FALSE(QFileInfo::exists(store.profileDirectory(stray)));

    QDir().mkpath(store.analysisDirectory(older.id));
    store.remove(older.id);
    EXPECT_EQ(store.profiles(), std::vector<CreatorProfile>{newer});
    EXPECT_FALSE(QFileInfo::exists(store.profileDirectory(older.id)));
}

// An empty index leads to a new profile with its folder. Otherwise the choice goes by age alone:
// `newer` is the one named "Default", yet `older` is returned.
TEST_F(ProfileIndex, EnsureDefaultReturnsTheOldestOrMakesDefault)
{
    const CreatorProfile made = store.ensureDefault();
    EXPECT_EQ(made.name, "Default");
    EXPECT_EQ(store.profiles().size(), 1u);
    EXPECT_TRUE(QFileInfo(store.analysisDirectory(made.id)).isDir());

    store.write({newer, older});
    EXPECT_EQ(store.ensureDefault(), older) << "the oldest, even with a \"Default\" further down";
}

TEST_F(ProfileIndex, AnIndexThatDoesNotReadIsSetAsideBeforeItIsReplaced)
{
    // Valid JSON except for the fraction in the date, which is enough to make the index read as
    // empty. Without the step of putting it aside, making the default profile would overwrite the
    // entry "Mine".
    const QByteArray damaged =
        R"([{"id":"11111111-1111-1111-1111-111111111111","name":"Mine","created_at":"2026-03-01T09:30:00.250Z"}])";
    plant(damaged);
    const CreatorProfile made = store.ensureDefault();
    ASSERT_EQ(store.profiles().size(), 1u);
    EXPECT_EQ(store.profiles().front().id, made.id);
    const QStringList kept = aside();
    ASSERT_EQ(kept.size(), 1);
    // The copy must match byte for byte, so that nothing of the old list is lost.
    EXPECT_EQ(readFile(QDir(store.root()).filePath(kept.front())), damaged);

    // A readable index is simply replaced.
    store.write({older});
    EXPECT_EQ(aside().size(), 1);
}
