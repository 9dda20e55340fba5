/*
 * Runs writeAtomically and AtomicFile on real temporary folders and checks both the target and
 * whatever else is in the folder afterwards. writeAtomically takes the whole content in one call,
 * while AtomicFile is streamed through device() and replaces the target only at commit(). Until
 * then the bytes sit in a temporary beside the target, which goes away with the object or, if the
 * process was killed, with the next write into that folder.
 */
#include "model/atomic_write.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // With a umask of 0 no permission bits are masked off, so the 0600 checked below can only come
    // from the permissions passed in. The umask belongs to the whole process and has to be put
    // back for the tests that follow.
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

TEST(WriteAtomically, ANameOfTheLongestLengthFits)
{
    QTemporaryDir dir;
    // 255 bytes is the usual limit for one file name, so a temporary named after the target plus a
    // suffix would not fit. Both ways of writing are tried with it.
    const QString path = dir.filePath(QString(255, QLatin1Char('n')));
    writeAtomically(path, "x");
    EXPECT_EQ(readFile(path), QByteArray("x"));
    AtomicFile streamed(path);
    streamed.device().write("streamed");
    streamed.commit();
    EXPECT_EQ(readFile(path), QByteArray("streamed"));
}

TEST(AtomicFile, AWriteNotCommittedLeavesTheEarlierFileAndNothingBeside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("Talk.mp4"));
    writeFile(path, "earlier");
    {
        // The inner scope ends the object without a commit(), so its destructor has to remove the
        // temporary before the folder is listed.
        AtomicFile file(path);
        file.device().write("half of a ");
        EXPECT_TRUE(QFile::exists(file.temporaryPath()));
    }
    EXPECT_EQ(readFile(path), QByteArray("earlier"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("Talk.mp4")});
}

// A process killed in the middle of a save leaves its temporary; the next
// write into the folder takes it away, and nothing that is not one.
TEST(AtomicFile, WhatAKilledWriteLeftGoesWithTheNextWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(s("Talk.fcpxml"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGKILL cannot be caught, so no destructor runs in the child and the temporary stays on
    // disk.
    if (child == 0) {
        AtomicFile file(path);
        file.device().write("<fcpxml version=\"1.13\">");
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    // The child must be gone before the folder is listed; otherwise its file might not exist yet
    // or might still be held.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();

    // Not leftovers: a write still going on (its temporary is held), a link,
    // and the user's own files whatever their names.
    AtomicFile running(dir.filePath(s("Other.fcpxml")));
    const QString runningName = QFileInfo(running.temporaryPath()).fileName();
    // The link has the name form of a temporary, so only its being a link can spare it.
    ASSERT_TRUE(QFile::link(dir.filePath(s("Talk.fcpxml")), dir.filePath(s(".kavri-0123456789abcdef.part"))));
    const QStringList users{s(".kavri-notes.part"), s("kavri-0123456789abcdef.part"),
                            s(".kavri-0123456789abcdef.part.bak"), s("Talk.fcpxml.k2x9q1")};
    for (const QString& name : users) writeFile(dir.filePath(name), "the user's");

    writeAtomically(path, "<fcpxml/>");

    EXPECT_EQ(readFile(path), QByteArray("<fcpxml/>"));
    // Seven names survive: the four user files, the target, the link and the running write. The
    // killed child's temporary is the only one missing.
    QStringList expected = users + QStringList{s("Talk.fcpxml"), s(".kavri-0123456789abcdef.part"), runningName};
    expected.sort();
    QStringList found = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    found.sort();
    EXPECT_EQ(found, expected);
    for (const QString& name : users) EXPECT_EQ(readFile(dir.filePath(name)), QByteArray("the user's"));
}

} // namespace
} // namespace kavri
