// Style videos of the application model: adding, the shown list, the
// duplicate sentence, how an analysis settles, and the start-up pass over the
// recorded analyses.

#include "app_state_fixture.h"

#include "app/style_library.h"
#include "app/user_facing_error.h"
#include "cloud/api_error.h"
#include "cloud/cloud_job_store.h"
#include "model/job_pause.h"

#include <QCoroFuture>
#include <QPromise>
#include <QSignalSpy>

using namespace kavri;
using namespace kavri::test;
using app::AppState;

namespace {

// The service ID of a video is "sv-" followed by its file name, so a test can name it in advance:
// "listed.mp4" becomes "sv-listed.mp4". The profile ID is random, so a caller that needs it later
// has to keep the returned entry.
ProfileSnapshot::Entry snapshotEntry(const QString& name, const QStringList& files = {})
{
    ProfileSnapshot::Entry entry;
    entry.id = QUuid::createUuid();
    entry.name = name;
    entry.createdAt = kWhen;
    for (const QString& file : files) {
        ProfileSnapshot::Video video;
        video.id = QStringLiteral("sv-") + file;
        video.filename = file;
        entry.videos.push_back(video);
    }
    return entry;
}

// Each call draws a new ID, so two videos with the same file name stay distinct and tests can tell
// them apart by ID. The URL is only the file name put under /nowhere; no file is created for it.
StyleVideo pendingVideo(const QString& filename, std::optional<QUuid> profile,
                        StyleVideoStatus status = StyleVideoStatus::queued)
{
    StyleVideo video;
    video.id = QUuid::createUuid();
    video.filename = filename;
    video.url = QUrl::fromLocalFile(QStringLiteral("/nowhere/") + filename);
    video.profileID = profile;
    video.status = status;
    return video;
}

// Keeps the order of the list, so comparing the result checks the order of the videos as well as
// their names.
QStringList filenames(const std::vector<StyleVideo>& videos)
{
    QStringList out;
    for (const StyleVideo& v : videos) out << v.filename;
    return out;
}

// The job ID is fixed; tests steer the outcome through the artifact names and the warnings alone.
cloud::CloudPipeline::CloudResult ingestResult(QStringList artifacts, QStringList warnings = {})
{
    cloud::CloudPipeline::CloudResult result;
    result.jobID = QStringLiteral("job-1");
    result.artifacts = std::move(artifacts);
    result.warnings = std::move(warnings);
    return result;
}

class AppStateStyleTest : public AppStateFixture {
protected:
    // A fresh account whose service list holds "Talks" (with "listed.mp4")
    // and "Vlogs"; "Talks" is selected.
    void freshAccount(const char* sub)
    {
        signIn(sub);
        // Both entries are kept in members because their IDs are random, and the tests need those
        // IDs to address the two profiles.
        talks = snapshotEntry(QStringLiteral("Talks"), {QStringLiteral("listed.mp4")});
        vlogs = snapshotEntry(QStringLiteral("Vlogs"));
        ProfileSnapshot snapshot;
        snapshot.profiles = {talks, vlogs};
        snapshot.fetchedAt = kWhen;
        app->styles().setProfileSnapshot(snapshot);
        // Hands the current local index back unchanged, so the profiles come from the snapshot and
        // the last argument makes "Talks" the selection.
        app->styles().loadAccount(app->styles().local(), snapshot, talks.id);
    }

    // Settles `work` for a pending video of "Talks" and answers the video.
    StyleVideo settle(AppState::IngestWork work, std::optional<QString> warning = std::nullopt,
                      CancellationSource* cancel = nullptr)
    {
        // The video starts as analyzing, the state a running analysis has, so a status of queued
        // or analyzed afterwards was set by the settling.
        const StyleVideo video = pendingVideo(QStringLiteral("clip.mp4"), talks.id, StyleVideoStatus::analyzing);
        app->setPendingVideos({video});
        // Stands in when the caller gives no cancellation source. It is never cancelled, and it
        // outlives the awaited call because await comes back before the function ends.
        CancellationSource own;
        await(app->settleIngest(video.id, talks.id, warning, std::move(work), cancel ? cancel->token() : own.token()));
        return app->pending(video.id).value_or(StyleVideo());
    }

    ProfileSnapshot::Entry talks;
    ProfileSnapshot::Entry vlogs;
};

// Turns a value into analysis work: an IngestResult is returned as the outcome, and a value of
// another type is thrown as the error. Progress is never reported. The value lives in the lambda
// object and not in the coroutine, so the IngestWork must outlive the task it started.
template <typename Value>
AppState::IngestWork answering(Value value)
{
    return [value](cloud::CloudPipeline::IngestProgressFn) -> QCoro::Task<AppState::IngestResult> {
        if constexpr (std::is_same_v<Value, AppState::IngestResult>)
            co_return value;
        else
            throw value;
    };
}

} // namespace

TEST_F(AppStateStyleTest, AddingFilesSkipsWhatTheProfileHasAndStartsTheRest)
{
    // toVlogs picks the target: false passes no profile, which means the selected "Talks", and
    // true passes the ID of "Vlogs".
    struct Case {
        const char* what;
        QStringList files;
        bool toVlogs;
        QStringList added;
    };
    const Case cases[] = {
        {"a new file joins the selected profile", {"/a/new.mp4"}, false, {"new.mp4"}},
        {"a service video's name is not added again", {"/a/listed.mp4"}, false, {}},
        {"the same name in another profile is added", {"/a/listed.mp4"}, true, {"listed.mp4"}},
        {"the order of the given files is kept", {"/a/b.mp4", "/a/a.mp4"}, false, {"b.mp4", "a.mp4"}},
        {"an empty list adds nothing", {}, false, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case signs in under its own account name, "add-0", "add-1" and so on, so videos
        // added by one case cannot count as duplicates in the next. The temporary byte array
        // behind constData() lives until the call has returned.
        freshAccount(QStringLiteral("add-%1").arg(n++).toUtf8().constData());
        QList<QUrl> urls;
        for (const QString& f : c.files) urls << QUrl::fromLocalFile(f);
        QSignalSpy saved(app.get(), &AppState::pendingVideosChanged);
        app->addStyleVideos(urls, c.toVlogs ? std::optional<QUuid>(vlogs.id) : std::nullopt);
        EXPECT_EQ(filenames(app->pendingVideos()), c.added);
        for (const StyleVideo& v : app->pendingVideos()) {
            EXPECT_EQ(v.profileID, c.toVlogs ? vlogs.id : talks.id);
            // Checked before the event loop gets a turn: the video must already be marked as
            // ingesting when addStyleVideos returns.
            EXPECT_TRUE(app->isIngesting(v.id));
            EXPECT_EQ(v.status, StyleVideoStatus::analyzing);
        }
        // The file check fails on a missing file: the video is marked failed.
        until([&] {
            // none_of is true for an empty list, so the cases that add nothing end the wait at
            // once.
            return std::none_of(app->pendingVideos().begin(), app->pendingVideos().end(),
                                [&](const StyleVideo& v) { return app->isIngesting(v.id); });
        });
        for (const StyleVideo& v : app->pendingVideos()) {
            EXPECT_EQ(v.status, StyleVideoStatus::failed);
            EXPECT_EQ(v.noteSeverity, StyleVideo::NoteSeverity::failure);
        }
    }
}

TEST_F(AppStateStyleTest, AddingWithNoProfileUsesTheDefaultOneAndReadsTheDateInTheName)
{
    signIn("user-a");
    // With the selection cleared and no profile passed below, the call has no target of its own
    // and must fall back to the default profile.
    app->select(std::nullopt);
    app->addStyleVideos({QUrl::fromLocalFile(QStringLiteral("/a/2024-01-31 talk.mp4"))});
    ASSERT_EQ(app->pendingVideos().size(), 1);
    const StyleVideo& v = app->pendingVideos().front();
    ASSERT_TRUE(v.profileID);
    EXPECT_EQ(app->name(*v.profileID), QStringLiteral("Default"));
    // The date is taken from the start of the file name: "2024-01-31 talk.mp4" gives 31 January
    // 2024. The assertion guards the dereference on the next line, and only the date part is
    // compared, so the time of day is left open.
    ASSERT_TRUE(v.publishedAt);
    EXPECT_EQ(v.publishedAt->date(), QDate(2024, 1, 31));
}

TEST_F(AppStateStyleTest, TheShownListHidesPendingVideosTheServiceCovers)
{
    freshAccount("user-a");
    // Five pending videos against one service video, "listed.mp4" in "Talks". An analyzed video of
    // that name is hidden even though it belongs to "Vlogs"; a queued one is hidden only in
    // "Talks" itself. The queued ones in "Vlogs" and without a profile stay, and so does
    // "fresh.mp4", whose name the service does not have.
    const StyleVideo analyzedElsewhere =
        pendingVideo(QStringLiteral("listed.mp4"), vlogs.id, StyleVideoStatus::analyzed);
    const StyleVideo queuedElsewhere = pendingVideo(QStringLiteral("listed.mp4"), vlogs.id);
    const StyleVideo queuedSameProfile = pendingVideo(QStringLiteral("listed.mp4"), talks.id);
    const StyleVideo withoutProfile = pendingVideo(QStringLiteral("listed.mp4"), std::nullopt);
    const StyleVideo fresh = pendingVideo(QStringLiteral("fresh.mp4"), talks.id);
    app->setPendingVideos({analyzedElsewhere, queuedElsewhere, queuedSameProfile, withoutProfile, fresh});

    std::vector<QUuid> shown;
    for (const StyleVideo& v : app->styleVideos()) shown.push_back(v.id);
    // One service video plus the three pending ones that remain. This has to be an assertion that
    // stops the test, because the lines below index into the list.
    ASSERT_EQ(shown.size(), 4);
    // The service video comes first, and its ID is computed from its service ID, so it can be
    // predicted here. The pending videos follow in the order they were set.
    EXPECT_EQ(shown[0], ProfileSnapshot::identity(QStringLiteral("sv-listed.mp4")));
    EXPECT_EQ(app->styleVideos()[0].status, StyleVideoStatus::analyzed);
    EXPECT_EQ((std::vector<QUuid>(shown.begin() + 1, shown.end())),
              (std::vector<QUuid>{queuedElsewhere.id, withoutProfile.id, fresh.id}));

    // The selection picks its videos; with none selected, those without one.
    EXPECT_EQ(filenames(app->selectedProfileVideos()), (QStringList{"listed.mp4", "fresh.mp4"}));
    // Of the two videos in "Talks" only the service one is analyzed, as "fresh.mp4" is still
    // queued. With no selection the one video left is queued too, so the count drops to 0.
    EXPECT_EQ(app->analyzedVideoCount(), 1);
    app->select(std::nullopt);
    EXPECT_EQ(filenames(app->selectedProfileVideos()), QStringList{"listed.mp4"});
    EXPECT_EQ(app->analyzedVideoCount(), 0);
}

TEST_F(AppStateStyleTest, TheDisplayCacheIsPrunedOnlyOnceTheServiceWasAsked)
{
    signIn("user-a");
    // Leaves the account before its state file is replaced by hand below. The second signIn then
    // has to take the display cache from that file.
    subject.reset();
    await(app->syncAccount());
    PersistedState stored;
    // Two remembered entries: one has the ID that snapshotEntry will give to "listed.mp4", the
    // other matches nothing in the snapshot and so is the one to be pruned.
    stored.videoDisplay.remember(QStringLiteral("sv-listed.mp4"), QUrl::fromLocalFile(QStringLiteral("/a/x.mp4")),
                                 std::nullopt);
    stored.videoDisplay.remember(QStringLiteral("gone"), std::nullopt, QStringLiteral("dQw4w9WgXcQ"));
    // The folder must be the one that belongs to the subject "user-a", or the next signIn would
    // not find the stored state.
    const QString folder = cloud::AccountPartition::root(QStringLiteral("user-a"), cloud::AccountPartition::base());
    cloud::StateStore(folder).save(stored);

    signIn("user-a");
    EXPECT_EQ(app->videoDisplay().entries.size(), 2); // never fetched
    ProfileSnapshot snapshot;
    snapshot.profiles = {snapshotEntry(QStringLiteral("Talks"), {QStringLiteral("listed.mp4")})};
    // The fetch time is what marks the service as asked. Once this snapshot is set, the cache goes
    // from two entries to one.
    snapshot.fetchedAt = kWhen;
    app->styles().setProfileSnapshot(snapshot);
    ASSERT_EQ(app->videoDisplay().entries.size(), 1);
    EXPECT_TRUE(app->videoDisplay().entries.contains(QStringLiteral("sv-listed.mp4")));
    ASSERT_FALSE(app->styleVideos().empty());
    // The remembered file URL reaches the shown service video, although the snapshot entry itself
    // carries no URL.
    EXPECT_EQ(app->styleVideos().front().url, QUrl::fromLocalFile(QStringLiteral("/a/x.mp4")));
}

TEST_F(AppStateStyleTest, DuplicateMessages)
{
    freshAccount("user-a");
    // The three videos cover three ways to a match: by the stored YouTube ID, by the ID inside the
    // source link, and by ID in a profile whose name cannot be found.
    StyleVideo byID = pendingVideo(QStringLiteral("a.mp4"), talks.id);
    byID.youtubeID = QStringLiteral("AAAAAAAAAAA");
    StyleVideo byLink = pendingVideo(QStringLiteral("b.mp4"), talks.id);
    byLink.sourceURL = QUrl(QStringLiteral("https://youtu.be/BBBBBBBBBBB"));
    const QUuid unknown = QUuid::createUuid();
    StyleVideo unknownProfile = pendingVideo(QStringLiteral("c.mp4"), unknown);
    unknownProfile.youtubeID = QStringLiteral("CCCCCCCCCCC");
    app->setPendingVideos({byID, byLink, unknownProfile});

    struct Case {
        const char* id;
        QUuid profile;
        std::optional<QString> expected;
    };
    // The profile counts as well as the ID: "AAAAAAAAAAA" is a duplicate in "Talks" but gives no
    // message for "Vlogs". When the profile has no known name, the sentence says "this profile" in
    // its place.
    const Case cases[] = {
        {"AAAAAAAAAAA", talks.id, QStringLiteral("That video is already in \u201cTalks\u201d.")},
        {"BBBBBBBBBBB", talks.id, QStringLiteral("That video is already in \u201cTalks\u201d.")},
        {"CCCCCCCCCCC", unknown, QStringLiteral("That video is already in \u201cthis profile\u201d.")},
        {"AAAAAAAAAAA", vlogs.id, std::nullopt},
        {"DDDDDDDDDDD", talks.id, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(app->duplicateMessage(QString::fromLatin1(c.id), c.profile), c.expected);
    }
}

TEST_F(AppStateStyleTest, HowAnAnalysisSettles)
{
    using Severity = StyleVideo::NoteSeverity;
    // One analysis outcome: the work to run, the warning the file check left behind, and the
    // status, note and severity the video must end with. An absent note goes with an absent
    // severity.
    struct Case {
        const char* what;
        AppState::IngestWork work;
        std::optional<QString> warning;
        StyleVideoStatus status;
        std::optional<QString> note;
        std::optional<Severity> severity;
    };
    JobPause pause;
    pause.jobName = QStringLiteral("clip.mp4");
    // A warning in the result replaces the one from the check: "Short clip." gives way to
    // "Unreadable analysis.". An empty IngestResult and a refusal for too many jobs put the video
    // back to queued with a warning, while another error marks it failed. A pause leaves no note,
    // since the pause itself carries the details.
    const Case cases[] = {
        {"done", answering(AppState::IngestResult(ingestResult({"v1.json"}))), std::nullopt, StyleVideoStatus::analyzed,
         std::nullopt, std::nullopt},
        {"done keeps the check's warning", answering(AppState::IngestResult(ingestResult({"v1.json"}))),
         QStringLiteral("Short clip."), StyleVideoStatus::analyzed, QStringLiteral("Short clip."), Severity::warning},
        {"done with a warning of its own",
         answering(AppState::IngestResult(ingestResult({}, {QStringLiteral("Unreadable analysis.")}))),
         QStringLiteral("Short clip."), StyleVideoStatus::analyzed, QStringLiteral("Unreadable analysis."),
         Severity::warning},
        {"no job to follow", answering(AppState::IngestResult()), std::nullopt, StyleVideoStatus::queued,
         QStringLiteral("That run didn\u2019t finish. Press Analyze to run it again."), Severity::warning},
        {"paused", answering(JobPausedError(pause)), std::nullopt, StyleVideoStatus::paused, std::nullopt,
         std::nullopt},
        {"too many jobs", answering(cloud::APIError::tooManyJobs(2, 2, QStringLiteral("Two jobs at once."))),
         std::nullopt, StyleVideoStatus::queued,
         cloud::APIError::tooManyJobs(2, 2, QStringLiteral("Two jobs at once.")).userMessage(), Severity::warning},
        {"another failure", answering(cloud::APIError::server(500, QStringLiteral("x"), QStringLiteral("boom"))),
         std::nullopt, StyleVideoStatus::failed,
         app::UserFacingError::message(cloud::APIError::server(500, QStringLiteral("x"), QStringLiteral("boom"))),
         Severity::failure},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshAccount(QStringLiteral("settle-%1").arg(n++).toUtf8().constData());
        const StyleVideo v = settle(c.work, c.warning);
        EXPECT_EQ(v.status, c.status);
        EXPECT_EQ(v.note, c.note);
        EXPECT_EQ(v.noteSeverity, c.severity);
        // Progress must be gone after every outcome, the failed and paused ones included. The
        // pause details and the alert, in contrast, must be there for the paused case and for no
        // other.
        EXPECT_FALSE(v.progress);
        EXPECT_EQ(v.pause.has_value(), c.status == StyleVideoStatus::paused);
        EXPECT_EQ(app->pauseAlert().has_value(), c.status == StyleVideoStatus::paused);
    }
}

TEST_F(AppStateStyleTest, ADoneAnalysisRemembersTheLocalFileOnlyWithAnAnalysisDocument)
{
    freshAccount("user-a");
    // A text artifact is no analysis document, so the run counts as done but leaves nothing to
    // remember the file under.
    settle(answering(AppState::IngestResult(ingestResult({"notes.txt"}))));
    EXPECT_TRUE(app->videoDisplay().entries.empty());
    // The cache key is the name of the JSON artifact without its ending: "v7.json" gives "v7". It
    // stands second in the list, so the search has to get past "notes.txt".
    settle(answering(AppState::IngestResult(ingestResult({"notes.txt", "v7.json"}))));
    ASSERT_TRUE(app->videoDisplay().entries.contains(QStringLiteral("v7")));
    EXPECT_EQ(app->videoDisplay().entries.at(QStringLiteral("v7")).url,
              QUrl::fromLocalFile(QStringLiteral("/nowhere/clip.mp4")));
}

TEST_F(AppStateStyleTest, ACancelledOrSwitchedAnalysisAppliesNothing)
{
    // Cancelled: the video goes back to queued, no outcome.
    freshAccount("user-a");
    CancellationSource cancel;
    // Cancelled before the work starts, while the work itself would succeed. The cancellation must
    // win over the good result, so "v1" is not remembered.
    cancel.cancel();
    StyleVideo v = settle(answering(AppState::IngestResult(ingestResult({"v1.json"}))), std::nullopt, &cancel);
    EXPECT_EQ(v.status, StyleVideoStatus::queued);
    EXPECT_TRUE(app->videoDisplay().entries.empty());

    // An outcome that arrives after a switch to B lands nowhere in B: no
    // sign-out for A's refusal, no video in B's list or state file.
    bool signedOut = false;
    // Set before make() builds the application that the rest of this test uses.
    signOut = [&] { signedOut = true; };
    app = make();
    signIn("user-a");
    const StyleVideo video = pendingVideo(QStringLiteral("clip.mp4"), std::nullopt, StyleVideoStatus::analyzing);
    app->setPendingVideos({video});
    // A promise, not a signal: awaiting a private signal such as
    // objectNameChanged binds a reference to a null pointer inside QCoro.
    QPromise<void> gate;
    // The future counts as running from here until gate.finish(), which holds the work at its
    // co_await while the account changes.
    gate.start();
    // The lambda refers to the gate by reference, so the gate must live until the task has ended.
    // After the switch the work first reports progress and then throws, so both a late progress
    // report and a late error reach the settling.
    AppState::IngestWork held =
        [&gate](cloud::CloudPipeline::IngestProgressFn progress) -> QCoro::Task<AppState::IngestResult> {
        co_await gate.future();
        progress({IngestStage::metrics, 0.9, QString()});
        throw cloud::APIError::unauthorized(QStringLiteral("gone"));
    };
    CancellationSource own;
    // The task is kept and not awaited yet, so that the account can change while the analysis of A
    // is still open. Awaiting it here would block, because the gate opens only further down.
    auto settling = app->settleIngest(video.id, QUuid::createUuid(), std::nullopt, held, own.token());
    signIn("user-b");
    gate.finish();
    await(std::move(settling));
    // Gives work that was queued on the event loop a chance to run. Without these turns the checks
    // below could pass merely because a late sign-out had not happened yet.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(signedOut);
    EXPECT_TRUE(app->pendingVideos().empty());
    // Writes out a save that may still be waiting, so the file read on the next line reflects the
    // current state of the application.
    app->flushPersist();
    EXPECT_TRUE(cloud::StateStore().load().styleVideos.empty());
}

TEST_F(AppStateStyleTest, StartUpTakesUpOrForgetsRecordedAnalyses)
{
    freshAccount("user-a");
    // Only the profiles of the local index are looked at.
    const QUuid profile = app->styles().local().ensureDefault().id;
    const StyleVideo queued = pendingVideo(QStringLiteral("q.mp4"), profile);
    const StyleVideo paused = pendingVideo(QStringLiteral("p.mp4"), profile, StyleVideoStatus::paused);
    const StyleVideo analyzed = pendingVideo(QStringLiteral("a.mp4"), profile, StyleVideoStatus::analyzed);
    app->setPendingVideos({queued, paused, analyzed});
    const app::AccountRoot root = app->accountRoot();
    // Stores an analysis record for the local profile under the account's own root. Inside this
    // lambda, subject is the parameter holding a file name and hides the fixture's subject, which
    // holds the signed-in user.
    auto record = [&](const char* job, std::optional<QUuid> video, std::optional<QString> subject = std::nullopt) {
        cloud::CloudJobRecord r;
        r.jobID = QString::fromLatin1(job);
        r.jobType = QStringLiteral("ingest");
        r.submittedAt = kWhen;
        r.profileID = profile;
        r.videoID = video;
        r.subject = subject;
        root.jobs().saveIngest(r, profile);
    };
    // Four records, one for each path: "gone" names a video that is not pending, "by-name" has no
    // video ID and can be matched only through the file name "q.mp4", and the other two point at a
    // paused and an analyzed video.
    record("gone", QUuid::createUuid());
    record("by-name", std::nullopt, QStringLiteral("q.mp4"));
    record("paused", paused.id);
    record("analyzed", analyzed.id);
    // Reads the store afresh on each call, and sorts the IDs so that the comparison does not
    // depend on the order in which records are listed.
    auto jobs = [&] {
        QStringList out;
        for (const auto& r : root.jobs().ingestRecords(profile)) out << r.jobID;
        out.sort();
        return out;
    };

    // Nobody signed in: nothing is read or deleted.
    subject.reset();
    await(app->reattachIngests());
    EXPECT_EQ(jobs(), (QStringList{"analyzed", "by-name", "gone", "paused"}));
    subject = QStringLiteral("user-a");

    await(app->reattachIngests());
    // The queued video is taken up through "by-name", the one record that leads to it, which shows
    // that the file name is enough when the video ID is absent.
    EXPECT_TRUE(app->isIngesting(queued.id));
    EXPECT_EQ(app->pending(queued.id)->status, StyleVideoStatus::analyzing);
    EXPECT_FALSE(app->isIngesting(paused.id));
    EXPECT_EQ(app->pending(paused.id)->status, StyleVideoStatus::paused);
    EXPECT_FALSE(app->isIngesting(analyzed.id));
    // Records with nothing left to follow are removed: the video is unknown or its analysis is
    // already done. The paused video is not restarted, but its record stays.
    const QStringList left = jobs();
    EXPECT_FALSE(left.contains("gone"));
    EXPECT_FALSE(left.contains("analyzed"));
    EXPECT_TRUE(left.contains("paused"));
}

TEST_F(AppStateStyleTest, DeletingAProfileDropsItsVideosAtOnceEvenWhenTheServiceRefuses)
{
    freshAccount("user-a");
    const StyleVideo mine = pendingVideo(QStringLiteral("mine.mp4"), talks.id);
    const StyleVideo other = pendingVideo(QStringLiteral("other.mp4"), vlogs.id);
    app->setPendingVideos({mine, other});
    app->startIngest(app->pending(mine.id).value());
    // Makes sure the analysis is running first; otherwise the check after the deletion would prove
    // nothing.
    ASSERT_TRUE(app->isIngesting(mine.id));

    app->deleteProfile(talks.id);
    // Checked right after the call, before the event loop runs: the analysis and the pending video
    // must go without waiting for the service's answer.
    EXPECT_FALSE(app->isIngesting(mine.id));
    EXPECT_EQ(filenames(app->pendingVideos()), QStringList{"other.mp4"});
    // The service cannot be reached here: the profile stays.
    until([&] { return app->styles().runningProfileCalls() == 0; });
    EXPECT_EQ(app->name(talks.id), QStringLiteral("Talks"));
    // Checked again once the failed call has ended: the profile is still there, but its dropped
    // video does not come back, and the video in "Vlogs" is untouched.
    EXPECT_EQ(filenames(app->pendingVideos()), QStringList{"other.mp4"});
}
