/*
 * Reads cuts documents through C3Cuts::decoder, starting from a stored fixture whose clips or
 * parameters are swapped for small variations, and writes some of them back. The tests cover which
 * clip keys may be absent, the difference between null and empty lists, exact enumeration texts,
 * lookup by clip id, and word ranges that are stored unchecked and clamped only when used.
 */
#include "model/cuts_document.h"
#include "support/test_support.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Loads the file anew on each call, so a test can change its copy without affecting another. A
// failed open is reported but does not stop the test, which then goes on with an empty object.
QJsonObject fixture()
{
    QFile f(test::sourceDir() + QStringLiteral("/tests/model/fixtures/c3_cuts.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return test::parseJson(f.readAll()).toObject();
}

QJsonObject firstClip(const QJsonObject& doc) { return doc[QStringLiteral("clips")].toArray()[0].toObject(); }

// Takes the document by value and replaces the whole clip list, keeping the fixture's header and
// parameters, which the decoder still needs.
QJsonObject withClips(QJsonObject doc, const QJsonArray& clips)
{
    doc[QStringLiteral("clips")] = clips;
    return doc;
}

// Holds the keys a clip cannot do without. The other lists are left out so that tests can tell
// absent from empty.
QJsonObject minimalClip(const char* id)
{
    return QJsonObject{{QStringLiteral("clip_id"), QString::fromLatin1(id)},
                       {QStringLiteral("filename"), QStringLiteral("f.mov")},
                       {QStringLiteral("filler_cuts"), QJsonArray{}},
                       {QStringLiteral("silence_cuts"), QJsonArray{}},
                       {QStringLiteral("merged_islands"), QJsonArray{}},
                       {QStringLiteral("filler_source"), QStringLiteral("lexicon")}};
}

} // namespace

TEST(CutsDocument, MinimalClipReadsAndWritesBackItsSixKeys)
{
    const QJsonObject doc = withClips(fixture(), {minimalClip("a")});
    const C3Cuts cuts = C3Cuts::decoder.fromJson<C3Cuts>(doc);
    const auto& c = cuts.clips.at(0);
    // None of the twelve optional lists may be filled in with an empty one, or the clip would gain
    // keys when written and the comparison below would fail.
    EXPECT_FALSE(c.chatterCuts || c.noiseCuts || c.hiddenSilenceCuts || c.demotedCuts || c.borderHesitations
                 || c.bandPauses || c.keptTics || c.microRepeats || c.severedRemnants || c.keptAudioEvents
                 || c.keptMicroRepeats || c.keptIslands);
    EXPECT_EQ(c.fillerSource, LabelSource::lexicon);
    EXPECT_EQ(firstClip(json::documentEncoder.toJson(cuts).toObject()), minimalClip("a"));
}

TEST(CutsDocument, NullAndEmptyListsDiffer)
{
    QJsonObject nullClip = minimalClip("a"), emptyClip = minimalClip("a");
    nullClip[QStringLiteral("chatter_cuts")] = QJsonValue::Null;
    emptyClip[QStringLiteral("chatter_cuts")] = QJsonArray{};
    // Null reads as no list and [] as a list with nothing in it. The second has to survive writing
    // as [], so code must not treat the two as the same.
    const C3Cuts n = C3Cuts::decoder.fromJson<C3Cuts>(withClips(fixture(), {nullClip}));
    const C3Cuts e = C3Cuts::decoder.fromJson<C3Cuts>(withClips(fixture(), {emptyClip}));
    EXPECT_FALSE(n.clips[0].chatterCuts);
    ASSERT_TRUE(e.clips[0].chatterCuts);
    EXPECT_TRUE(e.clips[0].chatterCuts->empty());
    EXPECT_EQ(firstClip(json::documentEncoder.toJson(e).toObject())[QStringLiteral("chatter_cuts")], QJsonArray{});
}

TEST(CutsDocument, StoredTexts)
{
    // The enumerations are matched by their stored texts, exactly.
    struct Case {
        const char* what;
        QString value;
        bool reads;
    };
    const Case modes[] = {
        {"stored text", QStringLiteral("keep_all"), true},
        {"case name", QStringLiteral("keepAll"), false},
        {"upper case", QStringLiteral("KEEP_ALL"), false},
        {"empty", QString(), false},
    };
    for (const auto& c : modes) {
        // Each round starts from a fresh fixture. Objects taken out of the document are copies, so
        // params has to be put back after the change.
        QJsonObject doc = fixture();
        QJsonObject params = doc[QStringLiteral("params")].toObject();
        params[QStringLiteral("hesitation_mode")] = c.value;
        doc[QStringLiteral("params")] = params;
        if (c.reads)
            EXPECT_EQ(C3Cuts::decoder.fromJson<C3Cuts>(doc).params.hesitationMode, Profile::PolicyMode::keepAll);
        else
            EXPECT_THROW(C3Cuts::decoder.fromJson<C3Cuts>(doc), json::DecodeError) << c.what;
    }

    const C3Cuts cuts = C3Cuts::decoder.fromJson<C3Cuts>(fixture());
    EXPECT_EQ(cuts.clips[0].mergedIslands[0].reason, CutReason::offScript);
    EXPECT_EQ(cuts.clips[0].severedRemnants->at(0).absorbedInto, CutReason::filler);
    // The 250.5 shows that thresholds keep their fractions.
    EXPECT_EQ(cuts.params.hesitationThresholds, (Profile::HesitationThresholds{450, 250.5}));
    EXPECT_EQ(enumFromText<Profile::PolicyMode>(u"cut_all"), Profile::PolicyMode::cutAll);
    EXPECT_FALSE(enumFromText<Profile::PolicyMode>(u"Cut_All"));
}

TEST(CutsDocument, LookupIsExactAndTakesTheFirstMatch)
{
    // Two clips share the id and differ only in filename, so the filename tells which one the
    // lookup returned. Duplicate ids do not make the document fail.
    QJsonObject second = minimalClip("a");
    second[QStringLiteral("filename")] = QStringLiteral("second.mov");
    const C3Cuts cuts = C3Cuts::decoder.fromJson<C3Cuts>(withClips(fixture(), {minimalClip("a"), second}));
    ASSERT_TRUE(cuts.clip(QStringLiteral("a")));
    EXPECT_EQ(cuts.clip(QStringLiteral("a"))->filename, QStringLiteral("f.mov"));
    EXPECT_FALSE(cuts.clip(QStringLiteral("A")));
    EXPECT_FALSE(C3Cuts::decoder.fromJson<C3Cuts>(withClips(fixture(), {})).clip(QStringLiteral("a")));
}

TEST(CutsDocument, WordRangesAreKeptAsDeliveredAndClampedOnUse)
{
    QJsonObject clip = minimalClip("a");
    // The first range runs backwards, the second reaches past both ends of a ten-word clip.
    // words(10) turns 5 to 2 into an empty range and -3 to 40 into 0 to 10, while the stored
    // bounds stay as they came.
    clip[QStringLiteral("filler_cuts")] = QJsonArray{QJsonObject{{QStringLiteral("word_start"), 5},
                                                                 {QStringLiteral("word_end"), 2},
                                                                 {QStringLiteral("start_s"), 0},
                                                                 {QStringLiteral("end_s"), 0},
                                                                 {QStringLiteral("text"), QString()}},
                                                     QJsonObject{{QStringLiteral("word_start"), -3},
                                                                 {QStringLiteral("word_end"), 40},
                                                                 {QStringLiteral("start_s"), 0},
                                                                 {QStringLiteral("end_s"), 0},
                                                                 {QStringLiteral("text"), QString()}}};
    const C3Cuts cuts = C3Cuts::decoder.fromJson<C3Cuts>(withClips(fixture(), {clip}));
    const auto& ranges = cuts.clips[0].fillerCuts;
    EXPECT_EQ(ranges[0].wordStart, 5); // nothing is changed on reading
    EXPECT_TRUE(ranges[0].words(10).isEmpty());
    EXPECT_EQ(ranges[1].words(10), (WordIndexRange{0, 10}));
}
