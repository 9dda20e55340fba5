/*
 * Checks how a job is polled to its end and how its finished documents are fetched into a
 * project's folder, with a local service giving planted answers. Where retries are counted, the
 * poller's sleep is replaced by a coroutine that returns without waiting, so the number and length
 * of waits can be compared directly. TriesInARow also uses that sleep to plant the answer to the
 * next try, since it runs between two tries. The JobProgress tests need no service and check how
 * stages and fractions become progress values and sentences.
 */
#include "cloud/job_poller.h"

#include "cloud/cloud_pipeline.h"

#include "cloud/live_service_helpers.h"
#include "cloud/transport.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/planted_token.h"
#include "support/test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::PlantedToken;
using kavri::test::readFile;

namespace {

QJsonObject jobBody(const char* status, const QJsonObject& artifacts = {})
{
    QJsonObject o{{"job_id", "j1"}, {"job_type", "process"}, {"status", status}, {"progress", 0}};
    if (!artifacts.isEmpty()) o.insert("artifacts", artifacts);
    return o;
}

// Turns one word of a script into a planted answer. "404" is a refusal and "garbage" a 200 whose
// empty object lacks a job's fields; any other word becomes the job's status as written, so "Done"
// reaches the poller with its capital.
QJsonObject statusAnswer(const QString& answer)
{
    if (answer == QLatin1String("404"))
        return {{"status", 404}, {"body", R"({"error":"not_found","message":"No such job."})"}};
    if (answer == QLatin1String("garbage")) return {{"status", 200}, {"body", "{}"}};
    return {{"status", 200}, {"body", jobBody(answer.toLatin1().constData())}};
}

class Poller : public kavri::test::LocalServiceSuite {
protected:
    // The service answers the status requests from `script` in turn, as they
    // reach it; its last answer goes to every later one. The sleeps return at
    // once.
    JobPoller scripted(const QStringList& script)
    {
        // Removes the lasting last answer of an earlier script and empties the log, from which
        // requests are counted.
        service->reset();
        QJsonArray faults;
        for (qsizetype i = 0; i < script.size(); ++i) {
            QJsonObject fault = statusAnswer(script[i]);
            fault.insert("method", "GET");
            fault.insert("path", "/v1/jobs/j1");
            // With {"running", "done"} the first request uses up "running" and "done" answers the
            // second and all later ones. A poller that asked too often would thus be found by the
            // request count and not by an odd error.
            if (i + 1 < script.size()) fault.insert("times", 1);
            faults.append(fault);
        }
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), faults);
        // The poller holds the address of `tokens`, and its callbacks hold `this`, so it must not
        // outlive the fixture.
        JobPoller p{APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), &tokens)};
        p.sleep = [this](std::chrono::milliseconds d, CancellationToken) -> QCoro::Task<void> {
            sleeps.push_back(d);
            co_return;
        };
        p.balanceChanged = [this] { ++balanceCalls; };
        return p;
    }

    PlantedToken tokens;
    std::vector<std::chrono::milliseconds> sleeps;
    int balanceCalls = 0;
};

QStringList times(int n, const char* answer)
{
    QStringList out;
    for (int i = 0; i < n; ++i) out << QLatin1String(answer);
    return out;
}

} // namespace

TEST_F(Poller, EndsOnAnEndStatusAndTriesNoOtherFailureAgain)
{
    // `balance` is the number of balanceChanged calls. Done, failed and cancelled each cause one;
    // paused ends the poll without one, and so does a poll that throws.
    const struct {
        const char* name;
        QStringList script;
        std::optional<APIError::Kind> failure; // none: returns the last answer
        int balance;
    } rows[] = {
        {"done at once", {"done"}, std::nullopt, 1},
        {"failed", {"failed"}, std::nullopt, 1},
        {"cancelled", {"cancelled"}, std::nullopt, 1},
        {"paused: no balance refresh", {"paused"}, std::nullopt, 0},
        {"running, then done", {"running", "done"}, std::nullopt, 1},
        {"Done is not an end", {"Done", "done"}, std::nullopt, 1},
        {"unknown job", {"404"}, APIError::Kind::NotFound, 0},
        {"undecodable", {"garbage"}, APIError::Kind::Decoding, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // scripted() resets the service but not these two counters, which would otherwise carry
        // over from the row before.
        sleeps.clear();
        balanceCalls = 0;
        const JobPoller poller = scripted(r.script);
        QStringList seen;
        try {
            const JobView job =
                kavri::test::await(poller.poll(QStringLiteral("j1"), 3, [&](const JobView& j) { seen << j.status; }));
            EXPECT_FALSE(r.failure);
            EXPECT_EQ(job.status, r.script.last());
        } catch (const APIError& e) {
            // Has to be an ASSERT, because the next check dereferences the expected failure.
            ASSERT_TRUE(r.failure) << e.sentence().toStdString();
            EXPECT_EQ(e.kind(), *r.failure);
            if (e.kind() == APIError::Kind::Decoding) {
                EXPECT_TRUE(e.text().startsWith("JobView: ")) << e.text().toStdString();
            }
        }
        const QList<QJsonObject> log = service->log();
        const auto requests = std::count_if(log.begin(), log.end(), [](const QJsonObject& e) {
            return e[QStringLiteral("path")].toString() == QLatin1String("/v1/jobs/j1");
        });
        EXPECT_EQ(requests, r.script.size()) << "one request per answer";
        // Waits lie between requests: "running", "done" takes two requests and one wait, while a
        // single "404" takes one request and none.
        EXPECT_EQ(qsizetype(sleeps.size()), requests - 1);
        QStringList answered;
        // These two answers yield no job, so the progress callback is not called for them.
        for (const QString& a : r.script)
            if (a != QLatin1String("404") && a != QLatin1String("garbage")) answered << a;
        EXPECT_EQ(seen, answered) << "progress sees every job received";
        EXPECT_EQ(balanceCalls, r.balance);
    }
}

TEST(PollerWithoutService, ARefusedConnectionIsRetriedEveryIntervalNineTimes)
{
    // A loopback port nothing listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Read before close(), because a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    PlantedToken tokens;
    JobPoller poller{
        APIClient(QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port)), QStringLiteral("1.0.0"), &tokens)};
    std::vector<std::chrono::milliseconds> slept;
    poller.sleep = [&slept](std::chrono::milliseconds d, CancellationToken) -> QCoro::Task<void> {
        slept.push_back(d);
        co_return;
    };
    poller.balanceChanged = [] {};
    const APIError e = kavri::test::failure<APIError>(poller.poll(QStringLiteral("j1"), 3, {}));
    EXPECT_EQ(e.kind(), APIError::Kind::Transport);
    EXPECT_TRUE(e.text().contains("refused")) << e.text().toStdString();
    // Ten tries have nine waits between them, and the tenth failure is thrown without another. All
    // entries are 3000 ms, so the interval does not grow from try to try.
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(9, std::chrono::milliseconds(3000)));
}

TEST_F(Poller, WaitsAtLeastHalfASecondBetweenRequests)
{
    // `every` is in seconds. 0.2 would be 200 ms and is raised to 500, where 0 and -1 end up too;
    // 3 lies above the floor and becomes 3000 ms unchanged.
    const struct {
        double every;
        std::chrono::milliseconds slept;
    } rows[] = {{0, std::chrono::milliseconds(500)},
                {0.2, std::chrono::milliseconds(500)},
                {-1, std::chrono::milliseconds(500)},
                {3, std::chrono::milliseconds(3000)}};
    for (const auto& r : rows) {
        sleeps.clear();
        const JobPoller poller = scripted({"running", "done"});
        kavri::test::await(poller.poll(QStringLiteral("j1"), r.every, {}));
        EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{r.slept}) << r.every;
    }
}

TEST_F(Poller, CancellationEndsThePollBeforeAnyRequestOrDuringTheSleep)
{
    CancellationSource before;
    before.cancel();
    JobPoller poller = scripted({"running"});
    EXPECT_THROW(kavri::test::await(poller.poll(QStringLiteral("j1"), 3, {}, before.token())), Cancelled);
    // Planting the script leaves no entry in the log, so an empty log means that the poll sent
    // nothing.
    EXPECT_TRUE(service->log().isEmpty());

    // The real wait: cancelled while the job is still running, it ends at once.
    poller.sleep = sleepFor;
    CancellationSource during;
    // The callback cancels on the first "running". At 600 seconds between requests, a wait that
    // ignored the token would hold the test for ten minutes.
    EXPECT_THROW(kavri::test::await(poller.poll(
                     QStringLiteral("j1"), 600, [&](const JobView&) { during.cancel(); }, during.token())),
                 Cancelled);
}

TEST(JobProgress, StepsBecomeFractionsStagesAndSentences)
{
    const auto job = [](const char* status, double progress, std::optional<QString> stage,
                        std::optional<QString> type) {
        JobView j;
        j.status = QLatin1String(status);
        j.progress = progress;
        j.stage = std::move(stage);
        j.jobType = std::move(type);
        return j;
    };
    // The values fit 0.15 + 0.85 * x for a job that is not done. A progress of 0.5 gives 0.575;
    // with progress 0 the stage supplies x, 0.65 for "takes" (0.7025) and 0.8 for "analysis" in an
    // ingest job (0.83). "scorecard" adds nothing in an ingest job, so 0.15 remains. A progress of
    // 1.5 is held at 1, and "done" is 1 whatever its progress says.
    const struct {
        JobView job;
        double overall;
    } fractions[] = {
        {job("done", 0, std::nullopt, std::nullopt), 1},
        {job("running", 1.5, QStringLiteral("takes"), std::nullopt), 1},
        {job("running", 0.5, QStringLiteral("queued"), std::nullopt), 0.575},
        {job("queued", 0, QStringLiteral("queued"), std::nullopt), 0.15},
        {job("queued", 0, std::nullopt, std::nullopt), 0.15},
        {job("running", 0, QStringLiteral("takes"), QStringLiteral("process")), 0.7025},
        {job("running", 0, QStringLiteral("scorecard"), QStringLiteral("ingest")), 0.15},
        {job("running", 0, QStringLiteral("analysis"), QStringLiteral("ingest")), 0.83},
    };
    // Compared with a tolerance, since such sums of doubles need not equal the written decimals
    // exactly.
    for (const auto& f : fractions)
        EXPECT_NEAR(JobPoller::overallFraction(f.job), f.overall, 1e-12) << f.job.stage.value_or("none").toStdString();

    // A stage without a sentence of its own, such as "plan" or "mystery", gets a general one
    // chosen by the job's type. The type is compared with its case: "ingest" turns "labels" into
    // "Labelling fillers", "Ingest" does not.
    const struct {
        std::optional<QString> stage;
        std::optional<QString> type;
        const char* message;
    } messages[] = {
        {std::nullopt, std::nullopt, "Queued"},
        {QStringLiteral("labels"), QStringLiteral("ingest"), "Labelling fillers"},
        {QStringLiteral("labels"), QStringLiteral("Ingest"), "Reading what you said"},
        {QStringLiteral("plan"), std::nullopt, "Working on your cut"},
        {QStringLiteral("plan"), QStringLiteral("ingest"), "Analysing your video"},
        {QStringLiteral("mystery"), QStringLiteral("ingest"), "Analysing your video"},
        {QStringLiteral("profile_build"), std::nullopt, "Rebuilding your style profile"},
    };
    for (const auto& m : messages)
        EXPECT_EQ(JobPoller::message(m.stage, m.type), m.message) << m.stage.value_or("none").toStdString();
}

TEST(JobProgress, ReportersRepeatTheLastKnownStageAndClampTheFraction)
{
    using Stage = ProcessPipeline::Stage;
    std::vector<ProcessPipeline::Progress> process;
    // The reporter carries state from call to call, namely the last stage it recognised, so the
    // order of the calls below is part of the test.
    auto report = CloudPipeline::processReporter([&](const ProcessPipeline::Progress& p) { process.push_back(p); });
    report(QStringLiteral("queued"), -0.2, nullptr);
    report(QStringLiteral("plan"), 0.5, nullptr);
    report(QStringLiteral("takes"), 1.4, nullptr);
    report(QStringLiteral("cuts"), 0.8, nullptr);
    report(QStringLiteral("mystery"), 0.15, nullptr);
    // "plan" is no known stage and repeats c0; "mystery" repeats c3 from "cuts". The fraction is
    // held between 0 and 1, so -0.2 becomes 0 and 1.4 becomes 1, but it may fall: 0.8 is followed
    // by 0.15.
    const std::vector<ProcessPipeline::Progress> expected{
        {Stage::c0, 0, "Queued"},
        {Stage::c0, 0.5, "Working on your cut"},
        {Stage::c2, 1, "Finding retakes"},
        {Stage::c3, 0.8, "Cleaning up silences and fillers"},
        {Stage::c3, 0.15, "Working on your cut"},
    };
    EXPECT_EQ(process, expected);

    std::vector<IngestProgress> ingest;
    auto ingestReport = CloudPipeline::ingestReporter([&](const IngestProgress& p) { ingest.push_back(p); });
    ingestReport(QStringLiteral("transcribe"), 0.2, nullptr);
    // NaN compares false with everything, so an ordinary clamp would let it through; the expected
    // fraction is 0. "takes" has a sentence but no ingest stage, so the stage stays at asr from
    // "transcribe".
    ingestReport(QStringLiteral("takes"), std::nan(""), nullptr);
    JobView processJob;
    processJob.jobType = QStringLiteral("process");
    // Without the job, an ingest reporter would word "labels" as an ingest job. The type in
    // processJob overrides that for the sentence, while the stage is still fillers.
    ingestReport(QStringLiteral("labels"), 0.5, &processJob);
    ASSERT_EQ(ingest.size(), 3u);
    EXPECT_EQ(ingest[1], (IngestProgress{IngestStage::asr, 0, "Finding retakes"}));
    EXPECT_EQ(ingest[2], (IngestProgress{IngestStage::fillers, 0.5, "Reading what you said"}))
        << "the job's type words it";

    CloudPipeline::processReporter({})(QStringLiteral("takes"), 0.5, nullptr); // nothing to call: nothing happens
}

namespace {

class Download : public Poller {
protected:
    void SetUp() override
    {
        Poller::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    // Has no token source, as documents are fetched from their own addresses. The sleep is left as
    // it is, so a test that expects retries has to replace it to avoid real waits.
    JobPoller poller() const { return JobPoller{APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), nullptr)}; }
    // The URL of a document served by the local service; answered by a fault.
    QString served(const QString& path, int status = 200, const QByteArray& body = "{}", int delayMs = 0) const
    {
        // Planted without "times", so the answer stays for repeated fetches. Faults for one path
        // are used in the order they were planted, which lets a test put failing answers in front
        // of this one.
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"),
                       QJsonArray{QJsonObject{{"method", "GET"},
                                              {"path", path},
                                              {"status", status},
                                              {"body", QString::fromUtf8(body)},
                                              {"delay_ms", delayMs}}});
        return service->origin() + path;
    }
    QString document(const QString& name) const { return workspace.artifactPath(name, project); }

    QTemporaryDir dir;
    // Built from `dir`, so it has to be declared after it. The folder itself is not created here,
    // which NothingToFetchCreatesNoFolder relies on.
    ProjectWorkspace workspace{dir.filePath("projects")};
    QUuid project = QUuid::createUuid();
};

JobView doneWith(const std::map<QString, QString>& artifacts)
{
    JobView j;
    j.jobID = QStringLiteral("j1");
    j.status = QStringLiteral("done");
    std::map<QString, JobView::Artifact> a;
    for (const auto& [name, url] : artifacts) a.emplace(name, JobView::Artifact{url});
    j.artifacts = a;
    return j;
}

} // namespace

TEST_F(Download, OnlyPlainNamesAndSafeAddressesAreFetched)
{
    // The first three are to be fetched. The next four have an address that works but an unfit
    // name, an empty one and one of 65 letters among them; they all point to /dl/x, so one request
    // there reveals a wrong choice. The last four have fit names and fail by their address alone.
    std::map<QString, QString> artifacts{
        {QStringLiteral("c3_cuts"), served("/dl/1", 200, R"({"cuts":[]})")},
        {QStringLiteral("A-1"), served("/dl/2")},
        {QStringLiteral("Pause"), served("/dl/3")},
        {QString(), served("/dl/x")},
        {QStringLiteral("a.b"), served("/dl/x")},
        {QStringLiteral("caf\u00e9"), served("/dl/x")},
        {QString(65, QLatin1Char('a')), served("/dl/x")},
        {QStringLiteral("from_file"), QStringLiteral("file:///etc/hostname")},
        {QStringLiteral("remote_http"), QStringLiteral("http://example.com/doc")},
        {QStringLiteral("no_host"), QStringLiteral("https:///doc")},
        {QStringLiteral("not_a_url"), QStringLiteral("ht tp://x")},
    };
    // Names are told apart by case: "Pause" above is fetched, while "pause" is refused in
    // NothingToFetchCreatesNoFolder.
    for (const QString& reserved : JobPoller::reservedNames()) artifacts.emplace(reserved, served("/dl/x"));
    const QStringList written = kavri::test::await(poller().downloadArtifacts(doneWith(artifacts), workspace, project));
    // Sorted by character code, so capitals come before small letters: "A-1", "Pause", "c3_cuts".
    EXPECT_EQ(written, (QStringList{"A-1.json", "Pause.json", "c3_cuts.json"}));
    EXPECT_EQ(readFile(document("c3_cuts.json")), R"({"cuts":[]})");
    for (const auto& e : service->log()) EXPECT_NE(e[QStringLiteral("path")].toString(), "/dl/x");
    // Temporary files have names starting with a dot, so hidden entries must be listed for a
    // leftover to be counted.
    EXPECT_EQ(QDir(workspace.folder(project)).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary left";

    EXPECT_EQ(poller().artifactURLs(doneWith({{"local", service->origin() + "/doc"}})).size(), 1u)
        << "plain http to loopback while the service is on loopback";
    // The same loopback address is refused once the service itself is elsewhere: the exception for
    // plain http depends on where the service runs, not on the document's address alone.
    JobPoller remote{APIClient(QUrl(QStringLiteral("https://api.example.com/v1")), QStringLiteral("1.0.0"), nullptr)};
    EXPECT_TRUE(remote.artifactURLs(doneWith({{"local", service->origin() + "/doc"}})).empty());
}

TEST_F(Download, NothingToFetchCreatesNoFolder)
{
    // Covers a job without any artifacts and one whose sole artifact is refused by name; the
    // folder must not appear in either case.
    for (const auto& job : {doneWith({}), doneWith({{"pause", service->origin() + "/dl/x"}})}) {
        EXPECT_TRUE(kavri::test::await(poller().downloadArtifacts(job, workspace, project)).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(workspace.folder(project)));
    }
}

TEST_F(Download, DocumentsFinishingOutOfOrderComeBackSorted)
{
    // "c" is answered at once, "a" after 150 ms and "b" after 300 ms, so the documents finish as
    // c, a, b and a list in order of arrival would fail the check.
    const JobView job = doneWith(
        {{"c", served("/dl/c")}, {"a", served("/dl/a", 200, "{}", 150)}, {"b", served("/dl/b", 200, "{}", 300)}});
    EXPECT_EQ(kavri::test::await(poller().downloadArtifacts(job, workspace, project)),
              (QStringList{"a.json", "b.json", "c.json"}));
}

TEST_F(Download, AFailureLeavesTheOlderDocumentsAsTheyWere)
{
    workspace.create(project);
    kavri::test::writeFile(document("c1_transcript.json"), "old transcript");
    kavri::test::writeFile(document("c2_takes.json"), "old takes");

    // The transcript arrives whole and the takes fail. The transcript must still not be stored,
    // because the documents of one job replace the older ones together or not at all.
    const JobView failingFetch =
        doneWith({{"c1_transcript", served("/dl/t")}, {"c2_takes", served("/dl/k", 500, "boom")}});
    try {
        kavri::test::await(poller().downloadArtifacts(failingFetch, workspace, project));
        // Reached only when the download returns normally; without it a missing exception would
        // pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const APIError& e) {
        EXPECT_EQ(e.code(), "s3_get");
    }
    EXPECT_EQ(readFile(document("c1_transcript.json")), "old transcript");

    // A document that cannot be put in place: none of them moves.
    QDir().mkpath(document("c3_cuts.json"));
    // A folder now occupies the path of c3_cuts.json, so no file can be moved there. Both fetches
    // succeed, and the failure comes at the storing step, as a WriteError and not an APIError.
    const JobView blocked =
        doneWith({{"c1_transcript", served("/dl/t2", 200, R"({"new":1})")}, {"c3_cuts", served("/dl/k2")}});
    EXPECT_THROW(kavri::test::await(poller().downloadArtifacts(blocked, workspace, project)), JobPoller::WriteError);
    // c1_transcript sorts before the blocked c3_cuts, so storing the documents one after another
    // without regard to the rest would already have replaced it.
    EXPECT_EQ(readFile(document("c1_transcript.json")), "old transcript");
    EXPECT_EQ(readFile(document("c2_takes.json")), "old takes");
    EXPECT_EQ(QDir(workspace.folder(project)).entryList({".kavri-*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Download, ADocumentCutOffIsFetchedAgainAndStoredOnlyWhole)
{
    // Longer than the 30 bytes let through below, so a broken answer ends inside the JSON and can
    // be told from the whole one.
    const QByteArray whole = R"({"schema_version":1,"words":[{"text":"hello","start_s":0.0,"end_s":0.4}]})";
    const struct {
        const char* name;
        int cuts; // answers of the transcript broken off after 30 bytes
        bool stored;
    } rows[] = {
        {"two cut-offs, then whole", 2, true},
        {"nine cut-offs, then whole", 9, true},
        {"ten cut-offs", 10, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        service->reset();
        // The first two rows store both documents; left in place, they would make the last row's
        // checks for missing files fail.
        QDir(workspace.folder(project)).removeRecursively();
        // Planted before served() adds the whole answer, so the cut-offs are used first. With ten
        // of them the tries run out before the whole answer is reached.
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"),
                       QJsonArray{QJsonObject{{"method", "GET"},
                                              {"path", "/dl/t"},
                                              {"status", 200},
                                              {"body", QString::fromUtf8(whole)},
                                              {"drop_after_bytes", 30},
                                              {"times", r.cuts}}});
        const JobView job = doneWith({{"c1_transcript", served("/dl/t", 200, whole)}, {"c2_takes", served("/dl/k")}});
        JobPoller p = poller();
        int waits = 0;
        p.sleep = [&](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> {
            ++waits;
            co_return;
        };
        const kavri::test::TriesAt transcriptTries(QStringLiteral("/dl/t"));
        const kavri::test::TriesAt takesTries(QStringLiteral("/dl/k"));
        if (r.stored) {
            EXPECT_EQ(kavri::test::await(p.downloadArtifacts(job, workspace, project)),
                      (QStringList{"c1_transcript.json", "c2_takes.json"}));
            EXPECT_EQ(readFile(document("c1_transcript.json")), whole);
        } else {
            EXPECT_EQ(kavri::test::failure<APIError>(p.downloadArtifacts(job, workspace, project)).kind(),
                      APIError::Kind::Transport);
            EXPECT_FALSE(QFileInfo::exists(document("c1_transcript.json")));
            // The takes were fetched whole at the first try, yet they are not stored without the
            // transcript.
            EXPECT_FALSE(QFileInfo::exists(document("c2_takes.json")));
        }
        // Two cut-offs make three tries and nine make ten. With ten cut-offs the tenth try is the
        // last, so the count is ten again and not eleven.
        EXPECT_EQ(transcriptTries.count(), r.stored ? r.cuts + 1 : 10) << "each cut-off fetched again, up to ten tries";
        EXPECT_EQ(takesTries.count(), 1);
        // Each document's last try, whatever its end, is followed by none.
        EXPECT_EQ(waits, transcriptTries.count() + takesTries.count() - 2) << "a wait before each new try of its own";
        EXPECT_EQ(QDir(workspace.folder(project)).entryList({".kavri-*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

namespace {

// How the service fails each request of one of the caller's tries.
struct FailedTry {
    const char* name;
    QJsonObject fault; // besides the answer a whole try would get
    // The try goes on a connection kept alive after an answer, which the
    // service closes as the request comes: Qt sends the request again by
    // itself, inside the try.
    bool keptAlive;
};

// Holds just the way each answer breaks. answerNextTry() lays these fields over a whole answer, so
// a failed try differs from a good one in nothing else.
const FailedTry kFailedTries[] = {
    {"dropped", {{"drop", true}}, false},
    {"dropped on a kept-alive connection, which Qt sends again", {{"drop", true}}, true},
    {"cut off in its body", {{"drop_after_bytes", 20}}, false},
};

class TriesInARow : public Download {
protected:
    // The service's answer to every request of the caller's next try, and
    // for a kept-alive failure the connection that try takes.
    QCoro::Task<void> answerNextTry(QString path, QByteArray body, const FailedTry* failure)
    {
        // Takes away the answer of the try before and empties the log, so sentTo() counts the
        // requests of one try. Whoever needs that count has to read it before calling this again.
        service->reset();
        QJsonObject fault{{"method", "GET"}, {"path", path}, {"status", 200}, {"body", QString::fromUtf8(body)}};
        if (failure)
            for (auto f = failure->fault.begin(); f != failure->fault.end(); ++f) fault.insert(f.key(), f.value());
        const QJsonObject other{{"method", "GET"}, {"path", "/other"}, {"status", 200}, {"body", "{}"}};
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{fault, other});
        if (!failure || !failure->keptAlive) co_return;
        // Another request of the same kind answered first, on the connection
        // the try then takes: a document, or a call of the service.
        const QUrl otherURL(service->origin() + QStringLiteral("/other"));
        // Documents and calls of the service are sent by different functions, and the warming
        // request has to use the same one as the coming try to leave it a connection to reuse.
        if (path.startsWith(QLatin1String("/dl/"))) {
            // Lives until the download has been awaited, because the download writes through the
            // pointer.
            QBuffer into;
            into.open(QIODevice::WriteOnly);
            auto fetching = APIClient::download(otherURL, &into);
            co_await std::move(fetching);
        } else {
            HttpRequest call;
            call.request = QNetworkRequest(otherURL);
            auto asking = exchange(std::move(call));
            co_await std::move(asking);
        }
    }

    // The requests of `path` that reached the service since its reset.
    qsizetype sentTo(const QString& path)
    {
        const QList<QJsonObject> log = service->log();
        return std::count_if(log.begin(), log.end(),
                             [&](const QJsonObject& e) { return e[QStringLiteral("path")].toString() == path; });
    }
};

} // namespace

// Nine failed tries in a row are borne, the tenth ends the poll or the
// download, a success starts the count again: the tries counted are the
// caller's own, a reply each, whatever Qt sends again by itself inside one.
TEST_F(TriesInARow, ThePollAndTheDownloadCountTheirOwnTriesWhateverQtSendsAgain)
{
    const QByteArray whole = R"({"schema_version":1,"words":[{"text":"hello","start_s":0.0,"end_s":0.4}]})";
    const QString failed = QStringLiteral("fail");
    enum class Caller { poll, download };
    // The row that restarts the count has 5 + 9 = 14 failures among its 16 answers. It can end
    // well only if "queued" sets the count back to zero, as ten failures in a row would end the
    // poll.
    const struct {
        const char* name;
        Caller caller;
        QStringList answers; // to each try in turn: failed, a job's status, or "document"
    } rows[] = {
        {"the poll: nine failed tries, running, done", Caller::poll, times(9, "fail") + QStringList{"running", "done"}},
        {"the poll: ten failed tries", Caller::poll, times(10, "fail")},
        {"the poll: a success restarts the count", Caller::poll,
         times(5, "fail") + QStringList{"queued"} + times(9, "fail") + QStringList{"done"}},
        {"a download: nine failed tries, then the document", Caller::download,
         times(9, "fail") + QStringList{"document"}},
        {"a download: ten failed tries", Caller::download, times(10, "fail")},
    };
    for (const FailedTry& failure : kFailedTries) {
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(failure.name) + ", " + r.name);
            // Rows that end well leave a stored transcript behind, which would break the check for
            // a missing file in a later row.
            QDir(workspace.folder(project)).removeRecursively();
            const QString path = r.caller == Caller::poll ? QStringLiteral("/v1/jobs/j1") : QStringLiteral("/dl/t");
            const auto answer = [&](qsizetype i) {
                // Past the script (a caller that tries too often), it fails on.
                const QString& a = i < r.answers.size() ? r.answers[i] : failed;
                // A failed try is what a whole one would have been, broken.
                const QByteArray body = r.caller == Caller::download
                                            ? whole
                                            : QJsonDocument(jobBody(a == failed ? "running" : a.toLatin1().constData()))
                                                  .toJson(QJsonDocument::Compact);
                // Path and body are taken by value, so the coroutine keeps its own copies after
                // this lambda has returned; `failure` refers to an entry of a static table.
                return answerNextTry(path, body, a == failed ? &failure : nullptr);
            };
            // What reached the service in each failed try.
            std::vector<qsizetype> sentInFailedTries;
            // Must run before answer() plants the next try, because that empties the log being
            // counted here. An index past the script counts as a failed try, matching what
            // answer() plants for it.
            const auto noteTry = [&](qsizetype i) {
                if (i >= r.answers.size() || r.answers[i] == failed) sentInFailedTries.push_back(sentTo(path));
            };
            JobPoller p{APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), &tokens)};
            p.balanceChanged = [] {};
            int waits = 0;
            // Called between two tries, with `waits` still the index of the try just ended. The
            // first call notes try 0, raises `waits` to 1 and plants answer 1; swapping the first
            // and last steps would count requests in an emptied log.
            p.sleep = [&](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> {
                noteTry(waits);
                ++waits;
                auto next = answer(waits);
                co_await std::move(next);
            };
            const kavri::test::TriesAt tries(path);
            // No sleep comes before the first try, so its answer has to be planted by hand.
            kavri::test::await(answer(0));
            const bool endsWell = r.answers.last() != failed;
            QStringList seen;
            if (r.caller == Caller::poll) {
                try {
                    const JobView job = kavri::test::await(
                        p.poll(QStringLiteral("j1"), 3, [&](const JobView& j) { seen << j.status; }));
                    EXPECT_TRUE(endsWell);
                    EXPECT_EQ(job.status, "done");
                } catch (const APIError& e) {
                    EXPECT_FALSE(endsWell) << e.sentence().toStdString();
                    EXPECT_EQ(e.kind(), APIError::Kind::Transport) << e.sentence().toStdString();
                }
                // Failed tries produce no job, so progress should see just the statuses, in their
                // order.
                QStringList answered = r.answers;
                answered.removeAll(failed);
                EXPECT_EQ(seen, answered);
            } else {
                // The address is put together directly, since served() would plant a further
                // answer next to the one chosen for this try.
                const JobView job = doneWith({{"c1_transcript", service->origin() + path}});
                try {
                    EXPECT_EQ(kavri::test::await(p.downloadArtifacts(job, workspace, project)),
                              QStringList{"c1_transcript.json"});
                    EXPECT_TRUE(endsWell);
                    EXPECT_EQ(readFile(document("c1_transcript.json")), whole);
                } catch (const APIError& e) {
                    EXPECT_FALSE(endsWell) << e.sentence().toStdString();
                    EXPECT_EQ(e.kind(), APIError::Kind::Transport) << e.sentence().toStdString();
                    EXPECT_FALSE(QFileInfo::exists(document("c1_transcript.json")));
                }
            }
            // No sleep follows the last try, so it is noted here; `waits` is its index by now.
            noteTry(waits);
            // The row with 16 answers must show 16 tries and 15 waits. A request that Qt repeats
            // by itself does not raise either number.
            EXPECT_EQ(tries.count(), r.answers.size()) << "a try for each answer, and no more";
            EXPECT_EQ(waits, r.answers.size() - 1) << "a wait between two tries";
            // The fixture did what it says: Qt sent each request of a try on
            // a kept-alive connection again by itself.
            if (failure.keptAlive) {
                // The service saw two or more requests where the caller counted one try, which is
                // the difference this test depends on.
                for (const qsizetype sent : sentInFailedTries) EXPECT_GE(sent, 2);
            }
        }
    }
}
