/*
 * Checks how cut reasons and the per-reason cut switches go to and from JSON. The document coders
 * use snake_case keys and the property coders camelCase keys, while enumeration values keep one
 * stored text in both. The tests also fix the orders and labels that other code can see, and the
 * default of true for a switch that is not given.
 */
#include "model/cut_reason.h"
#include "support/test_support.h"

#include <QSet>
#include <gtest/gtest.h>

#include <algorithm>

using namespace kavri;
using json::DecodeError;

TEST(CutReason, ReadsOnlyTheExactStoredTexts)
{
    // Only off_script differs from its case name, so the rejected texts are mostly variations of
    // it: case name, capitals, hyphen. A nullopt means that decoding must throw.
    const std::pair<const char*, std::optional<CutReason>> cases[] = {
        {"silence", CutReason::silence}, {"filler", CutReason::filler},        {"retake", CutReason::retake},
        {"noise", CutReason::noise},     {"off_script", CutReason::offScript}, {"manual", CutReason::manual},
        {"offScript", std::nullopt},     {"Off_script", std::nullopt},         {"off_Script", std::nullopt},
        {"OFF_SCRIPT", std::nullopt},    {"off-script", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const QJsonValue v(QString::fromLatin1(text));
        // Values are never key-converted: both coders read the same texts.
        for (const auto& decoder : {json::documentDecoder, json::propertyDecoder}) {
            if (expected) {
                EXPECT_EQ(decoder.fromJson<CutReason>(v), *expected) << text;
            } else {
                try {
                    decoder.fromJson<CutReason>(v);
                    ADD_FAILURE() << "accepted " << text;
                } catch (const DecodeError& e) {
                    // The rejected text has to be in the detail, so that a bad document can be
                    // traced to its value.
                    EXPECT_TRUE(e.detail().contains(QString::fromLatin1(text))) << e.what();
                }
            }
        }
        // The direct lookup has to agree with the decoders, but it reports an unknown text as
        // nullopt instead of throwing.
        EXPECT_EQ(enumFromText<CutReason>(QString::fromLatin1(text)), expected) << text;
    }
    EXPECT_THROW(json::documentDecoder.fromJson<CutReason>(QJsonValue(3)), DecodeError);
}

TEST(CutReason, ListOrderSortOrderAndLabels)
{
    const auto all = allCases<CutReason>();
    const std::vector<CutReason> declared(all.begin(), all.end());
    EXPECT_EQ(declared, (std::vector{CutReason::silence, CutReason::filler, CutReason::retake, CutReason::noise,
                                     CutReason::offScript, CutReason::manual}));

    // The export plan breaks ties by stored text.
    auto byText = declared;
    // Text order is not declaration order: manual is declared last but sorts second, after filler,
    // and silence moves from first to last.
    std::sort(byText.begin(), byText.end(), [](CutReason a, CutReason b) { return enumText(a) < enumText(b); });
    EXPECT_EQ(byText, (std::vector{CutReason::filler, CutReason::manual, CutReason::noise, CutReason::offScript,
                                   CutReason::retake, CutReason::silence}));

    QStringList labels;
    for (auto r : declared) labels << cutReasonLabel(r);
    // Labels are for display and are separate from the stored texts: off_script shows as
    // "Off-script" and manual as "Your cut".
    EXPECT_EQ(labels.join(u'|'), QStringLiteral("Silence|Filler|Retake|Noise|Off-script|Your cut"));

    for (auto r : declared) EXPECT_EQ(json::propertyEncoder.toJson(r), QJsonValue(enumText(r)));
    EXPECT_EQ(json::documentEncoder.toJson(CutReason::offScript), QJsonValue(QStringLiteral("off_script")));

    // The repeated manual must collapse into one entry, which needs the hash and the equality of
    // CutReason to agree.
    const QSet<CutReason> set{CutReason::manual, CutReason::manual, CutReason::noise};
    EXPECT_EQ(set.size(), 2);
}

TEST(CutPolicy, MissingOrNullSwitchesReadAsTrue)
{
    const CutPolicy allOn{};
    // Gives the default policy with a single switch turned off, chosen by member pointer, so each
    // expectation names just the switch that differs.
    auto except = [](bool CutPolicy::*m) {
        CutPolicy p;
        p.*m = false;
        return p;
    };
    // An absent key, a null and an unknown key all leave the defaults alone. For example, filler
    // null with noise true gives the same policy as an empty object.
    const std::pair<const char*, CutPolicy> snake[] = {
        {"{}", allOn},
        {R"({"filler": false})", except(&CutPolicy::filler)},
        {R"({"filler": null, "noise": true})", allOn},
        {R"({"off_script": false, "extra": [1, 2]})", except(&CutPolicy::offScript)},
        {R"({"silence": false, "filler": false, "retake": false, "noise": false, "off_script": false})",
         CutPolicy{false, false, false, false, false}},
    };
    for (const auto& [text, expected] : snake)
        EXPECT_EQ(json::documentDecoder.decode<CutPolicy>(text), expected) << text;

    EXPECT_EQ(json::propertyDecoder.decode<CutPolicy>(R"({"offScript": false})"), except(&CutPolicy::offScript));
    // The state-file key is not the wire key.
    EXPECT_EQ(json::propertyDecoder.decode<CutPolicy>(R"({"off_script": false})"), allOn);
}

TEST(CutPolicy, WrongTypesFail)
{
    // A switch given as text, number or list is refused rather than converted, and so is a root
    // that is not an object.
    for (const char* text :
         {R"({"silence": "true"})", R"({"filler": 0})", R"({"off_script": [false]})", "[]", "\"silence\"", "true"})
        EXPECT_THROW(json::documentDecoder.decode<CutPolicy>(text), DecodeError) << text;
}

TEST(CutPolicy, RoundTripsThroughBothKeyForms)
{
    // The order is silence, filler, retake, noise, offScript. One switch is off so that a round
    // trip that fell back to the defaults would be noticed.
    const CutPolicy policy{true, false, true, true, true};

    const QJsonObject state = json::propertyEncoder.toJson(policy).toObject();
    EXPECT_EQ(state, test::parseJson(R"({"silence": true, "filler": false, "retake": true, "noise": true,
                                        "offScript": true})"));
    EXPECT_EQ(json::propertyDecoder.decode<CutPolicy>(json::propertyEncoder.encode(policy)), policy);

    const QByteArray wire = json::documentEncoder.encode(policy);
    EXPECT_EQ(test::parseJson(wire), test::parseJson(R"({"silence": true, "filler": false, "retake": true,
                                                        "noise": true, "off_script": true})"));
    EXPECT_EQ(json::documentDecoder.decode<CutPolicy>(wire), policy);

    // All switches are always written, including the ones that match the default.
    EXPECT_EQ(json::documentEncoder.toJson(CutPolicy{}).toObject().size(), 5);
}
