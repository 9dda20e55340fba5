/*
 * Checks how the model takes files into a project, picks its thumbnail, and renames, deletes,
 * orders and saves projects. The first two tests call static functions of AppState and need no
 * model; the others work on the fixture's model after signing in. A test that needs a project in a
 * given state copies the list, edits the copy and hands it back through setProjects. File checks
 * and queue clean-up go on after the call returns, so their results are waited for on the event
 * loop.
 */
#include "app_state_fixture.h"

#include "media/thumbnails.h"

#include <QSignalSpy>

#include <sys/stat.h>

using namespace kavri;
using namespace kavri::test;
using app::AppState;

namespace {

ProjectFile file(ProjectFileRole role, ProjectFileState state)
{
    ProjectFile f;
    f.id = QUuid::createUuid();
    // The path is built from the new id, so no two files share a URL; nothing is created on disk.
    f.url =
        QUrl::fromLocalFile(QStringLiteral("/footage/") + f.id.toString(QUuid::WithoutBraces) + QStringLiteral(".mov"));
    f.role = role;
    f.state = state;
    return f;
}

} // namespace

// The name alone decides: upper case counts as lower, and the same mic.wav is taken as external
// audio but refused as A-roll.
TEST(AppStateFiles, TheRoleDecidesWhichExtensionsAreTaken)
{
    struct Case {
        const char* name;
        ProjectFileRole role;
        bool taken;
    } cases[] = {
        {"talk.MOV", ProjectFileRole::aRoll, true},          {"talk.mp4", ProjectFileRole::aRoll, true},
        {"cutaway.mkv", ProjectFileRole::bRoll, true},       {"mic.wav", ProjectFileRole::externalAudio, true},
        {"mic.m4a", ProjectFileRole::externalAudio, true},   {"mic.wav", ProjectFileRole::aRoll, false},
        {"talk.mov", ProjectFileRole::externalAudio, false}, {"notes.txt", ProjectFileRole::aRoll, false},
        {"no-extension", ProjectFileRole::aRoll, false},     {"no-extension", ProjectFileRole::externalAudio, false},
        {"picture.jpg", ProjectFileRole::bRoll, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AppState::acceptsFile(QUrl::fromLocalFile(QStringLiteral("/f/") + s(c.name)), c.role), c.taken)
            << c.name << " as " << enumText(c.role).toStdString();
}

TEST(AppStateFiles, TheThumbnailComesFromTheFirstUsableCameraFile)
{
    using R = ProjectFileRole;
    using S = ProjectFileState;
    // `chosen` is an index into `files`, and empty when no file will do. In the first case the
    // A-roll at 1 wins although it has a warning and a B-roll in order stands at 0.
    struct Case {
        const char* what;
        std::vector<ProjectFile> files;
        std::optional<size_t> chosen;
    } cases[] = {
        {"an A-roll wins over an earlier B-roll", {file(R::bRoll, S::ok), file(R::aRoll, S::warning)}, 1},
        {"a B-roll when no A-roll is usable", {file(R::aRoll, S::failed), file(R::bRoll, S::ok)}, 1},
        {"pending and failed files and external audio are not usable",
         {file(R::aRoll, S::pending), file(R::bRoll, S::failed), file(R::externalAudio, S::ok)},
         std::nullopt},
        {"the first of two usable A-rolls", {file(R::aRoll, S::ok), file(R::aRoll, S::ok)}, 0},
    };
    for (const Case& c : cases) {
        Project p;
        p.files = c.files;
        const auto source = AppState::thumbnailSource(p);
        ASSERT_EQ(source.has_value(), c.chosen.has_value()) << c.what;
        if (c.chosen) {
            EXPECT_EQ(source->id, c.files[*c.chosen].id) << c.what;
        }
    }
}

class AppStateProjects : public AppStateFixture {};

TEST_F(AppStateProjects, AddedFilesArePendingAndAFileAlreadyHeldIsSkipped)
{
    signIn("user-a");
    const Project p = addProject();
    const QUrl take1 = QUrl::fromLocalFile(home.filePath(QStringLiteral("take1.mov")));
    const QUrl take2 = QUrl::fromLocalFile(home.filePath(QStringLiteral("take2.mov")));
    app->addFiles({take1}, ProjectFileRole::aRoll, p.id);
    // Set up after the first call, so it counts the signals of the second alone.
    QSignalSpy changed(app.get(), &AppState::projectChanged);
    // Already held: skipped; the same new URL twice in one call: added twice.
    app->addFiles({take1, take2, take2, QUrl::fromLocalFile(QStringLiteral("/f/notes.txt"))}, ProjectFileRole::aRoll,
                  p.id);
    const auto stored = app->project(p.id);
    ASSERT_TRUE(stored);
    // One file held and two added: of the four given, take1 is already there and notes.txt has no
    // extension an A-roll takes.
    ASSERT_EQ(stored->files.size(), 3);
    EXPECT_EQ(stored->files[1].url, take2);
    EXPECT_EQ(stored->files[2].url, take2);
    for (const ProjectFile& f : stored->files) {
        // No event has been handled since the files were added, so no check can have reported back
        // yet.
        EXPECT_EQ(f.state, ProjectFileState::pending);
        EXPECT_EQ(f.role, ProjectFileRole::aRoll);
    }
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toUuid(), p.id);

    // The checks run: a file that does not exist ends failed.
    until([&] {
        const auto now = app->project(p.id);
        return std::none_of(now->files.begin(), now->files.end(),
                            [](const ProjectFile& f) { return f.state == ProjectFileState::pending; });
    });
    EXPECT_EQ(app->project(p.id)->files[0].state, ProjectFileState::failed);
}

// A picture whose stamp matches is used without ffmpeg; one that is a link to
// a FIFO would keep the reader waiting for a writer.
TEST_F(AppStateProjects, APictureThatIsALinkToAFifoIsNotRead)
{
    signIn("user-a");
    const Project p = addProject();
    const QString footage = home.filePath(QStringLiteral("talk.mov"));
    writeFile(footage, "footage");
    std::vector<Project> list = app->projects();
    for (Project& stored : list)
        if (stored.id == p.id) {
            ProjectFile f;
            f.id = QUuid::createUuid();
            f.url = QUrl::fromLocalFile(footage);
            f.state = ProjectFileState::ok;
            stored.files.push_back(f);
        }
    // The loop changed a copy; the model sees the new file only once the list is assigned.
    app->setProjects(list);
    const QDir folder(app->accountRoot().workspace.folder(p.id));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    // The stamp is taken from the footage as it is now, so the picture beside it counts as current
    // and is the one looked at. It must be written after the footage.
    writeFile(folder.filePath(QStringLiteral("thumbnail.src")), ThumbnailService::stamp(footage).toUtf8());
    const QString fifo = home.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(fifo, folder.filePath(QStringLiteral("thumbnail.jpg"))));

    app->refreshThumbnail(p.id);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    EXPECT_FALSE(app->projectThumbnails().contains(p.id));
}

TEST_F(AppStateProjects, AddingToAMissingProjectOnlyRefreshesTheTools)
{
    signIn("user-a");
    // Dismissed first, so the last check shows that a tool newly found missing brings the notice
    // back.
    app->setToolsNoticeDismissed(true);
    // The model's tool check reads this member at each call, so changing it after the model was
    // built takes effect.
    tools.missing = QStringList{QStringLiteral("ffprobe")};
    QSignalSpy projects(app.get(), &AppState::projectsChanged);
    app->addFiles({QUrl::fromLocalFile(QStringLiteral("/f/a.mov"))}, ProjectFileRole::aRoll, QUuid::createUuid());
    EXPECT_TRUE(projects.isEmpty());
    EXPECT_EQ(app->tools().missing, QStringList{QStringLiteral("ffprobe")});
    EXPECT_FALSE(app->toolsNoticeDismissed());
}

TEST_F(AppStateProjects, ARemovedFileLeavesNoTraceWhenItsCheckReturns)
{
    signIn("user-a");
    const Project p = addProject();
    app->addFiles({QUrl::fromLocalFile(home.filePath(QStringLiteral("gone.mov")))}, ProjectFileRole::aRoll, p.id);
    const QUuid fileID = app->project(p.id)->files.at(0).id;
    // The event loop has not turned since the file was added, so its check is still under way when
    // the file goes.
    app->removeFile(fileID, p.id);
    QSignalSpy changed(app.get(), &AppState::projectChanged);
    // Let the cancelled check run out.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(app->project(p.id)->files.empty());
    EXPECT_TRUE(changed.isEmpty());
}

TEST_F(AppStateProjects, RenameFindsTheProjectByIDEvenAfterItChanged)
{
    signIn("user-a");
    const Project p = addProject(QStringLiteral("Old"));
    // The run moved the project on since the grid took its copy.
    std::vector<Project> list = app->projects();
    list[0].progressFraction = 0.5;
    list[0].status = ProjectStatus::processing;
    app->setProjects(list);

    // The cases build on each other: the blank name expects the "New name" the first case stored.
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"  New name\n", "New name"},
        {" \n\t ", "New name"}, // nothing but space: no change
        {"Second", "Second"},
    };
    for (const Case& c : cases) {
        app->rename(p.id, s(c.given));
        EXPECT_EQ(app->project(p.id)->name, s(c.stored)) << c.given;
    }
    // Rename changed the name alone; writing back the older copy `p` would have lost the 0.5.
    EXPECT_EQ(app->project(p.id)->progressFraction, 0.5);
}

TEST_F(AppStateProjects, DeletingAProjectDropsItsQueuedFootageItsFolderAndItsReview)
{
    signIn("user-a");
    const Project gone = addProject(QStringLiteral("Gone"));
    const Project kept = addProject(QStringLiteral("Kept"));
    const QString folder = app->accountRoot().workspace.folder(gone.id);
    // Without the folder now, its absence at the end would prove nothing.
    ASSERT_TRUE(QFileInfo(folder).isDir());

    const QString queue = *footage->queuePath();
    auto item = [](const Project& p, const char* path) {
        cloud::FootageUploadItem i;
        i.id = QUuid::createUuid();
        i.kind = cloud::FootageUploadItem::Kind::rawVideo;
        i.path = s(path);
        i.projectID = json::formatUuid(p.id);
        return i;
    };
    // Two of the three items belong to the project to be deleted, so a queue of one is the sign
    // that the clean-up is finished.
    footage->save(queue, {item(gone, "/f/a.mov"), item(kept, "/f/b.mov"), item(gone, "/f/c.mov")});

    // Opened so that the deletion also has to let go of the project under review.
    app->openReview(gone.id);
    app->deleteProject(gone.id);
    until([&] { return footage->load(queue).size() == 1; });

    EXPECT_EQ(footage->load(queue).at(0).projectID, json::formatUuid(kept.id));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(app->reviewedProjectID());
    ASSERT_EQ(app->projects().size(), 1);
    EXPECT_EQ(app->projects()[0].id, kept.id);
}

TEST_F(AppStateProjects, NewProjectsGoOnTopAndEveryAssignmentIsSaved)
{
    signIn("user-a");
    const Project first = addProject(QStringLiteral("First"));
    const Project second = addProject(QStringLiteral("Second"));
    ASSERT_EQ(app->projects().size(), 2);
    EXPECT_EQ(app->projects()[0].id, second.id);
    app->setNewProjectStyle(StyleChoice::noProfile());
    // Writes the waiting save now, so the new StateStore below reads the finished file. Index 1 is
    // the older project, the order of the list in memory.
    app->flushPersist();

    const PersistedState saved = cloud::StateStore().load();
    ASSERT_EQ(saved.projects.size(), 2);
    EXPECT_EQ(saved.projects[1].id, first.id);
    EXPECT_EQ(saved.newProjectStyle, StyleChoice::noProfile());
}
