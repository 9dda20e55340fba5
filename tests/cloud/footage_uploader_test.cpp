/*
 * Runs a footage upload queue against a local HTTP service: an added item is asked about by POST,
 * its footage copied into a staging folder and sent by PUT. Faults planted beforehand choose the
 * service's answers. The tests then compare three records: the service's request log, the saved
 * queue file and the folders left in staging. Each test has its own folder, tokens and uploader,
 * while the staging root is shared and emptied before each test. The active account is shared
 * state too, so the tests that set it clear it again at their end.
 */
#include "cloud/footage_uploader.h"

#include "app/session_owner.h"
#include "cloud/account_partition.h"
#include "cloud/live_service_helpers.h"
#include "media/ffmpeg_runner.h"
#include "model/project.h"
#include "support/async_test.h"
#include "support/fake_tools.h"
#include "support/local_service_suite.h"
#include "support/media_fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::addFault;
using kavri::test::LocalService;
using kavri::test::logged;
using Kind = FootageUploadItem::Kind;

namespace {

// Written in upper case, while Qt prints a QUuid in lower case. ForgettingAProjectRemovesItsItems
// passes this id as a QUuid and expects a match, so the comparison there has to bridge the two
// spellings.
const QString kUploadProject = QStringLiteral("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

class FootageQueue : public kavri::test::LocalServiceSuite {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base one, and GoogleTest calls just the most derived, so
        // the base setup has to be called by hand.
        LocalServiceSuite::SetUpTestSuite();
        // Staging folders of this process only: other suites sweep theirs.
        tmp = new QTemporaryDir();
        // Set after the folder exists, because creating it still needs the former temporary path.
        // From here on, on Unix, each test's `dir` is created inside this folder as well.
        qputenv("TMPDIR", tmp->path().toUtf8());
    }
    static void TearDownTestSuite()
    {
        LocalServiceSuite::TearDownTestSuite();
        // Unset before the folder is deleted, so that no later temporary path points into a folder
        // that is gone.
        qunsetenv("TMPDIR");
        delete tmp;
    }
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        // Made before the uploader, whose client takes the raw pointer from tokens.get().
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("a@example.com"));
        uploader = makeUploader(dir.path());
        // Staging lies outside `dir` in a root common to the suite's tests; folders left by an
        // earlier test would spoil the counts of stagedFolders().
        QDir(FootageUploader::stagingRoot()).removeRecursively();
    }

    // With a root the queue stays in that folder. With none, queuePath() follows the active
    // account and is empty while no account is active. The subject is held through a weak pointer
    // to a shared value, so a test can switch the account under a living uploader by assigning to
    // *subject.
    std::unique_ptr<FootageUploader> makeUploader(std::optional<QString> root)
    {
        return std::make_unique<FootageUploader>(
            APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()), root,
            kavri::test::whileAlive(
                std::weak_ptr(subject), [](const std::optional<QString>& s) { return s; }, lateCalls));
    }

    // A copy of a fixture, so that every test has its own file.
    QString source(const QString& fixture, const QString& name)
    {
        const QString path = dir.filePath(name);
        // QFile::copy refuses to overwrite, and the tests that loop over cases ask for the same
        // name in every round.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(fixture, path));
        return path;
    }

    // contentHash and attempts are left unset, so whatever a test later finds in them was put
    // there by the uploader.
    FootageUploadItem item(Kind kind, const QString& path)
    {
        FootageUploadItem i;
        i.id = QUuid::createUuid();
        i.kind = kind;
        i.path = path;
        i.projectID = kUploadProject;
        return i;
    }

    // Awaiting add() covers saving the item and the drain it starts, so log and queue can be
    // checked straight afterwards. The queue path is taken at the call, before anything is sent,
    // which ties the item to the account active at that moment.
    void run(const FootageUploadItem& i) { kavri::test::await(uploader->add(i, uploader->queuePath())); }
    void drain() { kavri::test::await(uploader->drain()); }
    // Dereferences queuePath(), so it needs an uploader with a root or an active account.
    std::vector<FootageUploadItem> queued() const { return uploader->load(*uploader->queuePath()); }
    int stagedFolders() const
    {
        return int(QDir(FootageUploader::stagingRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    }

    static QTemporaryDir* tmp;
    QTemporaryDir dir;
    std::unique_ptr<kavri::test::PlantedTokens> tokens;
    // Declared after `tokens` and therefore destroyed before it, so its client's pointer stays
    // valid to the end.
    std::unique_ptr<FootageUploader> uploader;
    std::shared_ptr<std::optional<QString>> subject = std::make_shared<std::optional<QString>>(QStringLiteral("sub-a"));
    std::shared_ptr<int> lateCalls = std::make_shared<int>(0);
};
QTemporaryDir* FootageQueue::tmp = nullptr;

TEST_F(FootageQueue, VideoAndAudioAreAskedForCopiedAndSent)
{
    run(item(Kind::rawVideo, source(test::media::toneVideo(), "a.mp4")));
    run(item(Kind::externalAudio, source(test::media::audioOnlyFile(), "mic.m4a")));

    const auto asks = logged(service, "POST", "/v1/uploads/footage");
    const auto puts = logged(service, "PUT", "/storage/footage/");
    ASSERT_EQ(asks.size(), 2);
    ASSERT_EQ(puts.size(), 2);
    // The first run has ended before the second begins, so the log's order is the order of the
    // runs: the video is 0, the audio 1.
    EXPECT_EQ(puts[0]["content_type"].toString(), "video/mp4");
    EXPECT_TRUE(puts[0]["path"].toString().endsWith(".mp4"));
    EXPECT_EQ(puts[1]["content_type"].toString(), "audio/mp4");
    for (const auto& p : puts) EXPECT_EQ(p["status"].toInt(), 200);
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(stagedFolders(), 0);

    // The same file again: the service has it, nothing is copied or sent.
    run(item(Kind::rawVideo, dir.filePath("a.mp4")));
    // The question is asked every time, which makes three POSTs; the answer decides about copying
    // and sending, so the PUTs stay at two.
    EXPECT_EQ(logged(service, "POST", "/v1/uploads/footage").size(), 3);
    EXPECT_EQ(logged(service, "PUT", "/storage/footage/").size(), 2);
}

TEST_F(FootageQueue, SameIdentityIsQueuedOnceAndAQueueSurvivesARestart)
{
    // A fault added here without "times" is used up by one request, so the PUT made after the
    // restart succeeds.
    addFault(service, {{"method", "PUT"}, {"path", "/storage/footage/*/*"}, {"status", 500}, {"body", "{}"}});
    const QString path = source(test::media::videoOnlyFile(), "v.mp4");
    auto first = item(Kind::rawVideo, path);
    first.contentHash = QStringLiteral("00000000000000aa");
    run(first);
    ASSERT_EQ(queued().size(), 1u);
    // 5xx: kept, not counted, its copy kept for the next attempt.
    EXPECT_FALSE(queued().front().attempts);
    EXPECT_EQ(stagedFolders(), 1);

    auto again = first;
    // Only the id differs from the queued item, so an identity that included the id would let this
    // one in as a second entry.
    again.id = QUuid::createUuid();
    run(again);
    EXPECT_EQ(queued().size(), 1u);
    EXPECT_EQ(logged(service, "POST", "/v1/uploads/footage").size(), 1) << "a duplicate starts no drain";

    // A new process sweeps what no queued item owns, then finds the item and
    // sends the copy it made before.
    const QString stray = FootageUploader::stagingRoot() + "/0000000000000000";
    QDir().mkpath(stray);
    // The new uploader can know of the waiting item only through the queue file, which is what a
    // restart leaves it.
    uploader = makeUploader(dir.path());
    uploader->start();
    // Gives the work of start() a turn of the event loop, so that it is under way when idle() is
    // awaited.
    QCoreApplication::processEvents();
    kavri::test::await(uploader->idle());
    EXPECT_TRUE(queued().empty());
    // One PUT answered with 500 before the restart and one accepted after it.
    EXPECT_EQ(logged(service, "PUT", "/storage/footage/").size(), 2);
    EXPECT_EQ(stagedFolders(), 0);
    EXPECT_FALSE(QFile::exists(stray));
}

TEST_F(FootageQueue, StorageRefusalGetsOneFreshAddressThenKeepsTheItem)
{
    addFault(service,
             {{"method", "PUT"}, {"path", "/storage/footage/*/*"}, {"status", 403}, {"body", "{}"}, {"times", 2}});
    run(item(Kind::rawVideo, source(test::media::videoOnlyFile(), "v.mp4")));
    // Each PUT had its own POST: the first address is refused, a second one is asked for and
    // refused too, and the drain stops there.
    EXPECT_EQ(logged(service, "POST", "/v1/uploads/footage").size(), 2);
    EXPECT_EQ(logged(service, "PUT", "/storage/footage/").size(), 2);
    ASSERT_EQ(queued().size(), 1u);
    // Both refusals belong to one drain and count as a single attempt.
    EXPECT_EQ(queued().front().attempts, 1);
    EXPECT_TRUE(queued().front().contentHash);

    // One 403, then the fresh address works.
    addFault(service, {{"method", "PUT"}, {"path", "/storage/footage/*/*"}, {"status", 403}, {"body", "{}"}});
    drain();
    EXPECT_TRUE(queued().empty());
}

TEST_F(FootageQueue, PermanentAnswersDropTheItemOthersKeepIt)
{
    // `dropped` is the state after one answer. A 409 keeps its item here, yet five of them end it,
    // as AnItemIsGivenUpAfterFiveKeptOutcomesAndTheNextOneGoes shows.
    struct Case {
        int status;
        const char* code;
        bool dropped;
    } cases[] = {
        {404, "not_found", true}, {413, "payload_too_large", true}, {400, "bad_request", true},
        {500, "internal", false}, {409, "conflict", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        service->reset(); // the planted token is refreshed on its first refusal
        // Resetting the service leaves the queue file alone. Without this, the item kept after the
        // 500 would still be waiting in the 409 case.
        uploader->save(*uploader->queuePath(), {});
        addFault(service, {{"method", "POST"},
                           {"path", "/v1/uploads/footage"},
                           {"status", c.status},
                           {"body", QStringLiteral(R"({"error":"%1","message":"No."})").arg(c.code)}});
        run(item(Kind::rawVideo, source(test::media::videoOnlyFile(), "v.mp4")));
        EXPECT_EQ(queued().empty(), c.dropped);
        EXPECT_TRUE(logged(service, "PUT", "/").isEmpty());
    }
}

TEST_F(FootageQueue, GoneSourcesAndUnusableAnswersFinishWithoutSending)
{
    // A working upload address, used in the "skip" case, so that nothing but the action can be the
    // reason why no PUT follows.
    const QString slot = service->storage() + "/storage/footage/x/0.mp4?sig=1";
    struct Case {
        const char* name;
        std::optional<QString> answer; // none: the source is gone
    } cases[] = {
        {"source gone", std::nullopt},
        {"upload without address", R"({"action":"upload"})"},
        {"file: address", R"({"action":"upload","put_url":"file://)" + dir.filePath("victim") + "\"}"},
        {"remote plain http", R"({"action":"upload","put_url":"http://storage.example/x"})"},
        {"not wanted", R"({"action":"skip","put_url":")" + slot + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->reset(); // the planted token is refreshed on its first refusal
        auto i = item(Kind::rawVideo, source(test::media::videoOnlyFile(), "v.mp4"));
        if (c.answer)
            addFault(service,
                     {{"method", "POST"}, {"path", "/v1/uploads/footage"}, {"status", 200}, {"body", *c.answer}});
        else
            QFile::remove(i.path);
        run(i);
        EXPECT_TRUE(queued().empty());
        EXPECT_TRUE(logged(service, "PUT", "/").isEmpty());
        // Qt's network manager can write to a file: address by PUT, so this file would appear if
        // that answer were followed.
        EXPECT_FALSE(QFile::exists(dir.filePath("victim")));
        EXPECT_EQ(stagedFolders(), 0);
    }
}

TEST_F(FootageQueue, AnItemIsGivenUpAfterFiveKeptOutcomesAndTheNextOneGoes)
{
    addFault(service, {{"method", "POST"},
                       {"path", "/v1/uploads/footage"},
                       {"status", 409},
                       {"times", 5},
                       {"body", R"({"error":"conflict","message":"Busy.","status":"busy"})"}});
    const auto stuck = item(Kind::rawVideo, source(test::media::videoOnlyFile(), "stuck.mp4"));
    run(stuck);
    auto next = item(Kind::externalAudio, source(test::media::audioOnlyFile(), "next.m4a"));
    run(next); // waits behind the stuck one, whose second attempt this is
    ASSERT_EQ(queued().size(), 2u);
    // The stuck item got its first attempt from its own run and its second from the run of `next`.
    // That one was not asked about, since a drain ends at an item it has to keep.
    EXPECT_EQ(queued().front().attempts, 2);
    for (qint64 attempt = 3; attempt <= 4; ++attempt) {
        drain();
        ASSERT_EQ(queued().size(), 2u);
        EXPECT_EQ(queued().front().attempts, attempt);
    }
    // The fifth 409 removes the stuck item and uses up the fault, so the audio behind it is asked
    // about and sent within this same drain.
    drain();
    EXPECT_TRUE(queued().empty());
    const auto puts = logged(service, "PUT", "/storage/footage/");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0]["content_type"].toString(), "audio/mp4");
}

TEST_F(FootageQueue, TransportTroubleNeverCountsTowardsGivingUp)
{
    addFault(service, {{"method", "POST"}, {"path", "/v1/uploads/footage"}, {"drop", true}, {"times", 1000}});
    run(item(Kind::rawVideo, source(test::media::videoOnlyFile(), "v.mp4")));
    // With the run above this makes seven failed rounds, more than the five that end an item when
    // outcomes count.
    for (int i = 0; i < 6; ++i) drain();
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_FALSE(queued().front().attempts);
}

TEST_F(FootageQueue, AccountSwitchMidItemStopsBeforeTheNextRequest)
{
    // Two account folders; no override, so the queue follows the active one.
    const QString folderA = dir.filePath("accounts/a"), folderB = dir.filePath("accounts/b");
    AccountPartition::setActive(folderA);
    uploader = makeUploader(std::nullopt);
    // Used just to write B's queue file. With an item waiting there, a drain that moved over to
    // the newly active folder would show up as a second POST.
    FootageUploader inB(APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()), folderB);
    inB.save(*inB.queuePath(), {item(Kind::rawVideo, source(test::media::videoOnlyFile(), "b.mp4"))});

    // The switch lands while the footage request of A's item is under way.
    tokens->onToken = [&] {
        // Runs when a token is asked for, after run() has already fixed the queue path in A.
        // Folder and subject change together, as in a real switch of accounts.
        AccountPartition::setActive(folderB);
        *subject = QStringLiteral("sub-b");
    };
    run(item(Kind::rawVideo, source(test::media::toneVideo(), "a.mp4")));
    AccountPartition::setActive(std::nullopt);

    // The request already under way still goes out, hence one and not none; the switch is noticed
    // before the PUT.
    EXPECT_EQ(logged(service, "POST", "/v1/uploads/footage").size(), 1);
    EXPECT_TRUE(logged(service, "PUT", "/").isEmpty());
    EXPECT_EQ(uploader->load(folderA + "/footage_uploads.json").size(), 1u);
    EXPECT_EQ(uploader->load(folderB + "/footage_uploads.json").size(), 1u);
}

TEST_F(FootageQueue, ItemsGoIntoTheFolderActiveWhenRecorded)
{
    const QString folderA = dir.filePath("accounts/a");
    AccountPartition::setActive(std::nullopt);
    uploader = makeUploader(std::nullopt);
    EXPECT_FALSE(uploader->queuePath());
    Project p;
    p.id = QUuid::createUuid();
    ProjectFile f;
    f.url = QUrl::fromLocalFile(dir.filePath("gone.mp4"));
    p.files = {f};
    uploader->recordProject(p); // no account: the item vanishes
    // Activated before the event loop gets a turn. If the folder were looked up only when the
    // recorded work runs, the item of no account would land in A.
    AccountPartition::setActive(folderA);
    QCoreApplication::processEvents();
    kavri::test::await(uploader->idle());
    EXPECT_FALSE(QFile::exists(folderA + "/footage_uploads.json"));
    AccountPartition::setActive(std::nullopt);
}

TEST_F(FootageQueue, ForgettingAProjectRemovesItsItems)
{
    // These paths need not exist: save() writes the queue directly and no drain looks at the
    // files.
    auto mine = item(Kind::rawVideo, "/x/a.mov");
    auto other = item(Kind::rawVideo, "/x/b.mov");
    other.projectID = QStringLiteral("11111111-2222-4333-8444-555555555555");
    uploader->save(*uploader->queuePath(), {mine, other});
    // An empty folder under the item's staging key is enough to show that forgetting the project
    // clears staging as well as the queue.
    QDir().mkpath(FootageUploader::stagingRoot() + "/" + FootageUploader::stagingKey(mine));
    uploader->forgetProject(QUuid::fromString(kUploadProject));
    QCoreApplication::processEvents();
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued().front().id, other.id);
    EXPECT_EQ(stagedFolders(), 0);
}

TEST_F(FootageQueue, UnreadableQueueFileReadsEmptyIsSetAsideAndIsReplaced)
{
    // Well-formed JSON, so it is the entry and not the syntax that makes the file read as empty.
    const QByteArray unreadable = R"([{"id":"6F1C2A3B-4D5E-4F60-8A1B-2C3D4E5F6071","kind":"hologram","path":"\/x"}])";
    QFile f(*uploader->queuePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(unreadable);
    f.close();
    EXPECT_TRUE(queued().empty());
    // The dropped requests keep the new item queued, so the replaced file has something in it to
    // be read back.
    addFault(service, {{"method", "POST"}, {"path", "/v1/uploads/footage"}, {"drop", true}, {"times", 1000}});
    run(item(Kind::rawVideo, source(test::media::videoOnlyFile(), "v.mp4")));
    EXPECT_EQ(queued().size(), 1u);
    const QStringList aside = QDir(dir.path()).entryList({"footage_uploads.json.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << "the old queue is kept beside the new one";
    QFile kept(dir.filePath(aside.front()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), unreadable);
}

// As the application quits: the copy under way is killed, not waited for,
// its item stays queued as it was for the next start, and the stopped queue
// starts nothing more.
TEST_F(FootageQueue, StoppingKillsTheCopyUnderWayKeepsItsItemAndStartsNoOtherDrain)
{
    // Looked up before PATH changes. The script calls this absolute path; a bare name would find
    // the script itself again.
    const auto real = FFmpegRunner::ffmpegPath();
    ASSERT_TRUE(real);
    // Made before the fake stands in.
    const QString first = source(test::media::toneVideo(), "a.mp4");
    const QString second = source(test::media::videoOnlyFile(), "b.mp4");
    // The compact copy never ends by itself; every other run is the real one.
    test::FakeTools tools;
    const QString bin = tools.folder(QStringLiteral("bin"));
    const QString pidFile = tools.root() + QStringLiteral("/copy.pid");
    // A run with libx264 among its arguments writes its process id and becomes `sleep` by exec,
    // which keeps that id, so the id in the file is the process to be killed. Other runs go on to
    // the real program with their arguments unchanged.
    test::FakeTools::script(
        bin, QStringLiteral("ffmpeg"),
        QStringLiteral("for a; do [ \"$a\" = libx264 ] && { echo $$ > '%1'; exec sleep 120; }; done\nexec '%2' \"$@\"")
            .arg(pidFile, *real)
            .toUtf8());
    const test::ScopedEnv path("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));

    auto adding = uploader->add(item(Kind::rawVideo, first), uploader->queuePath());
    // Waits for content and not for the file, because the shell creates the file before echo fills
    // it. The wait also turns the event loop, which the upload needs to get this far.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !test::FakeTools::read(pidFile).trimmed().isEmpty(); }, 120'000));
    const qint64 pid = test::FakeTools::read(pidFile).trimmed().toLongLong();
    ASSERT_TRUE(uploader->isDraining());

    uploader->stop();
    // Half of the 120 seconds the copy sleeps, so a drain that waited for the copy to end would
    // miss this limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !uploader->isDraining(); }, 60'000)) << "the copy was not waited for";
    kavri::test::await(std::move(adding));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test::alive(pid); }, 60'000)) << "the copy was killed";
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_FALSE(queued().front().attempts) << "a stop says nothing about the item";
    EXPECT_TRUE(logged(service, "PUT", "/storage/footage/").isEmpty());

    // Neither a drain asked for nor a new item sets anything going.
    drain();
    run(item(Kind::rawVideo, second));
    // The one POST came before the copy was started. The second item is still saved, as the next
    // check shows, but nothing is asked about it.
    EXPECT_EQ(logged(service, "POST", "/v1/uploads/footage").size(), 1);
    EXPECT_EQ(queued().size(), 2u);
}

} // namespace
