/*
 * Checks how suggestion documents and the user's decisions on them are read and written. Two
 * helpers build a well-formed document as JSON objects; the tests then spoil or extend one part of
 * it and pass it through the C4Suggestions decoder. The reading is lenient inside the suggestion
 * list, where a bad entry is dropped, and strict around it, where a fault throws. The decision
 * tests cover the stored JSON and the rule that an id moves between the accepted and rejected
 * sets.
 */
#include "model/suggestions_document.h"
#include "support/test_support.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Holds the keys a suggestion is read with when it names no clip and no words. The clip_id,
// word_start and word_end keys are left out, so a test that needs them adds them itself.
QJsonObject suggestion(const char* id)
{
    return QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)},
                       {QStringLiteral("kind"), QStringLiteral("ramble")},
                       {QStringLiteral("start_s"), 1.5},
                       {QStringLiteral("end_s"), 4},
                       {QStringLiteral("reason"), QStringLiteral("slow")},
                       {QStringLiteral("evidence"), QJsonObject{{QStringLiteral("wpm"), 92}}},
                       {QStringLiteral("source"), QStringLiteral("rules")}};
}

// Undefined stands for a missing "suggestions" key, while Null is written as an explicit null. The
// two are separate inputs for the decoder, and both are tested.
QJsonObject suggestionsDocument(const QJsonValue& suggestions)
{
    QJsonObject o{{QStringLiteral("schema_version"), 1},
                  {QStringLiteral("project_id"), QStringLiteral("P")},
                  {QStringLiteral("created_at"), QStringLiteral("2026-03-01T10:00:00Z")},
                  {QStringLiteral("extraction"), QJsonObject{{QStringLiteral("signals"), QJsonObject{}}}}};
    if (!suggestions.isUndefined()) o.insert(QStringLiteral("suggestions"), suggestions);
    return o;
}

C4Suggestions readSuggestions(const QJsonObject& doc) { return C4Suggestions::decoder.fromJson<C4Suggestions>(doc); }

QStringList ids(const C4Suggestions& s)
{
    QStringList out;
    for (const auto& x : s.suggestions) out << x.id;
    return out;
}

} // namespace

TEST(SuggestionsDocument, ABadSuggestionDropsOnlyItself)
{
    // The result is a QJsonValue and not an object, so that a case can replace the whole entry
    // with a string or null.
    struct Case {
        const char* fault;
        std::function<QJsonValue(QJsonObject)> spoil;
    };
    // Takes the object by value and hands back the changed copy, so no case sees the change of
    // another.
    auto set = [](const char* key, QJsonValue v) {
        return [key, v](QJsonObject o) {
            o[QLatin1String(key)] = v;
            return QJsonValue(o);
        };
    };
    auto drop = [](const char* key) {
        return [key](QJsonObject o) {
            o.remove(QLatin1String(key));
            return QJsonValue(o);
        };
    };
    const Case cases[] = {
        {"kind outside the twelve", set("kind", QStringLiteral("rambling"))},
        {"kind in another case", set("kind", QStringLiteral("Ramble"))},
        {"missing reason", drop("reason")},
        {"missing evidence", drop("evidence")},
        {"missing source", drop("source")},
        {"evidence value that is text", set("evidence", QJsonObject{{QStringLiteral("wpm"), QStringLiteral("92")}})},
        {"word start that is not whole", set("word_start", 2.5)},
        {"not an object", [](QJsonObject) { return QJsonValue(QStringLiteral("s2")); }},
        {"null", [](QJsonObject) { return QJsonValue(QJsonValue::Null); }},
    };
    // The spoiled entry stands between two good ones. Getting s1 and s3 back shows that reading
    // goes on after the fault and keeps the order.
    for (const auto& c : cases) {
        const QJsonArray list{suggestion("s1"), c.spoil(suggestion("s2")), suggestion("s3")};
        EXPECT_EQ(ids(readSuggestions(suggestionsDocument(list))),
                  (QStringList{QStringLiteral("s1"), QStringLiteral("s3")}))
            << c.fault;
    }
}

TEST(SuggestionsDocument, FaultsOutsideTheListFailTheDocument)
{
    // An empty list is a valid document. The three lines below show that a missing, null or object
    // value is not taken for one.
    EXPECT_TRUE(readSuggestions(suggestionsDocument(QJsonArray{})).suggestions.empty());
    EXPECT_THROW(readSuggestions(suggestionsDocument(QJsonValue::Undefined)), json::DecodeError);
    EXPECT_THROW(readSuggestions(suggestionsDocument(QJsonValue::Null)), json::DecodeError);
    EXPECT_THROW(readSuggestions(suggestionsDocument(QJsonObject{})), json::DecodeError);
    // The list is valid here, so the date alone makes the document fail.
    QJsonObject badDate = suggestionsDocument(QJsonArray{suggestion("s1")});
    badDate[QStringLiteral("created_at")] = QStringLiteral("yesterday");
    EXPECT_THROW(readSuggestions(badDate), json::DecodeError);
}

TEST(SuggestionsDocument, ClipAndWordRange)
{
    // Explicit nulls have to read the same as the "bare" suggestion, which lacks the three keys
    // altogether.
    QJsonObject timeline = suggestion("timeline");
    timeline[QStringLiteral("clip_id")] = QJsonValue::Null;
    timeline[QStringLiteral("word_start")] = QJsonValue::Null;
    timeline[QStringLiteral("word_end")] = QJsonValue::Null;
    QJsonObject clipOnly = suggestion("clip");
    clipOnly[QStringLiteral("clip_id")] = QStringLiteral("A");
    // An end without a start is still a readable suggestion, but it gives no word range.
    clipOnly[QStringLiteral("word_end")] = 4;
    QJsonObject words = clipOnly;
    words[QStringLiteral("id")] = QStringLiteral("words");
    words[QStringLiteral("word_start")] = 2;
    // Start 6 with end 4. Decoding keeps such an entry; it is words() that refuses the range.
    QJsonObject reversed = words;
    reversed[QStringLiteral("word_start")] = 6;
    QJsonObject past = words;
    past[QStringLiteral("word_start")] = 8;
    past[QStringLiteral("word_end")] = 30;

    const auto s =
        readSuggestions(suggestionsDocument(QJsonArray{suggestion("bare"), timeline, clipOnly, words, reversed, past}))
            .suggestions;
    // Stops the test on a wrong count, because the lines below index up to s[5].
    ASSERT_EQ(s.size(), 6u);
    EXPECT_FALSE(s[0].clipID || s[0].wordStart || s[0].wordEnd);
    EXPECT_FALSE(s[1].clipID || s[1].wordStart || s[1].wordEnd);
    EXPECT_EQ(s[2].clipID, QStringLiteral("A"));
    EXPECT_FALSE(s[2].wordStart);

    // Words are found by the range only with a clip and a forward range, and
    // never past the clip's words.
    const qint64 clipWords = 10;
    EXPECT_FALSE(s[0].words(clipWords));
    EXPECT_FALSE(s[2].words(clipWords));
    EXPECT_EQ(s[3].words(clipWords), (WordIndexRange{2, 4}));
    EXPECT_FALSE(s[4].words(clipWords));
    // The range 8 to 30 is cut at the clip's 10 words, giving 8 to 10. With 5 words both bounds
    // come down to 5, which is an empty range and still not "none".
    EXPECT_EQ(s[5].words(clipWords), (WordIndexRange{8, 10}));
    EXPECT_EQ(s[5].words(5), (WordIndexRange{5, 5}));
}

TEST(SuggestionsDocument, EvidenceKeysAreData)
{
    // One key is in snake case and one in camel case. Both must come out exactly as written, so
    // the key conversion used for field names must not reach into this map: rate_per_min may not
    // turn into ratePerMin.
    QJsonObject x = suggestion("s");
    x[QStringLiteral("evidence")] = QJsonObject{{QStringLiteral("rate_per_min"), 1}, {QStringLiteral("zScore"), 2}};
    QJsonObject empty = suggestion("e");
    empty[QStringLiteral("evidence")] = QJsonObject{};
    const auto s = readSuggestions(suggestionsDocument(QJsonArray{x, empty})).suggestions;
    ASSERT_EQ(s.size(), 2u);
    const std::map<QString, double> expected{{QStringLiteral("rate_per_min"), 1}, {QStringLiteral("zScore"), 2}};
    EXPECT_EQ(s[0].evidence, expected);
    EXPECT_TRUE(s[1].evidence.empty());
}

TEST(SuggestionsDocument, KindTextsAndLabels)
{
    using K = C4Suggestions::Kind;
    // Each row pairs a kind with its JSON text and its label for display.
    const std::tuple<K, const char*, const char*> table[] = {
        {K::videoLength, "video_length", "Runtime"},
        {K::hookLength, "hook_length", "Hook"},
        {K::outroLength, "outro_length", "Outro"},
        {K::ramble, "ramble", "Slow stretch"},
        {K::sparseCuts, "sparse_cuts", "Few cuts"},
        {K::offScript, "off_script", "Off-script"},
        {K::tinyCut, "tiny_cut", "Tiny cut"},
        {K::discourseFiller, "discourse_filler", "Verbal tic"},
        {K::hesitation, "hesitation", "Hesitation"},
        {K::retake, "retake", "Retake"},
        {K::shortIsland, "short_island", "Short phrase"},
        {K::pause, "pause", "Pause"},
    };
    // Comparing the counts makes the test fail when a kind joins allCases without getting a row
    // here.
    ASSERT_EQ(std::size(table), allCases<K>().size());
    for (const auto& [kind, text, label] : table) {
        EXPECT_EQ(enumText(kind), QLatin1String(text));
        EXPECT_EQ(enumFromText<K>(QString::fromLatin1(text)), kind);
        EXPECT_EQ(C4Suggestions::label(kind), QLatin1String(label));
    }
    // The enumerator's own spelling is not a valid text; the stored one is discourse_filler.
    EXPECT_FALSE(enumFromText<K>(u"discourseFiller"));
}

TEST(SuggestionDecisions, StoredForm)
{
    // The repeated "s1" collapses, since the ids are held in a set.
    const auto d =
        SuggestionDecisions::decoder.decode<SuggestionDecisions>(R"({"accepted":["s1","s1"],"rejected":[]})");
    EXPECT_EQ(d.accepted, std::set<QString>{QStringLiteral("s1")});
    EXPECT_TRUE(d.rejected.empty());
    // Both keys are needed; the reader treats anything less as no decisions.
    EXPECT_THROW(SuggestionDecisions::decoder.decode<SuggestionDecisions>(R"({"accepted":["s1"]})"), json::DecodeError);
    // Property names, compact; an empty set is an empty array.
    EXPECT_EQ(SuggestionDecisions::encoder.encode(SuggestionDecisions{}),
              QByteArray(R"({"accepted":[],"rejected":[]})"));
    EXPECT_EQ(SuggestionDecisions::decoder.decode<SuggestionDecisions>(SuggestionDecisions::encoder.encode(d)), d);
}

TEST(SuggestionDecisions, AnIDStandsInOneSetOnly)
{
    // The later call wins and takes the id out of the other set: s1 is rejected and then accepted,
    // s2 the other way round.
    SuggestionDecisions d;
    d.reject(QStringLiteral("s1"));
    d.accept(QStringLiteral("s1"));
    d.accept(QStringLiteral("s2"));
    d.reject(QStringLiteral("s2"));
    EXPECT_EQ(d.accepted, std::set<QString>{QStringLiteral("s1")});
    EXPECT_EQ(d.rejected, std::set<QString>{QStringLiteral("s2")});
}
