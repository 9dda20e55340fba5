/*
 * Checks where project folders and the files in them are located, and how those folders are made
 * and deleted. The root comes either from the active account, which is shared state set through
 * ActiveAccountFolder, or from a path given to the constructor. Path tests compare strings, while
 * the create and remove tests pass an explicit root and work on real files in the fixture's
 * temporary directory.
 */
#include "review/project_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

const QUuid kWorkspaceProject = QUuid::fromString(QStringLiteral("6f1c2a8e-8d2b-4c1e-9a51-0b7c3d9e4f21"));
// The same id in upper case, as folder names spell it. QUuid::toString gives lower case, so
// expected paths cannot be built from it directly.
const QString kUpper = QStringLiteral("6F1C2A8E-8D2B-4C1E-9A51-0B7C3D9E4F21");

// Every test leaves no account active behind it.
class ProjectWorkspaceTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT, and before dir is destroyed, so no later test starts with
    // an account folder that is already deleted.
    void TearDown() override { ActiveAccountFolder::deactivate(); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ProjectWorkspaceTest, PathsFollowTheAccountOrTheOverride)
{
    ActiveAccountFolder::activate(dir.path() + QStringLiteral("/account"));
    const ProjectWorkspace following;
    EXPECT_EQ(following.artifactPath(QStringLiteral("c0_probe.json"), kWorkspaceProject),
              dir.path() + QStringLiteral("/account/projects/") + kUpper + QStringLiteral("/c0_probe.json"));

    // The override is the projects root itself: no "projects" in between.
    const ProjectWorkspace overridden{dir.path() + QStringLiteral("/root")};
    EXPECT_EQ(overridden.root(), dir.path() + QStringLiteral("/root"));
    EXPECT_EQ(overridden.artifactPath(QStringLiteral("c0_probe.json"), kWorkspaceProject),
              dir.path() + QStringLiteral("/root/") + kUpper + QStringLiteral("/c0_probe.json"));

    // Building a path touches nothing.
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/account")));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/root")));
}

TEST_F(ProjectWorkspaceTest, WithoutAnAccountTheRootIsTheNoneFolder)
{
    ActiveAccountFolder::deactivate();
    EXPECT_TRUE(ProjectWorkspace{}.root().endsWith(QStringLiteral("/Kavri/accounts/_none/projects")))
        << ProjectWorkspace{}.root().toStdString();
}

TEST_F(ProjectWorkspaceTest, AnAccountSwitchMovesEveryLaterPath)
{
    ActiveAccountFolder::activate(dir.path() + QStringLiteral("/a"));
    // Built once and used on both sides of the switch, so the test passes only if the root is
    // looked up on each call instead of being stored at construction.
    const ProjectWorkspace workspace;
    const QString before = workspace.artifactPath(QStringLiteral("events.jsonl"), kWorkspaceProject);
    ActiveAccountFolder::activate(dir.path() + QStringLiteral("/b"));
    const QString after = workspace.artifactPath(QStringLiteral("events.jsonl"), kWorkspaceProject);
    EXPECT_TRUE(before.startsWith(dir.path() + QStringLiteral("/a/projects/")));
    EXPECT_TRUE(after.startsWith(dir.path() + QStringLiteral("/b/projects/")));
}

TEST_F(ProjectWorkspaceTest, CreateIsRepeatableAndRemoveIgnoresAMissingFolder)
{
    // Neither "deep" nor "er" exists yet, so create has to make the missing parents too.
    const ProjectWorkspace workspace{dir.path() + QStringLiteral("/deep/er/root")};
    const QString first = workspace.create(kWorkspaceProject);
    const QString second = workspace.create(kWorkspaceProject);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, workspace.folder(kWorkspaceProject));
    EXPECT_TRUE(QFileInfo(first).isDir());

    // With a file inside, remove must delete the contents as well; removing only an empty
    // directory would fail here.
    QFile f(workspace.artifactPath(QStringLiteral("review_edits.json"), kWorkspaceProject));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    workspace.remove(kWorkspaceProject);
    EXPECT_FALSE(QFileInfo::exists(first));

    // Nothing there any more: still no error.
    workspace.remove(kWorkspaceProject);
}

TEST_F(ProjectWorkspaceTest, CreateReportsAFolderItCannotMake)
{
    // A file where the root should be.
    const QString blocker = dir.path() + QStringLiteral("/file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const ProjectWorkspace workspace{blocker};
    EXPECT_THROW(workspace.create(kWorkspaceProject), ProjectWorkspace::FolderError);
    // Also when the project folder itself is taken by a file.
    QDir().mkpath(dir.path() + QStringLiteral("/root"));
    // The root exists this time, so only the last path component is blocked. The name must match
    // the upper-case folder name, or on a case-sensitive file system create would succeed beside
    // it.
    QFile g(dir.path() + QStringLiteral("/root/") + kUpper);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.close();
    EXPECT_THROW((ProjectWorkspace{dir.path() + QStringLiteral("/root")}.create(kWorkspaceProject)),
                 ProjectWorkspace::FolderError);
}
