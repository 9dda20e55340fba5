/*
 * Runs CloudPipeline against a local service and checks what a run leaves behind: documents in its
 * folder, the saved job record, staged upload files, balance events and the requests the service
 * logged. The fixtures build a new pipeline for each run over the same temporary folders, so what
 * one run hands to the next lies on disk or at the service, much as across a restart of the
 * application. Project runs keep one record per project, ingest runs a list per profile. A test
 * resets the service, plants faults or steers a job through admin calls, then runs and inspects.
 * Faults planted for the same path are met in the order they were added, so that order matters.
 */
#include "cloud/cloud_pipeline.h"

#include "cloud/balance_events.h"
#include "media/content_hash.h"
#include "model/analysis.h"

#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/media_fixtures.h"
#include "support/scripted_server.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using namespace kavri;
using namespace kavri::cloud;
namespace fx = kavri::test::media;
using kavri::test::failure;
using Progress = ProcessPipeline::Progress;
using Stage = ProcessPipeline::Stage;

namespace {

// The ids are fixed so that separate pipelines built within one test resolve to the same project
// folder, profile folder and records.
const QUuid kProjectID = QUuid::fromString(QStringLiteral("0b6c2f4e-1d3a-4e5b-9c7d-8e9f0a1b2c3d"));
const QUuid kProfileID = QUuid::fromString(QStringLiteral("5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d"));
const QUuid kVideoID = QUuid::fromString(QStringLiteral("9e8d7c6b-5a49-4382-a1b0-c9d8e7f6a5b4"));

// A transcript the review can open.
const QByteArray kTranscript =
    R"({"clips":[{"audio_source":"camera","clip_id":"c","filename":"a.mov","words":[{"end":0.4,)"
    R"("is_filler":false,"start":0,"text":"hello"}]}],"created_at":"2026-01-01T00:00:00Z",)"
    R"("extraction":{"signals":{}},"project_id":"P","schema_version":1})";

// Gives a null string when the file cannot be opened, so a missing document shows up as a failed
// comparison or decode at the caller.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Makes the parent folders first, because callers write into folders that a test may just have
// removed. The ASSERT returns from this helper alone: a caller carries on after a failed open.
void writeText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A run against the local service in a private temporary folder, with a
// poller that never really waits. `onSleep` runs at each wait of the poll.
class CloudRun : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        // The base set-up comes first because planting tokens needs the service. TMPDIR is set
        // before a pipeline exists, so temporary files land under tmp, where stagingRoot() looks
        // for them.
        LocalServiceSuite::SetUp();
        qputenv("TMPDIR", tmp.path().toUtf8());
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("run@example.com"));
        // The lambda captures this fixture while the BalanceEvents instance lives on after it. The
        // connection is kept so that TearDown() can cut it; otherwise a later notice would count
        // into a destroyed object.
        balance =
            QObject::connect(&BalanceEvents::instance(), &BalanceEvents::balanceChanged, [this] { ++balanceEvents; });
    }
    void TearDown() override
    {
        QObject::disconnect(balance);
        // The environment belongs to the whole process, so the variable goes before the folder it
        // names is deleted with the fixture.
        qunsetenv("TMPDIR");
    }

    // A fresh account on a reset service.
    void resetService()
    {
        service->reset();
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("run@example.com"));
        service->admin("POST", "settings", QJsonObject{{"create_missing_profiles", true}});
    }

    // Everything is built anew on each call and only the folders, the tokens and the wait hook are
    // shared, so a second call stands for a restarted application. Tests start a run on the
    // returned temporary and await the task in a later statement, so a run must not rely on the
    // CloudPipeline object still being there.
    CloudPipeline pipeline()
    {
        const APIClient client(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get());
        JobPoller poller{client};
        // Replaces the wait between two status requests by one that returns at once. The hook runs
        // inside that gap, which lets a test change the job after one poll and before the next. It
        // captures this, so the fixture has to outlive the run.
        poller.sleep = [this](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> {
            ++sleeps;
            if (onSleep) onSleep();
            co_return;
        };
        const ProjectWorkspace workspace{dir.filePath(QStringLiteral("projects"))};
        const ProfileStore profiles(dir.filePath(QStringLiteral("base")));
        return CloudPipeline{client,    poller,   UploadManager(client, MeasurementsExporter{workspace, {}, {}}),
                             workspace, profiles, CloudJobStore{workspace, profiles},
                             3.0};
    }

    // Looks at the saved records from the test's side, without a run. It has to name the same two
    // folders as pipeline(), or the tests would read a store that no run writes to.
    CloudJobStore store() const
    {
        return CloudJobStore{ProjectWorkspace{dir.filePath(QStringLiteral("projects"))},
                             ProfileStore(dir.filePath(QStringLiteral("base")))};
    }

    // The path depends on the effective user: for user id 1000 it is kavri-1000/kavri-upload under
    // tmp. It has to follow the folder the upload really stages in.
    QString stagingRoot() const { return tmp.filePath(QStringLiteral("kavri-%1/kavri-upload").arg(::geteuid())); }
    // A folder that does not exist lists as empty too, so this also holds before anything was
    // staged. It tells something only while stagingRoot() names the right place.
    bool stagingEmpty() const
    {
        return QDir(stagingRoot()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty();
    }

    // Balance events said so far (they arrive through the event loop).
    int balanceSaid()
    {
        QCoreApplication::processEvents();
        // The count runs on from SetUp(). A test that cares about one run only sets balanceEvents
        // to 0 before it.
        return balanceEvents;
    }

    // The service's log starts again at a reset, so the size is the number of upload requests
    // since the last resetService(). Tests compare it to tell a job taken up again from one run
    // afresh.
    QList<QJsonObject> uploads() { return kavri::test::logged(service, "POST", "/v1/uploads"); }

    // Holds what must survive between runs of one test: projects, profiles and source footage. The
    // folder below stands in for the system's temporary folder. Both are deleted with the fixture.
    QTemporaryDir dir;
    QTemporaryDir tmp;
    // Pipelines hold a plain pointer to this object and resetService() replaces it, so the service
    // may be reset between runs but not while one is under way.
    std::unique_ptr<kavri::test::PlantedTokens> tokens;
    QMetaObject::Connection balance;
    int balanceEvents = 0;
    int sleeps = 0;
    // Empty unless a test sets it. Hooks meant to act once clear this member from inside their own
    // call.
    std::function<void()> onSleep;
};

// Fixture for project runs, with a project of a single A-roll clip. A test that needs other
// footage copies the project and changes the copy's files.
class ProcessRun : public CloudRun {
protected:
    void SetUp() override
    {
        CloudRun::SetUp();
        project.id = kProjectID;
        project.name = QStringLiteral("Morning talk");
        project.files = {footage(QStringLiteral("talk.mp4"))};
    }

    ProjectFile footage(const QString& name)
    {
        const QString path = dir.filePath(QStringLiteral("footage/") + name);
        QDir().mkpath(QFileInfo(path).path());
        // QFile::copy() does not overwrite, so an existing copy is kept and a name can be asked
        // for twice. The id is new at each call even for the same path.
        if (!QFileInfo::exists(path)) QFile::copy(fx::toneVideo(), path);
        ProjectFile f;
        f.id = QUuid::createUuid();
        f.url = QUrl::fromLocalFile(path);
        f.role = ProjectFileRole::aRoll;
        return f;
    }

    QString artifact(const char* name) const
    {
        return ProjectWorkspace{dir.filePath(QStringLiteral("projects"))}.artifactPath(QString::fromLatin1(name),
                                                                                       kProjectID);
    }
    // A new store is built for each call, so the answer is what is saved at that moment, even when
    // asked from a progress callback in the middle of a run. It is empty once the record was
    // dropped.
    std::optional<CloudJobRecord> record() const { return store().processRecord(kProjectID); }

    // A fresh run given up at its first poll, as when the application quits
    // while the job runs: the job stays at the service with its record.
    QString leaveRunning()
    {
        CancellationSource quit;
        auto task = pipeline().runProcess(
            project, false,
            [&](const Progress&) {
                // The record is saved only after the upload, so the first report that finds one
                // proves that a job exists at the service. Cancelling any earlier would leave no
                // job to take up.
                if (record()) quit.cancel();
            },
            quit.token());
        EXPECT_THROW(kavri::test::await(std::move(task)), Cancelled);
        const auto r = record();
        EXPECT_TRUE(r);
        // An empty id stands for a missing record. The EXPECT above has then already failed the
        // test, and this avoids reading an empty optional.
        return r ? r->jobID : QString();
    }

    Project project;
};

TEST_F(ProcessRun, AFreshRunReportsInOrderAndEndsWithTheDocumentsInTheFolder)
{
    resetService();
    std::vector<Progress> reports;
    std::optional<std::size_t> firstPoll;
    bool stagingGoneBeforeFirstPoll = false;
    const auto result = kavri::test::await(pipeline().runProcess(project, false, [&](const Progress& p) {
        // This runs before the report is stored, so reports.size() is the index the report will
        // get. Five local reports and two upload reports come before it, which gives 7. The
        // staging folder is looked at in the same moment, before the job is followed any further.
        if (!firstPoll && record()) {
            firstPoll = reports.size();
            stagingGoneBeforeFirstPoll = stagingEmpty();
        }
        reports.push_back(p);
    }));

    ASSERT_GE(reports.size(), 8u);
    // The opening is compared whole: stage, fraction and message. The fraction falls from 0.06
    // back to 0 when the footage is measured, so the rule that it may not fall holds only from
    // index 7 on.
    const std::vector<Progress> local = {
        {Stage::c0, 0.01, "Reading your footage"},    {Stage::c05, 0.04, "Syncing your external mic"},
        {Stage::c05, 0.06, "Uploading your footage"}, {Stage::c0, 0, "Measuring footage"},
        {Stage::c0, 0, "Preparing upload"},
    };
    EXPECT_EQ(std::vector<Progress>(reports.begin(), reports.begin() + 5), local);
    EXPECT_EQ(reports[5].stage, Stage::c0);
    EXPECT_EQ(reports[5].message, "Uploading 1 of 2");
    EXPECT_EQ(reports[6], (Progress{Stage::c0, 0.15, "Uploading 2 of 2"}));
    EXPECT_EQ(firstPoll, 7u) << "the record is saved after the upload, before the first poll";
    // The first comparison is between index 7 and the last upload report at 0.15, so the job's own
    // progress has to begin where the upload ended.
    for (std::size_t i = 7; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].fraction, 0.15);
        EXPECT_GE(reports[i].fraction, reports[i - 1].fraction) << "the job only moves on";
    }
    EXPECT_EQ(reports.back().fraction, 1.0);
    EXPECT_TRUE(stagingGoneBeforeFirstPoll);

    EXPECT_EQ(result.job.status, "done");
    EXPECT_EQ(result.jobID, result.job.jobID);
    EXPECT_TRUE(result.warnings.isEmpty());
    ASSERT_TRUE(result.files);
    ASSERT_EQ(result.files->size(), 1u);
    EXPECT_EQ(result.files->front().state, ProjectFileState::ok);
    EXPECT_TRUE(result.artifacts.contains("c1_transcript.json")) << result.artifacts.join(' ').toStdString();
    for (const QString& name : result.artifacts) EXPECT_TRUE(QFileInfo::exists(artifact(name.toLatin1())));
    // This document names the job the results came from. Tests of failed runs check that it is
    // absent, as a sign that nothing was taken in.
    EXPECT_TRUE(readText(artifact("artifacts_job.json")).contains(result.jobID));
    EXPECT_FALSE(record()) << "the record goes with the results";
    EXPECT_EQ(balanceSaid(), 2) << "accepted, then done";
}

TEST_F(ProcessRun, LocalStagesRunOnlyForMissingUnusableOrStaleDocuments)
{
    const QByteArray damaged = "{ not json";
    const ProjectFile added = footage(QStringLiteral("second.mp4"));
    // Each row edits a copy of two good documents, or the footage of the run, and lists the local
    // stages that must then run again. With footage added or replaced both stages run although the
    // documents themselves are intact, because they describe other footage.
    const struct {
        const char* name;
        std::function<void(QByteArray&, QByteArray&)> change; // (probe, sync)
        std::vector<ProjectFile> files;
        std::vector<const char*> stages; // messages before the upload
    } rows[] = {
        {"both usable", [](QByteArray&, QByteArray&) {}, project.files, {}},
        {"old probe",
         [](QByteArray& probe, QByteArray&) { probe.replace("\"schema_version\": 2", "\"schema_version\": 1"); },
         project.files,
         {"Reading your footage"}},
        {"damaged sync",
         [&](QByteArray&, QByteArray& sync) { sync = damaged; },
         project.files,
         {"Syncing your external mic"}},
        {"footage added since",
         [](QByteArray&, QByteArray&) {},
         {project.files.front(), added},
         {"Reading your footage", "Syncing your external mic"}},
        {"footage replaced since",
         [](QByteArray&, QByteArray&) {},
         {added},
         {"Reading your footage", "Syncing your external mic"}},
    };
    // The documents of a first run of the single-clip project.
    resetService();
    Project first = project;
    CancellationSource stop;
    auto prepare = pipeline().runProcess(
        first, false,
        [&](const Progress& p) {
            // The report at 0.06 comes when both local stages are over and before anything is
            // sent. Stopping there leaves both documents on disk and no job at the service.
            if (p.fraction == 0.06) stop.cancel();
        },
        stop.token());
    EXPECT_THROW(kavri::test::await(std::move(prepare)), Cancelled);
    QFile probeFile(artifact("c0_probe.json")), syncFile(artifact("c05_sync.json"));
    ASSERT_TRUE(probeFile.open(QIODevice::ReadOnly) && syncFile.open(QIODevice::ReadOnly));
    const QByteArray probe = probeFile.readAll(), sync = syncFile.readAll();
    // The "old probe" row works by replacing this exact text, space included. If the text were not
    // there, the replacement would change nothing and the row would test a usable probe.
    ASSERT_TRUE(probe.contains("\"schema_version\": 2"));

    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Every row starts from the untouched originals, since the run before it may have
        // rewritten both files.
        QByteArray p = probe, s = sync;
        r.change(p, s);
        writeText(artifact("c0_probe.json"), p);
        writeText(artifact("c05_sync.json"), s);
        Project run = project;
        run.files = r.files;
        QStringList seen;
        CancellationSource cancel;
        auto task = pipeline().runProcess(
            run, false,
            [&](const Progress& report) {
                // The cancel comes before the message is noted, so the 0.06 report itself is left
                // out and only messages of local stages remain. When both documents are usable the
                // list is therefore empty.
                if (report.fraction == 0.06) cancel.cancel();
                if (!cancel.isCancelled()) seen << report.message;
            },
            cancel.token());
        EXPECT_THROW(kavri::test::await(std::move(task)), Cancelled);
        QStringList expected;
        for (const char* m : r.stages) expected << QString::fromUtf8(m);
        EXPECT_EQ(seen, expected);
        // The probe is read back from disk, because a stage that was skipped has to leave a
        // document that fits this run's footage just as one that ran does.
        const C0Probe now = C0Probe::decoder.decode<C0Probe>(readText(artifact("c0_probe.json")).toUtf8());
        EXPECT_TRUE(CloudPipeline::probeMatches(now, run.files)) << "the probe describes the footage run";
    }
    // The service was reset once, before the first run, so this covers every row together with the
    // run that prepared the documents.
    EXPECT_TRUE(uploads().isEmpty());
}

// What happened to a job while the application was closed, and how the next
// run takes it up. One case a row: each row is a whole run, and as cases of
// their own they spread over the program's ctest entries.
struct RecordedJobCase {
    const char* name;
    // The last part of an admin address under jobs/<id>/. Null leaves the job as it was when the
    // first run was given up.
    const char* control; // what happened while the application was closed
    // Handed to runProcess() as its second argument. It makes a difference for a paused job: the
    // two paused rows differ in this flag and in what follows from it.
    bool resume;
    bool sameJob;    // the recorded job's results are taken
    bool paused;     // the run ends paused
    // How many resume requests for the recorded job the service must have logged by the end.
    int resumePosts; //
};

// GoogleTest uses this overload when it prints the parameter, so a failure shows the row's name
// instead of the bytes of the struct.
void PrintTo(const RecordedJobCase& c, std::ostream* os) { *os << c.name; }

class RecordedJob : public ProcessRun, public ::testing::WithParamInterface<RecordedJobCase> {};

// Leaves a job behind, lets the service change it, and starts again with a new pipeline. A job
// that is running, done or resumed is followed under its old id, one that failed, was cancelled or
// is unknown gives way to a new job, and a paused one that is not resumed ends the run with its
// record kept.
TEST_P(RecordedJob, IsTakenUpByWhatTheServiceSaysOfIt)
{
    const RecordedJobCase& r = GetParam();
    resetService();
    const QString job = leaveRunning();
    if (r.control) service->admin("POST", QStringLiteral("jobs/%1/%2").arg(job, r.control));
    // The run that left the job behind has already uploaded once, so the count is taken here and
    // only the difference belongs to the run under test.
    const int uploadsBefore = int(uploads().size());
    std::vector<Progress> reports;
    auto task = pipeline().runProcess(project, r.resume, [&](const Progress& p) { reports.push_back(p); });
    if (r.paused) {
        const auto e = failure<JobPausedError>(std::move(task));
        EXPECT_EQ(e.pause().provider, "local");
        EXPECT_EQ(e.pause().jobName, project.name);
        EXPECT_TRUE(readText(artifact("pause.json")).contains("\"provider\": \"local\""));
        ASSERT_TRUE(record());
        EXPECT_EQ(record()->jobID, job) << "a paused job keeps its record";
    } else {
        const auto result = kavri::test::await(std::move(task));
        // A job that is not taken over is replaced by a whole fresh run: a new id, the project's
        // files in the result and one more upload. A job taken over shows the opposite in all
        // three.
        EXPECT_EQ(result.jobID == job, r.sameJob);
        EXPECT_EQ(result.files.has_value(), !r.sameJob) << "a reattached run carries no files";
        EXPECT_FALSE(result.artifacts.isEmpty());
        EXPECT_FALSE(record());
        EXPECT_EQ(int(uploads().size()) - uploadsBefore, r.sameJob ? 0 : 1);
        ASSERT_FALSE(reports.empty());
        if (r.sameJob) {
            EXPECT_GE(reports.front().fraction, 0.15) << "the first report is the job's own";
        }
    }
    EXPECT_EQ(kavri::test::logged(service, "POST", QStringLiteral("/v1/jobs/%1/resume").arg(job)).size(),
              r.resumePosts);
}

// The last argument turns each row's name into the name of its test. GoogleTest takes only
// letters, digits and underscores there, so these names have no spaces, unlike those in the
// SCOPED_TRACE tables.
INSTANTIATE_TEST_SUITE_P(Rows, RecordedJob,
                         ::testing::Values(RecordedJobCase{"stillRunning", nullptr, false, true, false, 0},
                                           RecordedJobCase{"doneWhileClosed", "finish", false, true, false, 0},
                                           RecordedJobCase{"failedWhileClosed", "fail", false, false, false, 0},
                                           RecordedJobCase{"cancelledWhileClosed", "cancel", false, false, false, 0},
                                           RecordedJobCase{"goneFromTheService", "forget", false, false, false, 0},
                                           RecordedJobCase{"pausedNotResumed", "pause", false, true, true, 0},
                                           RecordedJobCase{"pausedAndResumed", "pause", true, true, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessRun, AStatusRequestThatFailsEndsTheRunAndKeepsTheRecord)
{
    resetService();
    const QString job = leaveRunning();
    // Twenty drops rather than one, so that a status request sent again meets the same failure and
    // does not slip through. Failing to reach the service says nothing about the job, so the
    // record has to stay.
    kavri::test::addFault(service, {{"method", "GET"}, {"path", "/v1/jobs/" + job}, {"drop", true}, {"times", 20}});
    EXPECT_EQ(failure<APIError>(pipeline().runProcess(project, false, {})).kind(), APIError::Kind::Transport);
    ASSERT_TRUE(record());
    EXPECT_EQ(record()->jobID, job);
}

TEST_F(ProcessRun, ARefusedSubmissionLeavesNoRecordNoStagingAndNoBalanceEvent)
{
    resetService();
    // An account with no minutes makes the service refuse the submission, which is reached only
    // after the local stages and the staging of the upload are through.
    service->admin("POST", "accounts", QJsonObject{{"email", "run@example.com"}, {"balance_minutes", 0}});
    // An old record of a job the service has forgotten goes as well.
    CloudJobRecord old;
    old.jobID = QStringLiteral("gone");
    old.jobType = QStringLiteral("process");
    old.submittedAt = QDateTime::currentDateTimeUtc();
    pipeline().jobs.save(old, kProjectID);
    // Only notices from the refused run may count in the check at the end.
    balanceEvents = 0;
    EXPECT_EQ(failure<APIError>(pipeline().runProcess(project, false, {})).kind(), APIError::Kind::InsufficientMinutes);
    EXPECT_FALSE(record());
    EXPECT_TRUE(stagingEmpty());
    EXPECT_EQ(balanceSaid(), 0);
}

// The job is stopped from the wait hook, so it ends while the run is following it. A failed or
// cancelled job raises CloudPipelineError and writes no pause.json; a paused one raises
// JobPausedError and saves the same pause to that file. The record stays in each case.
TEST_F(ProcessRun, AJobThatStopsEndsTheRunByItsStatus)
{
    const struct {
        const char* name;
        const char* control;
        QJsonObject body;
        // Picks the branch below: a row with a sentence expects CloudPipelineError, one without
        // expects a pause, and only then is the provider read.
        const char* sentence; // of the stopped run; none: paused
        const char* provider;
    } rows[] = {
        {"failed", "fail", {}, "That run didn\u2019t finish. Try running it again.", nullptr},
        {"cancelled", "cancel", {}, "That run was cancelled. Start it again when you\u2019re ready.", nullptr},
        {"paused with its record", "pause", {{"with_record", true}}, nullptr, "local"},
        {"paused without a record", "pause", {{"with_record", false}}, nullptr, "kavri"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        resetService();
        // The project folder outlives resetService(), so a file left by another row would upset
        // the check that a stopped run writes none.
        QFile::remove(artifact("pause.json"));
        // The job's id is known only once the record is saved, so the hook reads it from there. It
        // clears itself so that the job is stopped once and not again at later waits.
        onSleep = [&] {
            if (const auto rec = record())
                service->admin("POST", QStringLiteral("jobs/%1/%2").arg(rec->jobID, r.control), r.body);
            onSleep = {};
        };
        if (r.sentence) {
            const auto e = failure<CloudPipelineError>(pipeline().runProcess(project, false, {}));
            EXPECT_EQ(e.userMessage(), QString::fromUtf8(r.sentence));
            EXPECT_EQ(e.status(), QString::fromLatin1(r.control) == "fail" ? "failed" : "cancelled");
            EXPECT_FALSE(QFileInfo::exists(artifact("pause.json")));
        } else {
            const auto e = failure<JobPausedError>(pipeline().runProcess(project, false, {}));
            const JobPause& p = e.pause();
            EXPECT_EQ(p.provider, r.provider);
            EXPECT_EQ(p.jobName, project.name);
            // Paused without a record, the service gives no details, and the pause is then the
            // client's own: provider "kavri", model "server", one failed request and a general
            // message. With a record the provider is the one the service named.
            if (QLatin1String(r.provider) == QLatin1String("kavri")) {
                EXPECT_EQ(p.schemaVersion, 2);
                EXPECT_EQ(p.model, "server");
                EXPECT_EQ(p.failedRequests, 1);
                EXPECT_EQ(p.message, "Kavri stopped partway through. Resume to try again.");
            }
            // What is thrown and what is written must agree, since the file is what remains once
            // the exception has been handled.
            const JobPause stored = json::documentDecoder.decode<JobPause>(readText(artifact("pause.json")).toUtf8());
            EXPECT_EQ(stored.provider, p.provider);
            EXPECT_EQ(stored.jobName, p.jobName);
        }
        EXPECT_TRUE(record()) << "the record stays";
    }
}

// What reaches the client of a done job: its artifacts as the job view lists
// them, or its transcript as the download brings it. One case a row, as above.
struct UnusableResultsCase {
    const char* name;
    // An empty function leaves the job view as the service gave it; an empty object in the next
    // field leaves the download alone. The rows below use one or the other.
    std::function<void(QJsonObject&)> change; // of the "artifacts" map
    QJsonObject damage;                       // of the transcript's download, every time
};

void PrintTo(const UnusableResultsCase& c, std::ostream* os) { *os << c.name; }

// The first rows spoil the list of artifacts while the stored transcript stays intact; the later
// ones keep the list and spoil the download. The bomb row asks for 16 << 20, which is 16,777,216
// bytes.
const UnusableResultsCase kUnusableResults[] = {
    UnusableResultsCase{"anEmptyMap", [](QJsonObject& a) { a = {}; }, {}},
    UnusableResultsCase{"fileAddresses",
                        [](QJsonObject& a) {
                            for (const QString& k : a.keys()) a[k] = QJsonObject{{"url", "file:///etc/passwd"}};
                        },
                        {}},
    UnusableResultsCase{"remotePlainHttp",
                        [](QJsonObject& a) {
                            for (const QString& k : a.keys())
                                a[k] = QJsonObject{{"url", "http://example.com/" + k + ".json"}};
                        },
                        {}},
    UnusableResultsCase{"unsafeNames",
                        [](QJsonObject& a) {
                            // The map's keys are bare names such as c1_transcript, while the files
                            // carry .json. Here every entry moves to a name that climbs out of the
                            // folder, and the transcript is listed once more under its file name,
                            // so the key c1_transcript itself is missing.
                            QJsonObject renamed;
                            for (const QString& k : a.keys()) renamed["../" + k] = a[k];
                            renamed["c1_transcript.json"] = a["c1_transcript"];
                            a = renamed;
                        },
                        {}},
    UnusableResultsCase{"noTranscriptAmongThem", [](QJsonObject& a) { a.remove("c1_transcript"); }, {}},
    UnusableResultsCase{"corruptGzip", {}, {{"coding", "gzip"}, {"corrupt", true}}},
    UnusableResultsCase{"aDecompressionBomb", {}, {{"bomb_bytes", 16 << 20}}},
    UnusableResultsCase{"anEmpty200", {}, {{"status", 200}, {"body", ""}}},
    UnusableResultsCase{
        "aTranscriptThatDoesNotDecode", {}, {{"status", 200}, {"body", R"({"clips":[]})"}, {"times", 2}}},
};

// This fixture takes no parameter, so takeUpOnce() serves both the parameterised class below and a
// plain test that needs one row only.
class UnusableDoneJob : public ProcessRun {
protected:
    // The job of a fresh run finishes with the row's damage. The run fails
    // and keeps its record (the paid-for results are asked for again at the
    // next Start); that Start takes up the same job, which fails the same
    // way: its record goes and the sentence says what happened.
    void takeUpOnce(const UnusableResultsCase& r)
    {
        resetService();
        QFile::remove(artifact("c1_transcript.json"));
        QString job;
        onSleep = [&] {
            const auto rec = record();
            if (!rec) return;
            // Handed out to the enclosing function, which checks after each run that the record
            // still names this job.
            job = rec->jobID;
            // The answer to "finish" is the finished job's view. It is edited and planted as the
            // answer to the next status request, so apart from the row's change the run sees what
            // the service would have said.
            QJsonObject view = service->admin("POST", QStringLiteral("jobs/%1/finish").arg(job)).json().toObject();
            EXPECT_TRUE(view["artifacts"].toObject().contains("c1_transcript"));
            if (r.change) {
                // toObject() gives a copy, so the changed map has to be put back into the view
                // before the view is sent.
                QJsonObject artifacts = view["artifacts"].toObject();
                r.change(artifacts);
                view["artifacts"] = artifacts;
                service->admin("POST", "faults",
                               QJsonArray{QJsonObject{
                                   {"method", "GET"}, {"path", "/v1/jobs/" + job}, {"status", 200}, {"body", view}}});
            }
            if (!r.damage.isEmpty()) {
                QJsonObject fault = r.damage;
                fault.insert("method", "GET");
                // The wildcard stands for the job id, so this fault would hit the transcript of a
                // later job as well.
                fault.insert("path", "/storage/jobs/*/c1_transcript.json");
                service->admin("POST", "faults", QJsonArray{fault});
            }
            onSleep = {}; // last: it ends this very call's closure
        };
        try {
            // The first run follows the job to its end. Depending on the row it fails as a network
            // error or as unusable results, and both are accepted here; what counts is that the
            // record stays and no document is left.
            kavri::test::await(pipeline().runProcess(project, false, {}));
            ADD_FAILURE() << "damaged results were taken";
        } catch (const Error& e) {
            if (const auto* api = dynamic_cast<const APIError*>(&e))
                EXPECT_EQ(api->kind(), APIError::Kind::Transport) << api->text().toStdString();
            else
                EXPECT_NE(dynamic_cast<const ResultsUnusableError*>(&e), nullptr) << e.what();
        }
        ASSERT_TRUE(record());
        EXPECT_EQ(record()->jobID, job);
        EXPECT_FALSE(QFileInfo::exists(artifact("artifacts_job.json")));
        EXPECT_FALSE(QFileInfo::exists(artifact("c1_transcript.json")));

        // This run finds the job already done when it takes it up. Unusable results now cost the
        // record, and without that each later Start would meet the same dead end.
        const auto e = failure<ResultsUnusableError>(pipeline().runProcess(project, false, {}));
        EXPECT_TRUE(e.recordDropped());
        EXPECT_EQ(e.userMessage(),
                  "Kavri couldn\u2019t get usable results for that run. Start it again to run it afresh.");
        EXPECT_FALSE(record());
        EXPECT_FALSE(QFileInfo::exists(artifact("artifacts_job.json")));
        EXPECT_FALSE(QFileInfo::exists(artifact("c1_transcript.json")));
        // The total over both runs: the second one asked for the same job again and submitted
        // nothing.
        EXPECT_EQ(uploads().size(), 1) << "nothing was sent again";
        EXPECT_EQ(kavri::test::logged(service, "POST", "/v1/jobs").size(), 1);
    }
};

class UnusableDoneJobKind : public UnusableDoneJob, public ::testing::WithParamInterface<UnusableResultsCase> {};

TEST_P(UnusableDoneJobKind, IsTakenUpOnceThenItsRecordGoes) { takeUpOnce(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, UnusableDoneJobKind, ::testing::ValuesIn(kUnusableResults),
                         [](const auto& info) { return std::string(info.param.name); });

// With the record gone, the next Start runs afresh and its results are taken.
TEST_F(UnusableDoneJob, WhoseRecordWentIsRunAfreshAtTheNextStart)
{
    // A fatal failure inside takeUpOnce() would only return from that function, so the macro is
    // needed to end this test too. The first row damages only the view of its own job, whose
    // address carries the id, so the fresh job below gets a true answer. A row that damages the
    // download by wildcard would spoil that one as well.
    ASSERT_NO_FATAL_FAILURE(takeUpOnce(kUnusableResults[0]));
    const auto result = kavri::test::await(pipeline().runProcess(project, false, {}));
    EXPECT_TRUE(result.artifacts.contains("c1_transcript.json"));
    EXPECT_EQ(uploads().size(), 2);
    EXPECT_EQ(kavri::test::logged(service, "POST", "/v1/jobs").size(), 2);
    EXPECT_TRUE(QFileInfo::exists(artifact("artifacts_job.json")));
}

TEST_F(ProcessRun, ADoneJobKeepsItsRecordWhileTheServiceIsOutOfReach)
{
    resetService();
    const QString job = leaveRunning();
    service->admin("POST", QStringLiteral("jobs/%1/finish").arg(job));
    // The fault names no number of times, so it lasts through both Starts. Status requests still
    // succeed: the job is known to be done and only its transcript cannot be fetched.
    service->admin(
        "POST", "faults",
        QJsonArray{QJsonObject{{"method", "GET"}, {"path", "/storage/jobs/*/c1_transcript.json"}, {"drop", true}}});
    // Every Start takes up the same paid-for job and says the network failed.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        const auto e = failure<APIError>(pipeline().runProcess(project, false, {}));
        EXPECT_EQ(e.kind(), APIError::Kind::Transport);
        // This answer separates the two ways a finished job can fail. A dropped connection says
        // nothing about the results, so it must not count as unusable, or the record of a paid job
        // would go.
        EXPECT_FALSE(e.isUnusableAnswer());
        EXPECT_TRUE(e.sentence().startsWith("Could not reach Kavri")) << e.sentence().toStdString();
        ASSERT_TRUE(record());
        EXPECT_EQ(record()->jobID, job);
        EXPECT_FALSE(QFileInfo::exists(artifact("artifacts_job.json")));
        EXPECT_FALSE(QFileInfo::exists(artifact("c1_transcript.json")));
    }
    EXPECT_EQ(uploads().size(), 1) << "nothing was sent again";
}

// Checks pause() alone, without a service. A pause that came with the job keeps its provider and
// gets the project's name only if it has none; without one, the stage comes from the job view, or
// is "unknown".
TEST(CloudPipelinePause, TheJobsOwnPauseIsNamedOnlyWhenUnnamed)
{
    JobView job;
    job.status = QStringLiteral("paused");
    job.stage = QStringLiteral("takes");
    EXPECT_EQ(CloudPipeline::pause(job, "Talk").stage, "takes");
    job.stage.reset();
    EXPECT_EQ(CloudPipeline::pause(job, "Talk").stage, "unknown");

    JobPause own;
    own.provider = QStringLiteral("speech");
    // A name that is present but empty counts as unnamed, just like one that is absent: both
    // become "Talk", while "Kept" stays.
    for (const auto& [given, expected] : {std::pair{std::optional<QString>(), QStringLiteral("Talk")},
                                          std::pair{std::optional<QString>(QString()), QStringLiteral("Talk")},
                                          std::pair{std::optional<QString>("Kept"), QStringLiteral("Kept")}}) {
        own.jobName = given;
        job.pause = own;
        const JobPause p = CloudPipeline::pause(job, "Talk");
        EXPECT_EQ(p.provider, "speech");
        EXPECT_EQ(p.jobName, expected);
    }
}

// ---- ingest -------------------------------------------------------------------

class IngestRun : public CloudRun {
protected:
    void SetUp() override
    {
        CloudRun::SetUp();
        // The file name matters: it appears in the progress messages, becomes the subject of the
        // job record, and has to equal the default subject in recordOf().
        video = dir.filePath(QStringLiteral("videos/talk.mp4"));
        QDir().mkpath(QFileInfo(video).path());
        QFile::copy(fx::toneVideo(), video);
    }

    QString analysisFolder() { return pipeline().profiles.analysisDirectory(kProfileID); }
    std::vector<CloudJobRecord> records() { return pipeline().jobs.ingestRecords(kProfileID); }

    // Without a video id the record can be matched to a video by its subject alone, which is the
    // case some rows below need.
    static CloudJobRecord recordOf(const char* job, std::optional<QUuid> videoID = {},
                                   QString subject = QStringLiteral("talk.mp4"))
    {
        CloudJobRecord r;
        r.jobID = QString::fromLatin1(job);
        r.jobType = QStringLiteral("ingest");
        r.submittedAt = QDateTime::currentDateTimeUtc();
        r.subject = std::move(subject);
        r.profileID = kProfileID;
        r.videoID = videoID;
        return r;
    }

    // The service answers job `id` with this view from now on.
    void answerJob(const QString& id, const QJsonObject& view)
    {
        // Answers planted earlier for the same path are used up first, so a test plants its
        // passing answers before it calls this.
        kavri::test::addFault(
            service, {{"method", "GET"}, {"path", "/v1/jobs/" + id}, {"status", 200}, {"body", view}, {"times", 100}});
    }
    // Besides building the view this plants the download the view points to. Without an analysis
    // the artifact map is present but empty, as for a job that finished with no result.
    QJsonObject doneView(const QString& id, std::optional<QByteArray> analysis)
    {
        QJsonObject v{{"job_id", id}, {"job_type", "ingest"}, {"status", "done"}, {"progress", 1}};
        QJsonObject artifacts;
        if (analysis) {
            const QString path = "/storage/jobs/" + id + "/analysis.json";
            // As often as asked: a signed address serves its object until it
            // expires, and Qt may send a GET again on its own when the
            // connection closes under it.
            kavri::test::addFault(service, {{"method", "GET"},
                                            {"path", path},
                                            {"status", 200},
                                            {"body_base64", QString::fromLatin1(analysis->toBase64())},
                                            {"times", 100}});
            // The address handed out carries a query while the fault was planted for the bare
            // path, so the service has to match on the path alone. The body went in as base64 so
            // that the bytes arrive exactly as given and can be compared with the stored file.
            artifacts.insert("analysis", QJsonObject{{"url", service->storage() + path + "?expires=1&sig=ab"}});
        }
        v.insert("artifacts", artifacts);
        return v;
    }

    QString video;
};

TEST_F(IngestRun, AFreshRunStoresTheAnalysisUnderItsVideoID)
{
    resetService();
    std::vector<IngestProgress> reports;
    const auto result = kavri::test::await(
        pipeline().runIngest(video, kProfileID, kVideoID, std::nullopt, QStringLiteral("https://videos.example/talk"),
                             [&](const IngestProgress& p) { reports.push_back(p); }));
    ASSERT_GE(reports.size(), 5u);
    EXPECT_EQ(reports[0], (IngestProgress{IngestStage::probe, 0.01, "Uploading your footage"}));
    EXPECT_EQ(reports[1], (IngestProgress{IngestStage::audio, 0, "Measuring talk.mp4"}));
    EXPECT_EQ(reports[2], (IngestProgress{IngestStage::audio, 0, "Preparing upload"}));
    // Marks the change from local work to the job. Until a report reaches 0.15 in a stage other
    // than audio, the run is still measuring or uploading and may not go beyond 0.15. At least one
    // report must come from the job itself.
    bool polled = false;
    for (const IngestProgress& p : reports) {
        if (p.fraction >= 0.15 && p.stage != IngestStage::audio) polled = true;
        if (!polled) {
            EXPECT_EQ(p.fraction <= 0.15, true);
        }
    }
    EXPECT_TRUE(polled);
    EXPECT_EQ(reports.back().fraction, 1.0);

    ASSERT_EQ(result.artifacts.size(), 1);
    const QString stored = QDir(analysisFolder()).filePath(result.artifacts.front());
    const Analysis analysis = Analysis::decoder.decode<Analysis>(readText(stored).toUtf8());
    // The file is named after the videoID inside the analysis, not after kVideoID, which was
    // passed in and is kept in the job record.
    EXPECT_EQ(result.artifacts.front(), analysis.videoID + ".json");
    EXPECT_TRUE(result.warnings.isEmpty());
    EXPECT_FALSE(result.files);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(balanceSaid(), 2);
}

TEST_F(IngestRun, AJobPausedOrDoneWhileClosedIsTakenInWithoutMeasuringAgain)
{
    resetService();
    CancellationSource quit;
    auto first = pipeline().runIngest(
        video, kProfileID, kVideoID, std::nullopt, std::nullopt,
        [&](const IngestProgress& p) {
            // The same sign as in the test above: such a report comes from the job, so the record
            // is already saved. Quitting here leaves a running job behind.
            if (p.fraction >= 0.15 && p.stage != IngestStage::audio) quit.cancel();
        },
        quit.token());
    EXPECT_THROW(kavri::test::await(std::move(first)), Cancelled);
    ASSERT_EQ(records().size(), 1u);
    const CloudJobRecord rec = records().front();
    EXPECT_EQ(rec.videoID, kVideoID);
    EXPECT_EQ(rec.subject, "talk.mp4");

    // Paused: at start-up the pause is thrown and the record kept.
    service->admin("POST", QStringLiteral("jobs/%1/pause").arg(rec.jobID));
    // Called with resume false, so the pause is reported and not lifted. The name in it is the
    // record's subject, as a style video has no project name.
    EXPECT_EQ(failure<JobPausedError>(pipeline().reattachIngest(rec, false, {})).pause().jobName, "talk.mp4");
    ASSERT_EQ(records().size(), 1u);
    // Then it finished: analysing the video again takes its analysis in.
    service->admin("POST", QStringLiteral("jobs/%1/finish").arg(rec.jobID));
    const int uploadsBefore = int(uploads().size());
    // This goes through runIngest() and not reattachIngest(): the ordinary way to start has to
    // find the record by its video id before it measures anything.
    const auto result =
        kavri::test::await(pipeline().runIngest(video, kProfileID, kVideoID, std::nullopt, std::nullopt, {}));
    EXPECT_EQ(result.jobID, rec.jobID);
    EXPECT_EQ(result.artifacts.size(), 1);
    EXPECT_EQ(int(uploads().size()), uploadsBefore) << "nothing measured or uploaded again";
    EXPECT_TRUE(kavri::test::logged(service, "POST", "/v1/jobs/" + rec.jobID + "/resume").isEmpty());
    EXPECT_TRUE(records().empty());
}

TEST_F(IngestRun, TheAnalysisIsStoredUnderASafeName)
{
    Analysis named;
    named.videoID = QStringLiteral("vid_42");
    named.meta.ingestedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    Analysis hostile = named;
    hostile.videoID = QStringLiteral("../../x");
    Analysis lacking = named; // no required "meta"
    // An Analysis object always encodes its "meta", so the key has to be taken out of the JSON to
    // get a document that lacks it.
    const QByteArray withoutMeta = [&] {
        QJsonObject o = json::documentEncoder.toJson(lacking).toObject();
        o.remove("meta");
        return QJsonDocument(o).toJson();
    }();
    const QString warning = "Kavri couldn\u2019t read the results for talk.mp4. Try analysing it again.";
    const QString line = "cloud: analysis for talk.mp4 does not match this build's schema\n";
    // A usable video id names the file: vid_42 gives vid_42.json. One holding a path falls back to
    // the job id, j1.json, without a warning. An analysis that does not decode is still stored
    // under the job id but warned about, and with no analysis nothing is written.
    const struct {
        const char* name;
        std::optional<QByteArray> analysis;
        QStringList artifacts;
        bool warned;
    } rows[] = {
        {"a plain video id", json::documentEncoder.encode(named), {"vid_42.json"}, false},
        {"a video id that is a path", json::documentEncoder.encode(hostile), {"j1.json"}, false},
        {"a required key missing", withoutMeta, {"j1.json"}, true},
        {"no analysis at all", std::nullopt, {}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        resetService();
        // resetService() does not touch the local folders, so the files of the row before are
        // removed by hand. The check of the folder's whole listing depends on it.
        QDir(pipeline().profiles.profileDirectory(kProfileID)).removeRecursively();
        answerJob("j1", doneView("j1", r.analysis));
        pipeline().jobs.saveIngest(recordOf("j1"), kProfileID);
        // The capture spans the run alone and is closed before the first ASSERT can leave the
        // test, since GoogleTest allows one stderr capture at a time.
        testing::internal::CaptureStderr();
        const auto result = kavri::test::await(pipeline().reattachIngest(recordOf("j1"), false, {}));
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->artifacts, r.artifacts);
        EXPECT_EQ(result->warnings, r.warned ? QStringList{warning} : QStringList{});
        EXPECT_EQ(QString::fromStdString(err), r.warned ? line : QString());
        EXPECT_EQ(QDir(analysisFolder()).entryList(QDir::Files), r.artifacts) << "nothing else written";
        if (r.analysis) {
            QFile stored(QDir(analysisFolder()).filePath(r.artifacts.front()));
            ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
            EXPECT_EQ(stored.readAll(), *r.analysis) << "stored as sent";
        }
        EXPECT_FALSE(QFileInfo::exists(QDir(analysisFolder()).filePath("../../x.json")));
        EXPECT_TRUE(records().empty());
    }
}

TEST_F(IngestRun, AnAnalysisIsStoredOnlyWholeAndTheRecordDroppedOnlyWhenTheServiceAnsweredWhole)
{
    Analysis named;
    named.videoID = QStringLiteral("vid_42");
    named.meta.ingestedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QByteArray whole = json::documentEncoder.encode(named);
    // The outcomes are: stored, the file is written and the record gone; dropped, nothing is
    // written and the record gone; kept, nothing is written and the record stays. A cut answer may
    // come whole next time, so it keeps the record, while a whole answer that is unusable would
    // not get better by asking again.
    enum class Outcome { stored, dropped, kept };
    const struct {
        const char* name;
        QJsonObject fault; // of the analysis download
        int times;         // 0: every time
        Outcome outcome;   // for a job done when taken up; one followed to its end keeps its record
    } rows[] = {
        {"gzip cut mid-body", {{"coding", "gzip"}, {"drop_after_bytes", 40}}, 0, Outcome::kept},
        {"corrupt gzip", {{"coding", "gzip"}, {"corrupt", true}}, 0, Outcome::dropped},
        {"a decompression bomb", {{"bomb_bytes", 16 << 20}}, 0, Outcome::dropped},
        {"a bad chunk-size line", {{"framing", "bad-chunk"}}, 0, Outcome::kept},
        {"close-delimited and cut", {{"framing", "close"}, {"drop_after_bytes", 40}}, 0, Outcome::kept},
        {"an empty 200", {{"body", ""}}, 0, Outcome::dropped},
        {"not JSON", {{"body", "<html>"}}, 0, Outcome::dropped},
        {"gone from the storage", {{"status", 404}, {"body", "{}"}}, 0, Outcome::dropped},
        {"the service out of reach", {{"drop", true}}, 0, Outcome::kept},
        {"cut once, then whole", {{"framing", "close"}, {"drop_after_bytes", 40}}, 1, Outcome::stored},
    };
    const QJsonObject running{{"job_id", "j1"}, {"job_type", "ingest"}, {"status", "running"}, {"progress", 0.5}};
    for (const auto& r : rows) {
        // Each row runs twice. A job found done has its results judged for good, while one watched
        // to its end in the same run gets another chance at the next.
        for (const bool doneWhenTakenUp : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (doneWhenTakenUp ? ", done when taken up" : ", followed to its end"));
            resetService();
            QDir(pipeline().profiles.profileDirectory(kProfileID)).removeRecursively();
            QJsonObject fault = r.fault;
            fault.insert("method", "GET");
            fault.insert("path", "/storage/jobs/j1/analysis.json");
            // A row states only what differs from a good answer: status 200 and the whole analysis
            // are filled in where it names neither.
            if (!fault.contains("status")) fault.insert("status", 200);
            if (!fault.contains("body")) fault.insert("body_base64", QString::fromLatin1(whole.toBase64()));
            if (r.times) fault.insert("times", r.times);
            service->admin("POST", "faults", QJsonArray{fault}); // before the whole answer, so it is met first
            // A single "running" answer in front of the finished one makes the run take the job up
            // unfinished and follow it to its end.
            if (!doneWhenTakenUp)
                kavri::test::addFault(
                    service,
                    {{"method", "GET"}, {"path", "/v1/jobs/j1"}, {"status", 200}, {"body", running}, {"times", 1}});
            answerJob("j1", doneView("j1", whole));
            pipeline().jobs.saveIngest(recordOf("j1"), kProfileID);
            // For "corrupt gzip" this gives dropped when the job was done at the start and kept
            // when it was followed to its end. Rows that expect stored or kept are the same both
            // ways.
            const Outcome expected = r.outcome == Outcome::dropped && !doneWhenTakenUp ? Outcome::kept : r.outcome;
            try {
                const auto result = kavri::test::await(pipeline().reattachIngest(recordOf("j1"), false, {}));
                EXPECT_EQ(expected, Outcome::stored);
                ASSERT_TRUE(result);
                EXPECT_EQ(result->artifacts, QStringList{"vid_42.json"});
                EXPECT_EQ(kavri::test::readFile(QDir(analysisFolder()).filePath("vid_42.json")), whole);
            } catch (const ResultsUnusableError& e) {
                EXPECT_EQ(expected, Outcome::dropped) << e.detail().toStdString();
                EXPECT_TRUE(e.recordDropped());
            } catch (const APIError& e) {
                EXPECT_EQ(expected, Outcome::kept) << e.text().toStdString();
                // A row whose outcome was turned from dropped to kept may still carry an unusable
                // answer; only its record is spared. So the check covers just the rows where the
                // answer was cut or never came.
                if (r.outcome == Outcome::kept) {
                    EXPECT_FALSE(e.isUnusableAnswer());
                }
            }
            EXPECT_EQ(records().size(), expected == Outcome::kept ? 1u : 0u);
            if (expected != Outcome::stored) {
                // Hidden files are listed too, so that a temporary file left by an interrupted
                // write would be noticed.
                EXPECT_EQ(QDir(analysisFolder()).entryList(QDir::Files | QDir::Hidden), QStringList())
                    << "nothing stored, nothing half-written left";
            }
        }
    }
}

// reattachIngest() gives an empty result instead of throwing when there is no job to follow. A job
// gone or failed is told on stderr and its record dropped, while a record of the wrong type or
// without a profile is settled in silence and without asking the service.
TEST_F(IngestRun, ARecordWhoseJobCannotBeFollowedIsDropped)
{
    const QJsonObject failed{{"job_id", "j1"}, {"job_type", "ingest"}, {"status", "failed"}, {"progress", 0}};
    CloudJobRecord process = recordOf("j1");
    process.jobType = QStringLiteral("process");
    CloudJobRecord noProfile = recordOf("j1");
    noProfile.profileID.reset();
    const struct {
        const char* name;
        CloudJobRecord record;
        QJsonObject fault; // the status answer
        const char* line;
        bool stays;
    } rows[] = {
        {"gone from the service",
         recordOf("j1"),
         {{"status", 404}, {"body", R"({"error":"not_found","message":"No such job."})"}},
         "cloud: job j1 (talk.mp4) is gone from the server \u2014 dropping its resume record\n",
         false},
        {"failed while closed",
         recordOf("j1"),
         {{"status", 200}, {"body", failed}},
         "cloud: job j1 (talk.mp4) ended failed while the app was closed\n",
         false},
        {"a process record", process, {}, "", false},
        {"no profile", noProfile, {}, "", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        resetService();
        pipeline().jobs.saveIngest(r.record, kProfileID);
        // A row without a fault expects no status request at all, which the log confirms further
        // down, so there is nothing to plant.
        if (!r.fault.isEmpty()) {
            QJsonObject f = r.fault;
            f.insert("method", "GET");
            f.insert("path", "/v1/jobs/j1");
            kavri::test::addFault(service, f);
        }
        testing::internal::CaptureStderr();
        const auto result = kavri::test::await(pipeline().reattachIngest(r.record, true, {}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(r.line));
        EXPECT_FALSE(result);
        EXPECT_EQ(records().size(), r.stays ? 1u : 0u);
        if (r.fault.isEmpty()) {
            EXPECT_TRUE(kavri::test::logged(service, "GET", "/v1/jobs").isEmpty()) << "no request";
        }
        // The row that keeps its record would otherwise pass it on to whatever follows, since
        // resetService() clears the service and not this folder.
        QDir(pipeline().jobs.ingestDirectory(kProfileID)).removeRecursively();
    }
}

// What the answer to a resume says is not used. One whole by its length that
// is not a status is the service's own, so the run goes on as after any
// resume; one that may have been cut on the way ends the run as a failure of
// the network, and the record stays for the next try.
TEST_F(IngestRun, AResumeAnswerThatDoesNotDecodeIsPassedOverAndOnlyOneThatMayBeCutEndsTheRun)
{
    Analysis named;
    named.videoID = QStringLiteral("vid_42");
    named.meta.ingestedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const QByteArray analysis = json::documentEncoder.encode(named);
    const QJsonObject paused{{"job_id", "j1"}, {"job_type", "ingest"}, {"status", "paused"}, {"progress", 0.5}};
    const struct {
        const char* name;
        QJsonObject answer; // to the resume
        // The body "OK" occurs with both values and only its framing differs. With a length the
        // client knows it got everything; closed by the connection or sent in chunks, the same two
        // bytes might be the start of something longer.
        bool goesOn;
    } rows[] = {
        {"a status", {{"body", QJsonObject{{"status", "running"}}}}, true},
        {"an empty 200", {{"body", ""}}, true},
        {"OK", {{"body", "OK"}}, true},
        {"<html>", {{"body", "<html>"}}, true},
        {"OK, close-delimited", {{"body", "OK"}, {"framing", "close"}}, false},
        {"OK, chunked", {{"body", "OK"}, {"chunked", true}}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        resetService();
        QDir(pipeline().profiles.profileDirectory(kProfileID)).removeRecursively();
        pipeline().jobs.saveIngest(recordOf("j1"), kProfileID);
        // Paused when taken up, done when asked again after the resume.
        kavri::test::addFault(service, {{"method", "GET"}, {"path", "/v1/jobs/j1"}, {"status", 200}, {"body", paused}});
        QJsonObject resume = r.answer;
        resume.insert("method", "POST");
        resume.insert("path", "/v1/jobs/j1/resume");
        resume.insert("status", 200);
        kavri::test::addFault(service, resume);
        // Planted after the paused answer, so that one is met first and the status request that
        // follows the resume finds the job done.
        answerJob("j1", doneView("j1", analysis));
        try {
            const auto result = kavri::test::await(pipeline().reattachIngest(recordOf("j1"), true, {}));
            EXPECT_TRUE(r.goesOn);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->artifacts, QStringList{"vid_42.json"});
        } catch (const APIError& e) {
            EXPECT_FALSE(r.goesOn) << e.sentence().toStdString();
            EXPECT_EQ(e.kind(), APIError::Kind::Transport);
        }
        EXPECT_EQ(kavri::test::logged(service, "POST", "/v1/jobs/j1/resume").size(), 1);
        // Two requests when the run goes on: one that finds the job paused and one after the
        // resume that finds it done. When the resume answer ends the run, only the first was sent.
        EXPECT_EQ(kavri::test::logged(service, "GET", "/v1/jobs/j1").size(), r.goesOn ? 2 : 1);
        EXPECT_EQ(records().size(), r.goesOn ? 0u : 1u);
    }
}

TEST_F(IngestRun, ARecordIsFoundByVideoIDOrByFileNameAfterMigration)
{
    const QUuid otherVideo = QUuid::createUuid();
    // The first row's subject differs from the video's name, so only the id can match. The second
    // and third have no id in the record and match by name. In the last the name fits but the ids
    // differ, and the id decides: it is another video.
    const struct {
        const char* name;
        CloudJobRecord record;
        bool legacy;
        std::optional<QUuid> videoID; // of the run
        bool reattached;
    } rows[] = {
        {"by video id", recordOf("j1", kVideoID, "renamed.mp4"), false, kVideoID, true},
        {"by file name", recordOf("j1"), false, kVideoID, true},
        {"legacy record by file name", recordOf("j1"), true, std::nullopt, true},
        {"another video of that name", recordOf("j1", otherVideo), false, kVideoID, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        resetService();
        QDir(pipeline().profiles.profileDirectory(kProfileID)).removeRecursively();
        const QString legacy = QDir(pipeline().profiles.profileDirectory(kProfileID)).filePath("cloud_job.json");
        // Written straight to disk, because saveIngest() would put the record in the present
        // layout and leave nothing to migrate.
        if (r.legacy)
            writeText(legacy, CloudJobRecord::encoder.encode(r.record));
        else
            pipeline().jobs.saveIngest(r.record, kProfileID);
        Analysis a;
        a.videoID = QStringLiteral("vid");
        a.meta.ingestedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // The job is already done with a readable analysis, so a run that takes it up ends by
        // itself and needs no further steering.
        answerJob("j1", doneView("j1", json::documentEncoder.encode(a)));

        CancellationSource fresh;
        std::vector<IngestProgress> reports;
        auto task = pipeline().runIngest(
            video, kProfileID, r.videoID, std::nullopt, std::nullopt,
            [&](const IngestProgress& p) {
                reports.push_back(p);
                // 0.01 is the first report of a fresh run. Cancelling there ends it before
                // anything is measured or sent, and the Cancelled that follows shows that the
                // record was not used.
                if (p.fraction == 0.01) fresh.cancel(); // a fresh run starts
            },
            fresh.token());
        if (r.reattached) {
            EXPECT_EQ(kavri::test::await(std::move(task)).jobID, "j1");
            EXPECT_TRUE(records().empty());
        } else {
            EXPECT_THROW(kavri::test::await(std::move(task)), Cancelled);
            EXPECT_EQ(records().size(), 1u) << "another video's record is left alone";
        }
        // The old file has to be gone once its record was moved over. In the other rows it was
        // never written.
        EXPECT_FALSE(QFileInfo::exists(legacy));
    }
}

} // namespace

TEST_F(ProcessRun, AResultCutOffOnTheWayIsNeverTakenForWhole)
{
    resetService();
    // A recorded job the service reports running, then done, its transcript
    // at a storage address.
    CloudJobRecord rec;
    rec.jobID = QStringLiteral("j1");
    rec.jobType = QStringLiteral("process");
    rec.submittedAt = QDateTime::currentDateTimeUtc();
    pipeline().jobs.save(rec, kProjectID);
    const QByteArray& transcript = kTranscript;
    const QJsonObject done{
        {"job_id", "j1"},
        {"job_type", "process"},
        {"status", "done"},
        {"progress", 1},
        {"artifacts", QJsonObject{{"c1_transcript", QJsonObject{{"url", service->origin() + "/dl/t"}}}}}};
    // Plants answers directly and in call order. Without "times" an answer is not used up, so
    // whatever is planted after it for the same path would not be reached.
    const auto answer = [&](const QString& path, const QJsonValue& body, QJsonObject extra = {}) {
        extra.insert("method", "GET");
        extra.insert("path", path);
        extra.insert("status", 200);
        extra.insert("body", body);
        service->admin("POST", "faults", QJsonArray{extra});
    };
    // The same view as the finished one, artifact address included, with only status and progress
    // changed. It is given once, so the first run takes up a running job and sees it finish.
    QJsonObject running = done;
    running["status"] = "running";
    running["progress"] = 0.5;
    answer("/v1/jobs/j1", running, {{"times", 1}});
    answer("/v1/jobs/j1", done);
    // Every try of the transcript breaks off after 30 bytes.
    answer("/dl/t", QString::fromUtf8(transcript), {{"drop_after_bytes", 30}, {"times", 10}});
    // The first run has to spend its tries on the ten cut answers and fail. Once those are used up
    // this whole one is served, which is what the second run gets.
    answer("/dl/t", QString::fromUtf8(transcript));

    EXPECT_EQ(failure<APIError>(pipeline().runProcess(project, false, {})).kind(), APIError::Kind::Transport);
    EXPECT_FALSE(QFileInfo::exists(artifact("c1_transcript.json")));
    EXPECT_FALSE(QFileInfo::exists(artifact("artifacts_job.json")));
    EXPECT_TRUE(record()) << "the results can still be fetched";

    // Taken up done, the same job's results are fetched whole.

    const auto result = kavri::test::await(pipeline().runProcess(project, false, {}));
    EXPECT_EQ(result.jobID, "j1");
    EXPECT_EQ(readText(artifact("c1_transcript.json")).toUtf8(), transcript);
    EXPECT_FALSE(record());
}

TEST_F(ProcessRun, AResultCutOnTheWayKeepsTheRecordAndOnlyAWholeUnusableOrGoneAnswerDropsIt)
{
    using kavri::test::ScriptedServer;
    // As in the ingest test: stored means the transcript is in the folder and the record gone,
    // kept that only the record remains, dropped that neither does.
    enum class Outcome { stored, kept, dropped };
    const QByteArray half = kTranscript.left(kTranscript.size() / 2);
    const QByteArray coded = ScriptedServer::gzip(kTranscript);
    // Takes the body that is promised, not the one that is sent. Passing the whole transcript here
    // and half of it as the body gives an answer that stops short of its stated length.
    const auto length = [](const QByteArray& body) { return "Content-Length: " + QByteArray::number(body.size()); };
    const auto h1 = [](int status, const QList<QByteArray>& headers, const QByteArray& body) {
        return ScriptedServer::Answer{ScriptedServer::Protocol::http1, ScriptedServer::http1(status, headers, body)};
    };
    // One chunk: the size in hexadecimal, a line break, the bytes and a line break, so "<html>"
    // becomes 6, <html>. The closing chunk of size 0 is not added; a row that wants the body
    // properly ended appends it.
    const auto chunk = [](const QByteArray& bytes) {
        return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    };
    const struct {
        const char* name;
        ScriptedServer::Answer transcript; // every try of its download
        // The answer "<html>" shows the rule. With a Content-Length it is known to be whole, so
        // the results are unusable and the record goes; in chunks it may have been cut, so the
        // record is kept although the closing chunk was sent.
        Outcome outcome;                   // for a job done when taken up
        // Whether the download is asked for again: ten requests if so, one if not. It is separate
        // from the outcome, as a whole answer that is not JSON is retried and still dropped in the
        // end, while a 404 is taken at its word at once.
        bool retried;
    } rows[] = {
        {"closed before any answer", {ScriptedServer::Protocol::http1, {}}, Outcome::kept, true},
        {"closed after the status line", h1(200, {length(kTranscript)}, {}), Outcome::kept, true},
        {"a Content-Length longer than what came", h1(200, {length(kTranscript)}, half), Outcome::kept, true},
        {"a chunked body that stops", h1(200, {"Transfer-Encoding: chunked"}, chunk(half)), Outcome::kept, true},
        {"close-delimited and cut", h1(200, {}, half), Outcome::kept, true},
        {"gzip cut mid-body", h1(200, {"Content-Encoding: gzip", length(coded)}, coded.left(coded.size() / 2)),
         Outcome::kept, true},
        // A download never offers HTTP/2, so a reset stream cannot reach it;
        // TransportFraming resets HTTP/2 streams where HTTP/2 is spoken.
        {"a chunk cut in its middle",
         h1(200, {"Transfer-Encoding: chunked"}, QByteArray::number(kTranscript.size(), 16) + "\r\n" + half),
         Outcome::kept, true},
        {"a 503", h1(503, {length("busy")}, "busy"), Outcome::kept, false},
        {"whole, not JSON", h1(200, {length("<html>")}, "<html>"), Outcome::dropped, true},
        {"a bad chunk-size line", h1(200, {"Transfer-Encoding: chunked"}, chunk(half) + "zz\r\n" + chunk(half)),
         Outcome::kept, true},
        // Qt may end a chunked body cut on the way as if it had ended.
        {"chunked and ended, not JSON", h1(200, {"Transfer-Encoding: chunked"}, chunk("<html>") + "0\r\n\r\n"),
         Outcome::kept, true},
        {"whole in gzip", h1(200, {"Content-Encoding: gzip", length(coded)}, coded), Outcome::dropped, true},
        {"gone (404)", h1(404, {length("{}")}, "{}"), Outcome::dropped, false},
        {"gone (410)", h1(410, {length("{}")}, "{}"), Outcome::dropped, false},
        {"whole", h1(200, {length(kTranscript)}, kTranscript), Outcome::stored, false},
    };
    for (const auto& r : rows) {
        for (const bool doneWhenTakenUp : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (doneWhenTakenUp ? ", done when taken up" : ", followed to its end"));
            resetService();
            QFile::remove(artifact("c1_transcript.json"));
            // The transcript comes from a server of its own, because these rows set the exact
            // bytes on the connection, down to broken chunk sizes and early closes. It gives the
            // same answer to every try.
            const ScriptedServer storage(r.transcript);
            // Set up before the run so that every request for this path is counted from the first.
            const kavri::test::TriesAt tries(storage.url().path());
            CloudJobRecord rec;
            rec.jobID = QStringLiteral("j1");
            rec.jobType = QStringLiteral("process");
            rec.submittedAt = QDateTime::currentDateTimeUtc();
            pipeline().jobs.save(rec, kProjectID);
            QJsonObject view{
                {"job_id", "j1"},
                {"job_type", "process"},
                {"status", "running"},
                {"progress", 0.5},
                {"artifacts", QJsonObject{{"c1_transcript", QJsonObject{{"url", storage.url().toString()}}}}}};
            if (!doneWhenTakenUp)
                kavri::test::addFault(
                    service,
                    {{"method", "GET"}, {"path", "/v1/jobs/j1"}, {"status", 200}, {"body", view}, {"times", 1}});
            // The same object is turned from running to done, so the two answers differ in nothing
            // else. The running one, if wanted, was planted first and is met first.
            view["status"] = "done";
            view["progress"] = 1;
            kavri::test::addFault(service,
                                  {{"method", "GET"}, {"path", "/v1/jobs/j1"}, {"status", 200}, {"body", view}});

            // A job followed to its end keeps its record whatever its results.
            const Outcome expected = r.outcome == Outcome::dropped && !doneWhenTakenUp ? Outcome::kept : r.outcome;
            try {
                const auto result = kavri::test::await(pipeline().runProcess(project, false, {}));
                EXPECT_EQ(expected, Outcome::stored);
                EXPECT_EQ(result.jobID, "j1");
                EXPECT_EQ(kavri::test::readFile(artifact("c1_transcript.json")), kTranscript);
            } catch (const ResultsUnusableError& e) {
                EXPECT_EQ(expected, Outcome::dropped) << e.detail().toStdString();
                EXPECT_TRUE(e.recordDropped());
                EXPECT_EQ(e.userMessage(),
                          "Kavri couldn\u2019t get usable results for that run. Start it again to run it afresh.");
            } catch (const APIError& e) {
                EXPECT_EQ(expected, Outcome::kept) << e.text().toStdString();
                // A cut says the network failed, as a dropped connection does.
                if (r.outcome == Outcome::kept) {
                    EXPECT_FALSE(e.isUnusableAnswer()) << e.text().toStdString();
                    // The second form is for the 503 row, where an answer did arrive and so no
                    // transport failed. The other kept rows lose the connection or cannot tell
                    // whether the body was whole.
                    EXPECT_TRUE(e.kind() == APIError::Kind::Transport
                                || (e.kind() == APIError::Kind::Server && e.code() == "s3_get"))
                        << e.sentence().toStdString();
                }
            }
            EXPECT_EQ(record().has_value(), expected == Outcome::kept);
            if (expected != Outcome::stored) {
                EXPECT_FALSE(QFileInfo::exists(artifact("c1_transcript.json")));
                EXPECT_FALSE(QFileInfo::exists(artifact("artifacts_job.json")));
            }
            EXPECT_EQ(tries.count(), r.retried ? 10 : 1) << "asked again nine times, or not at all";
            EXPECT_TRUE(uploads().isEmpty()) << "nothing run afresh";
        }
    }
}

// A failure both runs can meet is told in words true of the run it ends: a
// style video has no project folder and no A-roll.
TEST_F(IngestRun, AFailureBothRunsMeetIsToldInWordsTrueOfEach)
{
    const QString silent = dir.filePath(QStringLiteral("videos/silent.mp4"));
    ASSERT_TRUE(QFile::copy(fx::videoOnlyFile(), silent));
    const QString projectFolder = pipeline().workspace.folder(kProjectID);
    // An ingest run stores its document under the analysis's video id, which for this video is the
    // id computed from its content. The row that blocks the write needs that exact file name in
    // advance.
    const QString analysisName = ContentHash::videoIDBlocking(video) + QStringLiteral(".json");
    const QString elsewhere = QStringLiteral("Something went wrong. Try again.");
    enum class Run { process, ingest };
    const struct Row {
        const char* what;
        Run run;
        bool silentFootage;
        QString blocked; // a path made a file (ending "/") or a folder before the run; none: nothing
        QString sentence;
    } rows[] = {
        {"the documents' folder cannot be made", Run::process, false, projectFolder + QStringLiteral("/"),
         QStringLiteral("Kavri couldn\u2019t create a folder for this project.")},
        {"the documents' folder cannot be made", Run::ingest, false, analysisFolder() + QStringLiteral("/"), elsewhere},
        {"a document cannot be written", Run::process, false,
         QDir(projectFolder).filePath(QStringLiteral("c1_transcript.json")),
         QStringLiteral("The results of the cloud job could not be saved in the project folder.")},
        {"a document cannot be written", Run::ingest, false, QDir(analysisFolder()).filePath(analysisName), elsewhere},
        {"no footage with sound",
         Run::process,
         true,
         {},
         QStringLiteral("Nothing to transcribe \u2014 this project has no A-roll with audio.")},
        {"no footage with sound",
         Run::ingest,
         true,
         {},
         QStringLiteral("Nothing to transcribe \u2014 this video has no sound.")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.what) + (r.run == Run::process ? ", a project" : ", a style video"));
        resetService();
        // Both removals are needed, since an earlier row may have left either a folder or a plain
        // file at this path, and each call clears only one of the two.
        QDir(projectFolder).removeRecursively();
        QFile::remove(projectFolder);
        QDir(pipeline().profiles.profileDirectory(kProfileID)).removeRecursively();
        if (r.blocked.endsWith(QLatin1Char('/'))) {
            // A plain file where the folder should be makes creating the folder fail. The slash at
            // the end only marks this kind of row and is cut off before writing.
            writeText(r.blocked.chopped(1), "not a folder");
        } else if (!r.blocked.isEmpty()) {
            // A folder at the document's own path lets the run get as far as saving and then makes
            // the write itself fail.
            ASSERT_TRUE(QDir().mkpath(r.blocked));
        }
        const QString footage = r.silentFootage ? silent : video;
        QString told;
        if (r.run == Run::process) {
            Project project;
            project.id = kProjectID;
            project.name = QStringLiteral("Talk");
            ProjectFile file;
            file.id = QUuid::createUuid();
            file.url = QUrl::fromLocalFile(footage);
            file.role = ProjectFileRole::aRoll;
            project.files = {file};
            // Caught as the base Error because the rows end in different error types; what is
            // compared is the sentence shown to the user.
            told = failure<Error>(pipeline().runProcess(project, false, {})).userMessage();
        } else {
            told = failure<Error>(pipeline().runIngest(footage, kProfileID, kVideoID, std::nullopt, std::nullopt, {}))
                       .userMessage();
        }
        EXPECT_EQ(told, r.sentence);
    }
    QFile::remove(projectFolder);
}
