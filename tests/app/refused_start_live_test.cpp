// Every way the service refuses a Start, of a project or of a style video,
// against the local service: the user is told of each, on what was started
// or by a notice, and none reads as if nothing happened.

#include "app_live_fixture.h"

#include <utility>

using namespace kavri;
using namespace kavri::test;

namespace {

const QString kRefusedEmail = QStringLiteral("refused@example.com");

enum class Started { project, styleVideo };

// What tells the user besides the note on the card or row.
enum class Notice { none, minutes, updateWall };

class RefusedStartLive : public AppLiveFixture {
protected:
    void SetUp() override
    {
        AppLiveFixture::SetUp();
        startSignedInAs(kRefusedEmail);
    }

    Project project(const QString& name)
    {
        return addProject(name, {{exportfx::landscape25().path, ProjectFileRole::aRoll}});
    }

    // Three jobs of the account running at the service, the limit: started
    // by projects the user deleted while they ran, which the service goes on
    // with.
    void takeEveryJobSlot()
    {
        while (running.size() < 3) {
            const Project p = project(QStringLiteral("Busy %1").arg(running.size()));
            auto job = std::make_shared<QString>();
            onPoll = [this, job, id = p.id] {
                if (!job->isEmpty()) return;
                if (const auto record = app->accountRoot().jobs().processRecord(id)) {
                    *job = record->jobID;
                    service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/hold").arg(*job));
                }
            };
            app->startProcessing(p.id, false);
            until([&] { return !job->isEmpty(); });
            onPoll = {};
            const int ended = *runsEnded;
            app->deleteProject(p.id);
            until([&] { return *runsEnded > ended; });
            running << *job;
        }
    }

    void endEveryJob()
    {
        for (const QString& job : std::as_const(running))
            service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/cancel").arg(job));
        running.clear();
    }

    // Pauses the job `job()` names at the first wait after it has one.
    void pauseAtFirstWait(std::function<std::optional<QString>()> job)
    {
        onPoll = [this, job] {
            const std::optional<QString> id = job();
            if (!id) return;
            service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/pause").arg(*id),
                           QJsonObject{{"with_record", true}});
            running << *id;
            onPoll = {};
        };
    }

    // A project Started (from its pause when `fromPause`); answers what its
    // card shows.
    std::pair<QString, std::optional<QString>> startProject(const QString& name, bool fromPause,
                                                            const QJsonObject& fault)
    {
        const Project p = project(name);
        if (fromPause) {
            pauseAtFirstWait([this, id = p.id]() -> std::optional<QString> {
                const auto record = app->accountRoot().jobs().processRecord(id);
                return record ? std::optional(record->jobID) : std::nullopt;
            });
            app->startProcessing(p.id, false);
            until([&] { return !app->isProcessing(p.id); });
            EXPECT_EQ(app->project(p.id)->status, ProjectStatus::paused);
            app->setPauseAlert(std::nullopt);
        }
        if (!fault.isEmpty()) addFault(service, fault);
        app->startProcessing(p.id, fromPause);
        until([&] { return !app->isProcessing(p.id); });
        const Project now = *app->project(p.id);
        const char* status = now.status == ProjectStatus::draft ? "draft" : "not draft";
        return {QString::fromLatin1(status), now.failureNote};
    }

    // A style video added to a profile of its own (its analysis starts), or
    // when `fromPause` paused first and then Started again; answers what its
    // row shows.
    std::pair<QString, std::optional<QString>> startStyleVideo(const QString& name, bool fromPause,
                                                               const QJsonObject& fault)
    {
        app->createProfile(name);
        until([&] { return app->styles().runningProfileCalls() == 0; });
        const std::optional<QUuid> profile = app->selectedProfileID();
        EXPECT_TRUE(profile && app->selectedProfile()->name == name);
        if (!profile) return {};
        if (fromPause)
            pauseAtFirstWait([this, profile]() -> std::optional<QString> {
                for (const cloud::CloudJobRecord& r : app->accountRoot().jobs().ingestRecords(*profile)) return r.jobID;
                return std::nullopt;
            });
        else if (!fault.isEmpty())
            addFault(service, fault);
        app->addStyleVideos({QUrl::fromLocalFile(exportfx::landscape25().path)}, profile);
        QUuid video;
        for (const StyleVideo& v : app->styleVideos())
            if (v.profileID == profile) video = v.id;
        until([&] { return !app->isIngesting(video); });
        if (fromPause) {
            const std::optional<StyleVideo> paused = app->pending(video);
            EXPECT_TRUE(paused && paused->status == StyleVideoStatus::paused);
            if (!paused) return {};
            app->setPauseAlert(std::nullopt);
            if (!fault.isEmpty()) addFault(service, fault);
            app->startIngest(*paused);
            until([&] { return !app->isIngesting(video); });
        }
        const std::optional<StyleVideo> now = app->pending(video);
        if (!now) return {};
        const char* status = now->status == StyleVideoStatus::queued   ? "queued"
                             : now->status == StyleVideoStatus::failed ? "failed"
                                                                       : "neither queued nor failed";
        return {QString::fromLatin1(status), now->note};
    }

    // Jobs of the account left running or paused at the service.
    QStringList running;
};

// Whether `path` is the one `pattern` names, "*" standing for one segment.
bool isPathOf(const QString& pattern, const QString& path)
{
    const QStringList want = pattern.split(QLatin1Char('/'));
    const QStringList have = path.split(QLatin1Char('/'));
    if (want.size() != have.size()) return false;
    for (qsizetype i = 0; i < want.size(); ++i)
        if (want[i] != QLatin1String("*") && want[i] != have[i]) return false;
    return true;
}

QJsonObject refusedAnswer(const char* method, const char* path, int status, const QJsonObject& body)
{
    return {{"method", method},
            {"path", path},
            {"status", status},
            {"body", QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))}};
}

} // namespace

TEST_F(RefusedStartLive, EveryRefusalOfAStartIsToldToTheUser)
{
    const QString limit =
        QStringLiteral("You've reached the limit of 3 jobs running at once \u2014 wait for one to finish.");
    const QString notFinished = QStringLiteral("Processing didn\u2019t finish. Try again.");
    const QString generic = QStringLiteral("Something went wrong. Try again.");
    const QJsonObject update = refusedAnswer("POST", "/v1/jobs", 426,
                                             {{"error", "update_required"},
                                              {"message", "Update Kavri to go on."},
                                              {"min_version", "9.0.0"},
                                              {"update_url", service->website() + QStringLiteral("/download")}});
    const QJsonObject resumeRefused =
        refusedAnswer("POST", "/v1/jobs/*/resume", 409,
                      {{"error", "conflict"}, {"message", "The job is not paused."}, {"status", "running"}});
    const QJsonObject inputsTooLarge =
        refusedAnswer("POST", "/v1/uploads", 413, {{"error", "payload_too_large"}, {"message", "Too large."}});
    const QJsonObject profileUnknown =
        refusedAnswer("POST", "/v1/jobs", 404, {{"error", "not_found"}, {"message", "No such profile."}});

    const struct Row {
        const char* what;
        Started started;
        bool fromPause;      // the Start asks the service to resume a paused job
        bool everySlotTaken; // three jobs of the account running
        qint64 balance;      // minutes of the account
        QJsonObject fault;   // the service's answer to one request of the Start
        const char* refused; // the path of the request the service refused
        int refusedWith;     // and its status
        const char* status;  // what was started, after
        std::optional<QString> note;
        Notice notice;
    } rows[] = {
        {"a project, three jobs running", Started::project, false, true, 100, QJsonObject(), "/v1/jobs", 429, "draft",
         limit, Notice::none},
        {"a style video, three jobs running", Started::styleVideo, false, true, 100, QJsonObject(), "/v1/jobs", 429,
         "queued", limit, Notice::none},
        {"a project, no minutes left", Started::project, false, false, 0, QJsonObject(), "/v1/jobs", 402, "draft",
         std::nullopt, Notice::minutes},
        {"a style video, no minutes left", Started::styleVideo, false, false, 0, QJsonObject(), "/v1/jobs", 402,
         "queued", std::nullopt, Notice::minutes},
        {"a project, this version refused", Started::project, false, false, 100, update, "/v1/jobs", 426, "draft",
         std::nullopt, Notice::updateWall},
        {"a style video, this version refused", Started::styleVideo, false, false, 100, update, "/v1/jobs", 426,
         "queued", std::nullopt, Notice::updateWall},
        {"a project, its inputs refused as too large", Started::project, false, false, 100, inputsTooLarge,
         "/v1/uploads", 413, "draft", notFinished, Notice::none},
        {"a style video, its inputs refused as too large", Started::styleVideo, false, false, 100, inputsTooLarge,
         "/v1/uploads", 413, "failed", QStringLiteral("That file is too large for Kavri to take. Try a shorter clip."),
         Notice::none},
        {"a style video, its profile unknown to the service", Started::styleVideo, false, false, 100, profileUnknown,
         "/v1/jobs", 404, "failed", generic, Notice::none},
        {"a paused project, its resume refused", Started::project, true, false, 100, resumeRefused, "/v1/jobs/*/resume",
         409, "draft", notFinished, Notice::none},
        {"a paused style video, its resume refused", Started::styleVideo, true, false, 100, resumeRefused,
         "/v1/jobs/*/resume", 409, "failed", generic, Notice::none},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.everySlotTaken) {
            setBalance(kRefusedEmail, 100);
            takeEveryJobSlot();
        } else {
            endEveryJob();
        }
        setBalance(kRefusedEmail, r.balance);
        app->setUpdateRequired(std::nullopt);
        app->setMinutesAlert(std::nullopt);
        app->setPauseAlert(std::nullopt);
        const QString name = QStringLiteral("Refused %1").arg(++n);
        const auto [status, note] = r.started == Started::project ? startProject(name, r.fromPause, r.fault)
                                                                  : startStyleVideo(name, r.fromPause, r.fault);
        if (r.notice == Notice::minutes) until([&] { return app->minutesAlert().has_value(); });
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

        QList<QJsonObject> asked = logged(service, QStringLiteral("POST"), QStringLiteral("/v1/"));
        asked.removeIf([&](const QJsonObject& e) {
            return !isPathOf(QString::fromLatin1(r.refused), e[QStringLiteral("path")].toString());
        });
        ASSERT_FALSE(asked.isEmpty());
        EXPECT_EQ(asked.back()[QStringLiteral("status")].toInt(), r.refusedWith) << "the service refused the Start";
        EXPECT_EQ(status, QString::fromLatin1(r.status));
        EXPECT_EQ(note, r.note);
        EXPECT_EQ(app->minutesAlert().has_value(), r.notice == Notice::minutes);
        EXPECT_EQ(app->updateRequired().has_value(), r.notice == Notice::updateWall);
        EXPECT_FALSE(app->pauseAlert());
        EXPECT_TRUE(note || app->minutesAlert() || app->updateRequired()) << "the refusal reads as nothing";
    }
    endEveryJob();
}
