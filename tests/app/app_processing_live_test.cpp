// Cloud runs of the application model against the local service: what each
// answer of the service leaves in the project and the notices, a run that
// outlives its account, and a clip kept without sound.

#include "app_live_fixture.h"

#include "cloud/transport.h"
#include "media/ffmpeg_runner.h"
#include "review/review_state.h"
#include "support/fake_tools.h"
#include "support/media_fixtures.h"

#include <QFileInfo>
#include <QNetworkReply>

using namespace kavri;
using namespace kavri::test;

namespace {

// The account each test starts signed in to; the switch test signs it out first and brings it back
// as the second account.
const QString kEmailOfB = QStringLiteral("b@example.com");

// Every test here begins with B's account loaded and drives runs through the fixture's `onPoll`,
// which fires before each wait between two polls. Since those waits last zero milliseconds, a job
// can be paused or held at a chosen point without timing guesses.
class AppProcessingLive : public AppLiveFixture {
protected:
    void SetUp() override
    {
        AppLiveFixture::SetUp();
        startSignedInAs(kEmailOfB);
    }

    // The clip is the one whose words the suite gave the service by clip id. `addProject` answers
    // only when no file is pending any more, so a test may start processing right after this.
    Project footageProject(const QString& name)
    {
        return addProject(name, {{exportfx::landscape25().path, ProjectFileRole::aRoll}});
    }

    // Requests of one account (by e-mail) of one method below `prefix`.
    QList<QJsonObject> loggedFor(const QString& email, const char* method, const QString& prefix)
    {
        QList<QJsonObject> out;
        for (const QJsonObject& e : logged(service, QString::fromLatin1(method), prefix))
            if (e[QStringLiteral("account")].toString() == email) out.append(e);
        return out;
    }
};

// The standard-error lines of the application among what was captured.
QStringList applicationLines(const QString& captured)
{
    QStringList out;
    // Other libraries and tools write to standard error too, so only lines with the application's
    // own prefix count towards the one line a row allows.
    for (const QString& line : captured.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("kavri: "))) out << line;
    return out;
}

} // namespace

// One project goes through all rows. Each refusal must leave it a draft, or the next row could not
// submit it afresh, and the paused row must stay last because the resume after the loop takes up
// its job.
TEST_F(AppProcessingLive, EachAnswerToTheSubmissionEndsTheRunItsOwnWay)
{
    // The balance differs on purpose from the 3 available minutes in the 402 answer: the alert
    // text shows both numbers, so the check can tell which source each came from.
    setBalance(kEmailOfB, 5);
    const QString download = service->website() + QStringLiteral("/download");
    // The body travels as a string inside the fault, so the JSON object is first written out
    // compactly and then stored as text.
    const auto refusal = [](int status, QJsonObject body) {
        return QJsonObject{{"method", "POST"},
                           {"path", "/v1/jobs"},
                           {"status", status},
                           {"body", QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))}};
    };
    const struct Row {
        const char* what;
        // An empty object plants no fault, and the submission goes through to the real service.
        QJsonObject fault; // on the submission
        bool pauseAtFirstPoll;
        ProjectStatus status;
        // Without a value, the project must carry no failure note at all; it does not mean that
        // the note goes unchecked.
        std::optional<QString> note;
        // Compared as a prefix, since the rest of a failure line varies. An empty string demands
        // that no application line was written.
        const char* logged; // the one application line, if any
    } rows[] = {
        {"update required",
         refusal(426, {{"error", "update_required"},
                       {"message", "Update Kavri to go on."},
                       {"min_version", "9.0.0"},
                       {"update_url", download}}),
         false, ProjectStatus::draft, std::nullopt, ""},
        {"no minutes",
         refusal(402, {{"error", "insufficient_minutes"},
                       {"message", "There are not enough minutes left."},
                       {"needed", 12},
                       {"available", 3}}),
         false, ProjectStatus::draft, std::nullopt, ""},
        {"too many jobs",
         refusal(429, {{"error", "too_many_jobs"}, {"message", "Too many jobs."}, {"active_jobs", 3}, {"max_jobs", 3}}),
         false, ProjectStatus::draft,
         QStringLiteral("You've reached the limit of 3 jobs running at once \u2014 wait for one to finish."), ""},
        {"server error", refusal(500, {{"error", "internal"}, {"message", "Something broke."}}), false,
         ProjectStatus::draft, QStringLiteral("Processing didn\u2019t finish. Try again."), "kavri: process failed: "},
        // The service may have taken it: it is not sent again, and the next
        // Start asks anew.
        {"the connection closed after the submission went",
         {{"method", "POST"}, {"path", "/v1/jobs"}, {"drop", true}},
         false,
         ProjectStatus::draft,
         QStringLiteral("Processing didn\u2019t finish. Try again."),
         "kavri: process failed: "},
        {"paused", {}, true, ProjectStatus::paused, std::nullopt, "kavri: job paused"},
    };
    const Project p = footageProject(QStringLiteral("Talk"));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // The alerts belong to the model and outlast a run, so they are cleared here; otherwise
        // the 426 row's prompt would still be there when the 402 row is checked.
        app->setUpdateRequired(std::nullopt);
        app->setMinutesAlert(std::nullopt);
        app->setPauseAlert(std::nullopt);
        if (!r.fault.isEmpty()) addFault(service, r.fault);
        // The service's log grows over the rows, so only the difference counts. Exactly one more
        // also proves that a refused or dropped submission was not sent again.
        const qsizetype submissionsBefore = logged(service, QStringLiteral("POST"), QStringLiteral("/v1/jobs")).size();
        // A poll can come before the job's record is there, so the hook waits for the record to
        // learn the job id. After the one pause it clears itself, which lets the resumed run after
        // the loop poll undisturbed.
        onPoll = [&] {
            const auto record = app->accountRoot().jobs().processRecord(p.id);
            if (!r.pauseAtFirstPoll || !record) return;
            service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/pause").arg(record->jobID),
                           QJsonObject{{"with_record", true}});
            onPoll = {};
        };
        ::testing::internal::CaptureStderr();
        app->startProcessing(p.id, false);
        until([&] { return !app->isProcessing(p.id); });
        // The alert quotes a balance fetched after the refusal, so it can appear later than the
        // end of the run and needs its own wait.
        if (QString::fromLatin1(r.what) == QLatin1String("no minutes"))
            until([&] { return app->minutesAlert().has_value(); });
        // Work queued at the run's end gets some turns of the event loop before the capture
        // closes, so a late log line or a second submission is still seen.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        const QStringList lines = applicationLines(QString::fromStdString(::testing::internal::GetCapturedStderr()));
        const Project now = *app->project(p.id);
        EXPECT_EQ(logged(service, QStringLiteral("POST"), QStringLiteral("/v1/jobs")).size(), submissionsBefore + 1);
        EXPECT_EQ(now.status, r.status);
        EXPECT_EQ(now.failureNote, r.note);
        // Tests the first character: for "" it is the terminating zero, so the branch that expects
        // silence is taken.
        if (*r.logged) {
            ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
            EXPECT_TRUE(lines.front().startsWith(QString::fromUtf8(r.logged))) << lines.front().toStdString();
        } else {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
        }
        // A fault without a status gives 0 here: the dropped connection and the paused row both
        // read as 0, so neither the 426 nor the 402 check expects an alert.
        const int refusal = r.fault[QStringLiteral("status")].toInt();
        ASSERT_EQ(app->updateRequired().has_value(), refusal == 426);
        if (app->updateRequired()) {
            EXPECT_EQ(app->updateRequired()->minVersion, QStringLiteral("9.0.0"));
        }
        ASSERT_EQ(app->minutesAlert().has_value(), refusal == 402);
        if (app->minutesAlert()) {
            // With the balance the account record answers after the refusal.
            EXPECT_EQ(app->minutesAlert()->body(),
                      QStringLiteral("This run needs 12 minutes and 3 are available (balance 5).\n\nThere are not "
                                     "enough minutes left.\n\nNothing was charged."));
        }
        ASSERT_EQ(app->pauseAlert().has_value(), r.pauseAtFirstPoll);
        if (app->pauseAlert()) {
            EXPECT_EQ(app->pauseAlert()->title(), QStringLiteral("\u201cTalk\u201d is paused"));
        }
    }
    // The paused job resumed: one resume request, then the results.
    const auto record = app->accountRoot().jobs().processRecord(p.id);
    // The record has to survive the pause, as it holds the job id that the resume request must
    // name.
    ASSERT_TRUE(record);
    app->startProcessing(p.id, true);
    until([&] { return !app->isProcessing(p.id); });
    EXPECT_EQ(app->project(p.id)->status, ProjectStatus::ready);
    EXPECT_EQ(logged(service, QStringLiteral("POST"), QStringLiteral("/v1/jobs/%1/resume").arg(record->jobID)).size(),
              1);
}

TEST_F(AppProcessingLive, ARefusedSessionSignsOutAndTearsTheAccountDown)
{
    const Project p = footageProject(QStringLiteral("Talk"));
    // With B's tokens revoked, the refresh that follows the 401 cannot succeed either. The fault
    // is set for two answers, so a repeated submission would be refused as well.
    service->admin(QStringLiteral("POST"), QStringLiteral("tokens/revoke"), QJsonObject{{"email", kEmailOfB}});
    addFault(service, {{"method", "POST"},
                       {"path", "/v1/jobs"},
                       {"status", 401},
                       {"body", R"({"error":"unauthorized","message":"Sign in again."})"},
                       {"times", 2}});
    app->startProcessing(p.id, false);
    // The two flags fall at different times: the account model signs out first, and the fixture's
    // reaction to that change then tears the account down in a task of its own.
    until([&] { return !auth->isSignedIn() && !app->isAccountActive(); });
    EXPECT_TRUE(app->projects().empty());
    EXPECT_FALSE(cloud::AccountPartition::active());
    EXPECT_FALSE(session->isSignedIn());
    EXPECT_TRUE(secrets->items.empty()) << "the stored session goes too";
    // One refresh is tried before giving up, and its failure must not lead to another.
    EXPECT_EQ(logged(service, QStringLiteral("POST"), QStringLiteral("/v1/auth/refresh")).size(), 1);
}

// The submission leaves with B's token; B signs in again over it before the
// refusal comes: the run ends, and the session there now stays as it is.
TEST_F(AppProcessingLive, ARefusedSubmissionOfAnAccountSignedInAgainOverLeavesTheNewSessionSignedIn)
{
    const Project p = footageProject(QStringLiteral("Talk"));
    // The delay keeps the refusal back for 400 ms, the window in which the new session is put in
    // place.
    addFault(service, {{"method", "POST"},
                       {"path", "/v1/jobs"},
                       {"delay_ms", 400},
                       {"status", 401},
                       {"body", R"({"error":"unauthorized","message":"no"})"}});
    app->startProcessing(p.id, false);
    // Waits until the request is really under way. Planting the session earlier could send the
    // submission with the new token, and the test would no longer cover a refusal of the old one.
    until([] {
        const auto replies = cloud::networkAccess().findChildren<QNetworkReply*>();
        return std::any_of(replies.begin(), replies.end(), [](const QNetworkReply* r) {
            return r->isRunning() && r->url().path() == QLatin1String("/v1/jobs");
        });
    });
    plantSession(kEmailOfB);
    auth->syncIdentity();
    // Taken after the second sign-in, so that the comparison at the end shows any refresh,
    // sign-out or rewrite the late refusal caused.
    const std::optional<QString> refreshToken = session->refreshTokenValue();
    const QByteArray stored = secrets->items.at(cloud::Keychain::sessionAccount);
    until([&] { return !app->isProcessing(p.id); });
    // A sign-out would have started on the turn after the run's end.
    const app::AppTask after =
        app::AppTask::start(app.get(), [](CancellationToken) -> QCoro::Task<void> { co_return; });
    until([&] { return after.isFinished(); });

    EXPECT_TRUE(auth->isSignedIn());
    EXPECT_TRUE(session->isSignedIn());
    EXPECT_TRUE(app->isAccountActive());
    EXPECT_EQ(session->refreshTokenValue(), refreshToken);
    EXPECT_EQ(secrets->items.at(cloud::Keychain::sessionAccount), stored);
    EXPECT_EQ(app->project(p.id)->status, ProjectStatus::draft);
    EXPECT_EQ(app->project(p.id)->failureNote, std::nullopt);
    EXPECT_FALSE(app->updateRequired() || app->minutesAlert() || app->pauseAlert());
    // The 401 answers a token already replaced, so the new session's refresh token must not be
    // spent on it.
    EXPECT_TRUE(logged(service, QStringLiteral("POST"), QStringLiteral("/v1/auth/refresh")).isEmpty());
}

TEST_F(AppProcessingLive, AJobHeldAcrossAnAccountSwitchLeavesNothingInTheNewAccount)
{
    app->signOut();
    // `signInInBrowser` waits for an active account, which B's would satisfy at once; the old
    // account has to be gone first.
    until([&] { return !app->isAccountActive(); });
    signInInBrowser(QStringLiteral("a@example.com"));
    const Project p = footageProject(QStringLiteral("Talk of A"));
    // Noted now because `accountRoot()` answers for the active account, which is B's by the time
    // the folder is checked.
    const QString folderOfA = app->accountRoot().workspace.folder(p.id);
    QString job;
    // Holds the job once, at the first poll that finds its record. The early return also keeps
    // later polls from looking up A's project under B's account root.
    onPoll = [&] {
        if (!job.isEmpty()) return;
        if (const auto record = app->accountRoot().jobs().processRecord(p.id)) {
            job = record->jobID;
            service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/hold").arg(job));
        }
    };
    app->startProcessing(p.id, false);
    until([&] { return !job.isEmpty(); });
    // Read before the sign-out, so the end counts whether the switch or the release brings it
    // about. The project leaves the model with A's account, so the run is followed by this
    // counter, which also rises when a run ends by an exception.
    const int endedBefore = *runsEnded;

    // B signs in while A's job is held at its stage; then it goes on.
    app->signOut();
    until([&] { return !app->isAccountActive(); });
    signInInBrowser(kEmailOfB);
    const QString projectsOfB = app->accountRoot().workspace.root();
    service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/release").arg(job));
    until([&] { return *runsEnded > endedBefore; });
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    // Writes out what is still waiting to be saved, so the fresh store below reads the final state
    // from disk.
    app->flushPersist();

    EXPECT_TRUE(app->projects().empty());
    EXPECT_TRUE(cloud::StateStore().load().projects.empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(projectsOfB).filePath(json::formatUuid(p.id))));
    EXPECT_TRUE(loggedFor(kEmailOfB, "POST", QStringLiteral("/v1/uploads")).isEmpty());
    EXPECT_TRUE(loggedFor(kEmailOfB, "POST", QStringLiteral("/v1/jobs")).isEmpty());
    EXPECT_TRUE(stored("objects", kEmailOfB).isEmpty());
    // A's job stays recorded in A's folder, to be taken up when A returns.
    EXPECT_TRUE(QFileInfo::exists(QDir(folderOfA).filePath(QStringLiteral("cloud_job.json"))));
}

TEST_F(AppProcessingLive, AClipKeptWithoutSoundOpensInTheReviewWholeAndInItsPlace)
{
    const QString silent = media::videoOnlyFile();
    const Project made =
        addProject(QStringLiteral("Silent clip"),
                   {{silent, ProjectFileRole::aRoll}, {exportfx::landscape25().path, ProjectFileRole::aRoll}});
    ASSERT_EQ(made.files.size(), 2u);
    // A clip without sound needs the user's word before the project can start, hence the
    // confirmation ahead of `canStartProcessing`.
    ASSERT_TRUE(made.files[0].needsConfirmation());
    app->confirmFile(made.files[0].id, made.id);
    ASSERT_TRUE(app->project(made.id)->canStartProcessing());

    app->startProcessing(made.id, false);
    until([&] { return !app->isProcessing(made.id); });
    ASSERT_EQ(app->project(made.id)->status, ProjectStatus::ready)
        << app->project(made.id)->failureNote.value_or("").toStdString();

    app->openReview(made.id);
    until([&] { return !app->isLoadingReview(); });
    ASSERT_TRUE(app->review());
    const ReviewDocument& review = app->review()->document();
    QStringList names;
    for (const SourceFile& source : review.transcript().sources()) names << source.filename;
    EXPECT_EQ(names, (QStringList{QFileInfo(silent).fileName(), QFileInfo(exportfx::landscape25().path).fileName()}));
    ASSERT_EQ(review.media().clips.size(), 2);
    EXPECT_EQ(review.media().clips[0].timelineStartS, 0.0);
    // The clips lie end to end: if the silent one lasted 2 s, the second would have to start at 2
    // s, not at 0.
    EXPECT_NEAR(review.media().clips[1].timelineStartS, review.media().clips[0].durationS, 1e-9);

    // The silent clip plays whole, first.
    const auto plan = app->makeReviewPlan();
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->clips.size(), 2);
    const ExportPlan::Clip& first = plan->clips[0];
    // A single segment from 0 to the clip's end means nothing was cut, although there are no words
    // to keep it by.
    ASSERT_EQ(first.segments.size(), 1);
    EXPECT_FALSE(first.segments[0].reason);
    EXPECT_DOUBLE_EQ(first.segments[0].sourceStart, 0.0);
    EXPECT_NEAR(first.segments[0].sourceEnd, first.media.durationS, 0.04);
    app->closeReview();
}

// Quitting while the footage of a finished run is being copied for upload:
// the copy stops at once, nothing is sent, and the footage stays queued for
// the next start.
TEST_F(AppProcessingLive, QuittingStopsAFootageCopyUnderWayAndKeepsTheFootageQueued)
{
    // Looked up before PATH changes; afterwards the search would find the script itself, which
    // would then run itself without end.
    const auto real = FFmpegRunner::ffmpegPath();
    ASSERT_TRUE(real);
    const Project p = footageProject(QStringLiteral("Talk"));
    // The compact copy never ends by itself; every other run is the real one.
    FakeTools tools;
    const QString bin = tools.folder(QStringLiteral("bin"));
    const QString pidFile = tools.root() + QStringLiteral("/copy.pid");
    // The script scans its arguments: with `libx264` among them it notes its process id and
    // becomes a long sleep, otherwise it becomes the real tool with the same arguments. As `exec`
    // keeps the process id, the number in the file is that of the sleeping process.
    FakeTools::script(
        bin, QStringLiteral("ffmpeg"),
        QStringLiteral("for a; do [ \"$a\" = libx264 ] && { echo $$ > '%1'; exec sleep 120; }; done\nexec '%2' \"$@\"")
            .arg(pidFile, *real)
            .toUtf8());
    const ScopedEnv path("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    app->startProcessing(p.id, false);
    until([&] { return !app->isProcessing(p.id); });
    ASSERT_EQ(app->project(p.id)->status, ProjectStatus::ready);
    // The shell creates the file before it writes the number, so the wait is for content and not
    // for existence.
    until([&] { return !FakeTools::read(pidFile).trimmed().isEmpty(); });
    const qint64 pid = FakeTools::read(pidFile).trimmed().toLongLong();

    auto stopping = app->stopLocalWork();
    // The limit is half the script's sleep of 120 s, so a stop that sat the copy out would not
    // pass.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopping.isReady(); }, 60'000)) << "the copy was not waited for";
    EXPECT_FALSE(footage->isDraining());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !alive(pid); }, 60'000)) << "the copy was killed";
    const std::vector<cloud::FootageUploadItem> queued = footage->load(*footage->queuePath());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().path, exportfx::landscape25().path);
    // An interrupted copy is not a failed upload, so no attempt is counted against the item.
    EXPECT_FALSE(queued.front().attempts);
    EXPECT_TRUE(logged(service, QStringLiteral("PUT"), QStringLiteral("/storage/footage/")).isEmpty());
}
