// The whole workflow against the local service, headless: start-up with a
// stored session, a browser sign-in as another user, footage, a cloud run,
// review, both exports, and a restart; a service lost during a run, and a
// run cut off by a quit.

#include "app_live_fixture.h"

#include "export/fcpxml_validation.h"
#include "review/review_state.h"
#include "support/media_fixtures.h"

using namespace kavri;
using namespace kavri::test;
using app::ExportState;
using app::RenderState;
namespace fx = kavri::test::exportfx;

namespace {

// Gives each test a data folder under its home for the FCPXML validator, with a copy of the shared
// DTD when one is found. A missing DTD does not fail the set-up: hasDtd records it, and the test
// that exports asks for it.
class AppAcceptance : public AppLiveFixture {
protected:
    void SetUp() override
    {
        AppLiveFixture::SetUp();
        dtdFolder = home.filePath(QStringLiteral("data/kavri"));
        const QString dtd = QDir(sharedDir()).filePath(QStringLiteral("fcpxml/FCPXMLv1_13.dtd"));
        hasDtd = QFileInfo::exists(dtd);
        if (hasDtd) {
            QDir().mkpath(dtdFolder + QStringLiteral("/dtd"));
            QFile::copy(dtd, dtdFolder + QStringLiteral("/dtd/FCPXMLv1_13.dtd"));
        }
        // Set even when no DTD was copied, so the validator looks in this test's folder in either
        // case.
        FCPXMLValidation::setDataDirectoryOverride(dtdFolder);
    }
    void TearDown() override
    {
        // The override is static and would outlast the fixture, leaving the next user of the
        // validator with this test's folder, so it is taken back here.
        FCPXMLValidation::setDataDirectoryOverride(std::nullopt);
        AppLiveFixture::TearDown();
    }

    // The words of the open review cut by hand.
    qsizetype manualCuts() const
    {
        // Cuts with other reasons are left out, so the result can be compared with the two words
        // the test cuts itself, both on reopening and after the restart.
        qsizetype n = 0;
        for (const TranscriptWord& w : app->review()->document().transcript().words())
            if (w.cutReason == CutReason::manual) ++n;
        return n;
    }

    QString dtdFolder;
    bool hasDtd = false;
};

} // namespace

// One long run in eight steps that build on each other: the project added in step 3 is processed,
// reviewed, exported and finally found again after the restart. ASSERT stands where later lines
// would dereference or index the result, EXPECT where the run can go on.
TEST_F(AppAcceptance, FromASignInToExportsAndBackAfterARestart)
{
    KAVRI_REQUIRE_PROVIDED(hasDtd, "the shared FCPXML DTD");
    KAVRI_REQUIRE_PROVIDED(QFile::exists(QStringLiteral("/usr/bin/xmllint")), "xmllint");
    const fx::CodedClip camera = fx::landscape25();
    const fx::Recording microphone = fx::microphone();
    const QString emailA = QStringLiteral("a@example.com"), emailB = QStringLiteral("b@example.com");

    // 1. Start-up with A's stored session: tools, A's folder, A's profiles,
    // the footage queue.
    plantSession(emailA);
    // Read while A's session is the stored one; step 2 replaces it and compares B's value with
    // this.
    const std::optional<QString> subA = session->sub();
    ASSERT_TRUE(subA);
    start();
    // The spy is made before bootstrap() is awaited, because the queue may drain during that wait
    // and the signal would be missed.
    QSignalSpy drained(footage.get(), &cloud::FootageUploader::drainEnded);
    await(app->bootstrap());
    EXPECT_TRUE(app->tools().missing.isEmpty()) << app->tools().missing.join(' ').toStdString();
    EXPECT_FALSE(app->isBooting());
    EXPECT_TRUE(auth->isSignedIn());
    ASSERT_TRUE(app->isAccountActive());
    EXPECT_EQ(cloud::AccountPartition::active(), cloud::AccountPartition::root(*subA, cloud::AccountPartition::base()));
    EXPECT_TRUE(app->profileSnapshot().fetchedAt);
    until([&] { return !drained.isEmpty(); });
    app->createProfile(QStringLiteral("Talks of A"));
    until([&] { return app->styles().runningProfileCalls() == 0; });
    EXPECT_FALSE(app->profileIsMissing(app->selectedProfileID()));
    EXPECT_EQ(app->selectedProfile()->name, QStringLiteral("Talks of A"));

    // 2. Sign out (A's state goes), then a browser sign-in as B.
    app->signOut();
    // The session ends at once, but the account's state goes later, so the profiles and the active
    // partition are checked only after the wait below.
    EXPECT_FALSE(auth->isSignedIn());
    until([&] { return !app->isAccountActive(); });
    EXPECT_TRUE(app->profiles().empty());
    EXPECT_FALSE(cloud::AccountPartition::active());
    // The link that completed this sign-in is kept so that it can be handed in a second time,
    // which must be refused with a line on stderr and without a change of account.
    const QUrl callback = signInInBrowser(emailB);
    EXPECT_EQ(auth->email(), emailB);
    const std::optional<QString> subB = session->sub();
    ASSERT_TRUE(subB);
    EXPECT_NE(subB, subA);
    EXPECT_EQ(cloud::AccountPartition::active(), cloud::AccountPartition::root(*subB, cloud::AccountPartition::base()));
    for (const CreatorProfile& p : app->profiles()) EXPECT_NE(p.name, QStringLiteral("Talks of A"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(auth->handleCallback(callback)) << "the same link again is not taken";
    const QString ignored = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(ignored.startsWith(QStringLiteral("kavri: ignoring kavri://auth/callback"))) << ignored.toStdString();
    until([&] { return auth->me().has_value(); });
    // Taken before the run, which is expected to cost exactly one minute: a balance of 10 here has
    // to reach 9 in step 4.
    const qint64 balanceBefore = auth->me()->balanceMinutes;

    // 3. A new project with its footage.
    const Project made = addProject(QStringLiteral("Acceptance"), {{camera.path, ProjectFileRole::aRoll},
                                                                   {microphone.path, ProjectFileRole::externalAudio}});
    EXPECT_TRUE(QFileInfo(app->accountRoot().workspace.folder(made.id)).isDir());
    EXPECT_EQ(app->projects().front().id, made.id);
    for (const ProjectFile& f : made.files)
        EXPECT_EQ(f.state, ProjectFileState::ok)
            << f.url.fileName().toStdString() << " " << f.note.value_or("").toStdString();
    until([&] { return app->projectThumbnails().contains(made.id); });

    // 4. The cloud run, polled without waiting.
    std::vector<double> fractions;
    // Progress is collected for this project alone. The later is_sorted check lets repeated values
    // through, so 0.2, 0.2, 0.5 passes while 0.5, 0.2 fails.
    QObject::connect(app.get(), &app::AppState::projectChanged, app.get(), [&](const QUuid& id) {
        if (const auto p = app->project(id); id == made.id && p->progressFraction)
            fractions.push_back(*p->progressFraction);
    });
    // Counts the polls at which the job's record is missing from disk. The check that polls is
    // above zero belongs to it, since without any poll this count would be zero as well.
    int pollsWithoutRecord = 0;
    onPoll = [&] {
        if (!QFileInfo::exists(jobRecord(made.id))) ++pollsWithoutRecord;
    };
    app->startProcessing(made.id, false);
    until([&] { return !app->isProcessing(made.id); });
    ASSERT_EQ(app->project(made.id)->status, ProjectStatus::ready)
        << app->project(made.id)->failureNote.value_or("").toStdString();
    EXPECT_GT(polls, 0);
    EXPECT_EQ(pollsWithoutRecord, 0) << "the job's record is kept while it is polled";
    EXPECT_FALSE(QFileInfo::exists(jobRecord(made.id))) << "and goes with the results";
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << "progress never goes back";
    const QList<QJsonObject> puts = logged(service, QStringLiteral("PUT"), QStringLiteral("/storage/"));
    EXPECT_FALSE(puts.isEmpty());
    EXPECT_LE(peakConcurrency(puts), 3);
    until([&] { return auth->me() && auth->me()->balanceMinutes == balanceBefore - 1; });
    // Two objects are expected because the project has two files, the camera clip and the
    // microphone recording, and both must be stored under B.
    until([&] {
        const QList<QJsonObject> objects = stored("objects", emailB);
        return std::count_if(objects.begin(), objects.end(),
                             [](const QJsonObject& o) {
                                 return o[QStringLiteral("key")].toString().startsWith(QStringLiteral("footage/"));
                             })
               == 2;
    });

    // 5. Review: cut two words, saved after the delay; closing posts the
    // events under B.
    app->openReview(made.id);
    until([&] { return !app->isLoadingReview(); });
    ASSERT_EQ(app->review()->document().transcript().words().size(), 6);
    // The words are found by their text, as their ids are not known beforehand. Exactly two ids
    // must result, so a transcript that lacks one of the words or repeats it stops the test here.
    QSet<QUuid> cut;
    for (const TranscriptWord& w : app->review()->document().transcript().words())
        if (w.text == u"two" || w.text == u"three") cut.insert(w.id);
    ASSERT_EQ(cut.size(), 2);
    app->review()->document().setCutReason(CutReason::manual, cut, ReviewEvent::Source::user);
    const QString edits = app->accountRoot().workspace.artifactPath(QStringLiteral("review_edits.json"), made.id);
    // The file is awaited before the review is closed, which shows that the delayed save wrote it
    // and not the closing.
    until([&] { return QFileInfo::exists(edits); });
    app->closeReview();
    until([&] { return !stored("events", emailB).isEmpty(); });
    EXPECT_EQ(stored("events", emailB).front()[QStringLiteral("action")].toString(), QStringLiteral("cut"));
    EXPECT_TRUE(stored("events", emailA).isEmpty());

    // 6. FCPXML into the project folder: valid, one event, one rating
    // prompt; a second export asks no more.
    app->openReview(made.id);
    until([&] { return !app->isLoadingReview(); });
    EXPECT_EQ(manualCuts(), 2);
    ReviewState& review = *app->review();
    // From here to the end of the test this name hides the fixture's logged() function, which step
    // 4 calls to read the service's requests.
    QSignalSpy logged(&review.events(), &ReviewEvents::eventLogged);
    app->exportToFinalCut(false, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    ASSERT_EQ(app->exportState().kind, ExportState::Kind::done) << app->exportState().message.toStdString();
    EXPECT_TRUE(app->exportState().valid);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0][0].value<ReviewEvent>().reason, s("valid"));
    ASSERT_TRUE(app->ratingPrompt());
    EXPECT_EQ(app->ratingPrompt()->exportType, "fcpxml");
    // Cleared so that a prompt seen after the second export could only come from that export.
    app->setRatingPrompt(std::nullopt);
    app->exportToFinalCut(false, false);
    until([&] { return app->exportState().kind != ExportState::Kind::working; });
    EXPECT_FALSE(app->ratingPrompt());

    // 7. MP4: as long as the plan keeps, within a frame; a second render,
    // cancelled: idle, no event, no file.
    const auto plan = app->makeReviewPlan();
    ASSERT_TRUE(plan);
    const QString rendered = home.filePath(QStringLiteral("Acceptance.mp4"));
    // The export takes its target path from these answers, so they are set anew before each
    // render.
    chooser.answers = {rendered};
    await(app->exportMP4(ExportResolution()));
    until([&] { return app->renderState().kind != RenderState::Kind::working; });
    ASSERT_EQ(app->renderState().kind, RenderState::Kind::done) << app->renderState().message.toStdString();
    // The tolerance is one frame of the 25 fps clip, 1/25 = 0.04 s, plus a little for rounding: a
    // plan that keeps 3.20 s accepts a video of 3.16 to 3.24 s.
    EXPECT_NEAR(fx::probe(rendered).videoS, plan->keptDuration(), 0.04 + 1e-6);
    const QString cancelled = home.filePath(QStringLiteral("Cancelled/Cancelled.mp4"));
    chooser.answers = {cancelled};
    // The exports above have already logged events, so the cancelled render is measured against
    // the present count and not against zero.
    const qsizetype eventsBefore = logged.size();
    QSignalSpy renderEnded(app.get(), &app::AppState::renderEnded);
    // The processes already running are noted so that any new one still there after the cancel
    // shows up as a tool left behind.
    const QList<qint64> childrenBefore = childProcesses();
    await(app->exportMP4(ExportResolution()));
    const auto cancelledRunning = cancelRenderOnceRunning(*app);
    until([&] { return !renderEnded.isEmpty(); });
    // Makes sure that the cancel met a render in progress; had the render ended by itself first,
    // the checks below would say nothing about cancelling.
    EXPECT_TRUE(*cancelledRunning);
    // A few more turns of the event loop give late signals the chance to arrive before the test
    // claims that nothing more happened.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app->renderState().kind, RenderState::Kind::idle);
    EXPECT_EQ(logged.size(), eventsBefore);
    // Hidden files are listed too, so a partial output under a dot name would also be found. A
    // folder that does not exist gives an empty list and passes.
    EXPECT_EQ(QDir(QFileInfo(cancelled).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    for (const qint64 pid : childProcesses()) EXPECT_TRUE(childrenBefore.contains(pid)) << "tool left: " << pid;
    app->closeReview();

    // 8. A restart: B, the ready project and its edits come back.
    restart();
    await(app->bootstrap());
    EXPECT_EQ(auth->email(), emailB);
    ASSERT_TRUE(app->project(made.id));
    EXPECT_EQ(app->project(made.id)->status, ProjectStatus::ready);
    app->openReview(made.id);
    until([&] { return !app->isLoadingReview(); });
    // The restarted application has to read the edits back from disk, so this covers the saved
    // file as well as the project list.
    EXPECT_EQ(manualCuts(), 2);
}

// Stops the service in the middle of a run and counts the further attempts, then starts the
// project again while the service is still away. Both runs must end as a draft with the same note,
// and the job's record must survive the first.
TEST_F(AppAcceptance, ALostServiceIsAskedForNineMoreTimesThenEndsTheRunWithTheCardsNote)
{
    const QString unreachable = QStringLiteral("Processing didn\u2019t finish. Try again.");
    plantSession(QStringLiteral("a@example.com"));
    start();
    await(app->bootstrap());
    ASSERT_TRUE(app->isAccountActive());
    const Project made = addProject(QStringLiteral("Lost"), {{fx::landscape25().path, ProjectFileRole::aRoll}});

    // The service goes away while its job is polled.
    int waitsAfterStop = -1;
    // The first call finds -1, stops the service and sets the counter to 0; each later call adds
    // one. The 9 expected below are therefore the calls after the stop, without the one that
    // caused it.
    onPoll = [&] {
        if (waitsAfterStop >= 0) {
            ++waitsAfterStop;
            return;
        }
        service->stop();
        waitsAfterStop = 0;
    };
    ::testing::internal::CaptureStderr();
    app->startProcessing(made.id, false);
    until([&] { return !app->isProcessing(made.id); });
    // The project is copied and the record looked up now, because the second start works on the
    // same project and would overwrite what the first run left.
    const Project afterLoss = *app->project(made.id);
    const bool recordKept = QFileInfo::exists(jobRecord(made.id));

    // Start again: the recorded job cannot be asked about.
    app->startProcessing(made.id, false);
    until([&] { return !app->isProcessing(made.id); });
    const Project afterStart = *app->project(made.id);
    const QString errors = QString::fromStdString(::testing::internal::GetCapturedStderr());
    // The tests share the service, so it is brought back before the results are checked.
    startServiceAnew();

    EXPECT_EQ(afterLoss.status, ProjectStatus::draft);
    EXPECT_EQ(afterLoss.failureNote, unreachable);
    EXPECT_EQ(waitsAfterStop, 9) << "a refused connection is retried as any failure to reach the service";
    EXPECT_TRUE(recordKept) << "the job can be taken up once the service is back";
    EXPECT_EQ(afterStart.status, ProjectStatus::draft);
    EXPECT_EQ(afterStart.failureNote, unreachable);
    EXPECT_TRUE(errors.contains(QStringLiteral("the connection was refused"))) << errors.toStdString();
}

// Holds a job at the service, starts both the service and the application anew, and checks that
// the launch asks for nothing while Start follows the recorded job to its end without uploading or
// creating a job again.
TEST_F(AppAcceptance, ProcessingCutOffByAQuitIsADraftAtTheNextLaunchAndStartFollowsItsJob)
{
    // The service keeps its jobs in a data folder, as the run script starts it.
    QTemporaryDir serviceData;
    // The same arguments serve both starts below; with another folder the second service would not
    // know the job that the application has on record.
    const QStringList dataArguments{QStringLiteral("--data"), serviceData.filePath(QStringLiteral("service"))};
    startServiceAnew(dataArguments);
    plantSession(QStringLiteral("a@example.com"));
    start();
    await(app->bootstrap());
    ASSERT_TRUE(app->isAccountActive());
    const Project made = addProject(QStringLiteral("Quit"), {{fx::landscape25().path, ProjectFileRole::aRoll}});

    // The job is held at a stage while the application quits.
    QString job;
    // Acts once, at the first poll that finds a record on disk, and returns early from then on.
    // The hold keeps the job from finishing before the quit.
    onPoll = [&] {
        if (!job.isEmpty()) return;
        if (const auto record = app->accountRoot().jobs().processRecord(made.id)) {
            job = record->jobID;
            service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/hold").arg(job));
        }
    };
    app->startProcessing(made.id, false);
    until([&] { return !job.isEmpty(); });
    // Changes still waiting to be saved are written now, since the next start() reads the project
    // from disk.
    app->flushPersist();
    // Used only in the failure message at the end; the check itself expects 0 uploads in the log
    // of the restarted service.
    const qint64 uploadsBefore = logged(service, QStringLiteral("POST"), QStringLiteral("/v1/uploads")).size();

    // Quit; the service stops with the application and starts again with it.
    onPoll = nullptr;
    startServiceAnew(dataArguments);
    // The job may go on, and even finish, before the application is back. The project must still
    // come up as a draft, because its state changes only once Start asks for the job.
    service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/release").arg(job));
    start();
    await(app->bootstrap());
    ASSERT_TRUE(app->project(made.id));
    EXPECT_EQ(app->project(made.id)->status, ProjectStatus::draft);
    EXPECT_FALSE(app->isProcessing(made.id)) << "nothing is followed at launch";
    // Checked before Start is pressed, as from then on requests for the job are expected.
    EXPECT_TRUE(logged(service, QStringLiteral("GET"), QStringLiteral("/v1/jobs/")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(jobRecord(made.id)));

    // Start takes up the recorded job.
    app->startProcessing(made.id, false);
    until([&] { return !app->isProcessing(made.id); });
    EXPECT_EQ(app->project(made.id)->status, ProjectStatus::ready);
    EXPECT_FALSE(app->project(made.id)->failureNote);
    EXPECT_FALSE(QFileInfo::exists(jobRecord(made.id)));
    EXPECT_TRUE(
        QFileInfo::exists(app->accountRoot().workspace.artifactPath(QStringLiteral("c1_transcript.json"), made.id)));
    EXPECT_EQ(logged(service, QStringLiteral("POST"), QStringLiteral("/v1/uploads")).size(), 0)
        << "nothing is sent again (" << uploadsBefore << " before the quit)";
    EXPECT_EQ(logged(service, QStringLiteral("POST"), QStringLiteral("/v1/jobs")).size(), 0);
}

// Covers duplicates at two points: two files added together, where the second is dropped on
// adding, and a project that already holds both, where processing must leave one file and keep its
// words.
TEST_F(AppAcceptance, TheSameFootageUnderTwoNamesIsAddedOnceAndNoneOfItsWordsAreLost)
{
    // A service restarted by an earlier test keeps its files in that test's
    // temporary folder, gone now: this one gets its own.
    startServiceAnew();
    plantSession(QStringLiteral("a@example.com"));
    start();
    await(app->bootstrap());
    ASSERT_TRUE(app->isAccountActive());
    // "talk.mp4" has words and a retake at the service; the same bytes under
    // another name have only the stretches of sound between the silences.
    const QString original = home.filePath(QStringLiteral("talk.mp4"));
    const QString copy = home.filePath(QStringLiteral("talk copy.mp4"));
    ASSERT_TRUE(QFile::copy(media::gatedToneVideo(), original));
    ASSERT_TRUE(QFile::copy(original, copy));
    // The order decides which file stays: the first in the list, "talk copy.mp4", is kept and
    // "talk.mp4" is reported as removed, although it is the copy's source.
    const QList<QUrl> both{QUrl::fromLocalFile(copy), QUrl::fromLocalFile(original)}; // as a sorted drop gives them

    // Added under both names at once: the second is named and taken out,
    // whichever check ends first.
    Project made;
    made.id = QUuid::createUuid();
    made.name = QStringLiteral("Twice");
    made.createdAt = QDateTime::currentDateTimeUtc();
    app->insertProject(made);
    QSignalSpy removed(app.get(), &app::AppState::duplicateFootageRemoved);
    app->addFiles(both, ProjectFileRole::aRoll, made.id);
    until([&] { return removed.size() == 1; });
    // Lets the remaining check finish too, so that a second removal would show in the file count
    // below.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const std::vector<ProjectFile> files = app->project(made.id)->files;
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].url, both[0]);
    EXPECT_EQ(files[0].state, ProjectFileState::ok);
    // The signal carries the project, then the name taken out, then the name that stays.
    EXPECT_EQ(removed[0][0].toUuid(), made.id);
    EXPECT_EQ(removed[0][1].toString(), QStringLiteral("talk.mp4"));
    EXPECT_EQ(removed[0][2].toString(), QStringLiteral("talk copy.mp4"));

    // A project that holds both already (stored so before that check):
    // processed and reviewed, its clip keeps every word and plays.
    Project stored = *app->project(made.id);
    // Inserted directly with both files in place, because addFiles() would take the second one out
    // again. Project and file get ids of their own so that they do not collide with those above;
    // the second file inherits the checked state of the first.
    stored.id = QUuid::createUuid();
    stored.name = QStringLiteral("Both");
    ProjectFile second = files[0];
    second.id = QUuid::createUuid();
    second.url = both[1];
    stored.files.push_back(second);
    app->insertProject(stored);
    app->startProcessing(stored.id, false);
    until([&] { return !app->isProcessing(stored.id); });
    ASSERT_EQ(app->project(stored.id)->status, ProjectStatus::ready)
        << app->project(stored.id)->failureNote.value_or("").toStdString();
    EXPECT_EQ(app->project(stored.id)->files.size(), 1u);
    app->openReview(stored.id);
    until([&] { return !app->isLoadingReview(); });
    ASSERT_TRUE(app->review());
    qsizetype spoken = 0, cut = 0;
    for (const TranscriptWord& w : app->review()->document().transcript().words()) {
        // Pause tokens are not words and may be cut without any speech being lost.
        if (w.isPauseToken) continue;
        ++spoken;
        if (w.cutReason) ++cut;
    }
    // Needed beside the next check, which an empty transcript would also pass.
    EXPECT_GT(spoken, 0);
    EXPECT_EQ(cut, 0) << "of " << spoken;
    EXPECT_EQ(app->review()->document().media().clips.size(), 1);
    const auto plan = app->makeReviewPlan();
    ASSERT_TRUE(plan);
    EXPECT_GT(plan->keptDuration(), 2.0);
    app->closeReview();
}
