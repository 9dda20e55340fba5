/*
 * Checks how an account identifier becomes a folder name, and how files in the shared data folder
 * end up in per-account folders. The folder tests work on a real tree under a temporary
 * XDG_DATA_HOME: they plant files with touch, call parkLegacy or activate, then look at what
 * exists where and with which mode. The active account outlives a single test, so the fixture
 * clears it before and after each one.
 */
#include "cloud/account_partition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kavri::cloud;

namespace {

// A failed stat gives -1, which equals no real mode, so a missing folder fails a comparison with
// 0700. The mask drops the file type bits: a directory's 040700 comes back as 0700.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

// A failed ASSERT_TRUE returns from this helper only, and the calling test goes on. The content is
// flushed when f is destroyed at the end.
void touch(const QString& path, const QByteArray& content = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

class AccountFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Has to be set before base() is asked for below, because the tests expect that path to
        // lie inside the temporary folder.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AccountPartition::setActive(std::nullopt);
        base = AccountPartition::base();
    }
    void TearDown() override
    {
        AccountPartition::setActive(std::nullopt);
        qunsetenv("XDG_DATA_HOME");
    }
    QTemporaryDir home;
    QString base;
};

} // namespace

TEST(AccountPartitionNames, SafeNames)
{
    // Replaced characters are not collapsed: the four characters of /../ give four underscores.
    // Hyphens and non-ASCII letters stay.
    const std::pair<QString, QString> cases[] = {
        {"x.y+z", "x_y_z"},   {"", "_"},
        {"Zoë-42", "Zoë-42"}, {"6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
        {"a/../b", "a____b"}, {"google-oauth2|1234", "google-oauth2_1234"},
    };
    for (const auto& [sub, name] : cases) EXPECT_EQ(AccountPartition::safeName(sub), name) << sub.toStdString();

    const QString longSub(300, QLatin1Char('a'));
    const QString name = AccountPartition::safeName(longSub);
    EXPECT_LE(name.toUtf8().size(), 200);
    // 100 kept characters, a hyphen and 16 more make 117. The longer identifier below shares those
    // 100, so only the tail can tell the two names apart.
    EXPECT_TRUE(name.startsWith(QString(100, QLatin1Char('a')) + QLatin1Char('-')));
    EXPECT_EQ(name.size(), 117);
    EXPECT_NE(name, AccountPartition::safeName(longSub + QLatin1Char('b')));
}

TEST_F(AccountFolders, StoreRootWhileNobodyIsSignedInCreatesNothing)
{
    EXPECT_TRUE(AccountPartition::storeRoot().endsWith(QStringLiteral("/Kavri/accounts/_none")));
    EXPECT_FALSE(QFileInfo::exists(base));
    AccountPartition::activate(QStringLiteral("x"));
    for (const QString& dir : {base, base + "/accounts", base + "/accounts/x"})
        EXPECT_EQ(modeOf(dir), 0700) << dir.toStdString();
}

TEST_F(AccountFolders, ParkThenAdoptIntoTheFirstAccountOnly)
{
    touch(base + "/state.json", "old state");
    touch(base + "/projects/p1/project.json");
    AccountPartition::parkLegacy(base);
    EXPECT_FALSE(QFileInfo::exists(base + "/state.json"));
    EXPECT_TRUE(QFileInfo::exists(base + "/accounts/_legacy/projects/p1/project.json"));
    EXPECT_EQ(modeOf(base + "/accounts"), 0700);
    EXPECT_EQ(modeOf(base + "/accounts/_legacy"), 0700);

    AccountPartition::activate(QStringLiteral("first"));
    const QString first = base + "/accounts/first";
    EXPECT_EQ(AccountPartition::storeRoot(), first);
    EXPECT_TRUE(QFileInfo::exists(first + "/state.json"));
    EXPECT_TRUE(QFileInfo::exists(first + "/.migrated"));
    EXPECT_FALSE(QFileInfo::exists(base + "/accounts/_legacy"));
    EXPECT_EQ(modeOf(first), 0700);

    // The parked folder went to the first account, so this one gets the marker but no old files.
    AccountPartition::activate(QStringLiteral("second"));
    const QString second = base + "/accounts/second";
    EXPECT_TRUE(QFileInfo::exists(second + "/.migrated"));
    EXPECT_FALSE(QFileInfo::exists(second + "/state.json"));
    EXPECT_EQ(modeOf(second), 0700);
}

// The folder of "me" exists before activation, so the parked files are not adopted. Loose items
// move as whole top-level entries: profiles stays behind because "me" already has a profiles
// folder, even though old.json and mine.json would not collide, while projects has no counterpart
// and moves.
TEST_F(AccountFolders, ExistingAccountFolderTakesTopLevelItemsButNeverOverwrites)
{
    touch(base + "/accounts/_legacy/state.json");
    touch(base + "/accounts/me/profiles/mine.json", "mine");
    touch(base + "/profiles/old.json", "old");
    touch(base + "/projects/p/project.json");
    AccountPartition::activate(QStringLiteral("me"));
    const QString me = base + "/accounts/me";
    EXPECT_TRUE(QFileInfo::exists(base + "/accounts/_legacy/state.json")); // left for a new account
    EXPECT_TRUE(QFileInfo::exists(base + "/profiles/old.json"));           // conflict: stays on top
    EXPECT_FALSE(QFileInfo::exists(me + "/profiles/old.json"));
    EXPECT_TRUE(QFileInfo::exists(me + "/projects/p/project.json"));
    EXPECT_TRUE(QFileInfo::exists(me + "/.migrated"));
}
