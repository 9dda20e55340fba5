/*
 * Pins down the JSON contract of the cloud records in both directions. Answers go as bytes through
 * decodeAnswer into a typed record, and its second argument is the name that must open the error
 * text. Request records go through requestEncoder and are compared byte for byte, so key order,
 * spacing and omitted fields are all part of the contract. Refused bodies mostly pass through
 * decodeFailure, which turns the thrown APIError into a string the tests can inspect. The tests
 * share no state and need no service.
 */
#include "cloud/cloud_records.h"

#include <gtest/gtest.h>

using namespace kavri::cloud;

namespace {

// Gives the error text when the body is refused and an empty string when it decodes, so isEmpty()
// on the result means success. An APIError of another kind marks the test as failed but still
// returns its text. Exceptions of other types are not caught here and reach gtest.
template <typename T>
QString decodeFailure(const QByteArray& body, const char* name)
{
    try {
        decodeAnswer<T>(body, name);
    } catch (const APIError& e) {
        EXPECT_EQ(e.kind(), APIError::Kind::Decoding);
        return e.text();
    }
    return {};
}

} // namespace

TEST(MeRecord, MinutesLabel)
{
    struct Case {
        qint64 balance, held;
        std::optional<QString> role;
        std::optional<qint64> cap;
        const char* label;
    };
    // Without the admin role the label is balance minus held, floored at zero, and a cap at or
    // below that figure replaces it and adds a plus sign. For 120 and 30 the figure is 90: cap 50
    // gives "50+", cap 90 gives "90+", cap 91 leaves "90". The floor comes before the cap, so 10
    // and 25 with cap 0 give "0+", while a negative cap is printed as it stands. The role must be
    // exactly "admin". The last row would exceed qint64 if subtracted plainly, so the result must
    // not wrap.
    const Case cases[] = {
        {0, 0, QStringLiteral("admin"), std::nullopt, "\u221E"},
        {-5, 0, QStringLiteral("admin"), 10, "\u221E"},
        {120, 30, QStringLiteral("Admin"), std::nullopt, "90"},
        {120, 30, QStringLiteral("administrator"), std::nullopt, "90"},
        {120, 30, std::nullopt, 50, "50+"},
        {120, 30, std::nullopt, 90, "90+"},
        {120, 30, std::nullopt, 91, "90"},
        {10, 25, std::nullopt, std::nullopt, "0"},
        {10, 25, std::nullopt, 5, "0"},
        {10, 25, std::nullopt, 0, "0+"},
        {10, 0, std::nullopt, -3, "-3+"},
        {std::numeric_limits<qint64>::max(), -1, std::nullopt, 99999, "99999+"},
    };
    for (const auto& c : cases) {
        const Me me{QStringLiteral("u"), std::nullopt, c.balance, c.held, std::nullopt, c.role};
        EXPECT_EQ(me.minutesLabel(c.cap), QString::fromUtf8(c.label)) << c.balance << " " << c.held;
    }
}

TEST(MeRecord, DecodesOptionalsAndComparesThem)
{
    // The unknown key "extra" is ignored, so the service can add fields without breaking older
    // clients.
    const Me bare = decodeAnswer<Me>(R"({"user_id":"u","balance_minutes":5,"held_minutes":1,"extra":true})", "Me");
    EXPECT_EQ(bare, (Me{QStringLiteral("u"), std::nullopt, 5, 1, std::nullopt, std::nullopt}));
    // An absent job count and a count of zero are different values, and equality has to tell them
    // apart.
    Me zeroJobs = bare;
    zeroJobs.activeJobs = 0;
    EXPECT_NE(bare, zeroJobs);
    // A required field may be neither missing nor null, and in the null case the text also names
    // the field at fault.
    EXPECT_TRUE(decodeFailure<Me>(R"({"user_id":"u","balance_minutes":5})", "Me").startsWith("Me: "));
    EXPECT_TRUE(
        decodeFailure<Me>(R"({"user_id":"u","balance_minutes":5,"held_minutes":null})", "Me").contains("held_minutes"));
    // An answer that is not JSON at all, empty or ending early, was damaged on
    // the way: a transport failure, asked for again like one.
    for (const QByteArray& broken : {QByteArray(), QByteArray(R"({"user_id":"u","bal)")}) {
        try {
            decodeAnswer<Me>(broken, "Me");
            ADD_FAILURE() << "decoded";
        } catch (const APIError& e) {
            EXPECT_EQ(e.kind(), APIError::Kind::Transport);
            EXPECT_TRUE(e.text().startsWith("Me: ")) << e.text().toStdString();
        }
    }
}

TEST(CloudRecords, RequestBodiesAreSortedCompactAndLeaveOutAbsentOptionals)
{
    // Keys come out in alphabetical order whatever the order of the struct's fields. Empty strings
    // are written, because only an absent optional is left out.
    EXPECT_EQ(requestEncoder.encode(FeedbackSubmission{"bug", "", "", "Debian 12"}),
              QByteArray(R"({"context":"","description":"","kind":"bug","os":"Debian 12"})"));
    // The slash in the project name stays unescaped here, unlike in the footage queue's encoder.
    EXPECT_EQ(requestEncoder.encode(RatingSubmission{3, "A/B", "5C3D", "mp4"}),
              QByteArray(R"({"export_type":"mp4","project_id":"5C3D","project_name":"A/B","rating":3})"));
    // The optionals left as nullopt must not appear as keys at all, not even as null. Sorting
    // applies inside the nested clip object too.
    JobSubmission job{"ingest",    std::nullopt, std::nullopt, "up", "m.json", {{"c1", "a.mov", 1.5, "c1.m4a"}},
                      std::nullopt};
    EXPECT_EQ(requestEncoder.encode(job),
              QByteArray(R"({"clips":[{"audio_name":"c1.m4a","clip_id":"c1","duration_s":1.5,"filename":"a.mov"}],)"
                         R"("job_type":"ingest","measurements_name":"m.json","upload_id":"up"})"));
    // Only two flags are set here. The other three are written as true, which shows that
    // CutPolicy's defaults are on and that the whole policy is sent, not just the changes.
    job.cutPolicy = kavri::CutPolicy{.silence = true, .filler = false};
    EXPECT_TRUE(requestEncoder.encode(job).contains(
        R"("cut_policy":{"filler":false,"noise":true,"off_script":true,"retake":true,"silence":true})"));
    // The kind is not given, so "job_audio" comes from the record's own default.
    EXPECT_EQ(
        requestEncoder.encode(UploadRequest{.files = {{"m.json", "application/json", 12}}}),
        QByteArray(
            R"({"files":[{"content_type":"application/json","name":"m.json","size_bytes":12}],"kind":"job_audio"})"));
}

TEST(CloudRecords, UploadBatchSlotFindsTheFirstExactName)
{
    // Both entries are named "a" but have different keys, so the k1 below proves that the first
    // match wins.
    const auto batch = decodeAnswer<UploadBatch>(
        R"({"upload_id":"u","urls":[{"name":"a","s3_key":"k1","put_url":"https://s/1","expires_at":"t"},)"
        R"({"name":"a","s3_key":"k2","put_url":"https://s/2","expires_at":"t"}]})",
        "UploadBatch");
    ASSERT_TRUE(batch.slot("a"));
    EXPECT_EQ(batch.slot("a")->s3Key, "k1");
    // Lookup is case-sensitive, and a name that is not found gives an empty result rather than an
    // error.
    EXPECT_FALSE(batch.slot("A"));
    EXPECT_FALSE(decodeAnswer<UploadBatch>(R"({"upload_id":"u","urls":[]})", "UploadBatch").slot("a"));
}

TEST(CloudRecords, JobView)
{
    // The status is kept as plain text, so a value the client does not know still decodes.
    // Progress is required even when it is zero, as the next failure shows.
    const auto bare = decodeAnswer<JobView>(R"({"job_id":"j","status":"weird","progress":0})", "JobView");
    EXPECT_EQ(bare, (JobView{.jobID = "j", .status = "weird"}));
    EXPECT_TRUE(decodeFailure<JobView>(R"({"job_id":"j","status":"queued"})", "JobView").startsWith("JobView: "));
    // A malformed optional part fails the whole answer; it is not quietly treated as absent. Here
    // artifact "x" has no url, and below pause is a list instead of an object.
    EXPECT_FALSE(
        decodeFailure<JobView>(R"({"job_id":"j","status":"done","progress":1,"artifacts":{"x":{}}})", "JobView")
            .isEmpty());
    EXPECT_FALSE(
        decodeFailure<JobView>(R"({"job_id":"j","status":"paused","progress":1,"pause":[]})", "JobView").isEmpty());

    // An empty pause object counts as present and fills in its defaults, stage "unknown" and zero
    // failed requests, so callers can read its fields without further checks.
    const auto full = decodeAnswer<JobView>(
        R"({"job_id":"j","status":"paused","progress":0.5,"pause":{},"artifacts":{"c1_transcript":{"url":"https://s/t"}},)"
        R"("usage":{"llm_requests":2}})",
        "JobView");
    ASSERT_TRUE(full.pause && full.artifacts && full.usage);
    EXPECT_EQ(full.pause->stage, "unknown");
    EXPECT_EQ(full.pause->failedRequests, 0);
    EXPECT_EQ(full.artifacts->begin()->first, "c1_transcript");
    EXPECT_EQ(full.usage->llmRequests, 2.0);
}

TEST(CloudRecords, CreditLinkAcceptsOnlyAddressesTheClientMayOpen)
{
    // Plain http passes for the loopback address but not for a named host, and schemes other than
    // http and https are refused. The check is part of decoding, so a CreditLink with a refused
    // address is never handed to the caller.
    const std::pair<const char*, bool> cases[] = {
        {"https://kavri.example/credit?ticket=1", true},
        {"http://127.0.0.1:4/credit", true},
        {"http://kavri.example/credit", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"not a url", false},
    };
    for (const auto& [url, ok] : cases) {
        const QByteArray body = QByteArray(R"({"url":")") + url + "\"}";
        EXPECT_EQ(decodeFailure<CreditLink>(body, "CreditLink").isEmpty(), ok) << url;
    }
}

TEST(CloudRecords, ProfileListShapes)
{
    const QByteArray summary = R"({"profile_id":"P","name":"n"})";
    // A count without a value marks a body that must be refused; the cursor is compared only when
    // decoding succeeds.
    struct Case {
        QByteArray body;
        std::optional<qsizetype> count; // nullopt: fails
        std::optional<QString> cursor;
    };
    // The list may come wrapped in "profiles" or as a bare array. A cursor of the wrong type, 42,
    // reads as no cursor instead of failing the page, but one summary without its profile_id fails
    // the whole list.
    const Case cases[] = {
        {R"({"profiles":[]})", 0, std::nullopt},
        {"[]", 0, std::nullopt},
        {R"({"profiles":[)" + summary + R"(],"next_cursor":42})", 1, std::nullopt},
        {R"({"profiles":[)" + summary + R"(],"next_cursor":"c"})", 1, QStringLiteral("c")},
        {"[" + summary + "," + summary + "]", 2, std::nullopt},
        {R"({"items":[]})", std::nullopt, std::nullopt},
        {R"({"profiles":[{"name":"n"}]})", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        if (!c.count) {
            const QString failure = decodeFailure<ProfileList>(c.body, "ProfileList");
            EXPECT_TRUE(failure.startsWith("ProfileList: "));
            continue;
        }
        const auto list = decodeAnswer<ProfileList>(c.body, "ProfileList");
        EXPECT_EQ(qsizetype(list.profiles.size()), *c.count);
        EXPECT_EQ(list.nextCursor, c.cursor);
    }
    // A missing videos key and an empty list stay distinct, so "not told" is not mistaken for "has
    // none".
    const auto noVideos = decodeAnswer<ProfileSummary>(summary, "ProfileSummary");
    const auto emptyVideos =
        decodeAnswer<ProfileSummary>(R"({"profile_id":"P","name":"n","videos":[]})", "ProfileSummary");
    EXPECT_FALSE(noVideos.videos);
    EXPECT_NE(noVideos, emptyVideos);
}

TEST(CloudRecords, TokenResponseOfAnEmptyObjectDecodes)
{
    // No field is required, yet one that is present must still have the right type.
    EXPECT_EQ(decodeAnswer<TokenResponse>("{}", "TokenResponse"), TokenResponse{});
    EXPECT_TRUE(
        decodeFailure<TokenResponse>(R"({"expires_in":"soon"})", "TokenResponse").startsWith("TokenResponse: "));
}
