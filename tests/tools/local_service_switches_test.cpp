// The test switches of the local service, each once, and the API's refusals.
#include "service_fixture.h"

#include "model/job_pause.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace kavri;
using namespace kavri::test;

namespace {

// Sets the local service's switches through its admin routes and checks what an API client then
// sees. A test submits a job, acts on it with control() or plants a fault with onceOnMe(), and
// reads the outcome with poll() and me(). Polling is not passive here: it moves a running job on
// by a stage, so the number and order of polls matter. The two fixtures at the end give stages a
// length in seconds instead, and one of them also restarts the service on the same data folder.
// The service is shared through a static pointer, while the token belongs to each test.
class LocalServiceSwitches : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        token = mintToken(QStringLiteral("a@example.com"));
    }
    // One clip of 30 seconds, which counts as one minute: it holds 1 while the job is open and
    // costs 1 when the job finishes.
    QString newJob() { return submitProcess(token, {{QStringLiteral("c1"), 30.0, {}}}); }
    // Without --pace, each call takes a running job that is not held one stage further before it
    // is shown: queued, then transcribe, plan and order. An answer that is not a JSON object comes
    // back as an empty one.
    QJsonObject poll(const QString& id)
    {
        return call(QStringLiteral("GET"), QStringLiteral("jobs/") + id, {}, token).json().toObject();
    }
    Reply control(const QString& id, const QString& what, const QJsonObject& body = {})
    {
        // Both arguments go into one arg() call, so a percent sign inside the ID could not be
        // taken for the second marker.
        return service->admin(QStringLiteral("POST"), QStringLiteral("jobs/%1/%2").arg(id, what), body);
    }
    QJsonObject me() { return call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).json().toObject(); }
    // The next GET me gets the fault.
    static void onceOnMe(const QJsonObject& extra)
    {
        // The fault is used up by one request. A test must therefore send its GET me before
        // planting the next fault, or the two would get mixed up.
        QJsonObject f{{QStringLiteral("method"), QStringLiteral("GET")},
                      {QStringLiteral("path"), QStringLiteral("/v1/me")},
                      {QStringLiteral("times"), 1}};
        // The extra keys go in last, so they replace the defaults above where a name is the same.
        for (auto it = extra.begin(); it != extra.end(); ++it) f.insert(it.key(), it.value());
        service->admin(QStringLiteral("POST"), QStringLiteral("faults"), QJsonArray{f});
    }
    QString token;
};

TEST_F(LocalServiceSwitches, PauseWithAndWithoutRecordThenResume)
{
    // Both rounds go through the same steps. Only the presence of the pause record differs.
    for (const bool withRecord : {true, false}) {
        SCOPED_TRACE(withRecord);
        const QString id = newJob();
        // Takes the job from queued to transcribe, so that the pause catches it inside a stage
        // with something already made.
        poll(id);
        control(id, QStringLiteral("pause"), {{QStringLiteral("with_record"), withRecord}});
        const QJsonObject paused = poll(id); // a paused job does not move on
        EXPECT_EQ(paused[QStringLiteral("status")].toString(), QStringLiteral("paused"));
        EXPECT_EQ(paused[QStringLiteral("stage")].toString(), QStringLiteral("transcribe"));
        // The transcript is listed while the job is still shown in the transcribe stage, and
        // pausing does not take it away.
        EXPECT_EQ(paused[QStringLiteral("artifacts")].toObject().keys(), QStringList{QStringLiteral("c1_transcript")});
        // Without a record the key is missing altogether, rather than present with a null value.
        EXPECT_EQ(paused.contains(QStringLiteral("pause")), withRecord);
        if (withRecord) {
            const auto record = json::documentDecoder.fromJson<JobPause>(paused[QStringLiteral("pause")]);
            EXPECT_EQ(record.stage, QStringLiteral("transcribe"));
            EXPECT_FALSE(record.message.isEmpty());
        }
        EXPECT_EQ(me()[QStringLiteral("held_minutes")].toInteger(), 1); // a paused job keeps its minutes

        const Reply resumed = call(QStringLiteral("POST"), QStringLiteral("jobs/%1/resume").arg(id), {}, token);
        EXPECT_EQ(resumed.status, 200);
        EXPECT_EQ(resumed.json()[QStringLiteral("status")].toString(), QStringLiteral("running"));
        // Resuming is not repeatable: the job already runs, so the second request is a conflict,
        // and the answer names the status that caused it.
        const Reply again = call(QStringLiteral("POST"), QStringLiteral("jobs/%1/resume").arg(id), {}, token);
        EXPECT_EQ(again.status, 409);
        EXPECT_EQ(again.json()[QStringLiteral("error")].toString(), QStringLiteral("conflict"));
        EXPECT_EQ(again.json()[QStringLiteral("status")].toString(), QStringLiteral("running"));
        // Resuming itself does not move the job on. Had it done so, this poll would show order,
        // the stage after plan.
        EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("plan"));
        // Removes the job and frees its minute. Otherwise the second round would find two minutes
        // held instead of one.
        control(id, QStringLiteral("forget"));
    }
}

TEST_F(LocalServiceSwitches, CodingAndFramingSwitchesShapeTheAnswerOnTheWire)
{
    // The untouched answer, read before any fault is planted, is what the rows below are compared
    // with.
    const QJsonObject whole = me();
    const struct {
        const char* name;
        QJsonObject fault;
        bool arrives;      // the client reads a whole answer
        const char* coded; // its Content-Encoding
        bool length;       // it has a Content-Length
    } rows[] = {
        {"gzip", {{"coding", "gzip"}}, true, "gzip", true},
        {"gzip, close-delimited", {{"coding", "gzip"}, {"framing", "close"}}, true, "gzip", false},
        {"gzip cut", {{"coding", "gzip"}, {"drop_after_bytes", 10}}, false, "", false},
        {"corrupt gzip", {{"coding", "gzip"}, {"corrupt", true}}, false, "", false},
        {"close-delimited", {{"framing", "close"}}, true, "", false},
        {"bad chunk-size line", {{"framing", "bad-chunk"}}, false, "", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        onceOnMe(r.fault);
        // The coding is asked for openly, and the body is compared after the client has inflated
        // it.
        const Reply reply = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token, {{"Accept-Encoding", "gzip"}});
        if (!r.arrives) {
            // A broken answer may end as a failed request with status 0 or reach the test in part.
            // Either will do, as long as it is not taken for the whole answer.
            EXPECT_TRUE(reply.status == 0 || reply.json().toObject() != whole) << reply.status;
            // The header columns mean nothing for an answer that did not arrive, so they are not
            // compared.
            continue;
        }
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.json().toObject(), whole) << "the client inflates what the service coded";
        EXPECT_EQ(reply.header("Content-Encoding"), QLatin1String(r.coded));
        EXPECT_EQ(!reply.header("Content-Length").isEmpty(), r.length);
    }
    // A bomb: a few kilobytes on the wire for megabytes inflated.
    onceOnMe({{"bomb_bytes", 8 << 20}});
    const Reply bomb = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token, {{"Accept-Encoding", "gzip"}});
    // The length on the wire stays under 65,536 bytes, while the client hands over 8,388,608. That
    // is a ratio of more than 128 to 1.
    EXPECT_LT(bomb.header("Content-Length").toLongLong(), 64 << 10);
    EXPECT_EQ(bomb.body.size(), 8 << 20);
}

TEST_F(LocalServiceSwitches, EndingsChargeOrReleaseMinutes)
{
    struct Case {
        const char* control;
        const char* status; // empty: the job is gone
        qint64 balance;
    };
    // The account starts with 120 minutes and the job holds one. Only "finish" charges it, which
    // leaves 119; the other three give it back.
    const Case cases[] = {
        {"fail", "failed", 120}, {"cancel", "cancelled", 120}, {"finish", "done", 119}, {"forget", "", 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Restarts the service's state for each row. Otherwise the minute charged by "finish"
        // would still be missing in the "forget" row after it, which expects 120. The token is
        // minted again for the fresh state.
        service->reset();
        token = mintToken(QStringLiteral("a@example.com"));
        const QString id = newJob();
        EXPECT_EQ(control(id, QLatin1String(c.control)).status, 200);
        const Reply view = call(QStringLiteral("GET"), QStringLiteral("jobs/") + id, {}, token);
        // Tests the first character, so the empty string in the table selects the branch for a job
        // that no longer exists.
        if (*c.status) {
            EXPECT_EQ(view.json()[QStringLiteral("status")].toString(), QLatin1String(c.status));
        } else {
            EXPECT_EQ(view.status, 404);
            EXPECT_EQ(view.json()[QStringLiteral("error")].toString(), QStringLiteral("not_found"));
        }
        EXPECT_EQ(me()[QStringLiteral("balance_minutes")].toInteger(), c.balance);
        // Nothing stays held after any of the endings, whether the minute was charged or released.
        EXPECT_EQ(me()[QStringLiteral("held_minutes")].toInteger(), 0);
    }
}

// Shows that a held job moves only when stepped.
TEST_F(LocalServiceSwitches, HoldAndStep)
{
    const QString id = newJob();
    control(id, QStringLiteral("hold"));
    // The first of two polls under the hold. Without it they would take the job to plan, but it
    // stays queued.
    poll(id);
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("queued"));
    control(id, QStringLiteral("step"));
    // One step is worth one stage, and the hold is still on: this poll adds nothing, or the stage
    // would be plan.
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("transcribe"));
    control(id, QStringLiteral("release"));
    // With the hold released, polling moves the job again, by one stage from transcribe.
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("plan"));
}

TEST_F(LocalServiceSwitches, FaultsAnswerDelayCutAndDrop)
{
    service->admin(QStringLiteral("POST"), QStringLiteral("faults"),
                   QJsonArray{QJsonObject{{QStringLiteral("method"), QStringLiteral("GET")},
                                          {QStringLiteral("path"), QStringLiteral("/v1/jobs/*")},
                                          {QStringLiteral("times"), 1},
                                          {QStringLiteral("status"), 200},
                                          {QStringLiteral("body"),
                                           QStringLiteral("{\"job_id\":\"x\",\"status\":\"odd\",\"progress\":0}")}},
                              QJsonObject{{QStringLiteral("method"), QStringLiteral("GET")},
                                          {QStringLiteral("path"), QStringLiteral("/v1/me")},
                                          {QStringLiteral("times"), 1},
                                          {QStringLiteral("status"), 503}}});
    // No job has this ID. The wildcard in the fault's path catches the request, and the canned
    // body is returned with a status value that no real job here shows.
    const Reply canned = call(QStringLiteral("GET"), QStringLiteral("jobs/anything"), {}, token);
    EXPECT_EQ(canned.status, 200);
    EXPECT_EQ(canned.json()[QStringLiteral("status")].toString(), QStringLiteral("odd"));
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).status, 503);
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).status, 200); // used up
    service->admin(
        QStringLiteral("POST"), QStringLiteral("faults"),
        QJsonObject{{QStringLiteral("path"), QStringLiteral("/v1/profiles")},
                    {QStringLiteral("times"), 1},
                    {QStringLiteral("body_base64"), QString::fromLatin1(QByteArray("\xff\x00{", 3).toBase64())}});
    // The fault was posted as a single object instead of an array, and without a method. Base64
    // carries bytes that JSON text cannot hold as they are: 0xff is not valid UTF-8. The length 3
    // is given because the zero byte would otherwise end the string.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("profiles"), {}, token).body, QByteArray("\xff\x00{", 3));

    const auto once = onceOnMe;
    // An answer the service ends itself is in the log by the time the client
    // sees the end: a client may go on at once.
    for (const QJsonObject& ending : {QJsonObject{{QStringLiteral("drop"), true}},
                                      QJsonObject{{QStringLiteral("framing"), QStringLiteral("bad-chunk")}}}) {
        // Counted before the fault is posted. The log grows by exactly one below, so admin calls
        // are not entered in it, only the client's request.
        const qsizetype before = service->log().size();
        once(ending);
        const Reply ended = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
        EXPECT_TRUE(ended.status == 0 || ending.contains(QStringLiteral("framing")));
        const QList<QJsonObject> log = service->log();
        // Must hold before last() is read, and prints the ending at fault, as the loop has no
        // trace of its own.
        ASSERT_EQ(log.size(), before + 1) << QJsonDocument(ending).toJson().toStdString();
        // An answer that was broken off is logged with status 0, not with the status it would have
        // had.
        EXPECT_EQ(log.last()[QStringLiteral("status")].toInt(), 0);
    }
    once({{QStringLiteral("drop_after_bytes"), 5}});
    const Reply cut = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
    // At most the five bytes let through may arrive. A client that reports the cut as a failure,
    // with status 0, is fine too.
    EXPECT_TRUE(cut.status == 0 || cut.body.size() < 6) << cut.body.toStdString();
    once({{QStringLiteral("delay_ms"), 30}});
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).status, 200);
    // The delay is measured with the service's own start and end times, so the client's overhead
    // cannot make a missing delay look like a real one.
    const QJsonObject last = service->log().last();
    EXPECT_GE(last[QStringLiteral("end_ms")].toInteger() - last[QStringLiteral("start_ms")].toInteger(), 30);

    // A 3xx with headers makes a redirect.
    once({{QStringLiteral("status"), 302},
          {QStringLiteral("headers"),
           QJsonObject{{QStringLiteral("Location"), QStringLiteral("http://127.0.0.1:1/")}}}});
    const Reply moved = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
    // The test client hands the redirect on and does not follow it, so both the status and the
    // Location can be checked.
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header("Location"), QStringLiteral("http://127.0.0.1:1/"));
}

TEST_F(LocalServiceSwitches, FaultsPadTrickleAndChunkTheAnswer)
{
    // Read before any fault is planted, as the reference for the padded and the chunked answer.
    const QByteArray plain = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).body;

    // Padded with spaces to a huge length, announced as such.
    onceOnMe({{QStringLiteral("huge_body_bytes"), 300'000}});
    const Reply padded = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
    EXPECT_EQ(padded.header("Content-Length"), QStringLiteral("300000"));
    // The padding fills up to the size asked for, so the spaces number 300,000 less the length of
    // the plain body. The JSON itself comes first and is unchanged.
    EXPECT_EQ(padded.body, plain + QByteArray(300'000 - plain.size(), ' '));
    // ... and given up with the client: a claimed gigabyte cut off after a few bytes.
    onceOnMe({{QStringLiteral("huge_body_bytes"), 1 << 30}, {QStringLiteral("drop_after_bytes"), 100}});
    const Reply cut = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
    // The announced length is 1 << 30 bytes, but no more than 100 may arrive. The test would take
    // far longer if the service really sent it all.
    EXPECT_TRUE(cut.status == 0 || cut.body.size() <= 100) << cut.body.size();

    // Without a length.
    onceOnMe({{QStringLiteral("chunked"), true}});
    const Reply chunked = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
    EXPECT_EQ(chunked.header("Transfer-Encoding"), QStringLiteral("chunked"));
    // Chunked coding takes the place of a length, so the two headers must not appear together.
    EXPECT_TRUE(chunked.header("Content-Length").isEmpty());
    EXPECT_EQ(chunked.body, plain);

    // A byte at a time.
    onceOnMe({{QStringLiteral("status"), 200},
              {QStringLiteral("body"), QStringLiteral("abcdef")},
              {QStringLiteral("trickle_ms"), 20}});
    QElapsedTimer clock;
    // Started before the request goes out, so the whole transfer falls within the measured time.
    clock.start();
    const Reply trickled = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
    EXPECT_EQ(trickled.body, "abcdef");
    // Six bytes at 20 ms each make at least 120 ms. There is no upper bound, since a busy machine
    // may take longer.
    EXPECT_GE(clock.elapsed(), 6 * 20);
}

TEST_F(LocalServiceSwitches, SettingsChangeLimits)
{
    // Minimum version: every /v1 route, missing header included.
    service->admin(QStringLiteral("POST"), QStringLiteral("settings"),
                   QJsonObject{{QStringLiteral("min_version"), QStringLiteral("2.0.0")}});
    // This route does not exist, yet the answer is 426 and not 404: the version is checked before
    // the route is looked up.
    const Reply old = call(QStringLiteral("GET"), QStringLiteral("nowhere"), {}, token);
    EXPECT_EQ(old.status, 426);
    EXPECT_EQ(old.json()[QStringLiteral("error")].toString(), QStringLiteral("update_required"));
    EXPECT_EQ(old.json()[QStringLiteral("min_version")].toString(), QStringLiteral("2.0.0"));
    EXPECT_TRUE(old.json()[QStringLiteral("update_url")].toString().startsWith(service->website()));
    EXPECT_EQ(
        call(QStringLiteral("GET"), QStringLiteral("me"), {}, token, {{"X-Kavri-Client-Version", "2.0.0-beta"}}).status,
        426);
    // A pre-release such as 2.0.0-beta ranks below 2.0.0 and is refused above. A build suffix does
    // not get in the way: 2.0.1+abc counts as 2.0.1 and passes.
    EXPECT_EQ(
        call(QStringLiteral("GET"), QStringLiteral("me"), {}, token, {{"X-Kavri-Client-Version", "2.0.1+abc"}}).status,
        200);
    // Takes the minimum version back to its default, without which the job requests below would be
    // answered with 426 as well. The token is then minted anew.
    service->reset();
    token = mintToken(QStringLiteral("a@example.com"));
    // Sent with request() instead of call(), so that the version header is really absent. It is
    // refused even under the default settings.
    EXPECT_EQ(service
                  ->request(QStringLiteral("GET"), service->api() + QStringLiteral("/me"), {},
                            {{"Authorization", token.toStdString()}})
                  .status,
              426);

    // Job limit, then minutes.
    service->admin(QStringLiteral("POST"), QStringLiteral("settings"), QJsonObject{{QStringLiteral("max_jobs"), 1}});
    // Fills the single place that max_jobs allows, and holds one minute that counts again further
    // down.
    newJob();
    const std::vector<Clip> clips{{QStringLiteral("c2"), 150.0, {}}};
    std::vector<File> files{
        {QStringLiteral("measurements.json"), QStringLiteral("application/json"), measurements(clips)},
        {QStringLiteral("c2.m4a"), QStringLiteral("audio/mp4"), QByteArray("x")}};
    // The same body is submitted three times below. The two refusals do not use up the upload, so
    // the last attempt can still succeed.
    const QJsonObject body = submission(upload(token, files), clips);
    const Reply busy = call(QStringLiteral("POST"), QStringLiteral("jobs"), body, token);
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.json()[QStringLiteral("error")].toString(), QStringLiteral("too_many_jobs"));
    EXPECT_EQ(busy.json()[QStringLiteral("active_jobs")].toInteger(), 1);
    EXPECT_EQ(busy.json()[QStringLiteral("max_jobs")].toInteger(), 1);

    // Raised so that the job limit is out of the way and the next refusal can only come from the
    // minutes.
    service->admin(QStringLiteral("POST"), QStringLiteral("settings"), QJsonObject{{QStringLiteral("max_jobs"), 3}});
    service->admin(QStringLiteral("POST"), QStringLiteral("accounts"),
                   QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")},
                               {QStringLiteral("balance_minutes"), 3}});
    const Reply poor = call(QStringLiteral("POST"), QStringLiteral("jobs"), body, token);
    EXPECT_EQ(poor.status, 402);
    // The clip lasts 150 seconds, or 2.5 minutes, and is rounded up to 3. The balance is 3 but one
    // minute is held, so 2 are available and the job does not fit.
    EXPECT_EQ(poor.json()[QStringLiteral("needed")].toInteger(), 3);
    EXPECT_EQ(poor.json()[QStringLiteral("available")].toInteger(), 2); // one held by the first job
    service->admin(QStringLiteral("POST"), QStringLiteral("accounts"),
                   QJsonObject{{QStringLiteral("email"), QStringLiteral("a@example.com")},
                               {QStringLiteral("role"), QStringLiteral("admin")}});
    // The body that was just refused for want of minutes is accepted once the account has the
    // admin role.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("jobs"), body, token).status, 200);
}

TEST_F(LocalServiceSwitches, JobSubmissionsThatAreRefused)
{
    const std::vector<Clip> clips{{QStringLiteral("c1"), 30.0, {}}};
    // The upload also contains a measurements file with another schema. The row that names it
    // therefore fails on the file's content, not because the file is missing.
    std::vector<File> files{
        {QStringLiteral("measurements.json"), QStringLiteral("application/json"), measurements(clips)},
        {QStringLiteral("c1.m4a"), QStringLiteral("audio/mp4"), QByteArray("x")},
        {QStringLiteral("bad.json"), QStringLiteral("application/json"),
         QByteArray("{\"schema\":\"measurements/2\",\"clips\":[]}")}};
    const QJsonObject good = submission(upload(token, files), clips);
    // Works on a copy of the good body, so the rows do not affect each other. An undefined value
    // removes the key. A JSON null is a value like any other and is inserted.
    const auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject o = good;
        if (value.isUndefined())
            o.remove(QLatin1String(key));
        else
            o.insert(QLatin1String(key), value);
        return o;
    };
    // Keeps the correct project_id beside the misspelt key, so the refusal is for the unknown name
    // and not for a missing project.
    QJsonObject misspelt = good;
    misspelt.insert(QStringLiteral("projectId"), good[QStringLiteral("project_id")]);
    // A complete clip entry in which only the duration is unacceptable.
    QJsonArray zero{QJsonObject{{QStringLiteral("audio_name"), QStringLiteral("c1.m4a")},
                                {QStringLiteral("clip_id"), QStringLiteral("c1")},
                                {QStringLiteral("duration_s"), 0},
                                {QStringLiteral("filename"), QStringLiteral("c1.mp4")}}};
    struct Case {
        const char* name;
        QJsonObject body;
        int status;
        const char* code;
    };
    const Case cases[] = {
        {"unknown job type", with("job_type", QStringLiteral("render")), 400, "bad_request"},
        {"unknown upload", with("upload_id", QStringLiteral("nope")), 400, "bad_request"},
        {"measurements not stored", with("measurements_name", QStringLiteral("missing.json")), 400, "bad_request"},
        {"old measurements", with("measurements_name", QStringLiteral("bad.json")), 400, "bad_request"},
        {"zero duration", with("clips", zero), 400, "bad_request"},
        {"no clips", with("clips", QJsonArray()), 400, "bad_request"},
        {"project id not a UUID", with("project_id", QStringLiteral("p1")), 400, "bad_request"},
        {"misspelt key", misspelt, 400, "bad_request"},
        {"null optional", with("profile_id", QJsonValue::Null), 400, "bad_request"},
        {"ingest without profile",
         [&] {
             // The profile ID is a well-formed UUID that belongs to no profile. The request passes
             // the checks on its form and fails on the lookup, hence 404 where the other rows get
             // 400.
             QJsonObject o = with("job_type", QStringLiteral("ingest"));
             o.insert(QStringLiteral("profile_id"), QStringLiteral("00000000-0000-0000-0000-000000000001"));
             return o;
         }(),
         404, "not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = call(QStringLiteral("POST"), QStringLiteral("jobs"), c.body, token);
        EXPECT_EQ(r.status, c.status) << r.body.toStdString();
        EXPECT_EQ(r.json()[QStringLiteral("error")].toString(), QLatin1String(c.code));
    }
    // Another account cannot use this upload.
    EXPECT_EQ(
        call(QStringLiteral("POST"), QStringLiteral("jobs"), good, mintToken(QStringLiteral("b@example.com"))).status,
        400);
    // The unchanged body is accepted at the end, so each refusal above was due to what its row
    // changed. It also shows that neither those attempts nor the other account's used up the
    // upload.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("jobs"), good, token).status, 200);
}

TEST_F(LocalServiceSwitches, RoutesMethodsAndBodies)
{
    struct Case {
        const char* name;
        QString method;
        QString path;
        QByteArray body;
        int status;
        const char* code;
    };
    // The paths are complete, since they are appended to the service's origin and one of them lies
    // outside /v1. The oversized body is 2 << 20 spaces, which is not valid JSON either. Getting
    // 413 and not 400 shows that the size is judged before the content is parsed.
    const Case cases[] = {
        {"unknown route", QStringLiteral("GET"), QStringLiteral("/v1/jobs/x/artifacts"), {}, 404, "no_route"},
        {"unknown page", QStringLiteral("GET"), QStringLiteral("/nothing"), {}, 404, "no_route"},
        {"wrong method", QStringLiteral("DELETE"), QStringLiteral("/v1/me"), {}, 405, "method_not_allowed"},
        {"unparsable JSON", QStringLiteral("POST"), QStringLiteral("/v1/profiles"), "{\"name\":", 400, "bad_request"},
        {"body too large", QStringLiteral("POST"), QStringLiteral("/v1/feedback"), QByteArray(2 << 20, ' '), 413,
         "payload_too_large"},
        {"unknown job", QStringLiteral("GET"), QStringLiteral("/v1/jobs/nope"), {}, 404, "not_found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // request() is used here, so the version and the account have to be supplied by hand. The
        // token is the complete value of the Authorization header.
        std::map<std::string, std::string> headers{{"X-Kavri-Client-Version", kVersion},
                                                   {"Authorization", token.toStdString()}};
        // Requests without a body go out without a content type.
        if (!c.body.isEmpty()) headers.emplace("Content-Type", "application/json");
        const Reply r = service->request(c.method, service->origin() + c.path, c.body, headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.json()[QStringLiteral("error")].toString(), QLatin1String(c.code));
    }
}

TEST_F(LocalServiceSwitches, FeedbackRateLimitAndEvents)
{
    const QJsonObject feedback{{QStringLiteral("context"), QStringLiteral("review")},
                               {QStringLiteral("description"), QStringLiteral("It works.")},
                               {QStringLiteral("kind"), QStringLiteral("bug")},
                               {QStringLiteral("os"), QStringLiteral("Debian 12")}};
    // Five messages in a row are within the limit, and the sixth is refused. The service's clock
    // is not moved in between.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("feedback"), feedback, token).status, 204);
    const Reply quick = call(QStringLiteral("POST"), QStringLiteral("feedback"), feedback, token);
    EXPECT_EQ(quick.status, 429);
    EXPECT_EQ(quick.json()[QStringLiteral("error")].toString(), QStringLiteral("not_found"));

    const QJsonObject event{{QStringLiteral("action"), QStringLiteral("cut")},
                            {QStringLiteral("end_s"), 2.5},
                            {QStringLiteral("source"), QStringLiteral("user")},
                            {QStringLiteral("start_s"), 1.0},
                            {QStringLiteral("timestamp"), QStringLiteral("2026-03-01T09:15:00Z")},
                            {QStringLiteral("word_count"), 3}};
    // Differs from the good event in its action alone.
    QJsonObject bad = event;
    bad.insert(QStringLiteral("action"), QStringLiteral("zoom"));
    // One bad event refuses the whole batch. The good one next to it is not stored either, as the
    // count at the end shows.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("events"),
                   QJsonObject{{QStringLiteral("events"), QJsonArray{event, bad}}}, token)
                  .status,
              400);
    // The same event twice is written twice: events are not compared with each other. The total of
    // 2 below leaves no room for one from the refused batch.
    const Reply written = call(QStringLiteral("POST"), QStringLiteral("events"),
                               QJsonObject{{QStringLiteral("events"), QJsonArray{event, event}}}, token);
    EXPECT_EQ(written.json()[QStringLiteral("written")].toInteger(), 2);
    EXPECT_EQ(service->admin(QStringLiteral("GET"), QStringLiteral("events"))
                  .json()[QStringLiteral("events")]
                  .toArray()
                  .size(),
              2);
}

// Seconds per stage, kept by the service's clock (moved on here, not waited for).
class LocalServicePace : public LocalServiceSwitches {
protected:
    // GoogleTest calls this once before the first test of this fixture, in place of the function
    // of that name in a base class. The helpers are inherited, but the base fixture's tests are
    // not run again with this pace.
    static void SetUpTestSuite()
    {
        service = std::make_unique<LocalService>(QStringList{QStringLiteral("--pace"), QStringLiteral("5")});
    }
};

TEST_F(LocalServicePace, JobsMoveOneStagePerInterval)
{
    const QString id = newJob();
    // With a pace set, polling does not move the job: no interval has passed, so it is still
    // queued.
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("queued"));
    const auto advance = [](int seconds) {
        service->admin(QStringLiteral("POST"), QStringLiteral("clock"),
                       QJsonObject{{QStringLiteral("advance_s"), seconds}});
    };
    advance(5);
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("transcribe"));
    // Makes 17 seconds in all, which is three full intervals of five: queued, transcribe, plan,
    // order. The two seconds left over do not count as a stage.
    advance(12);
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("order"));
    control(id, QStringLiteral("hold"));
    // Worth twelve intervals, but a held job ignores the clock as well as polls.
    advance(60);
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("order"));
}

// Started on a data folder, as the application's run script starts it: jobs
// outlive a restart of the service and carry on from where they were.
class LocalServiceRestart : public LocalServiceSwitches {
protected:
    static void SetUpTestSuite()
    {
        // The folder must exist before the service starts, as startService() takes the data path
        // from it.
        dataDir = std::make_unique<QTemporaryDir>();
        startService();
    }
    static void TearDownTestSuite()
    {
        // The service is ended before its folder is deleted, so that it does not lose its files
        // while running.
        service.reset();
        dataDir.reset();
    }
    static void startService()
    {
        // The old service has to be gone before a new one opens the same folder. The assignment
        // below would not ensure that by itself, since it creates the new service before it
        // destroys the old one.
        service.reset();
        service = std::make_unique<LocalService>(QStringList{QStringLiteral("--data"),
                                                             dataDir->filePath(QStringLiteral("service")),
                                                             QStringLiteral("--pace"), QStringLiteral("5")});
    }
    static void advance(int seconds)
    {
        service->admin(QStringLiteral("POST"), QStringLiteral("clock"),
                       QJsonObject{{QStringLiteral("advance_s"), seconds}});
    }
    // Outlives the single service, so that a restart finds the same data. It is static because the
    // suite's functions use it without a fixture object.
    static inline std::unique_ptr<QTemporaryDir> dataDir;
};

TEST_F(LocalServiceRestart, ARunningJobCarriesOnAfterARestartAndFinishes)
{
    const QString id = newJob();
    advance(5);
    const QJsonObject before = poll(id);
    // The test says something only if the job is in the middle of its run when the service is
    // restarted, so anything else ends it here.
    ASSERT_EQ(before[QStringLiteral("status")].toString(), QStringLiteral("running"));
    ASSERT_EQ(before[QStringLiteral("stage")].toString(), QStringLiteral("transcribe"));

    startService();
    // The job ID and the token both come from before the restart, and both are still accepted.
    const QJsonObject after = poll(id);
    EXPECT_EQ(after[QStringLiteral("status")].toString(), QStringLiteral("running")) << compact(after).toStdString();
    EXPECT_EQ(after[QStringLiteral("stage")].toString(), QStringLiteral("transcribe"));
    EXPECT_TRUE(after[QStringLiteral("artifacts")].toObject().contains(QStringLiteral("c1_transcript")));
    // One interval after the restart the job is one stage further, at plan. It has neither started
    // over nor jumped ahead.
    advance(5);
    EXPECT_EQ(poll(id)[QStringLiteral("stage")].toString(), QStringLiteral("plan")) << "the stage's time runs again";

    // Twelve intervals are more than the remaining stages need.
    advance(60);
    const QJsonObject done = poll(id);
    EXPECT_EQ(done[QStringLiteral("status")].toString(), QStringLiteral("done"));
    const QString transcript =
        done[QStringLiteral("artifacts")][QStringLiteral("c1_transcript")][QStringLiteral("url")].toString();
    ASSERT_FALSE(transcript.isEmpty());
    // The transcript was already listed before the restart. Its address now comes from the new
    // service and is fetched without the token, so the content must still be there and be readable
    // JSON.
    const Reply fetched = service->request(QStringLiteral("GET"), transcript);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_FALSE(fetched.json().isNull());
}

} // namespace
