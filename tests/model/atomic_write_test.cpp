#include "model/atomic_write.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavri {
namespace {

using namespace test;

TEST(WriteAtomically, ReplacesTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("state.json"));
    writeFile(path, "an older, longer content");
    writeAtomically(path, "new");
    EXPECT_EQ(readFile(path), QByteArray("new"));
    // Nothing is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{s("state.json")});
}

TEST(WriteAtomically, OwnerOnlyWhateverTheUmask)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("secret"));
    const mode_t previous = ::umask(0);
    writeAtomically(path, "token", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ::umask(previous);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path), QByteArray("token"));
}

TEST(WriteAtomically, AMissingFolderIsAFailureWithThePathInItsDetail)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("missing/state.json"));
    try {
        writeAtomically(path, "x");
        FAIL() << "no failure";
    } catch (const FileWriteError& e) {
        EXPECT_EQ(e.userMessage(), s("Kavri couldn\u2019t save one of its files."));
        EXPECT_TRUE(e.detail().contains(path)) << e.what();
    }
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
} // namespace kavri
