/*
 * Checks how the application model picks a profile, follows the signed-in account, describes where
 * the user is and saves its state in a folder per account. The tests steer it through the fixture:
 * they set the subject or the missing tools, then let the model sync or refresh. A sync is awaited
 * before its results are read, and pending saves are flushed before a state file is compared or
 * loaded. Several tests plant or read that file directly through a StateStore, so they check what
 * is on disk and not just what the model holds.
 */
#include "app_state_fixture.h"

#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;
using app::AppState;

// The stored ID counts only while it is in the list: other with {a, b} gives a, and a stored a
// with an empty list gives no selection at all.
TEST(AppStateCore, ResolveSelectionKeepsAListedIDElseTakesTheFirst)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), other = QUuid::createUuid();
    struct Case {
        std::optional<QUuid> stored;
        std::vector<QUuid> profiles;
        std::optional<QUuid> expected;
    } cases[] = {
        {b, {a, b}, b},
        {other, {a, b}, a},
        {std::nullopt, {a, b}, a},
        {a, {}, std::nullopt},
        {std::nullopt, {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(AppState::resolveSelection(c.stored, c.profiles), c.expected);
}

// A suite name of its own is needed because GoogleTest does not allow TEST and TEST_F in the same
// suite.
class AppStateCoreTest : public AppStateFixture {};

// The missing tool is set before make(), so finding it afterwards shows that construction itself
// ran the check. Nothing is awaited or bootstrapped here, which is why the model still reports
// booting and no account.
TEST_F(AppStateCoreTest, CreatingTheModelReadsNothingAndChecksTheTools)
{
    tools.missing = QStringList{QStringLiteral("ffmpeg")};
    app = make();
    EXPECT_TRUE(app->isBooting());
    EXPECT_FALSE(app->isAccountActive());
    EXPECT_EQ(app->tools().missing, QStringList{QStringLiteral("ffmpeg")});
    EXPECT_FALSE(cloud::AccountPartition::active());
}

TEST_F(AppStateCoreTest, RefreshToolsShowsTheWallAgainOnlyWhenAToolIsMissing)
{
    struct Case {
        QStringList missing;
        bool dismissedBefore;
        bool dismissedAfter;
    } cases[] = {
        {{}, true, true},
        {{}, false, false},
        {{QStringLiteral("ffprobe")}, true, false},
    };
    // The cases share one model, so each sets the dismissed flag itself. Only the case with a
    // missing tool clears it; with all tools present the flag stays as it was, in both directions.
    for (const Case& c : cases) {
        app->setToolsNoticeDismissed(c.dismissedBefore);
        tools.missing = c.missing;
        app->refreshTools();
        EXPECT_EQ(app->toolsNoticeDismissed(), c.dismissedAfter) << c.missing.join(u',').toStdString();
        EXPECT_EQ(app->tools().missing, c.missing);
    }
}

TEST_F(AppStateCoreTest, SyncingTheSameAccountTwiceLoadsItOnce)
{
    signIn("user-a");
    addProject();
    // The spies are made after the sign-in and the added project, so they record only what the
    // second sync emits.
    QSignalSpy account(app.get(), &AppState::accountChanged);
    QSignalSpy projects(app.get(), &AppState::projectsChanged);
    await(app->syncAccount());
    EXPECT_TRUE(account.isEmpty());
    EXPECT_TRUE(projects.isEmpty());
    EXPECT_EQ(app->projects().size(), 1);
}

TEST_F(AppStateCoreTest, ASwitchEmptiesTheAccountButKeepsWhatBelongsToTheRun)
{
    signIn("user-a");
    const Project a = addProject(QStringLiteral("A's talk"));
    app->setSelectedSection(app::AppSection::yourStyle);
    app->setToolsNoticeDismissed(true);
    const quint64 before = app->accountGeneration();
    // No review is open in this test, yet the switch is expected to announce the change exactly
    // once.
    QSignalSpy reviews(app.get(), &AppState::reviewChanged);

    signIn("user-b");
    EXPECT_GT(app->accountGeneration(), before);
    EXPECT_TRUE(app->projects().empty());
    EXPECT_EQ(reviews.size(), 1);
    EXPECT_EQ(app->selectedSection(), app::AppSection::yourStyle);
    EXPECT_TRUE(app->toolsNoticeDismissed());

    // Back to A: its project was saved in A's folder.
    signIn("user-a");
    // The test never flushes by hand, so finding the project again shows that the model had
    // written it to A's folder by itself.
    ASSERT_EQ(app->projects().size(), 1);
    EXPECT_EQ(app->projects()[0].id, a.id);
}

TEST_F(AppStateCoreTest, SigningOutTearsDownAndParksNothingWhileAFolderIsActive)
{
    signIn("user-a");
    addProject();
    // Signing out is an empty subject followed by a sync; the sync is what makes the model notice.
    subject.reset();
    await(app->syncAccount());
    EXPECT_FALSE(cloud::AccountPartition::active());
    EXPECT_FALSE(app->isAccountActive());
    EXPECT_TRUE(app->projects().empty());
}

TEST_F(AppStateCoreTest, NothingIsSavedWithoutAnAccount)
{
    app->setProjects({Project{}});
    // The flush forces out any save setProjects may have queued, so a missing file means that none
    // was written, not that it was still waiting.
    app->flushPersist();
    EXPECT_FALSE(QFileInfo::exists(cloud::StateStore().filePath()));
}

TEST_F(AppStateCoreTest, TheSavedFileEqualsASynchronousWriteOfTheNewestState)
{
    signIn("user-a");
    std::vector<Project> list;
    for (int i = 0; i < 50; ++i) {
        Project p;
        p.id = QUuid::createUuid();
        p.name = QStringLiteral("Project %1").arg(i);
        p.createdAt = kWhen;
        // Each project goes in at the front, so the order of the list changes with every save and
        // an older save that landed last would show in the bytes.
        list.insert(list.begin(), p);
        app->setProjects(list); // many saves in a row: the last one wins
    }
    app->setNewProjectStyle(StyleChoice::fromProfileID(QUuid::createUuid()));
    app->flushPersist();

    PersistedState expected;
    expected.projects = list;
    expected.newProjectStyle = app->newProjectStyle();
    // The load selects the profile the migration leaves.
    expected.selectedProfileID = app->selectedProfileID();
    const QString direct = home.filePath(QStringLiteral("direct"));
    cloud::StateStore(direct).save(expected);
    // The comparison is byte for byte, so the fields not set in expected have to be saved by the
    // model exactly as a default state writes them.
    EXPECT_EQ(readFile(cloud::StateStore().filePath()), readFile(cloud::StateStore(direct).filePath()));
}

TEST_F(AppStateCoreTest, FeedbackContextNamesWhereTheUserIsInAtMost200Characters)
{
    signIn("user-a");
    EXPECT_EQ(app->feedbackContext(), "Projects list");
    app->setSelectedSection(app::AppSection::yourStyle);
    // The profile the account starts with is on this machine only, not in
    // the service's list: it is named all the same.
    const std::optional<CreatorProfile> local = app->selectedProfile();
    ASSERT_TRUE(local);
    ASSERT_TRUE(app->profileSnapshot().profiles.empty());
    EXPECT_EQ(app->feedbackContext(), QStringLiteral("Style profiles: ") + local->name + QStringLiteral(" (")
                                          + json::formatUuid(local->id) + QLatin1Char(')'));
    // Without a selection the context falls back to the bare section name.
    app->select(std::nullopt);
    EXPECT_EQ(app->feedbackContext(), "Style profiles");

    // Characters, not UTF-16 units: an emoji near the cut stays whole.
    const QString name = QString(190, QLatin1Char('x')) + QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀");
    const Project p = addProject(name);
    app->openReview(p.id);
    const QString context = app->feedbackContext();
    EXPECT_TRUE(context.startsWith(QStringLiteral("Review: ") + QString(190, QLatin1Char('x'))));
    // toUcs4 counts code points: "Review: " takes 8 and the x's 190, which leaves room for two
    // emoji. The same text is 202 UTF-16 units long, so a cut by units would give a different
    // length.
    EXPECT_EQ(context.toUcs4().size(), 200);
    EXPECT_FALSE(context.back().isHighSurrogate());
}

TEST_F(AppStateCoreTest, SavingProjectsKeepsTheStylePartOfTheStateFile)
{
    // Written before the account loads, as an earlier run left it.
    signIn("user-a");
    // The account is signed out before its file is planted, so the model holds no state of that
    // account which it could save over it.
    subject.reset();
    await(app->syncAccount());
    PersistedState stored;
    ProfileSnapshot::Entry profile;
    profile.id = QUuid::createUuid();
    profile.name = QStringLiteral("Talking head");
    stored.profileSnapshot.profiles.push_back(profile);
    stored.profileSnapshot.fetchedAt = kWhen;
    stored.selectedProfileID = profile.id;
    StyleVideo pending;
    pending.id = QUuid::createUuid();
    pending.filename = QStringLiteral("reference.mp4");
    // The two videos differ in their IDs and in serverVideoID, which only listed has; that
    // difference decides below which one stays in the file.
    StyleVideo listed = pending;
    listed.id = QUuid::createUuid();
    listed.serverVideoID = QStringLiteral("v1");
    stored.styleVideos = {pending, listed};
    // The folder is worked out from the subject because no account is active at this point.
    const QString folder = cloud::AccountPartition::root(QStringLiteral("user-a"), cloud::AccountPartition::base());
    cloud::StateStore(folder).save(stored);

    signIn("user-a");
    addProject();
    app->setSelectedSection(app::AppSection::yourStyle);
    // This name was planted only in the file, so seeing it shows that the stored snapshot and
    // selection were loaded.
    EXPECT_EQ(app->feedbackContext(),
              QStringLiteral("Style profiles: Talking head (") + json::formatUuid(profile.id) + ")");
    app->flushPersist();

    const PersistedState saved = cloud::StateStore(folder).load();
    EXPECT_EQ(saved.projects.size(), 1);
    EXPECT_EQ(saved.profileSnapshot, stored.profileSnapshot);
    EXPECT_EQ(saved.selectedProfileID, profile.id);
    // The video with a server ID is gone from the saved file, while the one without it is kept
    // under its own ID.
    ASSERT_EQ(saved.styleVideos.size(), 1);
    EXPECT_EQ(saved.styleVideos[0].id, pending.id);
}
