/*
 * Checks the file that holds an account's saved state: where it lives, its exact written form,
 * what loading tolerates or repairs, and what happens when reading or writing fails. The fixture
 * points the data folder at a temporary directory and activates an account, and the store follows
 * whichever account is active. Loading resets interrupted work in memory without writing it back.
 * A file that cannot be read yields the default state and is moved aside, so a later save cannot
 * overwrite it.
 */
#include "cloud/account_partition.h"
#include "cloud/state_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;

namespace {

// A file that cannot be opened gives empty bytes, so a comparison with expected content fails
// instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folder first. A failed ASSERT leaves only this helper, and the calling test
// carries on.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Its hexadecimal letters let the tests tell upper from lower case: the store writes upper case,
// and one row below reads it from lower case.
const QUuid profileID = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

class StateFile : public ::testing::Test {
protected:
    // The order matters. The environment variable must point to the temporary folder before an
    // account is activated, and `path` is taken last because it depends on both.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AccountPartition::setActive(std::nullopt);
        AccountPartition::activate(QStringLiteral("user-1"));
        path = store.filePath();
    }
    // The active account and the environment variable belong to the whole process, so they are
    // cleared to keep them from reaching the next test.
    void TearDown() override
    {
        AccountPartition::setActive(std::nullopt);
        qunsetenv("XDG_DATA_HOME");
    }
    // Sorted by name, which the last test relies on to find the oldest copy first and the newest
    // last.
    QStringList aside() const
    {
        return QFileInfo(path).dir().entryList({QStringLiteral("state.json.unreadable-*")}, QDir::Files, QDir::Name);
    }
    QString existing(const QString& name) const
    {
        const QString p = home.filePath(name);
        write(p, "x");
        return p;
    }
    QTemporaryDir home;
    StateStore store;
    QString path;
};

} // namespace

TEST_F(StateFile, LivesInTheActiveAccountFolder)
{
    EXPECT_EQ(path, QDir(AccountPartition::storeRoot()).filePath("state.json"));
    AccountPartition::activate(QStringLiteral("user-2"));
    // The store works out its path on each call, so the same object now points to the second
    // account, while `path` still holds the first one's file.
    EXPECT_NE(store.filePath(), path);
    EXPECT_TRUE(store.filePath().contains("user-2"));
}

TEST_F(StateFile, NoFileGivesTheDefaultAndCreatesNothing)
{
    const PersistedState state = store.load();
    EXPECT_EQ(state, PersistedState{});
    // A fresh state starts at the current version 3, unlike a file that lacks the key, which reads
    // as version 1.
    EXPECT_EQ(state.version, 3);
    EXPECT_FALSE(QFile::exists(path));
}

// Separates the parts that may be damaged from those that may not. An unreadable snapshot, video
// display or style is dropped and the rest is kept. A wrong type for the version or projects, a
// bad profile id or a bad project date costs the whole file, and the default state is returned.
TEST_F(StateFile, ForgivingRead)
{
    // A project that reads correctly. The date cases below change only its date, on a copy, so the
    // date alone explains the refusal.
    const QByteArray project =
        R"({"id":"11111111-2222-3333-4444-555555555555","name":"A","description":"","createdAt":"2026-03-01T09:15:00Z",)"
        R"("status":"ready","thumbnailSeed":1,"usedGenericSettings":false,"files":[]})";
    struct Case {
        const char* name;
        QByteArray doc;
        int version; // -1: the default state
        qsizetype projects;
        bool snapshotFetched;
        std::optional<StyleChoice> style;
    };
    // The style must hold exactly one known key. With both keys, or with an unknown one, no style
    // is chosen, but the file still counts as read.
    const Case cases[] = {
        {"empty object", "{}", 1, 0, false, std::nullopt},
        {"snapshot a number", "{\"version\":3,\"projects\":[" + project + "],\"profileSnapshot\":5}", 3, 1, false,
         std::nullopt},
        {"snapshot kept", R"({"profileSnapshot":{"profiles":[],"fetchedAt":"2026-03-01T09:15:00Z"}})", 1, 0, true,
         std::nullopt},
        {"projects a number", R"({"version":3,"projects":5})", -1, 0, false, std::nullopt},
        {"version a text", R"({"version":"3"})", -1, 0, false, std::nullopt},
        {"selected profile not a UUID", R"({"selectedProfileID":"x"})", -1, 0, false, std::nullopt},
        {"fractional date refused", "{\"projects\":[" + QByteArray(project).replace("09:15:00Z", "09:15:00.5Z") + "]}",
         -1, 0, false, std::nullopt},
        {"offset date refused", "{\"projects\":[" + QByteArray(project).replace("09:15:00Z", "09:15:00+00:00") + "]}",
         -1, 0, false, std::nullopt},
        {"display unreadable", R"({"videoDisplay":[],"version":2})", 2, 0, false, std::nullopt},
        {"style profile", R"({"newProjectStyle":{"profile":{"_0":"6f9619ff-8b86-d011-b42d-00c04fc964ff"}}})", 1, 0,
         false, StyleChoice::fromProfileID(profileID)},
        {"style generic", R"({"newProjectStyle":{"noProfile":{}}})", 1, 0, false, StyleChoice::noProfile()},
        {"style both keys",
         R"({"newProjectStyle":{"noProfile":{},"profile":{"_0":"6F9619FF-8B86-D011-B42D-00C04FC964FF"}}})", 1, 0, false,
         std::nullopt},
        {"style unknown key", R"({"newProjectStyle":{"other":{}}})", 1, 0, false, std::nullopt},
        {"unknown keys ignored", R"({"version":3,"later":true})", 3, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows that fail to read leave a file put aside. These are removed so that the check for
        // none further down speaks only for the current row.
        for (const QString& f : aside()) QFile::remove(QFileInfo(path).dir().filePath(f));
        write(path, c.doc);
        const PersistedState state = store.load();
        if (c.version < 0) {
            EXPECT_EQ(state, PersistedState{});
            continue;
        }
        // Dropping a damaged optional part does not count as a failed read, so the file stays
        // where it is.
        EXPECT_TRUE(aside().isEmpty());
        EXPECT_EQ(state.version, c.version);
        EXPECT_EQ(state.projects.size(), std::size_t(c.projects));
        EXPECT_EQ(state.profileSnapshot.fetchedAt.has_value(), c.snapshotFetched);
        EXPECT_EQ(state.newProjectStyle, c.style);
    }
}

// After a restart nothing is running any more, so states that claim otherwise are reset: a
// processing project becomes a draft and an analysing video is queued again. Files that no longer
// exist on disk are marked as failed.
TEST_F(StateFile, InterruptedWorkIsSetBack)
{
    const QString present = existing("present.mov");
    // Only the path is built and no file is created. The space in the name also has to survive
    // being stored as a URL.
    const QString gone = home.filePath("gone here.mov");

    Project processing{
        .id = QUuid::createUuid(), .name = "P", .createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    processing.status = ProjectStatus::processing;
    processing.progressFraction = 0.4;
    processing.files = {
        ProjectFile{.id = QUuid::createUuid(), .url = QUrl::fromLocalFile(present), .state = ProjectFileState::ok},
        ProjectFile{.id = QUuid::createUuid(), .url = QUrl::fromLocalFile(gone), .state = ProjectFileState::ok}};
    // Copied from the processing project, so it differs only in id, status and files. It must stay
    // paused, as only processing is set back.
    Project paused = processing;
    paused.id = QUuid::createUuid();
    paused.status = ProjectStatus::paused;
    paused.files.clear();

    StyleVideo analyzing{.id = QUuid::createUuid(), .filename = "a", .url = QUrl::fromLocalFile(present)};
    analyzing.status = StyleVideoStatus::analyzing;
    analyzing.progress = 0.5;
    StyleVideo analyzedGone{.id = QUuid::createUuid(), .filename = "b", .url = QUrl::fromLocalFile(gone)};
    analyzedGone.status = StyleVideoStatus::analyzed;
    // Has no local URL, so there is no file to miss and its analysis remains valid. `analyzedGone`
    // has the same status but names a missing file, and it becomes failed.
    StyleVideo serviceOnly{.id = QUuid::createUuid(), .filename = "c"};
    serviceOnly.status = StyleVideoStatus::analyzed;

    PersistedState saved;
    saved.projects = {processing, paused};
    saved.styleVideos = {analyzing, analyzedGone, serviceOnly};
    store.save(saved);
    const QByteArray bytes = readAll(path);

    const PersistedState loaded = store.load();
    ASSERT_EQ(loaded.projects.size(), 2u);
    EXPECT_EQ(loaded.projects[0].status, ProjectStatus::draft);
    // The project keeps its fraction when it goes back to draft, whereas the queued video below
    // loses its progress.
    EXPECT_EQ(loaded.projects[0].progressFraction, 0.4);
    EXPECT_EQ(loaded.projects[0].files[0].state, ProjectFileState::ok);
    EXPECT_EQ(loaded.projects[0].files[1].state, ProjectFileState::failed);
    EXPECT_EQ(loaded.projects[1].status, ProjectStatus::paused);
    ASSERT_EQ(loaded.styleVideos.size(), 3u);
    EXPECT_EQ(loaded.styleVideos[0].status, StyleVideoStatus::queued);
    EXPECT_FALSE(loaded.styleVideos[0].progress);
    EXPECT_EQ(loaded.styleVideos[1].status, StyleVideoStatus::failed);
    EXPECT_EQ(loaded.styleVideos[2].status, StyleVideoStatus::analyzed);
    EXPECT_EQ(readAll(path), bytes) << "loading writes nothing back";
}

TEST_F(StateFile, WrittenForm)
{
    PersistedState state;
    state.selectedProfileID = profileID;
    state.newProjectStyle = StyleChoice::noProfile();
    // The slash in the key and the space in the path show two separate encodings: JSON writes "/"
    // as "\/", and the URL writes the space as %20. The empty second member is left out of the
    // file.
    state.videoDisplay.entries["v/1"] = {QUrl::fromLocalFile("/tmp/a b.mov"), std::nullopt};
    // Carries 123 milliseconds that the file cannot hold. They are cut off on writing, so the
    // expected state is adjusted before the comparison at the end.
    state.profileSnapshot.fetchedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    store.save(state);

    // Compared byte for byte, so sorted keys, indentation, the closing bracket of an empty list on
    // its own line and the final line break are all part of the format.
    const QByteArray expected = R"({
    "newProjectStyle": {
        "noProfile": {
        }
    },
    "profileSnapshot": {
        "fetchedAt": "2023-11-14T22:13:20Z",
        "profiles": [
        ]
    },
    "projects": [
    ],
    "selectedProfileID": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "styleVideos": [
    ],
    "version": 3,
    "videoDisplay": {
        "entries": {
            "v\/1": {
                "url": "file:\/\/\/tmp\/a%20b.mov"
            }
        }
    }
}
)";
    EXPECT_EQ(readAll(path), expected);

    PersistedState back = store.load();
    state.profileSnapshot.fetchedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    EXPECT_EQ(back, state);
}

TEST_F(StateFile, SaveIsSilentAndKeepsTheOldFile)
{
    store.save(PersistedState{});
    const QByteArray before = readAll(path);
    // A folder where the file should be makes every write fail.
    StateStore blocked(home.filePath("blocked"));
    // A folder cannot be replaced by a file of the same name, so the save fails. It must return
    // without an error and leave the folder alone.
    QDir().mkpath(home.filePath("blocked/state.json"));
    blocked.save(PersistedState{});
    EXPECT_TRUE(QFileInfo(blocked.filePath()).isDir());

    PersistedState unwritable;
    unwritable.projects.push_back(Project{.createdAt = QDateTime()}); // an invalid date cannot be written
    store.save(unwritable);
    // One value that cannot be written cancels the whole save. The earlier file must remain
    // complete, not be cut short or partly replaced.
    EXPECT_EQ(readAll(path), before);
}

TEST_F(StateFile, UnreadableFileIsSetAsideIntact)
{
    const QByteArray damaged = R"({"version":3,"projects":"from a later version"})";
    write(path, damaged);
    EXPECT_EQ(store.load(), PersistedState{});
    // The file is moved, not copied, so the next load finds none and starts from the default.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(aside().size(), 1);
    EXPECT_EQ(readAll(QFileInfo(path).dir().filePath(aside().first())), damaged);

    // Saving now cannot lose it; only the newest three are kept.
    store.save(PersistedState{});
    // With the first damaged file, five are put aside in total. Only three are kept, so that one
    // and "not json 0" are deleted, leaving 1, 2 and 3.
    for (int i = 0; i < 4; ++i) {
        write(path, "not json " + QByteArray::number(i));
        // The result is ignored; the call is made because loading is what puts the file aside and
        // removes the oldest copies.
        store.load();
    }
    const QStringList kept = aside();
    ASSERT_EQ(kept.size(), StateStore::keptUnreadable);
    // Holds only if names sort in the order the files were put aside, even when several follow
    // each other very quickly.
    EXPECT_EQ(readAll(QFileInfo(path).dir().filePath(kept.last())), "not json 3");
    EXPECT_EQ(readAll(QFileInfo(path).dir().filePath(kept.first())), "not json 1");
}
