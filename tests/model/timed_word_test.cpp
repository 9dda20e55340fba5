/*
 * Checks the JSON reading and writing of TimedWord and the texts of LabelSource. A table runs
 * accepted and refused inputs through the shared document decoder, where wrong types throw but odd
 * values pass. Further tests cover equality, hashing and the error text for an unknown source.
 */
#include "model/timed_word.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::json;

TEST(TimedWord, RequiredKeysOnly)
{
    const auto w = documentDecoder.decode<TimedWord>(R"({"text": "so", "start": 1.25, "end": 1.5, "is_filler": true})");
    EXPECT_EQ(w, (TimedWord{QStringLiteral("so"), 1.25, 1.5, std::nullopt, true, std::nullopt}));
    // QJsonObject::keys returns the keys sorted, so the expected list is alphabetical. Neither
    // confidence key may appear, because unset optionals are not written as null.
    const QJsonObject written = test::parseJson(documentEncoder.encode(w)).toObject();
    EXPECT_EQ(written.keys(), (QStringList{QStringLiteral("end"), QStringLiteral("is_filler"), QStringLiteral("start"),
                                           QStringLiteral("text")}));
}

TEST(TimedWord, Reading)
{
    struct Case {
        const char* json;
        std::optional<TimedWord> expected; // none: fails
    };
    // Shortens the rows that share the text "um" and the times 2 to 2.5, leaving the three values
    // that vary.
    const auto word = [](std::optional<double> confidence, bool filler, std::optional<double> fillerConfidence) {
        return TimedWord{QStringLiteral("um"), 2, 2.5, confidence, filler, fillerConfidence};
    };
    // The refused rows drop one required key or give one value the wrong type. Nothing is
    // converted: the string "2" is no number, 0 is no boolean, and a wrongly typed optional throws
    // instead of reading as unset.
    const Case cases[] = {
        {R"({"text": "um", "start": 2, "end": 2.5, "confidence": null, "is_filler": false})",
         word(std::nullopt, false, std::nullopt)},
        {R"({"text": "um", "start": 2, "end": 2.5, "confidence": 0.9, "is_filler": true, "filler_confidence": 0.75})",
         word(0.9, true, 0.75)},
        // keys written as the field names are matched too
        {R"({"text": "um", "start": 2, "end": 2.5, "isFiller": true, "fillerConfidence": 0.5})",
         word(std::nullopt, true, 0.5)},
        // an unknown key is ignored
        {R"({"text": "um", "start": 2, "end": 2.5, "is_filler": false, "speaker": "A"})",
         word(std::nullopt, false, std::nullopt)},
        // values are taken as delivered, unchecked
        {R"({"text": "", "start": -1, "end": -3, "confidence": 7, "is_filler": false})",
         TimedWord{QString(), -1, -3, 7, false, std::nullopt}},
        {R"({"start": 2, "end": 2.5, "is_filler": false})", std::nullopt},
        {R"({"text": "um", "end": 2.5, "is_filler": false})", std::nullopt},
        {R"({"text": "um", "start": 2, "is_filler": false})", std::nullopt},
        {R"({"text": "um", "start": 2, "end": 2.5})", std::nullopt},
        {R"({"text": "um", "start": 2, "end": 2.5, "is_filler": null})", std::nullopt},
        {R"({"text": 5, "start": 2, "end": 2.5, "is_filler": false})", std::nullopt},
        {R"({"text": "um", "start": "2", "end": 2.5, "is_filler": false})", std::nullopt},
        {R"({"text": "um", "start": 2, "end": true, "is_filler": false})", std::nullopt},
        {R"({"text": "um", "start": 2, "end": 2.5, "confidence": "high", "is_filler": false})", std::nullopt},
        {R"({"text": "um", "start": 2, "end": 2.5, "is_filler": 0})", std::nullopt},
        {R"({"text": "um", "start": 2, "end": 2.5, "is_filler": "false"})", std::nullopt},
        {R"({"text": "um", "start": 2, "end": 2.5, "is_filler": true, "filler_confidence": [1]})", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            // The JSON is printed on failure, since the rows have no names.
            EXPECT_EQ(documentDecoder.decode<TimedWord>(c.json), *c.expected) << c.json;
        } else {
            EXPECT_THROW(documentDecoder.decode<TimedWord>(c.json), DecodeError) << c.json;
        }
    }
}

TEST(TimedWord, AbsentConfidenceIsNotZero)
{
    // Starts from two equal words, so the confidence is the only difference that equality and hash
    // can react to.
    const TimedWord a{QStringLiteral("a"), 0, 1, std::nullopt, false, std::nullopt};
    TimedWord b = a;
    b.confidence = 0;
    EXPECT_NE(a, b);
    // The hash must tell an unset value from 0 as well. Hashing an absent confidence as 0 would
    // satisfy the rules of a hash but fail here.
    EXPECT_NE(qHash(a), qHash(b));
}

TEST(LabelSource, OnlyTheExactTextsAreSources)
{
    // Case matters, and the empty text is not a source either.
    const std::pair<const char*, std::optional<LabelSource>> cases[] = {
        {"llm", LabelSource::llm}, {"mixed", LabelSource::mixed}, {"lexicon", LabelSource::lexicon},
        {"LLM", std::nullopt},     {"Mixed", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& [text, source] : cases) {
        const QString t = QString::fromLatin1(text);
        // The two ways of reading must agree on each text: enumFromText reports an unknown one as
        // none, the decoder throws.
        EXPECT_EQ(enumFromText<LabelSource>(t), source) << text;
        if (source) {
            EXPECT_EQ(documentDecoder.fromJson<LabelSource>(t), *source);
        } else {
            // A plain EXPECT_THROW would not give access to the exception, whose detail is checked
            // below.
            try {
                documentDecoder.fromJson<LabelSource>(t);
                // Reached only when nothing was thrown; without it, an accepted text would pass
                // unnoticed.
                ADD_FAILURE() << text;
            } catch (const DecodeError& e) {
                // The detail has to quote the refused text. For the empty text that means two
                // quotes side by side.
                EXPECT_TRUE(e.detail().contains(QLatin1Char('"') + t + QLatin1Char('"'))) << e.what();
            }
        }
    }
}
