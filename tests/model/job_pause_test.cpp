/*
 * Checks the JobPause record: how it is read, what it tells the user, and how it is written.
 * Reading fills in missing or null members but refuses wrong types. The same record has two
 * written forms, snake_case keys through JobPause::encoder and property names through
 * json::propertyEncoder, and both must read back equal. Most tests start from pauseSample() and
 * change the one or two members they are about; JobPausedError is checked as a wrapper that
 * carries a pause and words its message for the user.
 */
#include "model/job_pause.h"
#include "support/test_support.h"

#include <QJsonObject>
#include <gtest/gtest.h>

using namespace kavri;
using json::DecodeError;

namespace {

const QString kGeneric = QStringLiteral("Kavri stopped partway through. Nothing you\u2019ve done is lost.");
// Starts with a blank line of its own because it is appended directly to the user message.
const QString kResume =
    QStringLiteral("\n\nResume picks the job up where it stopped: everything already done is kept.");

// The values are positional, in member order: schema version, stage, provider, model, failed
// requests, message, detail, pause time, job name. Version 2 matters, since the stored message is
// shown to the user from that version on. Detail and job name are empty, so the encoded sample
// leaves them out.
JobPause pauseSample()
{
    return JobPause{2,
                    QStringLiteral("c2_takes"),
                    QStringLiteral("P"),
                    QStringLiteral("M"),
                    3,
                    QStringLiteral("T"),
                    std::nullopt,
                    QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0), Qt::UTC),
                    std::nullopt};
}

} // namespace

TEST(JobPause, MissingOrNullMembersTakeDefaults)
{
    const char* texts[] = {
        "{}",
        R"({"schema_version": null, "stage": null, "provider": null, "model": null, "failed_requests": null,
            "message": null, "detail": null, "paused_at": null, "job_name": null, "unknown": [1]})",
    };
    for (const char* text : texts) {
        // A missing pause time defaults to the moment of decoding, which no fixed value can match,
        // so the clock is read on both sides of the call and the result must lie between.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const auto p = json::documentDecoder.decode<JobPause>(text);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(p.schemaVersion, 1);
        EXPECT_EQ(p.stage, QStringLiteral("unknown"));
        EXPECT_EQ(p.provider, QStringLiteral("unknown"));
        EXPECT_EQ(p.model, QStringLiteral("unknown"));
        EXPECT_EQ(p.failedRequests, 0);
        EXPECT_EQ(p.message, QString());
        EXPECT_EQ(p.detail, std::nullopt);
        EXPECT_EQ(p.jobName, std::nullopt);
        EXPECT_TRUE(p.pausedAt >= before && p.pausedAt <= after)
            << p.pausedAt.toString(Qt::ISODateWithMs).toStdString();
    }
    // The state-file form is just as lenient.
    EXPECT_EQ(json::propertyDecoder.decode<JobPause>(R"({"failedRequests": 4})").failedRequests, 4);
}

TEST(JobPause, WrongTypesAndBadDatesFail)
{
    // Leniency covers absent and null members only. A number in quotes, a fraction for a count, a
    // numeric timestamp or a document that is not an object still throws.
    for (const char* text : {R"({"failed_requests": "3"})", R"({"failed_requests": 2.5})",
                             R"({"schema_version": true})", R"({"stage": 5})", R"({"detail": {}})",
                             R"({"paused_at": "yesterday"})", R"({"paused_at": 1767225600})", "[]", "\"paused\""})
        EXPECT_THROW(json::documentDecoder.decode<JobPause>(text), DecodeError) << text;
}

TEST(JobPause, UserMessageAndErrorDescription)
{
    // Versions 0 and 1 give the generic text even when a message is stored. From version 2 the
    // message is used with its outer white space trimmed and its inner line breaks kept, and a
    // blank one falls back to the generic text.
    const struct {
        qint64 version;
        const char* message;
        QString expected;
    } cases[] = {
        {1, "The model provider is overloaded.", kGeneric},
        {0, "", kGeneric},
        {2, "   ", kGeneric},
        {2, "", kGeneric},
        {2, " \n The model provider is overloaded.\n ", QStringLiteral("The model provider is overloaded.")},
        {3, "Line one.\nLine two.", QStringLiteral("Line one.\nLine two.")},
    };
    for (const auto& c : cases) {
        JobPause p = pauseSample();
        p.schemaVersion = c.version;
        p.message = QString::fromUtf8(c.message);
        EXPECT_EQ(p.userMessage(), c.expected) << c.version << " " << c.message;
        EXPECT_EQ(p.errorDescription(), c.expected + kResume);
    }

    JobPause old = pauseSample();
    old.schemaVersion = 1;
    const JobPausedError error(old);
    // The error's userMessage() includes the resume hint, so it corresponds to the pause's
    // errorDescription(), not to the pause's own userMessage().
    EXPECT_EQ(error.userMessage(), kGeneric + kResume);
    EXPECT_EQ(error.pause(), old);
}

TEST(JobPause, Summary)
{
    JobPause p = pauseSample();
    EXPECT_EQ(p.summary(), QStringLiteral("3 request(s) to P (M) failed during c2_takes.\n\nT"));

    // A detail that is present but empty adds nothing, not even the blank line that would separate
    // it.
    p.detail = QString();
    EXPECT_EQ(p.summary(), QStringLiteral("3 request(s) to P (M) failed during c2_takes.\n\nT"));

    p.detail = QStringLiteral("HTTP 529 from upstream");
    p.message = QStringLiteral("  T \n"); // the stored message, untrimmed
    // Unlike userMessage(), the summary keeps the message as stored. Its own trailing newline plus
    // the two that separate the detail make the three in a row expected here.
    EXPECT_EQ(p.summary(),
              QStringLiteral("3 request(s) to P (M) failed during c2_takes.\n\n  T \n\n\nHTTP 529 from upstream"));
}

TEST(JobPause, PauseFileForm)
{
    const JobPause p = pauseSample();
    const QByteArray bytes = JobPause::encoder.encode(p);

    // Seven keys, sorted, optional members left out.
    const QJsonObject o = test::parseJson(bytes).toObject();
    EXPECT_EQ(o.keys(),
              (QStringList{"failed_requests", "message", "model", "paused_at", "provider", "schema_version", "stage"}));
    // QJsonObject sorts its keys on parsing, so o.keys() says nothing about the order in the file.
    // Searching the raw bytes does: each quoted key must be found further on than the one before.
    // Starting from -1 also makes a key that is not found fail, as indexOf then returns -1.
    qsizetype last = -1;
    for (const QString& key : o.keys()) {
        const qsizetype at = bytes.indexOf("\"" + key.toUtf8() + "\"");
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }
    EXPECT_EQ(o.value("paused_at").toString(), QStringLiteral("2026-03-01T09:15:00Z"));
    EXPECT_EQ(json::documentDecoder.decode<JobPause>(bytes), p);

    JobPause full = p;
    full.detail = QStringLiteral("d");
    full.jobName = QStringLiteral("Launch video");
    // Decoding to QJsonObject yields the members under their written names, so "job_name" can be
    // looked up before the same object is decoded as a JobPause.
    const QJsonObject fo = json::documentDecoder.fromJson<QJsonObject>(test::parseJson(JobPause::encoder.encode(full)));
    EXPECT_EQ(fo.value("detail").toString(), QStringLiteral("d"));
    EXPECT_EQ(fo.value("job_name").toString(), QStringLiteral("Launch video"));
    EXPECT_EQ(json::documentDecoder.fromJson<JobPause>(fo), full);
}

TEST(JobPause, StateFileForm)
{
    JobPause p = pauseSample();
    p.jobName = QStringLiteral("Launch video");
    const QJsonObject o = json::propertyEncoder.toJson(p).toObject();
    EXPECT_EQ(o.keys(), (QStringList{"failedRequests", "jobName", "message", "model", "pausedAt", "provider",
                                     "schemaVersion", "stage"}));
    EXPECT_EQ(json::propertyDecoder.fromJson<JobPause>(o), p);
}
