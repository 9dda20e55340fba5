// YouTube links turned into style videos, with a fake yt-dlp.

#include "app_state_fixture.h"

#include "app/style_library.h"

#include "support/fake_tools.h"

using namespace kavri;
using namespace kavri::test;

namespace {

// The file names are built around this id: the tests expect 20240131_dQw4w9WgXcQ.mp4 when the
// upload date is known and dQw4w9WgXcQ.mp4 when it is not.
const QString kVideo = QStringLiteral("dQw4w9WgXcQ");

// The tests plant a script with fakeTool before they add a link, since adding one starts the tool;
// the rows in youtubeDownloads() then tell how far the download has come.
class AppStateYouTubeTest : public AppStateFixture {
protected:
    // A yt-dlp in the resources folder: the information run prints the id,
    // `date` and a title; a download runs `download` with $dest set.
    void fakeTool(const QByteArray& date, const QByteArray& download)
    {
        // The old scope ends before the new one is built. The assignment alone would construct the
        // new one first and destroy the old one after it.
        resources.reset();
        resources = std::make_unique<ScopedResources>(tools.folder(QStringLiteral("res")));
        // The id is cut from the last argument: .../watch?v=dQw4w9WgXcQ loses everything up to
        // "v=". An empty $out marks the information run, which prints id, date and title with tabs
        // between and exits, so `download` is reached by the other run alone. `date` becomes part
        // of a printf format and `download` is plain shell, so a percent sign printed there is
        // written twice.
        FakeTools::downloader(tools.folder(QStringLiteral("res/yt-dlp")), tools.root() + QStringLiteral("/args"),
                              "last=''; for a in \"$@\"; do last=\"$a\"; done; id=\"${last##*v=}\"\n"
                              "if [ -z \"$out\" ]; then printf '%s\\t"
                                  + date + "\\tA talk\\n' \"$id\"; exit 0; fi\n" + download);
    }

    // The folder sits beside the state file: a state file in /x gives /x/Downloads/youtube.
    QString downloads() const
    {
        return QFileInfo(cloud::StateStore().filePath()).path() + QStringLiteral("/Downloads/youtube");
    }

    // The profile is made directly in the local store, so the app has to reload its list before
    // the id can be selected. Links added without a profile go to the selected one.
    QUuid selectFirstProfile()
    {
        const QUuid id = app->styles().local().ensureDefault().id;
        app->styles().reloadLocalProfiles();
        app->select(id);
        return id;
    }

    // A row goes when its download finishes or is cancelled. A failed one stays listed, so waiting
    // for this after a failure would run into the timeout.
    bool rowsGone() const { return app->youtubeDownloads().empty(); }

    // Waits for `done`; a fault fails the test instead of hanging it.
    template <typename F>
    static bool settled(F done)
    {
        // Qt events are handled while this waits, which lets the tool's output and exit reach the
        // app. It returns as soon as `done` holds, or false after 30 seconds.
        return QTest::qWaitFor(done, 30000);
    }

    // Members are destroyed in reverse order, so the resources scope ends before the folder it
    // points into.
    FakeTools tools;
    std::unique_ptr<ScopedResources> resources;
};

} // namespace

TEST_F(AppStateYouTubeTest, RefusedLinksStartNothing)
{
    // The download stays busy for 30 seconds, so the first row is still there when the same video
    // is added again.
    fakeTool("20240131", ": > \"$dest\"; sleep 30 & wait");
    signIn("user-a");
    app->select(std::nullopt);

    // Not a video link: the default profile is still made.
    const auto invalid = app->addYouTubeVideo(QStringLiteral("https://example.com/watch?v=dQw4w9WgXcQ"));
    // The return value is the sentence for the user, or nothing when the link was accepted. It is
    // asserted because the next lines dereference it.
    ASSERT_TRUE(invalid);
    EXPECT_TRUE(invalid->startsWith(QStringLiteral("That doesn't look like a YouTube video link. ")));
    EXPECT_TRUE(invalid->endsWith(QStringLiteral("or Shorts URL.")));
    EXPECT_FALSE(app->styles().local().profiles().empty());

    // The same video twice for one profile while the first one runs.
    const QUuid profile = selectFirstProfile();
    EXPECT_FALSE(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo));
    // The two links are spelled differently, so the refusal has to come from the video id and not
    // from the link text.
    EXPECT_EQ(app->addYouTubeVideo(QStringLiteral("https://www.youtube.com/watch?v=") + kVideo),
              QStringLiteral("That video is already downloading."));
    ASSERT_EQ(app->youtubeDownloads().size(), 1);
    EXPECT_EQ(app->selectedProfileDownloads().size(), 1);
    EXPECT_EQ(app->youtubeDownloads().front().profileID, profile);
    // The row goes within the call, without a wait, and leaves the list empty for the last check
    // of this test.
    app->cancelYouTubeDownload(app->youtubeDownloads().front().id);
    EXPECT_TRUE(rowsGone());

    // No tool anywhere: the resources that held the fake one go, and the
    // yt-dlp this machine may have installed is out of reach.
    const ScopedResources none{QString()};
    const ScopedEnv path("PATH", tools.folder(QStringLiteral("empty")).toUtf8());
    const ScopedStandardDirectories nowhere{QStringList()};
    EXPECT_EQ(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo),
              QStringLiteral("YouTube import isn\u2019t available in this copy of Kavri. Reinstall Kavri, or add "
                             "the video as a file."));
    EXPECT_TRUE(rowsGone());
}

TEST_F(AppStateYouTubeTest, AFinishedDownloadBecomesAPendingStyleVideo)
{
    // `file` and `published` are what the app should make of `date`: 20240131 gives a name prefix
    // and 31 January 2024, NA gives neither.
    struct Case {
        const char* what;
        QByteArray date;
        QString file;
        std::optional<QDate> published;
    };
    const Case cases[] = {
        {"with an upload date", "20240131", QStringLiteral("20240131_") + kVideo + ".mp4", QDate(2024, 1, 31)},
        {"without one", "NA", kVideo + ".mp4", std::nullopt},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fakeTool(c.date, "printf '[download]  50.0%% of 1MiB\\n'; : > \"$dest\"");
        // The cases sign in as done-0 and done-1, so the single pending video expected below
        // belongs to the case at hand.
        signIn(QStringLiteral("done-%1").arg(n++).toUtf8().constData());
        const QUuid profile = selectFirstProfile();
        ASSERT_FALSE(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo));
        ASSERT_TRUE(settled([&] { return rowsGone(); }));
        ASSERT_EQ(app->pendingVideos().size(), 1);
        const StyleVideo& v = app->pendingVideos().front();
        EXPECT_EQ(v.filename, c.file);
        EXPECT_EQ(v.url, QUrl::fromLocalFile(downloads() + QLatin1Char('/') + c.file));
        EXPECT_TRUE(QFileInfo::exists(downloads() + QLatin1Char('/') + c.file));
        EXPECT_EQ(v.profileID, profile);
        EXPECT_EQ(v.youtubeID, kVideo);
        // The source is kept in the long watch?v= form, although the link was added in the short
        // one.
        EXPECT_EQ(v.sourceURL, QUrl(QStringLiteral("https://www.youtube.com/watch?v=") + kVideo));
        EXPECT_EQ(v.publishedAt ? std::optional<QDate>(v.publishedAt->date()) : std::nullopt, c.published);
        // Its analysis started.
        EXPECT_NE(v.status, StyleVideoStatus::queued);
    }
}

TEST_F(AppStateYouTubeTest, AFileFetchedBeforeIsUsedWithoutDownloading)
{
    // Were the download run, it would leave a .ran file beside the target and empty the target
    // itself; both are checked at the end. The information run is still needed, since the file
    // name contains the date.
    fakeTool("20240131", ": > \"$dest.ran\"; : > \"$dest\"");
    signIn("user-a");
    selectFirstProfile();
    const QString target = downloads() + QStringLiteral("/20240131_") + kVideo + QStringLiteral(".mp4");
    QDir().mkpath(downloads());
    writeFile(target, "earlier");

    ASSERT_FALSE(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo));
    ASSERT_TRUE(settled([&] { return rowsGone(); }));
    ASSERT_EQ(app->pendingVideos().size(), 1);
    EXPECT_EQ(app->pendingVideos().front().url, QUrl::fromLocalFile(target));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".ran")));
    EXPECT_EQ(readFile(target), "earlier");
}

TEST_F(AppStateYouTubeTest, CancellingADownloadRemovesTheRowAndThePartialFiles)
{
    // The partial file is made before the progress line is printed, so a row with progress means
    // that the file exists. ${dest%.mp4}.part turns 20240131_dQw4w9WgXcQ.mp4 into
    // 20240131_dQw4w9WgXcQ.part.
    fakeTool("20240131", ": > \"${dest%.mp4}.part\"; printf '[download]  10.0%% of 1MiB\\n'; sleep 30 & wait");
    signIn("user-a");
    selectFirstProfile();
    ASSERT_FALSE(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo));
    ASSERT_TRUE(settled([&] { return !app->youtubeDownloads().empty() && app->youtubeDownloads().front().progress; }));
    EXPECT_EQ(app->youtubeDownloads().front().title, QStringLiteral("A talk"));
    const QString partial = downloads() + QStringLiteral("/20240131_") + kVideo + QStringLiteral(".part");
    EXPECT_TRUE(QFileInfo::exists(partial));

    // The id is copied because the call below removes the row it comes from.
    const QUuid id = app->youtubeDownloads().front().id;
    app->cancelYouTubeDownload(id);
    EXPECT_TRUE(rowsGone());
    EXPECT_TRUE(settled([&] { return !QFileInfo::exists(partial); }));
    // Once the tool has ended, a few rounds of events deliver what it had still queued. Without
    // them the checks for absence could pass too early.
    waitUntilNoToolRuns();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(app->pendingVideos().empty());
    // A progress report after the removal brings nothing back.
    EXPECT_TRUE(rowsGone());
}

TEST_F(AppStateYouTubeTest, AFailedDownloadStaysListedUntilDismissed)
{
    fakeTool("20240131", ": > \"${dest%.mp4}.part\"; echo 'ERROR: [youtube] x: Video unavailable' >&2; exit 1");
    signIn("user-a");
    selectFirstProfile();
    ASSERT_FALSE(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo));
    ASSERT_TRUE(settled([&] { return !app->youtubeDownloads().empty() && app->youtubeDownloads().front().failure; }));
    // A copy, because the row is still needed after the list has changed.
    const app::YouTubeDownload row = app->youtubeDownloads().front();
    EXPECT_EQ(row.title, QStringLiteral("A talk"));
    EXPECT_FALSE(row.progress);
    EXPECT_FALSE(row.failure->isEmpty());
    EXPECT_FALSE(app->isDownloading(row.id));
    EXPECT_FALSE(QFileInfo::exists(downloads() + QStringLiteral("/20240131_") + kVideo + QStringLiteral(".part")));

    // With nothing selected the screen lists no row.
    app->select(std::nullopt);
    EXPECT_TRUE(app->selectedProfileDownloads().empty());
    // The call that cancels a running download also dismisses a failed one.
    app->cancelYouTubeDownload(row.id);
    EXPECT_TRUE(rowsGone());
    EXPECT_TRUE(app->pendingVideos().empty());
}

// The name is built from date and id, so both profiles aim at one path. What the second download
// clears away when it ends must not include the file that the first profile's video points to.
TEST_F(AppStateYouTubeTest, TheSameVideoForTwoProfilesKeepsTheFileOneOfThemUses)
{
    // The first download run waits for a word from the test, then writes the
    // file; any later run ends as the case says.
    struct Case {
        const char* what;
        QByteArray later;
        bool cancelLater;
    };
    const Case cases[] = {
        {"the other one fails once the file is there",
         "while [ ! -e \"$dest\" ]; do sleep 0.02; done; echo 'ERROR: [youtube] x: Video unavailable' >&2; exit 1",
         false},
        {"the other one is cancelled", ": > \"${dest%.mp4}.part\"; sleep 30 & wait", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // mkdir succeeds for one caller only, so one download run takes the waiting branch and a
        // later one runs `c.later`. The number in both names keeps the second case from finding
        // the first one's folder or signal.
        const QString claim = tools.root() + QStringLiteral("/claim-%1").arg(n);
        const QString go = tools.root() + QStringLiteral("/go-%1").arg(n);
        fakeTool("20240131", "if mkdir '" + claim.toUtf8()
                                 + "' 2>/dev/null; then\n"
                                   "printf '[download]  10.0%% of 1MiB\\n'\n"
                                   "while [ ! -e '"
                                 + go.toUtf8()
                                 + "' ]; do sleep 0.02; done; : > \"$dest\"\n"
                                   "else\n"
                                 + c.later + "\nfi");
        signIn(QStringLiteral("twice-%1").arg(n++).toUtf8().constData());
        const QUuid first = selectFirstProfile();
        const QUuid second = app->styles().local().create(QStringLiteral("Second")).id;
        const QString target = downloads() + QStringLiteral("/20240131_") + kVideo + QStringLiteral(".mp4");
        const auto row = [&](const QUuid& profile) -> std::optional<app::YouTubeDownload> {
            for (const app::YouTubeDownload& d : app->youtubeDownloads())
                if (d.profileID == profile) return d;
            return std::nullopt;
        };
        const auto videoOf = [&](const QUuid& profile) -> std::optional<StyleVideo> {
            for (const StyleVideo& v : app->pendingVideos())
                if (v.profileID == profile) return v;
            return std::nullopt;
        };

        ASSERT_FALSE(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo, first));
        // Progress is printed only by the run that made the claim folder, so the second download
        // is added when the first surely holds it.
        ASSERT_TRUE(settled([&] { return row(first) && row(first)->progress; }));
        ASSERT_FALSE(app->addYouTubeVideo(QStringLiteral("https://youtu.be/") + kVideo, second));
        ASSERT_TRUE(settled([&] { return row(second) && row(second)->title; }));

        writeFile(go, "");
        ASSERT_TRUE(settled([&] { return videoOf(first).has_value(); }));
        // Cancelled only once the first profile's video is pending, so the clearing up happens
        // while the file is in use. The row is checked first because it may have gone already.
        if (c.cancelLater && row(second)) app->cancelYouTubeDownload(row(second)->id);
        ASSERT_TRUE(settled([&] { return !row(second) || row(second)->failure; }));
        waitUntilNoToolRuns();
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();

        EXPECT_EQ(videoOf(first)->url, QUrl::fromLocalFile(target));
        EXPECT_TRUE(QFileInfo::exists(target));
    }
}
