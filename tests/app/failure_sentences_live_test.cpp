// What the sentences shown after a cloud failure say was uploaded, charged
// or kept, set against what the local service saw: the sentence as the
// situation shows it, and each of its claims judged by the requests, stored
// objects and minutes of the account at the service.

#include "app_live_fixture.h"

#include "model/job_pause.h"

using namespace kavri;
using namespace kavri::test;

namespace {

const QString kClaimsEmail = QStringLiteral("claims@example.com");

// What the service saw of the account over a stretch of time.
struct ServiceView {
    qsizetype inputs = 0;   // job inputs stored (not footage copies)
    qsizetype accepted = 0; // jobs it took on
    qint64 balance = 0;
    qint64 held = 0;
    QStringList resumed;    // jobs it resumed, in order
    QStringList fetchedFor; // jobs whose result documents it handed out
};

// What happened between two views.
struct Seen {
    qsizetype inputs = 0;
    qsizetype accepted = 0;
    qint64 balanceChange = 0;
    qint64 heldChange = 0;
    QStringList resumed;
    QSet<QString> fetchedFor;
};

Seen between(const ServiceView& before, const ServiceView& after)
{
    return {after.inputs - before.inputs,
            after.accepted - before.accepted,
            after.balance - before.balance,
            after.held - before.held,
            after.resumed.mid(before.resumed.size()),
            QSet<QString>(after.fetchedFor.begin() + before.fetchedFor.size(), after.fetchedFor.end())};
}

// One situation: the failure and the sentence shown for it; then, when the
// sentence speaks of what Resume does, that Resume.
struct Situation {
    QString sentence;
    QString job;            // the job the sentence is about, if any
    Seen during;            // from the start of the run to the sentence
    std::optional<Seen> on; // the Resume the sentence speaks of
    bool endedWell = false; // the Resume brought the results
};

// The claims a sentence may make, each with what the service must have seen
// for it to be true. Written from what the words mean, not from the code.
struct Claim {
    const char* words;
    std::function<bool(const Situation&)> holds;
};

bool pickedUpWhereItStopped(const Situation& s)
{
    return s.on && s.on->resumed == QStringList{s.job} && s.on->accepted == 0 && s.on->inputs == 0
           && s.on->fetchedFor == QSet<QString>{s.job} && s.endedWell;
}

const Claim kClaims[] = {
    {"Nothing was uploaded", [](const Situation& s) { return s.during.inputs == 0; }},
    {"Nothing was charged",
     [](const Situation& s) {
         return s.during.accepted == 0 && s.during.balanceChange == 0 && s.during.heldChange == 0;
     }},
    // Resume goes on with the same job: nothing sent again, nothing begun
    // anew, and its results come.
    {"Resume picks the job up where it stopped", pickedUpWhereItStopped},
    {"everything already done is kept", pickedUpWhereItStopped},
    {"Nothing you\u2019ve done is lost", pickedUpWhereItStopped},
};

class FailureSentencesLive : public AppLiveFixture {
protected:
    void SetUp() override
    {
        AppLiveFixture::SetUp();
        startSignedInAs(kClaimsEmail);
    }

    ServiceView view()
    {
        ServiceView v;
        for (const QJsonObject& o : stored("objects", kClaimsEmail))
            if (o[QStringLiteral("key")].toString().startsWith(QStringLiteral("uploads/"))) ++v.inputs;
        for (const QJsonObject& e : service->log()) {
            const QString path = e[QStringLiteral("path")].toString();
            const QString method = e[QStringLiteral("method")].toString();
            const bool ok = e[QStringLiteral("status")].toInt() == 200;
            const bool ours = e[QStringLiteral("account")].toString() == kClaimsEmail;
            if (ours && ok && method == QLatin1String("POST") && path == QLatin1String("/v1/jobs")) ++v.accepted;
            if (ours && ok && method == QLatin1String("POST") && path.startsWith(QStringLiteral("/v1/jobs/"))
                && path.endsWith(QStringLiteral("/resume")))
                v.resumed << path.section(QLatin1Char('/'), 3, 3);
            if (ok && method == QLatin1String("GET") && path.startsWith(QStringLiteral("/storage/jobs/")))
                v.fetchedFor << path.section(QLatin1Char('/'), 3, 3);
        }
        const cloud::TokenResponse tokens = mintedSignIn(service, kClaimsEmail);
        const auto me = service->request(
            QStringLiteral("GET"), service->api() + QStringLiteral("/me"), {},
            {{"Authorization", tokens.idToken.value_or(QString()).toStdString()}, {"X-Kavri-Client-Version", "1.0.0"}});
        EXPECT_EQ(me.status, 200);
        v.balance = me.json()[QStringLiteral("balance_minutes")].toInteger();
        v.held = me.json()[QStringLiteral("held_minutes")].toInteger();
        return v;
    }

    Project project(const QString& name)
    {
        return addProject(name, {{exportfx::landscape25().path, ProjectFileRole::aRoll}});
    }

    // A new profile with the camera clip added to it: its analysis starts.
    QUuid styleVideo(const QString& profileName)
    {
        app->createProfile(profileName);
        until([&] { return app->styles().runningProfileCalls() == 0; });
        const std::optional<QUuid> profile = app->selectedProfileID();
        EXPECT_TRUE(profile && app->selectedProfile()->name == profileName);
        const qsizetype before = app->styleVideos().size();
        app->addStyleVideos({QUrl::fromLocalFile(exportfx::landscape25().path)}, profile);
        EXPECT_EQ(app->styleVideos().size(), before + 1);
        for (const StyleVideo& v : app->styleVideos())
            if (v.profileID == profile) return v.id;
        return {};
    }

    // Pauses the job at its first wait, with `message` as the service's
    // sentence; answers the job paused.
    std::shared_ptr<QString> pauseAtFirstWait(std::function<std::optional<QString>()> job, const QString& message)
    {
        auto paused = std::make_shared<QString>();
        onPoll = [this, job, message, paused] {
            const std::optional<QString> id = job();
            if (!id) return;
            service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/pause").arg(*id),
                           QJsonObject{{"with_record", true}, {"message", message}});
            *paused = *id;
            onPoll = {};
        };
        return paused;
    }

    // A project whose job pauses with `message` at its first wait: the
    // sentence its card shows, then its Resume.
    Situation pausedProjectResumed(const QString& name, const QString& message)
    {
        setBalance(kClaimsEmail, 100);
        const Project p = project(name);
        const auto paused = pauseAtFirstWait(
            [this, id = p.id]() -> std::optional<QString> {
                const auto record = app->accountRoot().jobs().processRecord(id);
                return record ? std::optional(record->jobID) : std::nullopt;
            },
            message);
        const ServiceView before = view();
        app->startProcessing(p.id, false);
        until([&] { return !app->isProcessing(p.id); });
        EXPECT_EQ(app->project(p.id)->status, ProjectStatus::paused);
        Situation s{app->project(p.id)->pause.value_or(JobPause()).errorDescription().value_or(QString()),
                    *paused,
                    between(before, view()),
                    {},
                    false};
        const ServiceView resuming = view();
        app->startProcessing(p.id, true);
        until([&] { return !app->isProcessing(p.id); });
        s.on = between(resuming, view());
        s.endedWell = app->project(p.id)->status == ProjectStatus::ready;
        return s;
    }

    std::optional<QString> ingestJob(const QUuid& profile) const
    {
        for (const cloud::CloudJobRecord& r : app->accountRoot().jobs().ingestRecords(profile)) return r.jobID;
        return std::nullopt;
    }
};

} // namespace

TEST_F(FailureSentencesLive, WhatEachSentenceSaysWasUploadedChargedOrKeptIsWhatTheServiceSaw)
{
    const QString busy = QStringLiteral("The speech service is busy. Resume it in a few minutes.");
    const QString resumeParagraph =
        QStringLiteral("\n\nResume picks the job up where it stopped: everything already done is kept.");
    const QString refused = QStringLiteral(
        "This run needs 1 minute and 0 are available (balance 0).\n\nThere are not enough minutes left.\n\nNothing was "
        "charged.");

    using Run = std::function<Situation()>;
    const struct Row {
        const char* what;
        Run run;
        QString sentence;
    } rows[] = {
        {"the minutes notice after Start with no minutes left",
         [this] {
             setBalance(kClaimsEmail, 0);
             const Project p = project(QStringLiteral("No minutes"));
             const ServiceView before = view();
             app->startProcessing(p.id, false);
             until([&] { return !app->isProcessing(p.id) && app->minutesAlert(); });
             Situation s{app->minutesAlert()->body(), {}, between(before, view()), {}, false};
             EXPECT_GT(s.during.inputs, 0) << "the run's audio and measurements went up before the refusal";
             return s;
         },
         refused},
        {"the minutes notice after a style video's analysis with no minutes left",
         [this] {
             setBalance(kClaimsEmail, 0);
             const ServiceView before = view();
             const QUuid video = styleVideo(QStringLiteral("No minutes"));
             until([&] { return !app->isIngesting(video) && app->minutesAlert(); });
             Situation s{app->minutesAlert()->body(), {}, between(before, view()), {}, false};
             EXPECT_GT(s.during.inputs, 0) << "the video's audio and measurements went up before the refusal";
             return s;
         },
         refused},
        {"a paused project's sentence with the service's message, and Resume",
         [this, busy] { return pausedProjectResumed(QStringLiteral("Paused"), busy); }, busy + resumeParagraph},
        {"a paused project's sentence without a message of the service's, and Resume",
         [this] { return pausedProjectResumed(QStringLiteral("Paused, no message"), QString()); },
         QStringLiteral("Kavri stopped partway through. Nothing you\u2019ve done is lost.") + resumeParagraph},
        {"a paused style video's sentence, and Resume",
         [this, busy] {
             setBalance(kClaimsEmail, 100);
             const ServiceView before = view();
             std::optional<QUuid> profile;
             const auto paused =
                 pauseAtFirstWait([this, &profile]() { return profile ? ingestJob(*profile) : std::nullopt; }, busy);
             const QUuid video = styleVideo(QStringLiteral("Paused"));
             profile = app->selectedProfileID();
             until([&] { return !app->isIngesting(video); });
             const std::optional<StyleVideo> shown = app->pending(video);
             EXPECT_TRUE(shown && shown->status == StyleVideoStatus::paused);
             Situation s{shown && shown->pause ? shown->pause->errorDescription().value_or(QString()) : QString(),
                         *paused,
                         between(before, view()),
                         {},
                         false};
             if (!shown) return s;
             const ServiceView resuming = view();
             app->startIngest(*shown);
             until([&] { return !app->isIngesting(video); });
             s.on = between(resuming, view());
             const std::optional<StyleVideo> after = app->pending(video);
             s.endedWell = !after || after->status == StyleVideoStatus::analyzed;
             return s;
         },
         busy + resumeParagraph},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        app->setMinutesAlert(std::nullopt);
        app->setPauseAlert(std::nullopt);
        onPoll = {};
        const Situation s = r.run();
        EXPECT_EQ(s.sentence, r.sentence);
        int made = 0;
        for (const Claim& c : kClaims) {
            if (!s.sentence.contains(QString::fromUtf8(c.words), Qt::CaseInsensitive)) continue;
            ++made;
            EXPECT_TRUE(c.holds(s)) << "\"" << c.words << "\" is not what the service saw: " << s.during.inputs
                                    << " input(s) stored, " << s.during.accepted << " job(s) taken on, balance "
                                    << s.during.balanceChange << ", held " << s.during.heldChange;
        }
        EXPECT_GT(made, 0) << "the sentence makes a claim this table judges";
    }
}
