/*
 * Checks how measured clips become an upload manifest, and how the manifest's files reach storage
 * through a local service. The manifest, the error sentences and the address rule are called
 * directly. The live tests write real files, run a send to its end and judge it by what was
 * thrown, reported or logged by the service. Faults and log live in the service, so a test that
 * sends more than once resets it and makes new tokens in between, before planting the next fault.
 */
#include "cloud/upload_manager.h"

#include "cloud/backend_config.h"
#include "cloud/job_poller.h"

#include "cloud/live_service_helpers.h"
#include "support/async_test.h"
#include "support/local_service_suite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::cloud;
using kavri::test::failure;
using kavri::test::LocalService;
using Measured = Measurements::Clip;

namespace {

// The defaults make a clip the manifest takes: A-roll, 12.5 s, with audio. A duration of nullopt
// leaves `media` unset, which is a different input from a measured 0.
Measured clip(QString id, ProjectFileRole role = ProjectFileRole::aRoll, std::optional<double> duration = 12.5,
              bool withAudio = true)
{
    Measured m;
    m.clip.clipID = id;
    m.clip.filename = id + QStringLiteral(".mov");
    m.clip.path = QStringLiteral("/footage/") + m.clip.filename;
    m.clip.role = role;
    if (duration) {
        ClipMedia media;
        media.clipID = id;
        media.durationS = *duration;
        m.clip.media = media;
    }
    if (withAudio) m.audioName = id + QStringLiteral(".m4a");
    return m;
}

TEST(UploadManifest, TakesARollClipsWithAudioAndMeasuredDuration)
{
    const std::vector<Measured> clips = {
        clip("a"),
        clip("b", ProjectFileRole::bRoll),
        clip("mic", ProjectFileRole::externalAudio),
        clip("silent", ProjectFileRole::aRoll, 10, false),
        clip("zero", ProjectFileRole::aRoll, 0),
        clip("unmeasured", ProjectFileRole::aRoll, std::nullopt),
        clip("c"),
    };
    testing::internal::CaptureStderr();
    const auto manifest = UploadManager::manifest(clips, std::nullopt, std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].clipID, "a");
    EXPECT_EQ(manifest[0].filename, "a.mov");
    EXPECT_EQ(manifest[0].audioName, "a.m4a");
    EXPECT_EQ(manifest[0].durationS, 12.5);
    EXPECT_EQ(manifest[0].role, QStringLiteral("a_roll"));
    EXPECT_FALSE(manifest[0].language);
    EXPECT_FALSE(manifest[0].publishedAt);
    EXPECT_EQ(manifest[1].clipID, "c");
    // Compared in full: clips whose duration is zero or missing are named, while the B-roll,
    // external audio and silent ones are left out without a word.
    EXPECT_EQ(err, "upload: zero.mov has no measured duration — not submitted\n"
                   "upload: unmeasured.mov has no measured duration — not submitted\n");
}

TEST(UploadManifest, PublicationDayIsTheClipsOwnElseTheGivenOneInUtc)
{
    // 01:30 at two hours ahead of UTC is 23:30 on 1 March in UTC, so the day sent is 2024-03-01
    // and not the local 2024-03-02. The first clip has a date of its own, which wins over this
    // one.
    const QDateTime given(QDate(2024, 3, 2), QTime(1, 30), QTimeZone(2 * 3600));
    Measured own = clip("own");
    own.publishedAt = QDateTime(QDate(2023, 12, 31), QTime(23, 0), QTimeZone::utc());
    const auto manifest = UploadManager::manifest({own, clip("plain")}, given, QStringLiteral("https://v.example/x"));
    ASSERT_EQ(manifest.size(), 2u);
    EXPECT_EQ(manifest[0].publishedAt, QStringLiteral("2023-12-31"));
    EXPECT_EQ(manifest[1].publishedAt, QStringLiteral("2024-03-01"));
    EXPECT_EQ(manifest[1].sourceUrl, QStringLiteral("https://v.example/x"));
}

TEST(UploadError, Sentences)
{
    using E = UploadManager::UploadError;
    // Forty clips and the measurements document make 41 files, which is how the two limits fit
    // together. Sizes are told in units of 1,048,576 bytes: 314,572,800 is 300 of them.
    EXPECT_EQ(E::tooManyClips(41).userMessage(), "41 clips is over the 40-clip limit for one job.");
    EXPECT_EQ(E::tooManyFiles(42).userMessage(), "42 files is over the 41-file limit for one upload.");
    EXPECT_EQ(E::fileTooLarge("a.m4a", 314'572'800).userMessage(), "a.m4a is 300 MB, over the 200 MB limit.");
    EXPECT_EQ(E::missingSlot("a.m4a").userMessage(), "Upload failed. Check your connection and try again.");
    EXPECT_EQ(E::noTranscribableClips().userMessage(),
              "Nothing to transcribe — this project has no A-roll with audio.");
}

class UploadManagerLive : public kavri::test::LocalServiceSuite {
protected:
    void SetUp() override
    {
        LocalServiceSuite::SetUp();
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("up@example.com"));
    }

    // Made anew for each send from the current tokens: tests replace `tokens` after a reset, and a
    // manager kept across that would have been given a pointer to destroyed ones.
    UploadManager manager() const
    {
        return UploadManager(APIClient(QUrl(service->api()), QStringLiteral("1.0.0"), tokens.get()));
    }

    // WriteOnly truncates, so writing a name again replaces the file. The QFile closes as it goes
    // out of scope, so its buffer is written out by the time the caller has the path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // `clips` A-roll clips with their audio files, plus the document.
    MeasurementsExporter::Result inputs(int clips, qint64 audioBytes = 1000)
    {
        MeasurementsExporter::Result in;
        const QByteArray doc = R"({"schema_version":"measurements/3"})";
        in.measurementsURL = writeFile(QStringLiteral("measurements.json"), doc);
        in.measurementsBytes = doc.size();
        for (int i = 0; i < clips; ++i) {
            const QString id = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
            in.document.clips.push_back(clip(id));
            const QString name = id + QStringLiteral(".m4a");
            // The size is recorded apart from the file, which lets a test claim a size the file
            // does not have.
            in.audio.push_back({id, name, writeFile(name, QByteArray(audioBytes, char('a' + i % 26))), audioBytes});
        }
        return in;
    }

    QTemporaryDir dir;
    std::unique_ptr<kavri::test::PlantedTokens> tokens;
};

TEST_F(UploadManagerLive, FiveFilesAtMostThreeInFlightWithProgress)
{
    // Every PUT is held a moment so that the uploads overlap.
    addFault(service, {{"method", "PUT"}, {"path", "/storage/uploads/*/*"}, {"delay_ms", 150}, {"times", 10}});
    std::vector<std::pair<double, QString>> reports;
    const auto in = inputs(4);
    const auto up = kavri::test::await(manager().send(
        in, std::nullopt, std::nullopt, [&](double f, const QString& label) { reports.emplace_back(f, label); }));

    EXPECT_FALSE(up.uploadID.isEmpty());
    EXPECT_EQ(up.measurementsName, "measurements.json");
    EXPECT_EQ(up.clips.size(), 4u);
    EXPECT_EQ(up.bytesSent, in.measurementsBytes + 4 * 1000);
    const auto puts = kavri::test::logged(service, "PUT", "/storage/uploads/");
    // Fatal on a wrong count, because the search below reads the first three entries.
    ASSERT_EQ(puts.size(), 5);
    for (const auto& p : puts) EXPECT_EQ(p["status"].toInt(), 200);
    EXPECT_LE(kavri::test::peakConcurrency(puts), 3);
    // The lower bound shows that the PUTs did overlap; without it, sending one by one would also
    // pass.
    EXPECT_GE(kavri::test::peakConcurrency(puts), 2);
    // The document is in the first window of three (the log is in the order
    // requests ended, and the service may see the first three in any order).
    auto byStart = puts;
    std::sort(byStart.begin(), byStart.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a["start_ms"].toInteger() < b["start_ms"].toInteger();
    });
    EXPECT_TRUE(std::any_of(byStart.begin(), byStart.begin() + 3,
                            [](const QJsonObject& p) { return p["path"].toString().endsWith("/measurements.json"); }));

    // One report before anything is sent, then one per file, so report i carries the label i of 5.
    // The fraction may stand still between reports but not fall.
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(reports.front(), std::make_pair(0.0, QStringLiteral("Preparing upload")));
    EXPECT_EQ(reports.back(), std::make_pair(1.0, QStringLiteral("Uploading 5 of 5")));
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].second, QStringLiteral("Uploading %1 of 5").arg(i));
        EXPECT_GE(reports[i].first, reports[i - 1].first);
    }
}

TEST_F(UploadManagerLive, EmptyFilesReportWholeProgressAndOnlyManifestAudioIsSent)
{
    // The files to send hold no bytes at all, so a fraction worked out as sent over total would be
    // 0/0; it has to read 1.0 after the first report.
    auto in = inputs(1, 0);
    std::vector<double> fractions;
    in.measurementsBytes = 0;
    writeFile("measurements.json", {});
    // A B-roll clip's audio is measured but never uploaded.
    in.document.clips.push_back(clip("b", ProjectFileRole::bRoll));
    // Its 4 bytes must stay out of the total and its file out of the PUTs: the two logged are the
    // document and the A-roll audio.
    in.audio.push_back({"b", "b.m4a", writeFile("b.m4a", "bbbb"), 4});
    kavri::test::await(
        manager().send(in, std::nullopt, std::nullopt, [&](double f, const QString&) { fractions.push_back(f); }));
    EXPECT_EQ(fractions, (std::vector<double>{0.0, 1.0, 1.0}));
    EXPECT_EQ(kavri::test::logged(service, "PUT", "/storage/").size(), 2);
}

TEST_F(UploadManagerLive, LimitsFailBeforeAnyRequest)
{
    using K = UploadManager::UploadError::Kind;
    struct Case {
        const char* name;
        int clips;
        // Changed in the record alone; the file on disk stays at 10 bytes, so the 200 MiB rows
        // need no large file.
        qint64 recordedBytes; // of the first audio file
        std::optional<K> failure;
        // What the error counts: clips for tooManyClips, bytes for fileTooLarge.
        qint64 count;
    } cases[] = {
        {"40 clips", 40, 10, std::nullopt, 0},
        {"41 clips", 41, 10, K::tooManyClips, 41},
        {"no clip", 0, 10, K::noTranscribableClips, 0},
        {"exactly 200 MiB", 1, 209'715'200, std::nullopt, 0},
        {"one byte over", 1, 209'715'201, K::fileTooLarge, 209'715'201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->reset();
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("up@example.com"));
        auto in = inputs(c.clips, 10);
        // The row without clips has no audio, and front() of an empty list is undefined.
        if (!in.audio.empty()) in.audio.front().bytes = c.recordedBytes;
        if (!c.failure) {
            EXPECT_NO_THROW(kavri::test::await(manager().send(in)));
            continue;
        }
        const auto e = failure<UploadManager::UploadError>(manager().send(in));
        EXPECT_EQ(e.kind(), *c.failure);
        EXPECT_EQ(e.count(), c.count);
        // No POST under /v1/ means the limits are checked before upload slots are even asked for.
        EXPECT_TRUE(kavri::test::logged(service, "POST", "/v1/").isEmpty());
    }
}

TEST_F(UploadManagerLive, SlotMissingOrNotAStorageAddressSendsNothing)
{
    const auto in = inputs(1);
    const QString audio = in.audio.front().name;
    // One arg() call fills both places, so text put in for the first is not searched for markers
    // when the second is filled.
    const QString slot = R"({"name":"%1","s3_key":"k","put_url":"%2","expires_at":"2030-01-01T00:00:00Z"})";
    // The document's slot is good in each row and just the audio's is absent or refused. That no
    // PUT is logged at all shows the slots are checked before the first file goes out.
    const QString good = service->storage() + "/storage/uploads/u/measurements.json?expires=1&sig=ab";
    struct Case {
        const char* name;
        QString slots;
    } cases[] = {
        {"no slot for the audio", slot.arg("measurements.json", good)},
        {"file: address",
         slot.arg("measurements.json", good) + "," + slot.arg(audio, "file://" + dir.filePath("victim"))},
        {"remote plain http", slot.arg("measurements.json", good) + "," + slot.arg(audio, "http://storage.example/x")},
        {"not an address", slot.arg("measurements.json", good) + "," + slot.arg(audio, "::")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service->reset();
        tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("up@example.com"));
        addFault(service, {{"method", "POST"},
                           {"path", "/v1/uploads"},
                           {"status", 200},
                           {"body", R"({"upload_id":"u","urls":[)" + c.slots + "]}"}});
        const auto e = failure<UploadManager::UploadError>(manager().send(in));
        EXPECT_EQ(e.kind(), UploadManager::UploadError::Kind::missingSlot);
        EXPECT_TRUE(kavri::test::logged(service, "PUT", "/").isEmpty());
        // Qt can carry out a PUT to a file: address by writing that local file, which the
        // service's request log would not show.
        EXPECT_FALSE(QFile::exists(dir.filePath("victim")));
    }
}

TEST_F(UploadManagerLive, FailedPutsCarryNoPresignedQuery)
{
    const auto in = inputs(2);
    addFault(service, {{"method", "PUT"},
                       {"path", "/storage/uploads/*/*"},
                       {"status", 403},
                       {"body", R"({"error":"forbidden","message":"Signature does not match."})"}});
    const auto refused = failure<APIError>(manager().send(in));
    EXPECT_EQ(refused.kind(), APIError::Kind::Server);
    EXPECT_EQ(refused.status(), 403);
    EXPECT_EQ(refused.code(), "s3_put");

    service->reset();
    tokens = std::make_unique<kavri::test::PlantedTokens>(service, QStringLiteral("up@example.com"));
    // Just the document's PUT loses its connection, which fixes the file name the error text must
    // begin with. Five uses are planted so that a repeated request is dropped as well.
    addFault(service,
             {{"method", "PUT"}, {"path", "/storage/uploads/*/measurements.json"}, {"drop", true}, {"times", 5}});
    const auto dropped = failure<APIError>(manager().send(in));
    EXPECT_EQ(dropped.kind(), APIError::Kind::Transport);
    EXPECT_TRUE(dropped.text().startsWith("upload measurements.json: ")) << dropped.text().toStdString();
    // A slot's address carries its signature in the query, so neither the error text nor the
    // sentence for the user may quote it.
    EXPECT_FALSE(dropped.text().contains("sig=")) << dropped.text().toStdString();
    EXPECT_FALSE(dropped.userMessage().contains("sig="));
}

TEST_F(UploadManagerLive, PresignRefusalPassesThrough)
{
    addFault(service, {{"method", "POST"},
                       {"path", "/v1/uploads"},
                       {"status", 402},
                       {"body", R"({"error":"insufficient_minutes","message":"No.","needed":3,"available":1})"}});
    // The request for slots is refused, and the service's error reaches the caller with its own
    // kind, not turned into missingSlot.
    EXPECT_EQ(failure<APIError>(manager().send(inputs(1))).kind(), APIError::Kind::InsufficientMinutes);
}

TEST(PresignedAddress, HttpsOrLoopbackHttpOnlyForALoopbackService)
{
    const QUrl local("http://127.0.0.1:9/v1"), remote("https://api.example.com/v1");
    struct Case {
        const char* url;
        // Whether the address is accepted when the service is the local or the remote one. Plain
        // http to a loopback host passes with the local service and fails with the remote one;
        // https without a host fails with both.
        bool withLocal, withRemote;
    } cases[] = {
        {"https://s3.example.com/b/k?sig=1", true, true},
        {"http://127.0.0.1:9/storage/x", true, false},
        {"http://localhost:9/storage/x", true, false},
        {"http://s3.example.com/b/k", false, false},
        {"file:///home/u/.bashrc", false, false},
        {"ftp://s3.example.com/x", false, false},
        {"https:///nohost", false, false},
    };
    // Result documents follow the same rule as uploads.
    const auto fetched = [](const char* url, const QUrl& base) {
        JobView job;
        job.artifacts = std::map<QString, JobView::Artifact>{{QStringLiteral("doc"), {QString::fromLatin1(url)}}};
        // The job has a single artifact, so an empty result means its address was refused. Nothing
        // is fetched here, and no tokens are given.
        return !JobPoller{APIClient(base, QStringLiteral("1.0.0"), nullptr)}.artifactURLs(job).empty();
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BackendConfig::isAllowedPresignedUrl(QUrl(c.url), local), c.withLocal) << c.url;
        EXPECT_EQ(BackendConfig::isAllowedPresignedUrl(QUrl(c.url), remote), c.withRemote) << c.url;
        EXPECT_EQ(fetched(c.url, local), c.withLocal) << c.url;
        EXPECT_EQ(fetched(c.url, remote), c.withRemote) << c.url;
    }
}

} // namespace
