/*
 * Runs the profile migration against real files in a temporary folder and checks where older data
 * ends up. Each row of the main table builds a starting layout from up to four parts: a state
 * file, a profile index, files already held by the receiving profile, and the older shared
 * folders. It then calls the migration once and compares the result. The state store and the
 * profile store share one root, so that folder is emptied before each row. A second test calls the
 * state-only step on its own, without touching the disk.
 */
#include "cloud/profile_migration.h"

#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::readFile;
using kavri::test::writeFile;

namespace {

const QDateTime t0Migration = QDateTime::fromSecsSinceEpoch(1772000000, Qt::UTC);
const QUuid named = *json::parseUuid(QStringLiteral("99999999-9999-9999-9999-999999999999"));
const CreatorProfile other{*json::parseUuid(QStringLiteral("11111111-1111-1111-1111-111111111111")),
                           QStringLiteral("Talks"), t0Migration};
// Created a day after `other`, yet it carries the name "Default". The two profiles therefore
// disagree about which comes first by age and which by name, and the version 2 row shows older
// files going to the one named "Default".
const CreatorProfile newerDefault{*json::parseUuid(QStringLiteral("22222222-2222-2222-2222-222222222222")),
                                  QStringLiteral("Default"), t0Migration.addDays(1)};

enum class Index { none, defaultNewerThanOther, onlyOther };
// What the receiving profile's own folder holds before the migration runs. An item already there
// must survive, and the older item of the same kind then stays where it was.
enum class Receiving { fresh, holdsAnalysis, holdsParams };

// Two projects (one naming a profile) and three style videos without a
// profile (one analysed), with a filled snapshot.
PersistedState fixtureState(int version)
{
    PersistedState s;
    s.version = version;
    s.projects = {
        Project{.id = QUuid::createUuid(), .name = QStringLiteral("A"), .createdAt = t0Migration},
        Project{.id = QUuid::createUuid(), .name = QStringLiteral("B"), .createdAt = t0Migration, .profileID = named}};
    // One video for each of three statuses, so that dropping the analysed one leaves exactly two.
    for (auto status : {StyleVideoStatus::queued, StyleVideoStatus::analyzed, StyleVideoStatus::failed})
        s.styleVideos.push_back(
            StyleVideo{.id = QUuid::createUuid(), .filename = QStringLiteral("v.mp4"), .status = status});
    // The snapshot is filled on purpose: if it were empty, a migration that forgot to clear it
    // would pass unnoticed.
    s.profileSnapshot.profiles.push_back(ProfileSnapshot::Entry{other.id, other.name, t0Migration, {}});
    s.profileSnapshot.fetchedAt = t0Migration;
    return s;
}

// Holds one temporary folder and two stores on it. `dir` must be declared before the stores,
// because members are initialised in declaration order and both stores take their root from
// `dir.path()`.
class ProfileMigrationTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString at(const QString& relative) const { return QDir(dir.path()).filePath(relative); }
    QTemporaryDir dir;
    ProfileStore profiles{dir.path()};
    StateStore states{dir.path()};
};

} // namespace

TEST_F(ProfileMigrationTable, MovesTheOlderLayoutAndUpgradesTheStateFile)
{
    struct Row {
        const char* name;
        const char* state; // "none", "unversioned" or the version
        // Which parts of the older layout exist before the run: the analysis folder, params.json,
        // and a further file beside params.json.
        bool legacyAnalysis, legacyParams, legacyExtraFile;
        Index index;
        Receiving receiving;
        // expected
        const char* receiver; // "new", "other" or "default"
        // The last flag tells whether the older profile folder still exists afterwards. It does
        // when params.json could not be moved or when another file sits beside it.
        bool analysisMoved, paramsMoved, profileFolderLeft;
    };
    // Analysis and params are judged separately. In the version 1 row the receiver already has
    // analysis, so the older analysis stays put while params.json still moves and its emptied
    // folder goes. The row with version -1 is the mirror image: analysis moves, params.json and
    // its folder stay.
    const Row rows[] = {
        {"new account", "none", false, false, false, Index::none, Receiving::fresh, "new", false, false, false},
        {"state without version", "unversioned", false, false, false, Index::none, Receiving::fresh, "new", false,
         false, false},
        {"version 2, both items, Default newer", "2", true, true, false, Index::defaultNewerThanOther, Receiving::fresh,
         "default", true, true, false},
        {"version 3, analysis only", "3", true, false, false, Index::none, Receiving::fresh, "new", true, false, false},
        {"version 0, params beside another file", "0", false, true, true, Index::onlyOther, Receiving::fresh, "other",
         false, true, true},
        {"version 1, receiver holds analysis", "1", true, true, false, Index::onlyOther, Receiving::holdsAnalysis,
         "other", false, true, false},
        {"negative version, receiver holds params", "-1", true, true, false, Index::onlyOther, Receiving::holdsParams,
         "other", true, false, true},
        {"version 3, nothing older, Default newer", "3", false, false, false, Index::defaultNewerThanOther,
         Receiving::fresh, "other", false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from an empty root, otherwise profiles and folders from the row before
        // would decide the receiver. The same path is made again because both stores were built
        // with it.
        ASSERT_TRUE(QDir(dir.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(dir.path()));

        const QString state(QLatin1String(r.state));
        // A state file without a version counts as version 1. For "none" the conversion yields 0,
        // which is never used because that row leaves the loop before the version checks.
        const int version = state == QLatin1String("unversioned") ? 1 : state.toInt();
        if (state != QLatin1String("none")) {
            states.save(fixtureState(version));
            if (state == QLatin1String("unversioned")) {
                // The saved file has its version key taken out afterwards, which leaves the rest
                // of the file as the store writes it.
                QJsonObject o = kavri::test::parseJson(readFile(states.filePath())).toObject();
                o.remove(QStringLiteral("version"));
                writeFile(states.filePath(), QJsonDocument(o).toJson());
            }
        }
        if (r.index == Index::defaultNewerThanOther) profiles.write({newerDefault, other});
        if (r.index == Index::onlyOther) profiles.write({other});
        if (r.receiving == Receiving::holdsAnalysis) {
            QDir().mkpath(profiles.analysisDirectory(other.id));
            // The name differs from v1.json, so the older analysis is held back because the
            // receiver has analysis at all, not because two files clash.
            writeFile(QDir(profiles.analysisDirectory(other.id)).filePath("kept.json"), "receiver");
        }
        if (r.receiving == Receiving::holdsParams) {
            QDir().mkpath(profiles.profileDirectory(other.id));
            writeFile(profiles.paramsURL(other.id), "receiver");
        }
        if (r.legacyAnalysis) {
            QDir().mkpath(profiles.legacyAnalysisDirectory());
            writeFile(QDir(profiles.legacyAnalysisDirectory()).filePath("v1.json"), "older analysis");
        }
        if (r.legacyParams) {
            QDir().mkpath(profiles.legacyProfileDirectory());
            writeFile(QDir(profiles.legacyProfileDirectory()).filePath("params.json"), "older params");
        }
        if (r.legacyExtraFile) writeFile(QDir(profiles.legacyProfileDirectory()).filePath("notes.txt"), "x");
        // Content and modification time are taken just before the run. The time also catches a
        // rewrite that would produce the same bytes.
        const QByteArray stateBefore = readFile(states.filePath());
        const QDateTime stateTime = QFileInfo(states.filePath()).lastModified();

        ProfileMigration::run(states, profiles);

        const auto index = profiles.profiles();
        QUuid receiver;
        if (QLatin1String(r.receiver) == QLatin1String("new")) {
            // With no index beforehand, the migration has to create a single profile, and its id
            // can only be learned from the index it wrote.
            ASSERT_EQ(index.size(), 1u);
            EXPECT_EQ(index[0].name, "Default");
            receiver = index[0].id;
        } else {
            receiver = QLatin1String(r.receiver) == QLatin1String("other") ? other.id : newerDefault.id;
            EXPECT_EQ(index.size(), r.index == Index::onlyOther ? 1u : 2u) << "no profile added";
        }
        const QString moved = QDir(profiles.analysisDirectory(receiver)).filePath("v1.json");
        // Comparing two truth values checks both directions: the older content must be present
        // when a move is expected and absent when it is not.
        EXPECT_EQ(readFile(moved) == "older analysis", r.analysisMoved);
        // The older folder must vanish with a move and stay without one. If it never existed, it
        // must not appear.
        EXPECT_EQ(QFileInfo::exists(profiles.legacyAnalysisDirectory()), r.legacyAnalysis && !r.analysisMoved);
        EXPECT_EQ(readFile(profiles.paramsURL(receiver)) == "older params", r.paramsMoved);
        EXPECT_EQ(QFileInfo::exists(profiles.legacyProfileDirectory()), r.profileFolderLeft);
        if (r.receiving == Receiving::holdsParams) {
            EXPECT_EQ(readFile(profiles.paramsURL(receiver)), "receiver");
        }
        if (r.receiving == Receiving::holdsAnalysis) {
            EXPECT_EQ(readFile(QDir(profiles.analysisDirectory(receiver)).filePath("kept.json")), "receiver");
        }

        if (state == QLatin1String("none")) {
            EXPECT_FALSE(QFileInfo::exists(states.filePath())) << "a new account's state file is not written";
            // Even with nothing to migrate, a new account ends up with a default profile whose
            // analysis folder is ready for use.
            EXPECT_TRUE(QFileInfo(profiles.analysisDirectory(receiver)).isDir());
            continue;
        }
        // A state at version 3 is not rewritten, although older folders are still moved, as the
        // "analysis only" row shows.
        if (version >= 3) {
            EXPECT_EQ(readFile(states.filePath()), stateBefore);
            EXPECT_EQ(QFileInfo(states.filePath()).lastModified(), stateTime);
            continue;
        }
        const PersistedState after = states.load();
        EXPECT_EQ(after.version, 3);
        // Below version 2, which here covers -1, 0, 1 and the file without a version, projects and
        // videos with no profile are given the receiver. From version 2 they keep none, so a
        // missing profile stays missing.
        const bool attributed = version < 2;
        EXPECT_EQ(after.projects[0].profileID, attributed ? std::optional(receiver) : std::nullopt);
        // A project that already names a profile keeps it, whichever profile receives the rest.
        EXPECT_EQ(after.projects[1].profileID, named);
        ASSERT_EQ(after.styleVideos.size(), 2u) << "the analysed video is dropped";
        for (const StyleVideo& v : after.styleVideos) {
            EXPECT_NE(v.status, StyleVideoStatus::analyzed);
            EXPECT_EQ(v.profileID, attributed ? std::optional(receiver) : std::nullopt);
        }
        EXPECT_EQ(after.profileSnapshot, ProfileSnapshot{});
    }
}

// Version 3 comes back equal to what went in. Version 2 loses the analysed video and the snapshot
// but still reports version 2, so this step alone does not raise the number to the 3 seen after a
// full run.
TEST(ProfileMigrationAttribution, LeavesVersionThreeAsItIs)
{
    PersistedState s = fixtureState(3);
    EXPECT_EQ(ProfileMigration::adoptServerAttribution(s), s);
    s.version = 2;
    const PersistedState adopted = ProfileMigration::adoptServerAttribution(s);
    EXPECT_EQ(adopted.version, 2);
    EXPECT_EQ(adopted.styleVideos.size(), 2u);
    EXPECT_FALSE(adopted.profileSnapshot.fetchedAt);
}
