#include "cloud/job_poller.h"

#include "cloud/cloud_pipeline.h"

#include "cloud/live_service_helpers.h"
#include "cloud/transport.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"
#include "support/planted_token.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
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

QJsonObject statusAnswer(const QString& answer)
{
    if (answer == QLatin1String("drop")) return {{"drop", true}};
    // A done job whose answer breaks off after its first bytes.
    if (answer == QLatin1String("cut")) return {{"status", 200}, {"body", jobBody("done")}, {"drop_after_bytes", 20}};
    if (answer == QLatin1String("404"))
        return {{"status", 404}, {"body", R"({"error":"not_found","message":"No such job."})"}};
    if (answer == QLatin1String("garbage")) return {{"status", 200}, {"body", "{}"}};
    return {{"status", 200}, {"body", jobBody(answer.toLatin1().constData())}};
}

class Poller : public kavri::test::LocalServiceSuite {
protected:
    // The service answers the status requests from `script` in turn, as they
    // reach it (Qt's own repeats of a request included); its last answer
    // goes to every later one. The sleeps return at once.
    JobPoller scripted(const QStringList& script)
    {
        service->reset();
        QJsonArray faults;
        for (qsizetype i = 0; i < script.size(); ++i) {
            QJsonObject fault = statusAnswer(script[i]);
            fault.insert("method", "GET");
            fault.insert("path", "/v1/jobs/j1");
            if (i + 1 < script.size()) fault.insert("times", 1);
            faults.append(fault);
        }
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), faults);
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

TEST_F(Poller, EndsOnAnEndStatusAndRetriesOnlyTransportFailures)
{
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
        {"nine drops, running, done", times(9, "drop") + QStringList{"running", "done"}, std::nullopt, 1},
        {"ten drops", times(10, "drop"), APIError::Kind::Transport, 0},
        {"nine cut-off answers, then done", times(9, "cut") + QStringList{"done"}, std::nullopt, 1},
        {"ten cut-off answers", times(10, "cut"), APIError::Kind::Transport, 0},
        {"a success restarts the count",
         times(5, "drop") + QStringList{"queued"} + times(9, "drop") + QStringList{"done"}, std::nullopt, 1},
        {"Done is not an end", {"Done", "done"}, std::nullopt, 1},
        {"unknown job", {"404"}, APIError::Kind::NotFound, 0},
        {"undecodable", {"garbage"}, APIError::Kind::Decoding, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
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
            ASSERT_TRUE(r.failure) << e.sentence().toStdString();
            EXPECT_EQ(e.kind(), *r.failure);
            if (e.kind() == APIError::Kind::Decoding) {
                EXPECT_TRUE(e.text().startsWith("JobView: ")) << e.text().toStdString();
            }
        }
        // A dropped or cut-off request may be sent again by Qt itself, as a
        // try the poller counts: the service sees about the tries (a send Qt
        // counted may not reach it, one Qt sent may go untold), and the
        // poller waits only between its own.
        const bool failsOnTheWay = r.script.contains(QLatin1String("drop")) || r.script.contains(QLatin1String("cut"));
        const QList<QJsonObject> log = service->log();
        const auto requests = std::count_if(log.begin(), log.end(), [](const QJsonObject& e) {
            return e[QStringLiteral("path")].toString() == QLatin1String("/v1/jobs/j1");
        });
        if (r.failure == APIError::Kind::Transport)
            EXPECT_TRUE(requests >= 9 && requests <= 11) << requests << ": ten tries, as Qt tells of its own";
        else
            EXPECT_EQ(requests, r.script.size()) << "one request per answer";
        if (failsOnTheWay)
            EXPECT_LT(qsizetype(sleeps.size()), requests);
        else
            EXPECT_EQ(qsizetype(sleeps.size()), requests - 1);
        QStringList answered;
        for (const QString& a : r.script)
            if (a != QLatin1String("drop") && a != QLatin1String("cut") && a != QLatin1String("404")
                && a != QLatin1String("garbage"))
                answered << a;
        EXPECT_EQ(seen, answered) << "progress sees every job received";
        EXPECT_EQ(balanceCalls, r.balance);
    }
}

TEST(PollerWithoutService, ARefusedConnectionIsRetriedEveryIntervalNineTimes)
{
    // A loopback port nothing listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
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
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>(9, std::chrono::milliseconds(3000)));
}

TEST_F(Poller, WaitsAtLeastHalfASecondBetweenRequests)
{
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
    EXPECT_TRUE(service->log().isEmpty());

    // The real wait: cancelled while the job is still running, it ends at once.
    poller.sleep = sleepFor;
    CancellationSource during;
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
    for (const auto& f : fractions)
        EXPECT_NEAR(JobPoller::overallFraction(f.job), f.overall, 1e-12) << f.job.stage.value_or("none").toStdString();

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
    auto report = CloudPipeline::processReporter([&](const ProcessPipeline::Progress& p) { process.push_back(p); });
    report(QStringLiteral("queued"), -0.2, nullptr);
    report(QStringLiteral("plan"), 0.5, nullptr);
    report(QStringLiteral("takes"), 1.4, nullptr);
    report(QStringLiteral("cuts"), 0.8, nullptr);
    report(QStringLiteral("mystery"), 0.15, nullptr);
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
    ingestReport(QStringLiteral("takes"), std::nan(""), nullptr);
    JobView processJob;
    processJob.jobType = QStringLiteral("process");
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
    JobPoller poller() const { return JobPoller{APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), nullptr)}; }
    // The URL of a document served by the local service; answered by a fault.
    QString served(const QString& path, int status = 200, const QByteArray& body = "{}", int delayMs = 0) const
    {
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
    for (const QString& reserved : JobPoller::reservedNames()) artifacts.emplace(reserved, served("/dl/x"));
    const QStringList written = kavri::test::await(poller().downloadArtifacts(doneWith(artifacts), workspace, project));
    EXPECT_EQ(written, (QStringList{"A-1.json", "Pause.json", "c3_cuts.json"}));
    EXPECT_EQ(readFile(document("c3_cuts.json")), R"({"cuts":[]})");
    for (const auto& e : service->log()) EXPECT_NE(e[QStringLiteral("path")].toString(), "/dl/x");
    EXPECT_EQ(QDir(workspace.folder(project)).entryList(QDir::Files | QDir::Hidden).size(), 3) << "no temporary left";

    EXPECT_EQ(poller().artifactURLs(doneWith({{"local", service->origin() + "/doc"}})).size(), 1u)
        << "plain http to loopback while the service is on loopback";
    JobPoller remote{APIClient(QUrl(QStringLiteral("https://api.example.com/v1")), QStringLiteral("1.0.0"), nullptr)};
    EXPECT_TRUE(remote.artifactURLs(doneWith({{"local", service->origin() + "/doc"}})).empty());
}

TEST_F(Download, NothingToFetchCreatesNoFolder)
{
    for (const auto& job : {doneWith({}), doneWith({{"pause", service->origin() + "/dl/x"}})}) {
        EXPECT_TRUE(kavri::test::await(poller().downloadArtifacts(job, workspace, project)).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(workspace.folder(project)));
    }
}

TEST_F(Download, DocumentsFinishingOutOfOrderComeBackSorted)
{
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

    const JobView failingFetch =
        doneWith({{"c1_transcript", served("/dl/t")}, {"c2_takes", served("/dl/k", 500, "boom")}});
    try {
        kavri::test::await(poller().downloadArtifacts(failingFetch, workspace, project));
        ADD_FAILURE() << "no failure";
    } catch (const APIError& e) {
        EXPECT_EQ(e.code(), "s3_get");
    }
    EXPECT_EQ(readFile(document("c1_transcript.json")), "old transcript");

    // A document that cannot be put in place: none of them moves.
    QDir().mkpath(document("c3_cuts.json"));
    const JobView blocked =
        doneWith({{"c1_transcript", served("/dl/t2", 200, R"({"new":1})")}, {"c3_cuts", served("/dl/k2")}});
    EXPECT_THROW(kavri::test::await(poller().downloadArtifacts(blocked, workspace, project)), JobPoller::WriteError);
    EXPECT_EQ(readFile(document("c1_transcript.json")), "old transcript");
    EXPECT_EQ(readFile(document("c2_takes.json")), "old takes");
    EXPECT_EQ(QDir(workspace.folder(project)).entryList({".kavri-*"}, QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(Download, ADocumentCutOffIsFetchedAgainAndStoredOnlyWhole)
{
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
        QDir(workspace.folder(project)).removeRecursively();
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
        // The download's own tries, a reply each (Qt's repeats inside one):
        // a try may fail without reaching the service, on a connection it
        // closed just then, so the service's log cannot count them.
        std::map<QString, int> tries;
        const QMetaObject::Connection counting =
            QObject::connect(&networkAccess(), &QNetworkAccessManager::finished,
                             [&tries](QNetworkReply* reply) { ++tries[reply->url().path()]; });
        const auto stopCounting = qScopeGuard([&] { QObject::disconnect(counting); });
        if (r.stored) {
            EXPECT_EQ(kavri::test::await(p.downloadArtifacts(job, workspace, project)),
                      (QStringList{"c1_transcript.json", "c2_takes.json"}));
            EXPECT_EQ(readFile(document("c1_transcript.json")), whole);
        } else {
            EXPECT_EQ(kavri::test::failure<APIError>(p.downloadArtifacts(job, workspace, project)).kind(),
                      APIError::Kind::Transport);
            EXPECT_FALSE(QFileInfo::exists(document("c1_transcript.json")));
            EXPECT_FALSE(QFileInfo::exists(document("c2_takes.json")));
        }
        // Qt may send a GET once more by itself after a cut, as a try the
        // download counts: what the service sees is about the tries, not the
        // waits.
        const QList<QJsonObject> log = service->log();
        const auto requests = std::count_if(log.begin(), log.end(), [](const QJsonObject& e) {
            return e[QStringLiteral("path")].toString() == QLatin1String("/dl/t");
        });
        if (r.stored)
            EXPECT_EQ(requests, r.cuts + 1) << "each cut-off fetched again";
        else
            EXPECT_TRUE(requests >= 9 && requests <= 11) << requests << ": ten tries, as Qt tells of its own";
        if (r.stored)
            EXPECT_GE(tries["/dl/t"], r.cuts + 1);
        else
            EXPECT_TRUE(tries["/dl/t"] >= 1 && tries["/dl/t"] <= 10) << tries["/dl/t"];
        EXPECT_GE(tries["/dl/k"], 1);
        // Each document's last try, whatever its end, is followed by none.
        EXPECT_EQ(waits, tries["/dl/t"] + tries["/dl/k"] - 2) << "a wait before each new try of its own";
        EXPECT_EQ(QDir(workspace.folder(project)).entryList({".kavri-*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}
