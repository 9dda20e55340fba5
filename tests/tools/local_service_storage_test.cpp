// Presigned storage: only the signed request, with its type and length, stores.
#include "service_fixture.h"

#include "model/analysis.h"

using namespace kavri;
using namespace kavri::test;

namespace {

// Drives the local service's upload routes over HTTP and checks what ends up stored. A test asks
// for a slot with the account's token, then PUTs the bytes straight to the address it got, without
// the token, since the address carries its own signature. Admin calls change the address lifetime
// and list the stored objects. The last test carries an upload through a whole ingest job into a
// profile. Requests depend on earlier ones, so their order within a test matters.
class LocalServiceStorage : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        token = mintToken(QStringLiteral("a@example.com"));
    }
    // The defaults fit the body "abcd" that the tests send: four bytes of audio/mp4. The status is
    // not checked here, so a refused request comes back as an empty object and shows up as an
    // empty put_url.
    QJsonObject slot(const QString& type = QStringLiteral("audio/mp4"), qint64 size = 4)
    {
        const Reply r = call(QStringLiteral("POST"), QStringLiteral("uploads"),
                             QJsonObject{{QStringLiteral("files"),
                                          QJsonArray{QJsonObject{{QStringLiteral("content_type"), type},
                                                                 {QStringLiteral("name"), QStringLiteral("a.m4a")},
                                                                 {QStringLiteral("size_bytes"), size}}}},
                                         {QStringLiteral("kind"), QStringLiteral("job_audio")}},
                             token);
        return r.json()[QStringLiteral("urls")][0].toObject();
    }
    QString token;
};

TEST_F(LocalServiceStorage, RefusedPutsStoreNothing)
{
    // Changes the first character of the signature and keeps its length. A '0' becomes '1' and
    // anything else becomes '0', so the result differs from the signed value whatever it was. The
    // 4 skips "sig=", which the address must contain.
    const auto tamper = [](QString url) {
        const qsizetype at = url.indexOf(QStringLiteral("sig=")) + 4;
        url[at] = url[at] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        return url;
    };
    struct Case {
        const char* name;
        std::function<QString(const QString& url)> url;
        const char* type;
        QByteArray body;
        int status;
    };
    // Each row spoils one thing about a good request. A changed signature, type or file name no
    // longer matches what was signed and gives 403. Five bytes against the four announced give
    // 400, and so does "..", which is refused as a path rather than as a bad signature.
    const Case cases[] = {
        {"bad signature", tamper, "audio/mp4", "abcd", 403},
        {"other content type", [](const QString& u) { return u; }, "video/mp4", "abcd", 403},
        {"wrong length", [](const QString& u) { return u; }, "audio/mp4", "abcde", 400},
        {"other path", [](QString u) { return u.replace(QStringLiteral("a.m4a"), QStringLiteral("b.m4a")); },
         "audio/mp4", "abcd", 403},
        {"escaping path", [](QString u) { return u.replace(QStringLiteral("a.m4a"), QStringLiteral("..")); },
         "audio/mp4", "abcd", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new slot for each row, so no row depends on what an earlier refusal did to its
        // address.
        const QString url = c.url(slot()[QStringLiteral("put_url")].toString());
        const Reply r = service->request(QStringLiteral("PUT"), url, c.body, {{"Content-Type", c.type}});
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
    }
    // Addresses issued already expired.
    for (const int seconds : {0, -1}) {
        SCOPED_TRACE(seconds);
        service->admin(QStringLiteral("POST"), QStringLiteral("settings"),
                       QJsonObject{{QStringLiteral("url_seconds"), seconds}});
        EXPECT_EQ(service
                      ->request(QStringLiteral("PUT"), slot()[QStringLiteral("put_url")].toString(), "abcd",
                                {{"Content-Type", "audio/mp4"}})
                      .status,
                  403);
    }
    // One look after both loops covers all the refusals above, since an object stored by any of
    // them would still be listed.
    EXPECT_TRUE(service->admin(QStringLiteral("GET"), QStringLiteral("objects"))
                    .json()[QStringLiteral("objects")]
                    .toArray()
                    .isEmpty());

    // The signed request stores the object, with its digest.
    service->admin(QStringLiteral("POST"), QStringLiteral("settings"),
                   QJsonObject{{QStringLiteral("url_seconds"), 900}});
    // Kept in a variable because the key compared below must come from the same slot as the
    // address used here. The lifetime had to go back to 900 seconds first, or this address would
    // be expired too.
    const QJsonObject s = slot();
    EXPECT_EQ(service
                  ->request(QStringLiteral("PUT"), s[QStringLiteral("put_url")].toString(), "abcd",
                            {{"Content-Type", "audio/mp4"}})
                  .status,
              200);
    const QJsonArray objects =
        service->admin(QStringLiteral("GET"), QStringLiteral("objects")).json()[QStringLiteral("objects")].toArray();
    // Stops the test here if the list is empty, as the checks below read its first entry.
    ASSERT_EQ(objects.size(), 1);
    EXPECT_EQ(objects[0][QStringLiteral("key")].toString(), s[QStringLiteral("s3_key")].toString());
    EXPECT_EQ(objects[0][QStringLiteral("sha256")].toString(),
              QString::fromLatin1(QCryptographicHash::hash("abcd", QCryptographicHash::Sha256).toHex()));
}

// The table checks what a batch request may contain by status alone, with no bytes sent. The
// second half does store footage, to show that a repeated request for the same content is told to
// skip the upload.
TEST_F(LocalServiceStorage, UploadBatchesAndFootageSlots)
{
    const auto files = [](const QJsonArray& list) {
        return QJsonObject{{QStringLiteral("files"), list}, {QStringLiteral("kind"), QStringLiteral("job_audio")}};
    };
    const auto file = [](const QString& name, const QString& type, qint64 size) {
        return QJsonObject{{QStringLiteral("content_type"), type},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("size_bytes"), size}};
    };
    const QString m4a = QStringLiteral("audio/mp4");
    QJsonArray many;
    // The names run from f0.m4a to f41.m4a and are all different, so the refusal is for the number
    // of files and not for a repeated name.
    for (int i = 0; i < 42; ++i) many.append(file(QStringLiteral("f%1.m4a").arg(i), m4a, 1));
    struct Case {
        const char* name;
        QJsonObject body;
        int status;
    };
    // The size limit is inclusive: 209,715,200 bytes is 200 * 1024 * 1024 and passes, one byte
    // more gives 413. The other refusals are about the form of the request and give 400.
    const Case cases[] = {
        {"largest file", files({file(QStringLiteral("a.m4a"), m4a, 209'715'200)}), 200},
        {"one byte more", files({file(QStringLiteral("a.m4a"), m4a, 209'715'201)}), 413},
        {"42 files", files(many), 400},
        {"same name twice", files({file(QStringLiteral("a.m4a"), m4a, 1), file(QStringLiteral("a.m4a"), m4a, 1)}), 400},
        {"hidden name", files({file(QStringLiteral(".a"), m4a, 1)}), 400},
        {"slash in name", files({file(QStringLiteral("a/b"), m4a, 1)}), 400},
        {"other type", files({file(QStringLiteral("a.wav"), QStringLiteral("audio/wav"), 1)}), 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("uploads"), c.body, token).status, c.status);
    }

    // The size is that of "abc", the body sent below. The later requests reuse this object, whole
    // or with one key replaced.
    const QJsonObject footage{{QStringLiteral("content_hash"), QStringLiteral("0123456789abcdef")},
                              {QStringLiteral("content_type"), QStringLiteral("video/mp4")},
                              {QStringLiteral("kind"), QStringLiteral("raw_video")},
                              {QStringLiteral("size_bytes"), 3}};
    const Reply first = call(QStringLiteral("POST"), QStringLiteral("uploads/footage"), footage, token);
    // Without the action "upload" there is no address to send to, so the test ends here.
    ASSERT_EQ(first.json()[QStringLiteral("action")].toString(), QStringLiteral("upload"));
    EXPECT_EQ(service
                  ->request(QStringLiteral("PUT"), first.json()[QStringLiteral("put_url")].toString(), "abc",
                            {{"Content-Type", "video/mp4"}})
                  .status,
              200);
    // The same request as before, now that the bytes are stored: the answer changes from an
    // address to a reason for not sending.
    const Reply again = call(QStringLiteral("POST"), QStringLiteral("uploads/footage"), footage, token);
    EXPECT_EQ(again.json()[QStringLiteral("action")].toString(), QStringLiteral("skip"));
    EXPECT_EQ(again.json()[QStringLiteral("reason")].toString(), QStringLiteral("already_stored"));
    // Another account stores its own copy.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("uploads/footage"), footage,
                   mintToken(QStringLiteral("b@example.com")))
                  .json()[QStringLiteral("action")]
                  .toString(),
              QStringLiteral("upload"));
    QJsonObject huge = footage;
    // One byte above 64 GiB, which is 68,719,476,737. The cast matters, as 64 << 30 does not fit
    // in a 32-bit int.
    huge.insert(QStringLiteral("size_bytes"), (qint64(64) << 30) + 1);
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("uploads/footage"), huge, token).status, 413);
    // Only the kind changes, so external_audio is asked for with the type video/mp4, and that is
    // refused.
    QJsonObject audio = footage;
    audio.insert(QStringLiteral("kind"), QStringLiteral("external_audio"));
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("uploads/footage"), audio, token).status, 400);
}

TEST_F(LocalServiceStorage, IngestAddsTheVideoToItsProfile)
{
    const Reply created = call(QStringLiteral("POST"), QStringLiteral("profiles"),
                               QJsonObject{{QStringLiteral("name"), QStringLiteral("  Talks ")}}, token);
    ASSERT_EQ(created.status, 201);
    EXPECT_EQ(created.json()[QStringLiteral("name")].toString(), QStringLiteral("Talks"));
    const QString profileID = created.json()[QStringLiteral("profile_id")].toString();
    // Says that the ID has no lower-case letters. It is sent in lower case further down, both in
    // the job and in the first DELETE, to show that profiles are found regardless of case.
    EXPECT_EQ(profileID, profileID.toUpper());

    const std::vector<Clip> clips{{QStringLiteral("00aa11bb22cc33dd"), 90.0, {{30.0, 31.5}}}};
    const QString uploadID =
        upload(token, {{QStringLiteral("measurements.json"), QStringLiteral("application/json"),
                        measurements(clips, QStringLiteral("ingest"))},
                       {QStringLiteral("00aa11bb22cc33dd.m4a"), QStringLiteral("audio/mp4"), QByteArray("x")}});
    // Starts from an ordinary submission and turns it into an ingest: the project goes and a
    // profile takes its place.
    QJsonObject body = submission(uploadID, clips);
    body.remove(QStringLiteral("project_id"));
    body.insert(QStringLiteral("job_type"), QStringLiteral("ingest"));
    body.insert(QStringLiteral("profile_id"), profileID.toLower());
    // This is a copy of the array's entry, so the changed clip has to be put back into the body
    // below.
    QJsonObject clip = body[QStringLiteral("clips")][0].toObject();
    clip.insert(QStringLiteral("published_at"), QStringLiteral("2024-03-01"));
    clip.insert(QStringLiteral("source_url"), QStringLiteral("https://example.com/v"));
    body.insert(QStringLiteral("clips"), QJsonArray{clip});
    const Reply submitted = call(QStringLiteral("POST"), QStringLiteral("jobs"), body, token);
    ASSERT_EQ(submitted.status, 200) << submitted.body.toStdString();
    const QString id = submitted.json()[QStringLiteral("job_id")].toString();

    QStringList stages;
    QJsonObject view;
    // Each GET moves the job on by one stage, so the list holds one entry per poll. The first poll
    // already leaves "queued", which is why that stage is missing from the expected list. The
    // limit of ten ends the loop if the job gets stuck.
    do {
        view = call(QStringLiteral("GET"), QStringLiteral("jobs/") + id, {}, token).json().toObject();
        stages.append(view[QStringLiteral("stage")].toString());
    } while (view[QStringLiteral("status")].toString() != QLatin1String("done") && stages.size() < 10);
    EXPECT_EQ(stages, (QStringList{"transcribe", "labels", "structure", "analysis", "profile_build", "done"}));
    // The artifact's address is fetched without the token, like the upload addresses. The bytes
    // are then read with the application's own decoder, so the document has to fit the real model.
    const Reply analysis = service->request(
        QStringLiteral("GET"),
        view[QStringLiteral("artifacts")][QStringLiteral("analysis")][QStringLiteral("url")].toString());
    const auto doc = Analysis::decoder.decode<Analysis>(analysis.body);
    EXPECT_EQ(doc.videoID, QStringLiteral("00aa11bb22cc33dd"));
    ASSERT_TRUE(doc.transcript.has_value());
    EXPECT_EQ(doc.transcript->words.size(), 2u);

    const QJsonObject profile = call(QStringLiteral("GET"), QStringLiteral("profiles"), {}, token)
                                    .json()[QStringLiteral("profiles")][0]
                                    .toObject();
    EXPECT_TRUE(profile.contains(QStringLiteral("built_at")));
    EXPECT_EQ(profile[QStringLiteral("video_count")].toInteger(), 1);
    const QJsonObject video = profile[QStringLiteral("videos")][0].toObject();
    EXPECT_EQ(video[QStringLiteral("video_id")].toString(), doc.videoID);
    // The job was given the bare date 2024-03-01, which comes back as midnight UTC.
    EXPECT_EQ(video[QStringLiteral("published_at")].toString(), QStringLiteral("2024-03-01T00:00:00Z"));
    EXPECT_EQ(video[QStringLiteral("source_url")].toString(), QStringLiteral("https://example.com/v"));

    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("profiles/") + profileID.toLower(), {}, token).status, 204);
    // The upper-case form of the same ID is now unknown, so the lower-case DELETE removed that
    // very profile.
    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("profiles/") + profileID, {}, token).status, 404);
}

} // namespace
