// A link planted under the name of a file Kavri writes in a project or
// account folder is replaced, never written through: what it points to stays
// as it was.

#include "cloud/cloud_job_store.h"
#include "cloud/footage_uploader.h"
#include "cloud/job_poller.h"
#include "cloud/profile_store.h"
#include "cloud/state_store.h"
#include "export/fcpxml_document.h"
#include "export/mp4_renderer.h"
#include "media/thumbnails.h"
#include "model/probe_document.h"
#include "review/event_log.h"
#include "review/process_pipeline.h"
#include "review/review_edits.h"
#include "review/suggestion_decisions_store.h"
#include "review/waveform_store.h"

#include "export/composition_test_support.h"
#include "support/async_test.h"
#include "support/local_service.h"
#include "support/media_fixtures.h"
#include "support/project_folder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace kavri;
using namespace kavri::test;

namespace {

// Runs the program's own writers and readers against a symbolic link laid at their file name,
// which points to a decoy outside the account folder. A table row pairs a file name with a call
// that should end up at that file; plantedPath turns the name into the path where the link goes.
// The test plants the link first, then makes the call, then looks at the decoy. Project rows agree
// on the path because both the planting and the call use this one project id.
const QUuid kLinkedProject = QUuid::fromString(QStringLiteral("{6A3C7E2B-1D4F-4B8A-9C0E-2F5D8B7A1C3E}"));

// One row of the table. `write` is handed only the account folder and must reach by itself the
// path that plantedPath makes of `file`. If the two differ, the link is left as it was and the
// isPlainFile check fails.
struct PlantedWriter {
    const char* what;
    // The file's path below the account folder.
    QString file;
    std::function<void(const QString& account)> write;
};

// Asks ProjectWorkspace for the path instead of joining strings, so the link lies where writers
// that are given a workspace will look. The root must stay the same `/projects` folder that the
// rows use.
QString projectFile(const QString& account, const char* name)
{
    return ProjectWorkspace{account + QStringLiteral("/projects")}.artifactPath(QString::fromLatin1(name),
                                                                                kLinkedProject);
}

// A document the job's results hold, served by `service`.
cloud::JobView jobWithADocument(LocalService& service)
{
    // Has the local service answer a GET of /dl/planted with status 200 and an empty JSON object.
    // The rule is posted at each call, so once for each kind of target.
    service.admin(QStringLiteral("POST"), QStringLiteral("faults"),
                  QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("GET")},
                                         {QStringLiteral("path"), QStringLiteral("/dl/planted")},
                                         {QStringLiteral("status"), 200},
                                         {QStringLiteral("body"), QStringLiteral("{}")}}});
    // The job is filled in by hand, with no submission or polling. The key c1_transcript belongs
    // with the row's file name c1_transcript.json; change one and the other must follow.
    cloud::JobView job;
    job.jobID = QStringLiteral("job");
    job.status = QStringLiteral("done");
    job.artifacts = std::map<QString, cloud::JobView::Artifact>{
        {QStringLiteral("c1_transcript"), cloud::JobView::Artifact{service.origin() + QStringLiteral("/dl/planted")}}};
    return job;
}

// The download row keeps a reference to `service`, so the service must outlive the returned table.
std::vector<PlantedWriter> plantedWriters(LocalService& service)
{
    // Rows capture this lambda by copy, since it is a local that is gone by the time they run.
    const auto workspace = [](const QString& account) {
        return ProjectWorkspace{account + QStringLiteral("/projects")};
    };
    return {
        {"the event log", QStringLiteral("events.jsonl"),
         [](const QString& account) {
             ReviewEvent event;
             event.timestamp = QDateTime::currentDateTimeUtc();
             event.action = ReviewEvent::Action::cut;
             event.source = ReviewEvent::Source::user;
             EventLog{QUrl::fromLocalFile(projectFile(account, "events.jsonl"))}.append(event);
         }},
        {"the waveform cache", QStringLiteral("waveform.json"),
         [](const QString& account) {
             // `await` holds the row until the coroutine has ended, so the checks that follow see
             // a finished file. The media is left empty, and the row still expects a file at the
             // name.
             await(WaveformStore::measure(ReviewMedia{}, projectFile(account, "waveform.json")));
         }},
        {"the stored edits", QStringLiteral("review_edits.json"),
         [](const QString& account) {
             ReviewEdits edits;
             edits.cuts = {{QStringLiteral("A"), 0, 1, CutReason::manual}};
             ReviewEditsStore{QUrl::fromLocalFile(projectFile(account, "review_edits.json"))}.save(edits);
         }},
        {"the suggestion decisions", QStringLiteral("suggestion_decisions.json"),
         [](const QString& account) {
             SuggestionDecisions decisions;
             decisions.accepted = {QStringLiteral("s1")};
             SuggestionStore{QUrl::fromLocalFile(projectFile(account, "suggestion_decisions.json"))}.save(decisions);
         }},
        {"a stage document", QStringLiteral("c0_probe.json"),
         [](const QString& account) {
             C0Probe probe;
             probe.schemaVersion = 2;
             probe.createdAt = kWhen;
             ProcessPipeline::write(probe, projectFile(account, "c0_probe.json"), json::documentEncoder);
         }},
        {"the job stamp", QStringLiteral("artifacts_job.json"),
         [workspace](const QString& account) {
             ProcessPipeline{workspace(account), MediaValidator{}}.stampArtifactsJob(QStringLiteral("job"),
                                                                                     kLinkedProject);
         }},
        {"the resume record", QStringLiteral("cloud_job.json"),
         [workspace](const QString& account) {
             cloud::CloudJobRecord record;
             record.jobID = QStringLiteral("job");
             record.jobType = QStringLiteral("process");
             record.submittedAt = kWhen;
             cloud::CloudJobStore{workspace(account), cloud::ProfileStore(account)}.save(record, kLinkedProject);
         }},
        {"the FCPXML export", QStringLiteral("output.fcpxml"),
         [](const QString& account) {
             FCPXMLDocument{FCPXMLNode{QStringLiteral("fcpxml"), {}, {}}}.write(
                 QUrl::fromLocalFile(projectFile(account, "output.fcpxml")));
         }},
        {"the MP4 render", QStringLiteral("output.mp4"),
         [](const QString& account) {
             ExportPlan plan;
             plan.clips = {planClip(exportfx::landscape25(), {{0, 25}})};
             await(MP4Renderer::render(plan, QUrl::fromLocalFile(projectFile(account, "output.mp4")),
                                       ExportResolution::source, {}, {}));
         }},
        {"a downloaded job document", QStringLiteral("c1_transcript.json"),
         [workspace, &service](const QString& account) {
             // Both the client and the document's address point at the local service, so the
             // download is a real exchange with it.
             const cloud::JobPoller poller{cloud::APIClient(QUrl(service.api()), QStringLiteral("1.0.0"), nullptr)};
             await(poller.downloadArtifacts(jobWithADocument(service), workspace(account), kLinkedProject));
         }},
        {"the compact footage copy", QStringLiteral("@staging/footage.mp4"),
         [](const QString& account) {
             // The id is new at each run while the row expects the fixed name footage.mp4, so the
             // staged name must not depend on the id.
             cloud::FootageUploadItem item;
             item.id = QUuid::createUuid();
             item.kind = cloud::FootageUploadItem::Kind::rawVideo;
             item.path = media::videoOnlyFile();
             item.projectID = kLinkedProject.toString(QUuid::WithoutBraces);
             await(cloud::FootageUploader::stagedTranscode(item, item.path, account + QStringLiteral("/staging")));
         }},
        {"the thumbnail", QStringLiteral("thumbnail.jpg"),
         [workspace](const QString& account) {
             await(ThumbnailService::thumbnail(media::toneVideo(), std::nullopt,
                                               workspace(account).folder(kLinkedProject)));
         }},
        {"the thumbnail stamp", QStringLiteral("thumbnail.src"),
         [workspace](const QString& account) {
             // The same call as in the row above: one thumbnail request is expected to leave both
             // the picture and its stamp, and each gets its own turn at being the planted name.
             await(ThumbnailService::thumbnail(media::toneVideo(), std::nullopt,
                                               workspace(account).folder(kLinkedProject)));
         }},
        {"the state file", QStringLiteral("@state.json"),
         [](const QString& account) { cloud::StateStore(account).save(PersistedState{}); }},
        {"the profile index", QStringLiteral("@profiles/index.json"),
         [](const QString& account) { cloud::ProfileStore(account).create(QStringLiteral("Mine")); }},
    };
}

// "@name" lies in the account folder, anything else in the project's.
QString plantedPath(const QString& account, const QString& file)
{
    // For an account at /t/account, "@staging/footage.mp4" becomes /t/account/staging/footage.mp4,
    // while "events.jsonl" goes through projectFile.
    if (file.startsWith(QLatin1Char('@'))) return account + QLatin1Char('/') + file.mid(1);
    return projectFile(account, file.toLatin1().constData());
}

// A path with nothing at it counts as no FIFO, so a decoy that was deleted fails the check just as
// one replaced by a regular file does.
bool isFifo(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// lstat looks at the link itself and does not follow it. With stat, an untouched link to a regular
// file would pass as a plain file and the test would miss a writer that wrote through it.
bool isPlainFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

TEST(PlantedLinks, WritersReplaceALinkAtTheirNameAndLeaveItsTargetAlone)
{
    // The file shows whether content went through the link. The FIFO covers writers that open the
    // name first: opening a FIFO for writing normally blocks until a reader comes, so such a
    // writer would hang here.
    enum class Target { file, fifo };
    // One service serves all passes; only the folders are made anew.
    LocalService service;
    for (const PlantedWriter& writer : plantedWriters(service)) {
        for (const Target target : {Target::file, Target::fifo}) {
            SCOPED_TRACE(std::string(writer.what) + (target == Target::file ? " / a file" : " / a FIFO"));
            // A new folder for each pass, removed at its end, so no pass finds a file that an
            // earlier one left at the name.
            QTemporaryDir dir;
            const QString account = dir.filePath(QStringLiteral("account"));
            const QString path = plantedPath(account, writer.file);
            // Only the parent folder is made. The name itself must stay free, or the link could
            // not be created there.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            const QString outside = dir.filePath(QStringLiteral("outside"));
            if (target == Target::file)
                writeFile(outside, "not Kavri's");
            else
                ASSERT_EQ(::mkfifo(QFile::encodeName(outside).constData(), 0600), 0);
            // The target comes first and the link's own name second.
            ASSERT_TRUE(QFile::link(outside, path));

            writer.write(account);

            if (target == Target::file)
                EXPECT_EQ(readFile(outside), QByteArray("not Kavri's"));
            else
                EXPECT_TRUE(isFifo(outside));
            // Without this, a writer that did nothing at all would pass, since the decoy would be
            // unchanged then too.
            EXPECT_TRUE(isPlainFile(path));
        }
    }
}

// Reading what a link at a record's name points to would wait for ever on a
// FIFO; the record counts as unreadable instead and the FIFO stays.
TEST(PlantedLinks, ReadersRefuseALinkToAFifo)
{
    // Unlike a writer's row, `read` holds its own expectation, because each reader has its own way
    // to say that it found nothing.
    struct Reader {
        const char* what;
        QString file;
        std::function<void(const QString& account)> read;
    };
    const Reader readers[] = {
        {"the state file", QStringLiteral("@state.json"),
         [](const QString& account) { EXPECT_TRUE(cloud::StateStore(account).load().projects.empty()); }},
        {"the profile index", QStringLiteral("@profiles/index.json"),
         [](const QString& account) { EXPECT_TRUE(cloud::ProfileStore(account).profiles().empty()); }},
        {"the resume record", QStringLiteral("cloud_job.json"),
         [](const QString& account) {
             // The profile store is built on the same account folder, which holds no profiles in
             // this pass.
             const cloud::CloudJobStore store{ProjectWorkspace{account + QStringLiteral("/projects")},
                                              cloud::ProfileStore(account)};
             EXPECT_FALSE(store.processRecord(kLinkedProject));
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        QTemporaryDir dir;
        const QString account = dir.filePath(QStringLiteral("account"));
        const QString path = plantedPath(account, reader.file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Nothing ever opens the other end of the FIFO, so a reader that follows the link shows up
        // as a test that never ends, not as a failed check.
        ASSERT_TRUE(QFile::link(fifo, path));

        reader.read(account);

        // Only the FIFO is checked here; whether the link at the record's name stays is left open.
        EXPECT_TRUE(isFifo(fifo));
    }
}
