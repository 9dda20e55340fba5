/*
 * Exercises the model's review: opening and closing it, planning playback, exporting FCPXML and
 * MP4, and the events, files and notices these leave behind. An export test opens a ready project,
 * queues an answer if the file chooser will be asked, starts the export and turns the event loop
 * until the state is no longer working. The export and render states belong to the model, not to
 * the open review, so they outlast a change of project. Where the order of events matters, a test
 * holds the tool slots or moves the fixture's clock itself.
 */
#include "app_review_support.h"

#include "export/export_preferences.h"
#include "media/background_work.h"

#include "support/fake_tools.h"
#include "support/small_tmpfs.h"

#include <QTimer>

namespace {

class AppStateReview : public ReadyReviewFixture {
protected:
    void SetUp() override
    {
        ReadyReviewFixture::SetUp();
        signIn("user-a");
    }

    // The reference is to one static string that each call rewrites, so copy it before asking for
    // the path of a second project. The path lies in the folder of the account the model holds at
    // the call.
    const QString& outputPath(const Project& p) const
    {
        static QString path;
        path = app->accountRoot().workspace.artifactPath(QStringLiteral("output.fcpxml"), p.id);
        return path;
    }

    QString eventLogPath(const Project& p) const
    {
        return app->accountRoot().workspace.artifactPath(QStringLiteral("events.jsonl"), p.id);
    }

    // Holds every slot of the tool budget, so no render or grab can start
    // until release().
    void holdTools()
    {
        // Each acquire waits for a free slot, so a second call without release() between would
        // wait for slots the test itself holds.
        for (int i = 0; i < BackgroundWork::toolLimit(); ++i)
            heldTools.push_back(await(BackgroundWork::tools().acquire()));
    }
    void release() { heldTools.clear(); }

    std::vector<ConcurrencyLimit::Slot> heldTools;
};

} // namespace

TEST_F(AppStateReview, OpeningFillsTheOneReviewAndPlaybackPlansIt)
{
    const Project p = readyProject();
    // Taken before opening: the same object is filled when a project opens, so pointers and
    // connections to it outlast a change of review.
    ReviewState* review = app->review();
    open(p.id);
    EXPECT_EQ(app->review(), review);
    EXPECT_EQ(app->reviewedProject()->id, p.id);
    EXPECT_EQ(review->document().transcript().words().size(), 5);

    const app::ReviewPlayback playback = app->makeReviewPlayback();
    ASSERT_TRUE(playback.plan);
    EXPECT_EQ(app->exportSourceSize(), QSizeF(256, 144));
    ASSERT_FALSE(playback.ranges.spans.empty());
    EXPECT_NEAR(playback.ranges.spans.front().timelineStart, 0.48, 0.05);

    app->closeReview();
    EXPECT_FALSE(app->reviewedProjectID());
    EXPECT_FALSE(app->makeReviewPlan());
    // The closed review keeps its content until the next open.
    EXPECT_EQ(review->document().transcript().words().size(), 5);
}

TEST_F(AppStateReview, AProjectWithoutItsDocumentsOpensEmptyWithoutAPlan)
{
    const Project p = addProject();
    open(p.id);
    // Missing documents are not an error on opening; they show as an empty transcript, no plan and
    // no source size.
    EXPECT_TRUE(app->review()->document().transcript().words().isEmpty());
    const app::ReviewPlayback playback = app->makeReviewPlayback();
    EXPECT_FALSE(playback.plan);
    EXPECT_FALSE(app->exportSourceSize());
}

TEST_F(AppStateReview, OpeningAnotherProjectDropsTheFirstLoad)
{
    const Project a = readyProject(QStringLiteral("A"));
    const Project b = addProject(QStringLiteral("B"));
    // Nothing turns the event loop between the two calls, so the first load is still on its way
    // when the second replaces it.
    app->openReview(a.id);
    app->openReview(b.id);
    EXPECT_TRUE(app->isLoadingReview());
    until([&] { return !app->isLoadingReview(); });
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app->reviewedProjectID(), b.id);
    // The first project has five words and this one none, so an empty transcript shows that the
    // first load did not land.
    EXPECT_TRUE(app->review()->document().transcript().words().isEmpty());
}

TEST_F(AppStateReview, ClosingDuringALoadStopsItAndClearsTheSelection)
{
    const Project p = readyProject();
    open(p.id);
    app->review()->selection().apply({app->review()->document().transcript().words().at(1).id},
                                     ReviewState::SelectionOrigin::transcript);
    // Closing keeps the words but not the selection, which is cleared before the call returns.
    app->closeReview();
    EXPECT_TRUE(app->review()->selection().selection().isEmpty());

    app->openReview(p.id);
    // Closed before the load could finish: loading ends at once, and the turns below give a late
    // result the chance to reopen the review.
    app->closeReview();
    EXPECT_FALSE(app->isLoadingReview());
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(app->isLoadingReview());
    EXPECT_FALSE(app->reviewedProjectID());
}

TEST_F(AppStateReview, FcpxmlExportOutcomes)
{
    // With `chooseLocation` set, an empty `chosen` is a cancelled dialog; otherwise `chosen` is a
    // path under the test's home. `opened` is what the state must report, which needs the opener
    // to accept and an editor to be there.
    struct Case {
        const char* what;
        bool chooseLocation;
        std::optional<QString> chosen;
        bool openIt;
        bool openerAccepts;
        ExportState::Kind kind;
        bool opened;
        bool hasEditor = true;
    } cases[] = {
        {"into the project folder", false, std::nullopt, false, true, ExportState::Kind::done, false},
        {"opened, and the editor started", false, std::nullopt, true, true, ExportState::Kind::done, true},
        {"opened, but the editor did not start", false, std::nullopt, true, false, ExportState::Kind::failed, false},
        {"opened, but the desktop has no editor", false, std::nullopt, true, true, ExportState::Kind::done, false,
         false},
        {"the chooser cancelled", true, std::nullopt, false, true, ExportState::Kind::idle, false},
        {"to a chosen file", true, s("chosen/Talk.fcpxml"), false, true, ExportState::Kind::done, false},
    };
    const std::optional<app::DesktopApplication> desktopEditor = editor.editor;
    const Project p = readyProject();
    open(p.id);
    for (const Case& c : cases) {
        app->setExportState(ExportState::idle());
        opener.accepts = c.openerAccepts;
        opener.opened.clear();
        editor.editor = c.hasEditor ? desktopEditor : std::nullopt;
        if (c.chooseLocation) chooser.answers = {c.chosen ? std::optional(home.filePath(*c.chosen)) : std::nullopt};
        app->exportToFinalCut(c.chooseLocation, c.openIt);
        EXPECT_EQ(app->exportState().kind, ExportState::Kind::working) << c.what;
        until([&] { return app->exportState().kind != ExportState::Kind::working; });
        const ExportState& state = app->exportState();
        EXPECT_EQ(state.kind, c.kind) << c.what;
        EXPECT_EQ(state.opened, c.opened) << c.what;
        EXPECT_EQ(state.application, c.opened ? s("Final Cut Pro") : QString()) << c.what;
        // A refused start still counts as a try: the third case records one open and ends failed.
        // No editor means no try at all.
        EXPECT_EQ(opener.opened.size(), c.openIt && c.hasEditor ? 1 : 0) << c.what;
        if (c.kind == ExportState::Kind::failed) {
            // The file is written before the editor is started, so the failure can name where it
            // was saved.
            EXPECT_EQ(state.message,
                      s("Final Cut Pro didn\u2019t start. The FCPXML was saved as %1.").arg(outputPath(p)));
        }
        if (c.kind != ExportState::Kind::done) continue;
        const QString expected = c.chosen ? home.filePath(*c.chosen) : outputPath(p);
        EXPECT_EQ(state.url, QUrl::fromLocalFile(expected)) << c.what;
        // For the last case this also shows that the export makes the folder `chosen`, which the
        // test does not.
        EXPECT_TRUE(QFileInfo::exists(expected)) << c.what;
    }
}

// A status stays until the next export or a click on it: opening or closing
// a review, of the same project or another, leaves it as it was.
TEST_F(AppStateReview, OpeningOrClosingAReviewKeepsTheExportStatuses)
{
    const QUrl url = QUrl::fromLocalFile(home.filePath(QStringLiteral("Talk.mp4")));
    // The states are set by hand and no export runs, so the URL need not lead to a file.
    // `sameProject` picks which project is opened after the close.
    const struct {
        const char* what;
        ExportState exportState;
        RenderState renderState;
        bool sameProject;
    } cases[] = {
        {"finished, another project", ExportState::done(url, true, 1, false), RenderState::failed(s("No room.")),
         false},
        {"failed and done, another project", ExportState::failed(s("No probe.")), RenderState::done(url, 2, 10, {}),
         false},
        {"finished, the same project again", ExportState::done(url, true, 1, false), RenderState::done(url, 2, 10, {}),
         true},
        {"still running, another project", ExportState::working(), RenderState::working(0.5), false},
    };
    const Project a = readyProject(QStringLiteral("A"));
    const Project b = readyProject(QStringLiteral("B"));
    for (const auto& c : cases) {
        open(a.id);
        app->setExportState(c.exportState);
        app->setRenderState(c.renderState);
        app->closeReview();
        EXPECT_EQ(app->exportState(), c.exportState) << c.what << ", closed";
        EXPECT_EQ(app->renderState(), c.renderState) << c.what << ", closed";
        open(c.sameProject ? a.id : b.id);
        EXPECT_EQ(app->exportState(), c.exportState) << c.what;
        EXPECT_EQ(app->renderState(), c.renderState) << c.what;
        app->setExportState(ExportState::idle());
        app->setRenderState(RenderState::idle());
    }
}

TEST_F(AppStateReview, TheExportTimeCountsTheTimeTheSaveDialogWasOpen)
{
    const Project p = readyProject();
    open(p.id);
    chooser.answers = {home.filePath(QStringLiteral("Talk.fcpxml"))};
    // The dialog stands open for a minute; the export itself takes no time
    // on the model's clock.
    chooser.whileOpen = [this] { now += std::chrono::minutes(1); };
    app->exportToFinalCut(true, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    ASSERT_EQ(app->exportState().kind, ExportState::Kind::done);
    // The start is taken before the dialog opens and the clock moves only in `whileOpen`, so the
    // difference is exactly 60 seconds.
    EXPECT_EQ(app->exportState().seconds, 60.0);
}

TEST_F(AppStateReview, TheFirstExportLogsOneEventAndAsksForARatingOnce)
{
    const Project p = readyProject();
    open(p.id);
    QSignalSpy events(&app->review()->events(), &ReviewEvents::eventLogged);
    for (int i = 0; i < 2; ++i) {
        app->setRatingPrompt(std::nullopt);
        app->exportToFinalCut(false, false);
        until([&] { return app->exportState().kind != ExportState::Kind::working; });
        ASSERT_EQ(app->exportState().kind, ExportState::Kind::done);
        // The prompt is cleared before each export, so its return on the first pass alone shows
        // the model remembers having asked.
        EXPECT_EQ(app->ratingPrompt().has_value(), i == 0);
    }
    // One event for each of the two exports; the second is logged although it asks for nothing.
    ASSERT_EQ(events.size(), 2);
    const auto event = events[0][0].value<ReviewEvent>();
    EXPECT_EQ(event.action, ReviewEvent::Action::exported);
    EXPECT_EQ(event.reason, app->exportState().valid ? s("valid") : s("validation_failed"));
    EXPECT_EQ(event.wordCount, 5);
    EXPECT_NEAR(event.endS, 2.4, 0.1);

    // A signed-out user is never asked, and the project is not marked.
    const Project other = readyProject(QStringLiteral("Other"));
    open(other.id);
    // Empties only what the model's sign-in check reads; the account itself stays active, as
    // syncAccount() is not called.
    subject.reset();
    app->askForRating(other, QStringLiteral("mp4"));
    EXPECT_EQ(app->ratingPrompt(), std::nullopt);
    subject = QStringLiteral("user-a");
    app->askForRating(other, QStringLiteral("mp4"));
    // The prompt comes now, so the earlier signed-out call did not use up the project's one
    // question.
    EXPECT_TRUE(app->ratingPrompt());
}

TEST_F(AppStateReview, ExportWithoutAReviewOrProbeDoesNothingOrFails)
{
    app->exportToFinalCut(false, false);
    EXPECT_EQ(app->exportState().kind, ExportState::Kind::idle);

    // The project's folder is there, its probe document is not: neither
    // export blames the installation, and neither is dropped without a word.
    const Project p = addProject();
    app->accountRoot().workspace.create(p.id);
    open(p.id);
    const QString unreadable = s("Kavri couldn’t read one of its saved files.");
    app->exportToFinalCut(false, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    EXPECT_EQ(app->exportState(), ExportState::failed(unreadable));
    // The MP4 export has no plan, so it asks for no file.
    await(app->exportMP4(ExportResolution()));
    // `asked` would hold each choice put to the user; the exports before this ran without a
    // dialog, so it has to be empty for the whole test.
    EXPECT_TRUE(chooser.asked.isEmpty());
    EXPECT_EQ(app->renderState(), RenderState::failed(unreadable));
}

// A full export folder, or one that cannot be written to, is named in both
// notices, in place of "Try again".
TEST_F(AppStateReview, AFullOrReadOnlyExportFolderIsNamedInBothNotices)
{
    SmallTmpfs full(16 * 1024, SmallTmpfs::Access::writable);
    KAVRI_REQUIRE_MOUNTED(full);
    // The filler takes up all the room, so the write fails for lack of space and not for lack of
    // permission.
    full.fill();
    SmallTmpfs readOnly(64 * 1024, SmallTmpfs::Access::readOnly);
    KAVRI_REQUIRE_MOUNTED(readOnly);
    const Project p = readyProject();
    open(p.id);
    const struct {
        QString folder;
        QString sentence;
    } cases[] = {
        {full.path(), s("There isn’t enough space in %1. Free up some space and try again.").arg(full.path())},
        {readOnly.path(),
         s("Kavri can’t write to %1. Choose a folder you can write to and try again.").arg(readOnly.path())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        // The export and the render go to the same folder and must give the same sentence, so
        // neither may fall back on its general failure text.
        chooser.answers = {c.folder + s("/Talk.fcpxml")};
        app->exportToFinalCut(true, false);
        until([&] { return app->exportState().kind != ExportState::Kind::working; });
        EXPECT_EQ(app->exportState(), ExportState::failed(c.sentence));

        chooser.answers = {c.folder + s("/Talk.mp4")};
        await(app->exportMP4(ExportResolution()));
        until([&] { return app->renderState().kind != RenderState::Kind::working; });
        EXPECT_EQ(app->renderState(), RenderState::failed(c.sentence));
        EXPECT_FALSE(QFileInfo::exists(c.folder + s("/Talk.mp4")));
    }
    // Hidden files are listed too, since a partial file may have a name that begins with a dot.
    // The filler is the one file that was there before.
    EXPECT_EQ(QDir(full.path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("filler")})
        << "no partial file is left behind";
}

TEST_F(AppStateReview, RenderStates)
{
    const Project p = readyProject();
    open(p.id);

    // Cancelled chooser: the state stays as it was.
    app->setRenderState(RenderState::failed(s("before")));
    await(app->exportMP4(ExportResolution()));
    EXPECT_EQ(app->renderState(), RenderState::failed(s("before")));

    // A render to its end.
    const QString first = home.filePath(QStringLiteral("first.mp4"));
    chooser.answers = {first};
    await(app->exportMP4(ExportResolution()));
    // exportMP4 returns once the render is under way, so its end has to be waited for separately.
    EXPECT_EQ(app->renderState().kind, RenderState::Kind::working);
    until([&] { return app->renderState().kind != RenderState::Kind::working; });
    ASSERT_EQ(app->renderState().kind, RenderState::Kind::done);
    EXPECT_EQ(app->renderState().url, QUrl::fromLocalFile(first));
    EXPECT_GT(app->renderState().bytes, 0);

    // A Cancel that lands after the end leaves the finished render on show.
    const RenderState finished = app->renderState();
    app->cancelRender();
    EXPECT_EQ(app->renderState(), finished);
    EXPECT_TRUE(QFileInfo::exists(first));
}

// A render cancelled once it reports progress: idle at once and after, no
// event, no file, neither the finished one nor its partial one, and no tool
// left running.
TEST_F(AppStateReview, ARunningRenderCancelledLeavesNoFileAndNoTool)
{
    // The long clip keeps the render busy long enough to be cancelled between its first progress
    // and its end.
    const Project p = readyProject(QStringLiteral("Talk"), fx::long25());
    open(p.id);
    const QString renders = home.filePath(QStringLiteral("Renders"));
    const QString target = renders + QStringLiteral("/Talk.mp4");
    chooser.answers = {target};
    QSignalSpy events(&app->review()->events(), &ReviewEvents::eventLogged);
    QSignalSpy ended(app.get(), &AppState::renderEnded);
    // Other child processes may be there already, so only those new since this list count as left
    // over.
    const QList<qint64> childrenBefore = childProcesses();
    await(app->exportMP4(ExportResolution()));
    const auto cancelledRunning = cancelRenderOnceRunning(*app);
    // renderEnded is waited for, not the idle state: that comes with the cancel itself, while the
    // tool and the partial file may still be there.
    until([&] { return !ended.isEmpty(); });
    // Tells a cancelled render from one that ended first, which would make the checks below say
    // nothing about cancelling.
    EXPECT_TRUE(*cancelledRunning);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app->renderState().kind, RenderState::Kind::idle);
    EXPECT_EQ(QDir(renders).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    EXPECT_TRUE(events.isEmpty());
    for (const qint64 pid : childProcesses()) EXPECT_TRUE(childrenBefore.contains(pid)) << "tool left: " << pid;
}

// Footage moved away after processing: the render fails naming the file and
// writes nothing, instead of a black, silent MP4 reported as ready; the
// FCPXML, which only refers to the files, is written and names them.
TEST_F(AppStateReview, FootageMovedAwayFailsTheRenderByNameAndIsNamedByTheFcpxmlExport)
{
    // Works on a copy of the clip, because the test removes it later. The copy is there while the
    // project is made and gone by the time the review opens, as if moved after processing.
    fx::CodedClip footage = fx::landscape25();
    const QString folder = home.filePath(QStringLiteral("Footage"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/A.mp4");
    ASSERT_TRUE(QFile::copy(footage.path, copy));
    footage.path = copy;
    const Project p = readyProject(QStringLiteral("Talk"), footage);
    ASSERT_TRUE(QFile::remove(copy));
    open(p.id);

    const QString renders = home.filePath(QStringLiteral("Renders"));
    chooser.answers = {renders + QStringLiteral("/Talk.mp4")};
    await(app->exportMP4(ExportResolution()));
    until([&] { return app->renderState().kind != RenderState::Kind::working; });
    // The state carries the file's path beside the sentence; the FCPXML export below reports the
    // same path in `missing`.
    EXPECT_EQ(app->renderState(),
              RenderState::failed(QStringLiteral("\u201CA.mp4\u201D is missing or can\u2019t be read \u2014 it belongs "
                                                 "in %1. Put it back and try again.")
                                      .arg(folder),
                                  QStringList{copy}));
    EXPECT_FALSE(QFileInfo::exists(renders)) << "nothing written";

    app->exportToFinalCut(false, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    ASSERT_EQ(app->exportState().kind, ExportState::Kind::done) << app->exportState().message.toStdString();
    EXPECT_EQ(app->exportState().missing, QStringList{copy});
    EXPECT_TRUE(QFileInfo::exists(outputPath(p)));
    EXPECT_EQ(app->renderState().kind, RenderState::Kind::failed) << "the file is still away";

    // Put back: the next export's result no longer stands beside a failure
    // that names it.
    ASSERT_TRUE(QFile::copy(fx::landscape25().path, copy));
    app->exportToFinalCut(false, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    ASSERT_EQ(app->exportState().kind, ExportState::Kind::done) << app->exportState().message.toStdString();
    EXPECT_EQ(app->exportState().missing, QStringList());
    // The export found no file missing, so the render failure that named one is taken back to
    // idle.
    EXPECT_EQ(app->renderState().kind, RenderState::Kind::idle);
}

// Quitting stops a render and waits until its unfinished file is gone.
TEST_F(AppStateReview, StoppingARenderEndsOnceItsUnfinishedFileIsGone)
{
    const Project p = readyProject(QStringLiteral("Talk"), fx::long25());
    open(p.id);
    const QString renders = home.filePath(QStringLiteral("Renders"));
    chooser.answers = {renders + QStringLiteral("/Talk.mp4")};
    await(app->exportMP4(ExportResolution()));
    const auto written = [&] { return QDir(renders).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); };
    until([&] { return !written().isEmpty(); });
    ASSERT_TRUE(written().front().endsWith(QStringLiteral(".part"))) << written().front().toStdString();
    await(app->stopRender());
    // No further turn of the event loop: the file must be gone by the time stopRender() is done.
    EXPECT_EQ(written(), QStringList());
    EXPECT_EQ(app->renderState().kind, RenderState::Kind::idle);
}

TEST_F(AppStateReview, TheRestorableCutsPreferenceIsSavedAndAnnounced)
{
    QSignalSpy changed(app.get(), &AppState::includeRestorableCutsChanged);
    app->setIncludeRestorableCuts(false);
    // The same value again is no change, so the count stays at one.
    app->setIncludeRestorableCuts(false);
    EXPECT_EQ(changed.size(), 1);
    // Read through ExportPreferences and not the model, which shows the value was saved rather
    // than only held.
    EXPECT_FALSE(ExportPreferences::includeRestorableCuts());
    app->setIncludeRestorableCuts(true);
    EXPECT_TRUE(ExportPreferences::includeRestorableCuts());
}

TEST_F(AppStateReview, ARenderThatEndsAfterAnotherProjectOpenedIsLoggedInItsOwnProject)
{
    const Project rendered = readyProject(QStringLiteral("Rendered"));
    const Project other = addProject(QStringLiteral("Other"));
    open(rendered.id);
    // With no slot free the render cannot start, so it is sure to end after the other review has
    // opened.
    holdTools();
    chooser.answers = {home.filePath(QStringLiteral("rendered.mp4"))};
    await(app->exportMP4(ExportResolution()));
    open(other.id);
    release();
    until([&] { return app->renderState().kind != RenderState::Kind::working; });
    ASSERT_EQ(app->renderState().kind, RenderState::Kind::done);

    EXPECT_FALSE(QFileInfo::exists(eventLogPath(other)));
    const QList<QByteArray> lines = readFile(eventLogPath(rendered)).split('\n');
    ASSERT_EQ(lines.size(), 2); // one line and its end
    const auto event = json::documentDecoder.decode<ReviewEvent>(lines[0]);
    EXPECT_EQ(event.action, ReviewEvent::Action::exported);
    EXPECT_EQ(event.reason, s("mp4"));
    // The other project has no words, so five can only come from the review that was rendered.
    EXPECT_EQ(event.wordCount, 5);
}

TEST_F(AppStateReview, NothingLateBringsADeletedProjectsFolderBack)
{
    // Makes an edit whose saving is still to come; the review must be open and have at least one
    // word.
    const auto cutFirstWord = [&] {
        const TranscriptWord& word = app->review()->document().transcript().words().front();
        app->review()->document().setCutReason(CutReason::manual, {word.id}, ReviewEvent::Source::user);
    };
    const Project other = addProject(QStringLiteral("Other"));
    struct Case {
        const char* what;
        std::function<void(const Project& gone)> before; // while the project is there
        std::function<void()> after;                     // once it is deleted
    };
    const Case cases[] = {
        {"a thumbnail asked for just before", [&](const Project& gone) { app->refreshThumbnail(gone.id); },
         [&] {
             // The turns let the thumbnail's tool start, the wait lets it end, and the last turn
             // delivers its result to the model.
             for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
             waitUntilNoToolRuns();
             QCoreApplication::processEvents();
         }},
        {"its review's edits, written when another review opens",
         [&](const Project& gone) {
             open(gone.id);
             cutFirstWord();
             app->review()->savedEdits().flushEdits();
             // A closed review keeps its content, so the deleted project's edits are still in
             // memory when the other review opens.
             app->closeReview();
         },
         [&] { open(other.id); }},
        {"a save of its review's edits still waiting",
         [&](const Project& gone) {
             open(gone.id);
             cutFirstWord();
         },
         [&] {
             // Fired by hand so the test need not wait for the delay. A timer that is gone or
             // stopped passes as well: then no save can come from it.
             auto* pending = app->review()->findChild<QTimer*>(QStringLiteral("editsWrite"));
             if (pending && pending->isActive()) fireTimer(*pending);
         }},
        {"an MP4 render of it that ends afterwards",
         [&](const Project& gone) {
             open(gone.id);
             holdTools();
             chooser.answers = {home.filePath(QStringLiteral("gone.mp4"))};
             await(app->exportMP4(ExportResolution()));
         },
         [&] {
             release();
             // How the render ends is left open; what counts is that it did, so its late work has
             // been done.
             until([&] { return app->renderState().kind != RenderState::Kind::working; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project gone = readyProject(QStringLiteral("Gone"));
        std::vector<Project> list = app->projects();
        for (Project& p : list)
            if (p.id == gone.id) {
                ProjectFile footage;
                footage.id = QUuid::createUuid();
                footage.url = QUrl::fromLocalFile(fx::landscape25().path);
                footage.state = ProjectFileState::ok;
                p.files.push_back(footage);
            }
        app->setProjects(list);
        const QString folder = app->accountRoot().workspace.folder(gone.id);

        c.before(gone);
        app->deleteProject(gone.id);
        // The folder must be gone before `after` runs; otherwise a folder found later could be one
        // that was never removed.
        ASSERT_FALSE(QFileInfo::exists(folder));
        c.after();
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_FALSE(app->projectThumbnails().contains(gone.id));
    }
}
