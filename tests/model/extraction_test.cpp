/*
 * Checks that an Extraction, a map from signal name to tool, version, status and optional note,
 * survives reading and writing through the document coders. Text goes in through documentDecoder,
 * the tests look at the resulting map, and documentEncoder turns it back into bytes that are
 * parsed before comparison, so spacing and key order don't matter. Signal names are data and stay
 * out of the key conversion. A table of accepted and refused inputs then fixes how strict reading
 * is.
 */
#include "model/extraction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::json;

TEST(Extraction, EmptyMapIsWrittenAsAnEmptyObject)
{
    const auto e = documentDecoder.decode<Extraction>(R"({"signals": {}})");
    EXPECT_TRUE(e.signals.empty());
    EXPECT_EQ(test::parseJson(documentEncoder.encode(e)), test::parseJson(R"({"signals": {}})"));
}

TEST(Extraction, SignalNamesAreKeptLetterForLetter)
{
    // The names mix snake case, capitals, camel case and a space. If map keys went through the key
    // conversion, "clip_id" would come back as "clipId" and the name list below would no longer
    // match.
    const QByteArray stored = R"({"signals": {
        "clip_id": {"tool": "sha256", "version": "sha256/1", "status": "ok"},
        "ASR_Model": {"tool": "whisper", "version": "large-v3", "status": "fallback", "note": "2 clip(s) unreadable"},
        "speechRate": {"tool": "x", "version": "1", "status": "skipped", "note": null},
        "scene cuts": {"tool": "y", "version": "2", "status": "unavailable"}
    }})";
    const auto e = documentDecoder.decode<Extraction>(stored);
    QStringList names;
    for (const auto& [name, signal] : e.signals) names << name;
    // Iteration is in sorted order with capitals first, so "ASR_Model" leads, and "scene cuts"
    // precedes "speechRate" because c sorts before p.
    EXPECT_EQ(names, (QStringList{QStringLiteral("ASR_Model"), QStringLiteral("clip_id"), QStringLiteral("scene cuts"),
                                  QStringLiteral("speechRate")}));
    EXPECT_EQ(e.signals.at(QStringLiteral("ASR_Model")).status, Extraction::Status::fallback);
    EXPECT_EQ(e.signals.at(QStringLiteral("ASR_Model")).note, QStringLiteral("2 clip(s) unreadable"));
    EXPECT_FALSE(e.signals.at(QStringLiteral("speechRate")).note);
    EXPECT_FALSE(e.signals.at(QStringLiteral("clip_id")).note);

    // Written back: same names, and no "note" where there was none or null.
    const QByteArray written = documentEncoder.encode(e);
    QJsonObject expected = test::parseJson(stored).toObject();
    QJsonObject signalsObject = expected[QStringLiteral("signals")].toObject();
    // toObject() hands out a copy, so the edited signal has to be put back into the signals
    // object, and that object back into expected, for the removal to count.
    QJsonObject rate = signalsObject[QStringLiteral("speechRate")].toObject();
    rate.remove(QStringLiteral("note"));
    signalsObject[QStringLiteral("speechRate")] = rate;
    expected[QStringLiteral("signals")] = signalsObject;
    EXPECT_EQ(test::parseJson(written).toObject(), expected) << written.toStdString();
    EXPECT_EQ(documentDecoder.decode<Extraction>(written), e);
}

TEST(Extraction, Reading)
{
    // Unknown members are ignored at both levels, but "signals", "tool", "version" and "status"
    // must be present with the right type, and the status text must match in case: "ok" passes,
    // "OK" and "Ok" do not.
    const std::pair<const char*, bool> cases[] = {
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": "ok"}}, "other": 1})", true},
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": "ok", "extra": [1]}}})", true},
        {R"({})", false},
        {R"({"signals": null})", false},
        {R"({"signals": []})", false},
        {R"({"signals": {"a": null}})", false},
        {R"({"signals": {"a": {"version": "v", "status": "ok"}}})", false},
        {R"({"signals": {"a": {"tool": "t", "status": "ok"}}})", false},
        {R"({"signals": {"a": {"tool": "t", "version": "v"}}})", false},
        {R"({"signals": {"a": {"tool": "t", "version": 1, "status": "ok"}}})", false},
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": "ok", "note": 3}}})", false},
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": "OK"}}})", false},
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": "Ok"}}})", false},
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": ""}}})", false},
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": "failed"}}})", false},
        // one bad signal among good ones still fails the record
        {R"({"signals": {"a": {"tool": "t", "version": "v", "status": "ok"},
                         "b": {"tool": "t", "version": "v", "status": "done"}}})",
         false},
    };
    for (const auto& [json, ok] : cases) {
        if (ok)
            EXPECT_NO_THROW(documentDecoder.decode<Extraction>(json)) << json;
        else
            EXPECT_THROW(documentDecoder.decode<Extraction>(json), DecodeError) << json;
    }
}
