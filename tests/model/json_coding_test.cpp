/*
 * Checks the JSON layer in two parts: the key conversion between camelCase and snake_case, and the
 * coders built on it. Inner and Sample list their members in fields(), and the encoders and
 * decoders work from that list. The document pair converts member names to snake_case, the
 * property pair keeps them as declared. Most coder tests take codingSample(), encode it, alter one
 * value and decode again, expecting an equal record, a DecodeError or an EncodeError. The last
 * test covers names that cannot survive the conversion.
 */
#include "model/json_coding.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::json;

TEST(KeyConversion, ToSnakeCase)
{
    // In a run of capitals the last one before a lower-case letter opens the next word:
    // "myURLValue" splits into my, URL, Value, and "beforeP10Ms" into before, P10, Ms. When no
    // lower-case letter follows, the rest stays one word, so "shotLengthP50S" ends in "p50s" and
    // not "p50_s".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"schemaVersion", "schema_version"},
        {"clipId", "clip_id"},
        {"durationS", "duration_s"},
        {"audioSampleRate", "audio_sample_rate"},
        {"startTimecode", "start_timecode"},
        {"beforeP10Ms", "before_p10_ms"},
        {"ratePer1000", "rate_per1000"},
        {"fps", "fps"},
        {"profileID", "profile_id"},
        {"shotLengthP50S", "shot_length_p50s"},
        {"URLString", "u_rl_string"}, // a leading capital is always a word of its own
        {"myURLValue", "my_url_value"},
        {"t", "t"},
        {"A", "a"},
        {"AB", "a_b"},
        {"already_snake", "already_snake"},
        {"x2Y", "x2_y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(toSnakeCase(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(KeyConversion, FromSnakeCase)
{
    // Underscores at either end are kept, and a doubled one inside counts as a single break. Text
    // without an inner underscore passes through unchanged, which lets "clipId" stay as it is,
    // while "CLIP_ID" is lowered first and becomes "clipId". The conversion is no exact inverse:
    // "profileID" is written "profile_id" but comes back as "profileId".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"clip_id", "clipId"},
        {"duration_s", "durationS"},
        {"schema_version", "schemaVersion"},
        {"shot_length_p50_s", "shotLengthP50S"},
        {"offsetS", "offsetS"},
        {"clipId", "clipId"},
        {"profile_id", "profileId"},
        {"_private_key_", "_privateKey_"},
        {"___", "___"},
        {"a__b", "aB"},
        {"CLIP_ID", "clipId"},
        {"rate_per1000", "ratePer1000"},
        {"__leading", "__leading"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(fromSnakeCase(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

namespace {
enum class Colour { red, deepBlue };
}
// The specialization has to stand outside the unnamed namespace, because that namespace does not
// enclose kavri. The table's text is what appears in JSON, and matching is by exact text, so
// "Deep_Blue" is refused.
template <>
struct kavri::EnumTraits<Colour> {
    static constexpr std::array table{std::pair{Colour::red, std::string_view("red")},
                                      std::pair{Colour::deepBlue, std::string_view("deep_blue")}};
};

namespace {
struct Inner {
    QString clipID;
    std::optional<double> offsetS;
    bool operator==(const Inner&) const = default;
    static auto fields()
    {
        // The JSON name is "clipId" although the member is clipID, because "clip_id" converts back
        // to "clipId". Declared as "clipID", the name would be lost in the snake_case form.
        return std::tuple{required("clipId", &Inner::clipID), optional("offsetS", &Inner::offsetS)};
    }
};

// Has one member for each kind of value the coders handle: numbers, text, date, UUID, URL, enum, a
// list of records, a map and a large integer.
struct Sample {
    int schemaVersion = 0;
    QString clipID;
    double durationS = 0;
    std::optional<QString> startTimecode;
    QDateTime createdAt;
    QUuid id;
    QUrl url;
    Colour colour = Colour::red;
    std::vector<Inner> inners;
    std::map<QString, QString> signals;
    bool flag = true;
    std::optional<qint64> big;
    bool operator==(const Sample&) const = default;
    static auto fields()
    {
        // The wrapper decides what absence means: a missing or null required member throws, a
        // missing defaulted one takes the value given here, and an optional one stays empty and is
        // left out when written.
        return std::tuple{required("schemaVersion", &Sample::schemaVersion),
                          required("clipId", &Sample::clipID),
                          required("durationS", &Sample::durationS),
                          optional("startTimecode", &Sample::startTimecode),
                          required("createdAt", &Sample::createdAt),
                          required("id", &Sample::id),
                          required("url", &Sample::url),
                          required("colour", &Sample::colour),
                          required("inners", &Sample::inners),
                          defaulted("signals", &Sample::signals, {}),
                          defaulted("flag", &Sample::flag, true),
                          optional("big", &Sample::big)};
    }
};

Sample codingSample()
{
    Sample s;
    s.schemaVersion = 2;
    s.clipID = QStringLiteral("clip_0001");
    s.durationS = 12.5;
    s.startTimecode = QStringLiteral("01:00:00:00");
    s.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0), Qt::UTC);
    s.id = QUuid::fromString(QStringLiteral("6f1c2a8e-8d2b-4c1e-9a51-0b7c3d9e4f21"));
    // The space and the # test percent-encoding: the URL must be written with %20 and %23, as a
    // bare # would start a fragment.
    s.url = QUrl::fromLocalFile(QStringLiteral("/Users/me/My Clips/a#1.mov"));
    s.colour = Colour::deepBlue;
    // The second element has no offset, so its written form must hold clip_id alone rather than a
    // null.
    s.inners = {{QStringLiteral("a"), 1.25}, {QStringLiteral("b"), std::nullopt}};
    // The key "clip_id" looks like a converted member name, but map keys are data and must be
    // written and read unchanged in both styles.
    s.signals = {{QStringLiteral("probe"), QStringLiteral("ffprobe")},
                 {QStringLiteral("clip_id"), QStringLiteral("x")}};
    // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992, so equality
    // after a round trip shows that integers are kept whole.
    s.big = 9007199254740993LL; // not representable as a double
    return s;
}
} // namespace

TEST(DocumentCoder, GoldenSnakeCaseDocument)
{
    const QByteArray bytes = documentEncoder.encode(codingSample());
    const QJsonValue expected = test::parseJson(R"({
        "big": 9007199254740993,
        "clip_id": "clip_0001",
        "colour": "deep_blue",
        "created_at": "2026-03-01T09:15:00Z",
        "duration_s": 12.5,
        "flag": true,
        "id": "6F1C2A8E-8D2B-4C1E-9A51-0B7C3D9E4F21",
        "inners": [{"clip_id": "a", "offset_s": 1.25}, {"clip_id": "b"}],
        "schema_version": 2,
        "signals": {"clip_id": "x", "probe": "ffprobe"},
        "start_timecode": "01:00:00:00",
        "url": "file:///Users/me/My%20Clips/a%231.mov"
    })");
    EXPECT_EQ(test::parseJson(bytes), expected) << bytes.toStdString();
    // Sorted keys, slashes plain, pretty printed.
    EXPECT_LT(bytes.indexOf("\"big\""), bytes.indexOf("\"clip_id\""));
    // Order is checked on the raw bytes, since the parsed comparison above ignores it.
    EXPECT_LT(bytes.indexOf("\"schema_version\""), bytes.indexOf("\"start_timecode\""));
    EXPECT_FALSE(bytes.contains("\\/"));
    EXPECT_TRUE(bytes.contains('\n'));
    EXPECT_EQ(documentDecoder.decode<Sample>(bytes), codingSample());
}

TEST(DocumentCoder, PropertyNameStyleRoundTrip)
{
    const QByteArray bytes = propertyEncoder.encode(codingSample());
    const QJsonObject o = test::parseJson(bytes).toObject();
    EXPECT_TRUE(o.contains(QStringLiteral("clipId")));
    EXPECT_TRUE(o[QStringLiteral("inners")].toArray()[0].toObject().contains(QStringLiteral("offsetS")));
    EXPECT_EQ(propertyDecoder.decode<Sample>(bytes), codingSample());
    // Property-name documents are not matched through snake_case.
    EXPECT_THROW(propertyDecoder.decode<Sample>(documentEncoder.encode(codingSample())), DecodeError);
}

TEST(DocumentCoder, CamelCaseKeyStillMatchesInSnakeDocuments)
{
    // Swaps the key for its camelCase form. It has no inner underscore, so the conversion leaves
    // it alone and it still matches. The unknown extra key must do no harm.
    QJsonObject o = documentEncoder.toJson(codingSample()).toObject();
    o.remove(QStringLiteral("clip_id"));
    o.insert(QStringLiteral("clipId"), QStringLiteral("camel"));
    o.insert(QStringLiteral("unknown_extra"), 5);
    EXPECT_EQ(documentDecoder.fromJson<Sample>(o).clipID, QStringLiteral("camel"));
}

TEST(DocumentCoder, StrictReading)
{
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value; // Undefined removes the key
        bool ok;
    };
    const Case cases[] = {
        {"missing required", "clip_id", QJsonValue::Undefined, false},
        {"null required", "clip_id", QJsonValue::Null, false},
        {"wrong type", "duration_s", QStringLiteral("12"), false},
        {"whole number with fraction", "schema_version", 2.5, false},
        {"whole number written as 2.0", "schema_version", 2.0, true},
        {"bool as number", "flag", 1, false},
        {"missing defaulted", "flag", QJsonValue::Undefined, true},
        {"null optional", "start_timecode", QJsonValue::Null, true},
        {"bad date", "created_at", QStringLiteral("2026-03-01"), false},
        {"date with fraction", "created_at", QStringLiteral("2026-03-01T09:15:00.250Z"), true},
        {"date with offset", "created_at", QStringLiteral("2026-03-01T10:15:00+01:00"), true},
        {"date without zone", "created_at", QStringLiteral("2026-03-01T09:15:00"), false},
        {"impossible date", "created_at", QStringLiteral("2026-02-30T09:15:00Z"), false},
        {"bad uuid", "id", QStringLiteral("not-a-uuid"), false},
        {"braced uuid", "id", QStringLiteral("{6f1c2a8e-8d2b-4c1e-9a51-0b7c3d9e4f21}"), false},
        {"lower-case uuid", "id", QStringLiteral("6f1c2a8e-8d2b-4c1e-9a51-0b7c3d9e4f21"), true},
        {"bad url", "url", QStringLiteral("http://[::1"), false},
        {"unknown enum text", "colour", QStringLiteral("Deep_Blue"), false},
        {"bad list element", "inners", QJsonArray{QJsonObject{{QStringLiteral("offset_s"), 1}}}, false},
        {"map value of wrong type", "signals", QJsonObject{{QStringLiteral("probe"), 3}}, false},
    };
    // Every case changes a single key in a fresh copy of a valid document, so an unexpected result
    // can be traced to that key.
    const QJsonObject base = documentEncoder.toJson(codingSample()).toObject();
    for (const auto& c : cases) {
        QJsonObject o = base;
        if (c.value.isUndefined())
            o.remove(QLatin1String(c.key));
        else
            o.insert(QLatin1String(c.key), c.value);
        if (c.ok)
            EXPECT_NO_THROW(documentDecoder.fromJson<Sample>(o)) << c.name;
        else
            EXPECT_THROW(documentDecoder.fromJson<Sample>(o), DecodeError) << c.name;
    }
}

TEST(DocumentCoder, ErrorNamesThePath)
{
    QJsonObject o = documentEncoder.toJson(codingSample()).toObject();
    o.insert(QStringLiteral("inners"), QJsonArray{QJsonObject{{QStringLiteral("clip_id"), 1}}});
    try {
        documentDecoder.fromJson<Sample>(o);
        // Reached only when nothing was thrown; without it a decoder that accepted the number
        // would pass the test unnoticed.
        FAIL();
    } catch (const DecodeError& e) {
        // The path uses the key as written in the document, "clip_id" rather than "clipId", and
        // list positions count from 0.
        EXPECT_EQ(e.path(), QStringLiteral("inners[0].clip_id"));
    }
}

TEST(DocumentCoder, DatesAreWrittenInUtcWithWholeSeconds)
{
    Sample s = codingSample();
    // 10:15:00.750 at +01:00 is 09:15:00.750 in UTC. The fraction is cut off, not rounded, as
    // rounding would give 09:15:01.
    s.createdAt = QDateTime(QDate(2026, 3, 1), QTime(10, 15, 0, 750), Qt::OffsetFromUTC, 3600);
    const QJsonObject o = documentEncoder.toJson(s).toObject();
    EXPECT_EQ(o[QStringLiteral("created_at")].toString(), QStringLiteral("2026-03-01T09:15:00Z"));
    // Reading keeps what writing drops: the .5 must survive as 500 milliseconds. A date with a
    // fraction therefore does not come back equal after being written.
    const auto parsed = parseDate(u"2026-03-01T10:15:00.5+01:00");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toMSecsSinceEpoch(),
              QDateTime(QDate(2026, 3, 1), QTime(9, 15, 0, 500), Qt::UTC).toMSecsSinceEpoch());
}

TEST(DocumentCoder, NonFiniteNumbersAreRefused)
{
    // JSON has no way to write NaN or infinity, so encoding must throw instead of putting
    // something else in their place.
    for (double bad :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Sample s = codingSample();
        s.durationS = bad;
        EXPECT_THROW(documentEncoder.encode(s), EncodeError);
        // Starts again from a good sample so that the nested value is the only bad one, which
        // shows that the check also reaches records inside a list.
        s = codingSample();
        s.inners[0].offsetS = bad;
        EXPECT_THROW(documentEncoder.encode(s), EncodeError);
    }
}

TEST(DocumentCoder, NotJsonFails)
{
    EXPECT_THROW(documentDecoder.decode<Sample>("{ nope"), DecodeError);
    // Valid JSON is not enough: a record needs an object at the top, so an array is refused too.
    EXPECT_THROW(documentDecoder.decode<Sample>("[]"), DecodeError);
}

TEST(DocumentCoder, LossyListDropsOnlyBadElements)
{
    const QJsonArray a{QJsonObject{{QStringLiteral("clip_id"), QStringLiteral("a")}},
                       QJsonObject{{QStringLiteral("clip_id"), 3}},
                       QJsonObject{{QStringLiteral("clip_id"), QStringLiteral("c")}}};
    // Called directly, since Sample reads its own list strictly and would throw on the second
    // element. Here that element is dropped and the order is kept, so "c" moves from index 2 to 1.
    const auto v = LossyListCodec<Inner>::decode(a, Context{});
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].clipID, QStringLiteral("c"));
}

TEST(DocumentCoder, NamesLostInSnakeCase)
{
    // "profileID" becomes "profile_id" and returns as "profileId", so a decoder could not find the
    // member again. "clipId" goes to "clip_id" and back unchanged, and is not reported.
    struct WithID {
        QUuid profileID;
        QString clipID;
        static auto fields()
        {
            return std::tuple{required("profileID", &WithID::profileID), required("clipId", &WithID::clipID)};
        }
    };
    EXPECT_EQ(namesLostInSnakeCase<WithID>(), std::vector<QString>{QStringLiteral("profileID")});
}
