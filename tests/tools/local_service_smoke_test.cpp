// The whole path a client takes, in plain HTTP: sign-in, uploads, a job run
// to its end and every artifact read back with the application's readers.
#include "service_fixture.h"

#include "model/clip_order_document.h"
#include "model/cuts_document.h"
#include "model/plan_document.h"
#include "model/seams_document.h"
#include "model/suggestions_document.h"
#include "model/takes_document.h"
#include "model/transcript_document.h"

#include <QFile>
#include <QTemporaryDir>

using namespace kavri;
using namespace kavri::test;

namespace {

class LocalServiceSmoke : public ServiceTest {};

TEST_F(LocalServiceSmoke, SignInUploadRunAndFetchEveryArtifact)
{
    // The sign-in page offers the form with the attempt's values.
    const ProofKey key = proofKey();
    // The state mixes upper and lower case, an underscore and a hyphen, and has to come back
    // unchanged in both the form and the callback.
    const Reply page = service->request(QStringLiteral("GET"), QStringLiteral("/login/?app=1&challenge=")
                                                                   + QString::fromLatin1(key.challenge)
                                                                   + QStringLiteral("&state=abc_DEF-1"));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("action=\"/login/\""));
    EXPECT_TRUE(page.body.contains("value=\"abc_DEF-1\""));

    // The address is typed in mixed case on purpose; the ID token further down must name it in
    // lower case.
    const Reply signedIn =
        postLoginForm(QStringLiteral("Maker@Example.com"), key.challenge, QStringLiteral("abc_DEF-1"));
    ASSERT_EQ(signedIn.status, 302);
    const QUrlQuery back = callbackQuery(signedIn);
    EXPECT_EQ(QUrl(signedIn.header("Location")).host(), QStringLiteral("auth"));
    EXPECT_EQ(QUrl(signedIn.header("Location")).path(), QStringLiteral("/callback"));
    EXPECT_EQ(back.queryItemValue(QStringLiteral("state")), QStringLiteral("abc_DEF-1"));

    const Reply claimed =
        call(QStringLiteral("POST"), QStringLiteral("auth/claim"),
             QJsonObject{{QStringLiteral("code"), back.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)},
                         {QStringLiteral("code_verifier"), QString::fromLatin1(key.verifier)}});
    ASSERT_EQ(claimed.status, 200) << claimed.body.toStdString();
    const QJsonObject tokens = claimed.json().toObject();
    for (const char* k : {"access_token", "expires_in", "id_token", "refresh_token"})
        EXPECT_TRUE(tokens.contains(QLatin1String(k))) << k;
    const QString token = tokens[QStringLiteral("id_token")].toString();

    // The ID token's payload names the account.
    const QJsonObject claims =
        QJsonDocument::fromJson(
            QByteArray::fromBase64(token.section(QLatin1Char('.'), 1, 1).toLatin1(), QByteArray::Base64UrlEncoding))
            .object();
    // QJsonObject gives its keys sorted, so this compares the exact set: a claim added to the
    // token fails the test as a missing one does.
    EXPECT_EQ(claims.keys(), (QStringList{"email", "exp", "iat", "sub"}));
    EXPECT_EQ(claims[QStringLiteral("email")].toString(), QStringLiteral("maker@example.com"));

    const Reply me = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.json()[QStringLiteral("balance_minutes")].toInteger(), 120);
    EXPECT_EQ(me.json()[QStringLiteral("user_id")].toString(), claims[QStringLiteral("sub")].toString());

    // Two clips; the first has a long and a short silence.
    const std::vector<Clip> clips{{QStringLiteral("a1b2c3d4e5f60718"), 70.0, {{10.0, 11.0}, {20.0, 20.3}}},
                                  {QStringLiteral("0000111122223333"), 5.0, {}}};
    // Hands in both clips as one job. The sound adds up to 70 + 5 = 75 s.
    const QString jobID = submitProcess(token, clips);
    ASSERT_FALSE(jobID.isEmpty());
    // ⌈75 s / 60⌉ minutes are held.
    EXPECT_EQ(
        call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).json()[QStringLiteral("held_minutes")].toInteger(),
        2);

    // One stage per status request; artifacts appear as their stages pass.
    QJsonObject view = call(QStringLiteral("GET"), QStringLiteral("jobs/") + jobID, {}, token).json().toObject();
    // The first status request has already moved the job out of the queue and through
    // transcription, the only stage with an artifact so far.
    EXPECT_EQ(view[QStringLiteral("status")].toString(), QStringLiteral("running"));
    EXPECT_EQ(view[QStringLiteral("stage")].toString(), QStringLiteral("transcribe"));
    EXPECT_EQ(view[QStringLiteral("artifacts")].toObject().keys(), QStringList{QStringLiteral("c1_transcript")});
    // Starts at 1 because the request above counts as a poll.
    int polls = 1;
    // The limit of 20 keeps a job that never finishes from hanging the test; the ASSERT after the
    // loop then reports it.
    while (view[QStringLiteral("status")].toString() != QLatin1String("done") && polls < 20) {
        view = call(QStringLiteral("GET"), QStringLiteral("jobs/") + jobID, {}, token).json().toObject();
        ++polls;
    }
    ASSERT_EQ(view[QStringLiteral("status")].toString(), QStringLiteral("done"));
    EXPECT_EQ(polls, 10); // nine stages after queued, then done
    EXPECT_EQ(view[QStringLiteral("progress")].toDouble(), 1.0);

    const QJsonObject artifacts = view[QStringLiteral("artifacts")].toObject();
    // Sorted as text, not by number: "c15_order" comes before "c1_plan" because the digit 5 sorts
    // before the underscore.
    EXPECT_EQ(artifacts.keys(), (QStringList{"c15_order", "c1_plan", "c1_transcript", "c2_takes", "c3_cuts", "c3_seams",
                                             "c4_suggestions"}));
    // Reads an artifact by the URL in the finished job's view, without an Authorization header.
    // The status is checked with EXPECT because ASSERT returns without a value and so cannot be
    // used in a lambda that gives back the body.
    const auto fetch = [&](const char* name) {
        const Reply r =
            service->request(QStringLiteral("GET"), artifacts[QLatin1String(name)][QStringLiteral("url")].toString());
        EXPECT_EQ(r.status, 200) << name;
        return r.body;
    };

    const auto transcript = C1Transcript::decoder.decode<C1Transcript>(fetch("c1_transcript"));
    ASSERT_EQ(transcript.clips.size(), 2u);
    // Speech runs: 0–10, 11–20, 20.3–70; one placeholder word each.
    const auto& words = transcript.clips[0].words;
    // Both silences split the speech, even the one of 0.3 s that is too short to be cut later.
    // Three is asserted before the words are indexed.
    ASSERT_EQ(words.size(), 3u);
    EXPECT_DOUBLE_EQ(words[0].end, 10.0);
    EXPECT_DOUBLE_EQ(words[1].start, 11.0);
    EXPECT_DOUBLE_EQ(words[2].start, 20.3);
    // Placeholder words come with a note; the sample clips, whose words are known, have none.
    EXPECT_TRUE(transcript.clips[0].note.has_value());

    const auto cuts = C3Cuts::decoder.decode<C3Cuts>(fetch("c3_cuts"));
    ASSERT_EQ(cuts.clips.size(), 2u);
    // Only the silence of 0.7 s and more is cut.
    ASSERT_EQ(cuts.clips[0].silenceCuts.size(), 1u);
    // Word 0 ends at 10.0, where the silence of 10.0–11.0 begins, so the cut is placed after that
    // word. The silence of 20.0–20.3 stays in.
    EXPECT_EQ(cuts.clips[0].silenceCuts[0].afterWord, 0);
    EXPECT_DOUBLE_EQ(cuts.clips[0].silenceCuts[0].startS, 10.0);
    EXPECT_TRUE(cuts.clips[1].silenceCuts.empty());

    const auto plan = C1Plan::decoder.decode<C1Plan>(fetch("c1_plan"));
    EXPECT_EQ(plan.schemaVersion, PlanSections::supportedSchemaVersion);
    EXPECT_EQ(plan.sections.size(), 2u);
    const auto order = ClipOrder::decoder.decode<ClipOrder>(fetch("c15_order"));
    // The clips keep the order in which they were submitted, although their IDs would sort the
    // other way round.
    EXPECT_EQ(order.timelineOrder, (std::vector<QString>{clips[0].id, clips[1].id}));
    const auto takes = C2Takes::decoder.decode<C2Takes>(fetch("c2_takes"));
    EXPECT_EQ(takes.schemaVersion, C2Takes::supportedSchemaVersion);
    EXPECT_EQ(takes.clusters.size(), 2u);
    const auto seams = C3Seams::decoder.decode<C3Seams>(fetch("c3_seams"));
    EXPECT_EQ(seams.schemaVersion, C3Seams::supportedSchemaVersion);
    ASSERT_EQ(seams.clips.size(), 2u);
    EXPECT_EQ(seams.clips[0].seams.size(), 2u); // both sides of the one cut
    const auto suggestions = C4Suggestions::decoder.decode<C4Suggestions>(fetch("c4_suggestions"));
    EXPECT_TRUE(suggestions.suggestions.empty());

    // Done charges what was held.
    const QJsonObject after = call(QStringLiteral("GET"), QStringLiteral("me"), {}, token).json().toObject();
    // The two held minutes have turned into a charge: 120 − 2 = 118, with nothing left on hold.
    EXPECT_EQ(after[QStringLiteral("balance_minutes")].toInteger(), 118);
    EXPECT_EQ(after[QStringLiteral("held_minutes")].toInteger(), 0);
    EXPECT_EQ(after[QStringLiteral("active_jobs")].toInteger(), 0);
}

TEST_F(LocalServiceSmoke, TheOrderHoldsEveryKeptClipWithOrWithoutSound)
{
    const QString token = mintToken(QStringLiteral("order@example.com"));
    // Speech; a clip without sound, measured but not submitted; a clip too
    // short and quiet to hold a word.
    const std::vector<Clip> clips{{QStringLiteral("1111aaaa2222bbbb"), 4.0, {}},
                                  {QStringLiteral("3333cccc4444dddd"), 6.0, {}, false},
                                  {QStringLiteral("5555eeee6666ffff"), 0.3, {{0.0, 0.3}}}};
    const QString id = submitProcess(token, clips);
    ASSERT_FALSE(id.isEmpty());
    // Gives back a function that fetches an artifact of the finished job by its name.
    const auto fetch = finishedArtifacts(token, id);
    const std::vector<QString> ids{clips[0].id, clips[1].id, clips[2].id};
    const auto order = ClipOrder::decoder.decode<ClipOrder>(fetch("c15_order"));
    // The clip without sound keeps its place between the other two, though it was never submitted
    // for transcription.
    EXPECT_EQ(order.timelineOrder, ids);
    EXPECT_EQ(order.shootingOrder, ids);
    EXPECT_EQ(order.roles.size(), 3u);
    // Only what was submitted is transcribed; the quiet clip has no words.
    const auto transcript = C1Transcript::decoder.decode<C1Transcript>(fetch("c1_transcript"));
    // Two of three clips: the soundless one is left out, so index 1 here is the third clip of the
    // input, not the second.
    ASSERT_EQ(transcript.clips.size(), 2u);
    EXPECT_EQ(transcript.clips[1].clipID, clips[2].id);
    EXPECT_TRUE(transcript.clips[1].words.empty());
}

} // namespace

namespace {

// A clip named in the sample manifest gets its known words, with filler and
// retake cuts and one suggestion.
class LocalServiceSample : public ServiceTest {
protected:
    // Holds the manifest for the whole suite, since the service is given its path and not its
    // content.
    static inline std::unique_ptr<QTemporaryDir> dir;

    // Runs once, before the suite's first test: writes the manifest, then starts a service that is
    // told about it. The service has to come last, as the file must be complete by then.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<QTemporaryDir>();
        const QString manifest = dir->path() + QStringLiteral("/sample-manifest.json");
        QJsonArray words;
        // Words last 0.4 s and start 0.6 s apart: 0.5–0.9, 1.1–1.5 and so on up to 4.1–4.5. All
        // seven fit into the 6 s clip, and the gaps of 0.2 s are too short for a silence cut.
        double t = 0.5;
        for (const char* text : {"so", "today", "so", "today", "um", "we", "edit"}) {
            words.append(QJsonObject{{QStringLiteral("text"), QLatin1String(text)},
                                     {QStringLiteral("start"), t},
                                     {QStringLiteral("end"), t + 0.4},
                                     {QStringLiteral("is_filler"), QLatin1String(text) == QLatin1String("um")}});
            t += 0.6;
        }
        // Word ranges whose end is not included: [0, 2) is the first "so today" and [2, 4) the
        // second. The "um" that follows has index 4.
        const QJsonObject retake{{QStringLiteral("first"), QJsonArray{0, 2}},
                                 {QStringLiteral("second"), QJsonArray{2, 4}}};
        QFile f(manifest);
        f.open(QIODevice::WriteOnly);
        f.write(
            QJsonDocument(QJsonObject{{QStringLiteral("clips"),
                                       QJsonArray{QJsonObject{{QStringLiteral("filename"), QStringLiteral("s1.mp4")},
                                                              {QStringLiteral("words"), words},
                                                              {QStringLiteral("retake"), retake}}}}})
                .toJson());
        // Writes out what is still buffered, so that the service started next finds the whole
        // file.
        f.close();
        service = std::make_unique<LocalService>(QStringList{QStringLiteral("--sample-manifest"), manifest});
    }
    static void TearDownTestSuite()
    {
        // The service goes first, while the folder with its manifest still exists. This resets the
        // pointer and so destroys the object.
        service.reset();
        dir.reset();
    }
};

TEST_F(LocalServiceSample, ManifestClipsGetTheirWordsAndCuts)
{
    const QString token = mintToken(QStringLiteral("a@example.com"));
    // The clip is named "s1" and the manifest's entry "s1.mp4"; the known words below show that
    // the two were matched.
    const QString id = submitProcess(token, {{QStringLiteral("s1"), 6.0, {}}});
    const auto fetch = finishedArtifacts(token, id);
    const auto transcript = C1Transcript::decoder.decode<C1Transcript>(fetch("c1_transcript"));
    // at() throws on an empty list, where the index operator would be undefined behaviour; the
    // lines after it can then use [0].
    ASSERT_EQ(transcript.clips.at(0).words.size(), 7u);
    EXPECT_TRUE(transcript.clips[0].words[4].isFiller);
    EXPECT_FALSE(transcript.clips[0].note.has_value());
    const auto cuts = C3Cuts::decoder.decode<C3Cuts>(fetch("c3_cuts"));
    ASSERT_EQ(cuts.clips.at(0).fillerCuts.size(), 1u);
    EXPECT_EQ(cuts.clips[0].fillerCuts[0].wordStart, 4);
    const auto takes = C2Takes::decoder.decode<C2Takes>(fetch("c2_takes"));
    ASSERT_EQ(takes.cuts.size(), 1u);
    // The earlier take goes and the later one stays: the cut covers words 0 and 1, its end of 2
    // not included.
    EXPECT_EQ(takes.cuts[0].wordStart, 0);
    EXPECT_EQ(takes.cuts[0].wordEnd, 2);
    EXPECT_EQ(C4Suggestions::decoder.decode<C4Suggestions>(fetch("c4_suggestions")).suggestions.size(), 1u);
}

} // namespace
