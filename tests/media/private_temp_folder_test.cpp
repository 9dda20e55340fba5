/*
 * Checks PrivateTempFolder against real folders on disk. A fixture points TMPDIR at a fresh
 * directory, a case may plant something there, then a folder is requested and its path, mode bits
 * or thrown error is compared. TMPDIR belongs to the whole process, so two fixtures must not
 * overlap in time.
 */
#include "media/private_temp_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace kavri;

namespace {

// The system temporary folder pointed at a fresh folder for one test.
class TempRoot {
public:
    // The temporary directory is the first member, so it is made while TMPDIR still has its old
    // value. m_had keeps an unset variable apart from an empty one, which lets the destructor
    // unset it again.
    TempRoot() : m_had(qEnvironmentVariableIsSet("TMPDIR")), m_saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    ~TempRoot() { m_had ? qputenv("TMPDIR", m_saved) : qunsetenv("TMPDIR"); }
    QString path() const { return m_dir.path(); }
    QString userRoot() const { return QDir(path()).filePath(QStringLiteral("kavri-%1").arg(::geteuid())); }

private:
    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_saved;
};

unsigned modeOf(const QString& path)
{
    // lstat reports on a link itself, so a link to a 0700 folder can't pass for the folder. A
    // failed call gives 0, which differs from the 0700 the tests expect.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

} // namespace

TEST(PrivateTempFolder, MadeForTheUserOnlyAndReused)
{
    TempRoot tmp;
    const QString upload = PrivateTempFolder::folder(QStringLiteral("kavri-upload"));
    EXPECT_EQ(upload, QDir(tmp.userRoot()).filePath(QStringLiteral("kavri-upload")));
    EXPECT_EQ(modeOf(tmp.userRoot()), 0700u);
    EXPECT_EQ(modeOf(upload), 0700u);

    // A later call finds the same folder, and closes one that was opened up.
    QFile f(QDir(upload).filePath(QStringLiteral("kept")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(tmp.userRoot()).constData(), 0755), 0);
    EXPECT_EQ(PrivateTempFolder::folder(QStringLiteral("kavri-upload")), upload);
    EXPECT_EQ(modeOf(tmp.userRoot()), 0700u);
    EXPECT_TRUE(f.exists());
}

TEST(PrivateTempFolder, RefusesWhatIsNotAFolderOfOurs)
{
    struct Case {
        const char* what;
        std::function<void(const TempRoot&)> plant;
        QString name;
    };
    const auto linkTo = [](const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    const Case cases[] = {
        {"a link in place of the user's folder",
         [&](const TempRoot& t) {
             QDir(t.path()).mkdir(QStringLiteral("elsewhere"));
             linkTo(QDir(t.path()).filePath(QStringLiteral("elsewhere")), t.userRoot());
         },
         QStringLiteral("kavri-measurements")},
        {"a file in place of the user's folder",
         [](const TempRoot& t) {
             QFile f(t.userRoot());
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         },
         QStringLiteral("kavri-measurements")},
        {"a link in place of a named folder",
         [&](const TempRoot& t) {
             // The user's folder has to exist before a link can be put inside it. The link leads
             // to a real folder, so refusing it takes a check of the link itself.
             PrivateTempFolder::root();
             linkTo(t.path(), QDir(t.userRoot()).filePath(QStringLiteral("kavri-footage")));
         },
         QStringLiteral("kavri-footage")},
        {"an empty name", [](const TempRoot&) {}, QString()},
        {"a parent reference", [](const TempRoot&) {}, QStringLiteral("..")},
        {"a nested path", [](const TempRoot&) {}, QStringLiteral("a/b")},
    };
    for (const Case& c : cases) {
        // A fresh root for each case keeps what one case planted away from the next.
        TempRoot tmp;
        c.plant(tmp);
        EXPECT_THROW(PrivateTempFolder::folder(c.name), PrivateTempFolderError) << c.what;
    }
}
