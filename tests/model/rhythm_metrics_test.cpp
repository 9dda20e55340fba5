/*
 * Decodes two stored metric blocks, cut style and seams, from snake_case JSON and checks which
 * shapes are accepted, which throw DecodeError and what is written back. The cut-style tests share
 * one valid sample; a test alters a parsed copy of it, so a refusal can be traced to the altered
 * key. Values pass from JSON text or an object through documentDecoder into the struct, and in two
 * tests on through documentEncoder to an object that is compared with the expected keys. The seam
 * test uses whole literals instead, since its records are short.
 */
#include "model/rhythm_metrics.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::json;
using RhythmMetrics::CutStyleStats;
using RhythmMetrics::SeamStats;

namespace {

// The second event has no before_ms or after_ms on purpose: the tests below use it to show that
// both may be absent and stay absent when written.
const char* const kCutStyle = R"({
    "cut_count": 4, "handle_n": 3,
    "before_handle": {"p10_ms": 80, "p50_ms": 160, "p90_ms": 410},
    "after_handle": {"p10_ms": 40, "p50_ms": 120, "p90_ms": 300},
    "sentence_boundary_ratio": 0.75, "mid_speech_ratio": 0.25,
    "shot_length_p50_s": 4.2, "shot_length_p90_s": 9.8,
    "events": [
        {"t": 3.5, "before_ms": 160, "after_ms": 120, "mid_word": false, "sentence_end": true},
        {"t": 9.25, "mid_word": true, "sentence_end": false}
    ]})";

// Parses anew on each call, so a test can remove or insert keys without affecting the next case.
QJsonObject cutStyle() { return test::parseJson(kCutStyle).toObject(); }

} // namespace

TEST(CutStyleStats, ReadsTheStoredShotLengthKeys)
{
    // Decodes the text itself, while the later steps go through fromJson with an altered object;
    // both routes have to give the same struct.
    const auto s = documentDecoder.decode<CutStyleStats>(kCutStyle);
    EXPECT_EQ(s.shotLengthP50S, 4.2);
    EXPECT_EQ(s.shotLengthP90S, 9.8);
    // An ASSERT, because events[1] is indexed right after and a shorter list must stop the test
    // first.
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_FALSE(s.events[1].beforeMs);
    EXPECT_FALSE(s.events[1].afterMs);

    // Keys spelled as the field names are read as well.
    QJsonObject camel = cutStyle();
    camel.remove(QStringLiteral("shot_length_p50_s"));
    camel.insert(QStringLiteral("shotLengthP50S"), 4.2);
    EXPECT_EQ(documentDecoder.fromJson<CutStyleStats>(camel), s);

    // The snake_case writer's own spelling does not read back as these fields.
    QJsonObject written = cutStyle();
    written.remove(QStringLiteral("shot_length_p50_s"));
    written.remove(QStringLiteral("shot_length_p90_s"));
    written.insert(QStringLiteral("shot_length_p50s"), 4.2);
    written.insert(QStringLiteral("shot_length_p90s"), 9.8);
    // With both stored keys gone, the shot lengths count as missing and the decode throws instead
    // of leaving them at a default.
    EXPECT_THROW(documentDecoder.fromJson<CutStyleStats>(written), DecodeError);
    // Compared as parsed objects, so key order and spacing play no part. Equality also shows that
    // the second event's absent times are left out, not written as null.
    EXPECT_EQ(test::parseJson(documentEncoder.encode(s)).toObject(), written);
}

TEST(CutStyleStats, Reading)
{
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value; // Undefined removes the key
        bool ok;
    };
    // A handle may be absent or null as a whole, but once it is there it needs p50_ms; this one
    // has only the two outer percentiles.
    const QJsonObject handle{{QStringLiteral("p10_ms"), 1}, {QStringLiteral("p90_ms"), 3}};
    const QJsonObject eventWithoutMidWord{{QStringLiteral("t"), 1}, {QStringLiteral("sentence_end"), true}};
    const Case cases[] = {
        {"handles missing", "before_handle", QJsonValue::Undefined, true},
        {"handle null", "after_handle", QJsonValue::Null, true},
        {"handle without its median", "before_handle", handle, false},
        {"handle of wrong type", "after_handle", 3, false},
        {"cut count missing", "cut_count", QJsonValue::Undefined, false},
        {"handle count as text", "handle_n", QStringLiteral("3"), false},
        {"ratio missing", "mid_speech_ratio", QJsonValue::Undefined, false},
        {"event without mid_word", "events", QJsonArray{eventWithoutMidWord}, false},
        {"events missing", "events", QJsonValue::Undefined, false},
        {"events empty", "events", QJsonArray{}, true},
    };
    for (const auto& c : cases) {
        QJsonObject o = cutStyle();
        if (c.value.isUndefined())
            o.remove(QLatin1String(c.key));
        else
            o.insert(QLatin1String(c.key), c.value);
        if (c.ok)
            EXPECT_NO_THROW(documentDecoder.fromJson<CutStyleStats>(o)) << c.name;
        else
            EXPECT_THROW(documentDecoder.fromJson<CutStyleStats>(o), DecodeError) << c.name;
    }
}

TEST(CutStyleStats, AbsentHandlesAreNotWritten)
{
    // One handle is removed and the other set to null, so both ways of saying "none" are shown to
    // end as an empty optional and an unwritten key.
    QJsonObject o = cutStyle();
    o.remove(QStringLiteral("before_handle"));
    o.insert(QStringLiteral("after_handle"), QJsonValue::Null);
    const auto s = documentDecoder.fromJson<CutStyleStats>(o);
    EXPECT_FALSE(s.beforeHandle);
    EXPECT_FALSE(s.afterHandle);
    const QJsonObject written = documentEncoder.toJson(s).toObject();
    EXPECT_FALSE(written.contains(QStringLiteral("before_handle")));
    EXPECT_FALSE(written.contains(QStringLiteral("after_handle")));
    const QJsonObject secondEvent = written[QStringLiteral("events")].toArray()[1].toObject();
    // QJsonObject::keys() returns its keys sorted, so the expected list is alphabetical and not in
    // the order of the sample.
    EXPECT_EQ(secondEvent.keys(),
              (QStringList{QStringLiteral("mid_word"), QStringLiteral("sentence_end"), QStringLiteral("t")}));
}

TEST(SeamStats, CountIsNotCheckedAgainstEvents)
{
    // A count of 3 beside an empty event list is accepted: the two are read independently. The bad
    // inputs each break one thing instead: no events key, an event without "after", a gap given as
    // text, and a count of 3.5 where a whole number is needed.
    const auto s = documentDecoder.decode<SeamStats>(R"({"count": 3, "median_ms": 90, "p90_ms": 240, "events": []})");
    EXPECT_EQ(s, (SeamStats{3, 90, 240, {}}));
    const char* const bad[] = {
        R"({"count": 3, "median_ms": 90, "p90_ms": 240})",
        R"({"count": 3, "median_ms": 90, "p90_ms": 240, "events": [{"t": 1, "gap_ms": 80, "before": "a"}]})",
        R"({"count": 3, "median_ms": 90, "p90_ms": 240, "events": [{"t": 1, "gap_ms": "80", "before": "a", "after": "b"}]})",
        R"({"count": 3.5, "median_ms": 90, "p90_ms": 240, "events": []})",
    };
    for (const char* json : bad) EXPECT_THROW(documentDecoder.decode<SeamStats>(json), DecodeError) << json;
}
