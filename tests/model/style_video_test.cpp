/*
 * Checks how a style video record is stored under its property names, unlike the metric blocks,
 * which use snake_case keys. A minimal record and one with every field set mark the two ends: the
 * first shows which keys are required and that unset fields are not written, the second has to
 * survive writing and reading unchanged. A table then alters the minimal record one key at a time
 * to show which values are refused. The last tests cover progress values and the order of the
 * statuses.
 */
#include "model/style_video.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::json;

namespace {

// Holds just the required keys. The reading test below uses it as its base, so a case that adds an
// optional key tests that key alone.
const char* const kMinimal =
    R"({"id": "6F1C2A8E-8D2B-4C1E-9A51-0B7C3D9E4F21", "filename": "talk.mp4", "status": "queued"})";

// Sets every field that the round trip counts, 13 with the nested pause. A new optional field has
// to be set here as well, or the round trip would pass without covering it.
StyleVideo fullVideo()
{
    JobPause pause;
    pause.schemaVersion = 2;
    pause.stage = QStringLiteral("asr");
    pause.provider = QStringLiteral("P");
    pause.model = QStringLiteral("M");
    pause.failedRequests = 3;
    pause.message = QStringLiteral("The transcriber is busy.");
    pause.detail = QStringLiteral("HTTP 529");
    pause.pausedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0), Qt::UTC);
    pause.jobName = QStringLiteral("talk.mp4");

    StyleVideo v;
    v.id = QUuid::fromString(QStringLiteral("6F1C2A8E-8D2B-4C1E-9A51-0B7C3D9E4F21"));
    // The accented letter and the space, here and in the URL, make the round trip cover text
    // encoding and URL escaping too.
    v.filename = QStringLiteral(u"20240131_Café talk.mp4");
    v.url = QUrl::fromLocalFile(QStringLiteral(u"/home/me/Videos/20240131_Café talk.mp4"));
    v.profileID = QUuid::fromString(QStringLiteral("0B0C1D2E-3F40-4152-8364-758697A8B9CA"));
    v.publishedAt = QDateTime(QDate(2024, 1, 31), QTime(0, 0), Qt::UTC);
    v.status = StyleVideoStatus::paused;
    v.progress = 0.4;
    v.pause = pause;
    v.note = QStringLiteral("The analysis paused.");
    v.noteSeverity = StyleVideo::NoteSeverity::warning;
    v.youtubeID = QStringLiteral("dQw4w9WgXcQ");
    v.sourceURL = QUrl(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
    v.serverVideoID = QStringLiteral("vid_123");
    return v;
}

} // namespace

TEST(StyleVideo, MinimalRecordHasOnlyItsThreeKeys)
{
    const auto v = propertyDecoder.decode<StyleVideo>(kMinimal);
    // Only the id and the file name are given; equality means the remaining members, status
    // included, have their defaults after reading. The status is still written although it equals
    // its default.
    EXPECT_EQ(v, (StyleVideo{QUuid::fromString(QStringLiteral("6F1C2A8E-8D2B-4C1E-9A51-0B7C3D9E4F21")),
                             QStringLiteral("talk.mp4")}));
    const QJsonObject written = test::parseJson(propertyEncoder.encode(v)).toObject();
    EXPECT_EQ(written.keys(),
              (QStringList{QStringLiteral("filename"), QStringLiteral("id"), QStringLiteral("status")}));
}

TEST(StyleVideo, FullRecordRoundTripsWithPropertyNames)
{
    const StyleVideo v = fullVideo();
    const QByteArray bytes = propertyEncoder.encode(v);
    const QJsonObject o = test::parseJson(bytes).toObject();
    // One key for each field set in fullVideo(), so a field dropped by the writer shows up here
    // before the values are compared.
    EXPECT_EQ(o.size(), 13);
    for (const char* key : {"profileID", "publishedAt", "noteSeverity", "youtubeID", "sourceURL", "serverVideoID"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    // The nested pause record keeps property names too.
    EXPECT_TRUE(o[QStringLiteral("pause")].toObject().contains(QStringLiteral("failedRequests")));
    // Statuses are stored as their names, not as numbers, so reordering the enumerators does not
    // change what a stored record means.
    EXPECT_EQ(o[QStringLiteral("status")].toString(), QStringLiteral("paused"));
    EXPECT_EQ(propertyDecoder.decode<StyleVideo>(bytes), v);
}

TEST(StyleVideo, Reading)
{
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value; // Undefined removes the key
        bool ok;
    };
    // Null is refused for a required key such as filename but accepted for an optional one such as
    // progress. Being optional does not excuse a bad value: an unknown severity, a malformed URL
    // or a date without a time fails the whole record instead of reading as absent. An empty pause
    // object is accepted, yet a wrongly typed member inside it still fails.
    const Case cases[] = {
        {"missing filename", "filename", QJsonValue::Undefined, false},
        {"null filename", "filename", QJsonValue::Null, false},
        {"missing id", "id", QJsonValue::Undefined, false},
        {"invalid id", "id", QStringLiteral("6F1C2A8E"), false},
        {"missing status", "status", QJsonValue::Undefined, false},
        {"unknown status", "status", QStringLiteral("done"), false},
        {"status in other case", "status", QStringLiteral("Analyzed"), false},
        {"last status", "status", QStringLiteral("failed"), true},
        {"unknown severity", "noteSeverity", QStringLiteral("error"), false},
        {"known severity", "noteSeverity", QStringLiteral("failure"), true},
        {"null progress", "progress", QJsonValue::Null, true},
        {"progress as text", "progress", QStringLiteral("0.5"), false},
        {"invalid URL", "url", QStringLiteral("http://[::1"), false},
        {"invalid source URL", "sourceURL", QStringLiteral("http://[::1"), false},
        {"date without time", "publishedAt", QStringLiteral("2024-01-31"), false},
        {"empty pause reads leniently", "pause", QJsonObject{}, true},
        {"pause of wrong type", "pause", QStringLiteral("paused"), false},
        {"pause with a wrong member", "pause", QJsonObject{{QStringLiteral("failedRequests"), QStringLiteral("3")}},
         false},
        {"snake_case key is another key", "profile_id", QStringLiteral("not even a uuid"), true},
        {"server id as number", "serverVideoID", 5, false},
    };
    const QJsonObject base = test::parseJson(kMinimal).toObject();
    for (const auto& c : cases) {
        // Works on a copy, so one case's change does not reach the next.
        QJsonObject o = base;
        if (c.value.isUndefined())
            o.remove(QLatin1String(c.key));
        else
            o.insert(QLatin1String(c.key), c.value);
        if (c.ok)
            EXPECT_NO_THROW(propertyDecoder.fromJson<StyleVideo>(o)) << c.name;
        else
            EXPECT_THROW(propertyDecoder.fromJson<StyleVideo>(o), DecodeError) << c.name;
    }

    // The table shows only that an unknown key does no harm. Here the value is a valid id, so the
    // empty profileID proves that the snake_case key is ignored, not read and rejected.
    QJsonObject snake = base;
    snake.insert(QStringLiteral("profile_id"), QStringLiteral("0B0C1D2E-3F40-4152-8364-758697A8B9CA"));
    EXPECT_FALSE(propertyDecoder.fromJson<StyleVideo>(snake).profileID);
}

TEST(StyleVideo, AbsentProgressIsNotZero)
{
    // Both records start out equal, so the differing progress alone must make them unequal: unset
    // means not known, while 0 is a value.
    StyleVideo a = fullVideo(), b = fullVideo();
    a.progress.reset();
    b.progress = 0;
    EXPECT_NE(a, b);
}

TEST(StyleVideo, NonFiniteProgressFailsToWrite)
{
    StyleVideo v = fullVideo();
    // JSON has no form for NaN. Written as null it would read back as absent progress, so the
    // encoder has to throw instead.
    v.progress = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(propertyEncoder.encode(v), EncodeError);
}

TEST(StyleVideo, StatusOrder)
{
    const auto all = allCases<StyleVideoStatus>();
    // Compared as a whole list, so a status that is added, dropped or moved in allCases fails here
    // until the expected order is changed as well.
    const std::vector<StyleVideoStatus> expected{StyleVideoStatus::queued, StyleVideoStatus::analyzing,
                                                 StyleVideoStatus::paused, StyleVideoStatus::analyzed,
                                                 StyleVideoStatus::failed};
    EXPECT_EQ(std::vector(all.begin(), all.end()), expected);
}
