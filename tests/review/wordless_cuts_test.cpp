/*
 * Checks the handling of wordless stretches between transcript words: finding the air beside a
 * word, estimating the speech level around it, choosing the range to cut, undoing an inserted
 * token, and storing a cut as JSON. The functions work on plain word lists and sample vectors, so
 * the tests build these by hand and need no media. Most cases sit in tables whose numbers fall on
 * either side of a rule.
 */
#include "review/wordless_cuts.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <vector>

using namespace kavri;
using WordlessCuts::Air;
using WordlessCuts::Verdict;

namespace {

// A word with transcribed (raw) times; its shown local bounds are moved a
// little so that code reading the wrong pair is caught.
TranscriptWord word(double rawStart, double rawEnd, std::optional<CutReason> reason = {})
{
    // Counts on across calls, so words built later get higher indexes, even from one test to the
    // next.
    static qint64 next = 0;
    TranscriptWord w;
    w.id = QUuid::createUuid();
    w.text = QStringLiteral("w");
    w.rawStart = rawStart;
    w.rawEnd = rawEnd;
    // Widening by 0.03 s on each side shrinks the shown gaps: raw times 2.0 and 2.25 leave 0.25 s,
    // the shown ones only 0.19 s. Results must match the raw pair.
    w.localStart = w.start = rawStart - 0.03;
    w.localEnd = w.end = rawEnd + 0.03;
    w.wordIndex = next++;
    w.cutReason = reason;
    return w;
}

// A word for level sampling: local bounds as given.
TranscriptWord spoken(double localStart, double localEnd, bool isToken = false)
{
    // A missing wordIndex is what marks a token. The raw times are left at their defaults, so
    // these words suit only code that reads the local bounds.
    TranscriptWord w;
    w.id = QUuid::createUuid();
    w.localStart = localStart;
    w.localEnd = localEnd;
    if (!isToken) w.wordIndex = 0;
    return w;
}

// `count` samples of `loud`, with `quiet` over [quietFrom, quietTo).
std::vector<float> envelope(std::size_t count, float loud, std::size_t quietFrom = 0, std::size_t quietTo = 0,
                            float quiet = 0.0f)
{
    // With the default arguments the quiet range is empty and every sample is loud. A quiet range
    // that runs past the end is cut to `count`.
    std::vector<float> e(count, loud);
    for (std::size_t i = quietFrom; i < quietTo && i < count; ++i) e[i] = quiet;
    return e;
}

} // namespace

TEST(WordlessCuts, AirBesideAWord)
{
    // The gaps are 0.08 s, 0.25 s, 0.4 s and 0.01 s, and the fourth word is already cut. The last
    // gap is shorter than the one that counts as no air, so its expected verdict shows that a cut
    // neighbour is considered before the length.
    const QList<TranscriptWord> words{word(1.0, 1.5), word(1.58, 2.0), word(2.25, 2.6),
                                      word(3.0, 3.2, CutReason::filler), word(3.21, 3.5)};
    // The third member of Air is the word on the far side: asked after words[1] it is words[2],
    // asked before words[2] it is words[1], with the same times.
    const struct {
        const char* name;
        Verdict got;
        Verdict expected;
    } cases[] = {
        {"before the first word", WordlessCuts::airBefore(words[0].id, words), Verdict::clipEdge()},
        {"after the last word", WordlessCuts::airAfter(words[4].id, words), Verdict::clipEdge()},
        {"unknown word before", WordlessCuts::airBefore(QUuid::createUuid(), words), Verdict::clipEdge()},
        {"unknown word after", WordlessCuts::airAfter(QUuid::createUuid(), words), Verdict::clipEdge()},
        {"0.08 s is no air", WordlessCuts::airAfter(words[0].id, words), Verdict::noAir()},
        {"0.25 s after", WordlessCuts::airAfter(words[1].id, words), Verdict::withAir(Air{2.0, 2.25, words[2].id})},
        {"0.25 s before", WordlessCuts::airBefore(words[2].id, words), Verdict::withAir(Air{2.0, 2.25, words[1].id})},
        {"cut neighbour before, whatever the gap", WordlessCuts::airBefore(words[4].id, words), Verdict::alreadyCut()},
        {"cut neighbour after", WordlessCuts::airAfter(words[2].id, words), Verdict::alreadyCut()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(WordlessCuts, SpeechLevelIsTheMedianOfWordMedians)
{
    // 10 Hz; three blocks of equal samples under three words.
    std::vector<float> env(60, 0.0f);
    // At 10 Hz the word at 0.0 s starts on sample 0, the one at 0.5 s on sample 5 and the one at
    // 1.0 s on sample 10. Their medians are 0.2, 0.5 and 0.3, and the middle one is 0.3. The
    // samples from 15 on stay silent.
    for (int i = 0; i < 5; ++i) env[i] = 0.2f;
    for (int i = 5; i < 10; ++i) env[i] = 0.5f;
    for (int i = 10; i < 15; ++i) env[i] = 0.3f;
    const Air air{1.3, 1.5, {}};
    const auto a = spoken(0.0, 0.2);
    const auto b = spoken(0.5, 0.7);
    const auto c = spoken(1.0, 1.2);

    // Each exclusion would change the result if it failed. Counting the token would add 0.3 and
    // give 0.3 instead of 0.5. The far words start 2.1 s and 2.5 s after the air's end, over
    // silence; counting them would add two zeros and pull the median down to 0.2.
    const struct {
        const char* name;
        QList<TranscriptWord> words;
        float level;
    } cases[] = {
        {"three words", {a, b, c}, 0.3f},
        {"two words take the upper middle", {a, b}, 0.5f},
        {"tokens do not count", {a, b, spoken(1.0, 1.2, true)}, 0.5f},
        {"words further than 2 s away do not count", {a, b, c, spoken(3.6, 3.8), spoken(4.0, 4.4)}, 0.3f},
        {"empty and reversed words do not count", {a, spoken(0.5, 0.5), spoken(0.7, 0.5)}, 0.2f},
        {"no words", {}, 0.0f},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_FLOAT_EQ(WordlessCuts::speechLevel(air, t.words, env, 10.0), t.level);
    }
    // A rate of zero gives no way to map times to samples, so the level is 0, the same answer as
    // for no words.
    EXPECT_EQ(WordlessCuts::speechLevel(air, QList<TranscriptWord>{a}, env, 0.0), 0.0f);
    // A word past the end of the envelope has no samples.
    EXPECT_EQ(WordlessCuts::speechLevel(air, QList<TranscriptWord>{c}, std::vector<float>(5, 1.0f), 10.0), 0.0f);

    // One word over four samples: sorted 0.1, 0.4, 0.8, 0.9 gives 0.8.
    const std::vector<float> four{0.9f, 0.1f, 0.8f, 0.4f, 7.0f};
    // At 8 Hz, 0.375 s is exactly sample 3. With an even count the upper of the two middle values
    // is taken, here sorted index 2.
    EXPECT_FLOAT_EQ(WordlessCuts::speechLevel(air, QList<TranscriptWord>{spoken(0.0, 0.375)}, four, 8.0), 0.8f);
}

TEST(WordlessCuts, ExtentCoversTheQuietMiddle)
{
    // 64 Hz keeps every step exact: air 2.0-2.5 is samples 128-159.
    const double rate = 64;
    // The margin is 0.02 s at each end, so the fallback range is 2.02 to 2.48. Air of 0.09 s keeps
    // only 0.05 s after the margins, which is too short to cut.
    const Air air{2.0, 2.5, {}};
    // A sample is quiet when it lies below a quarter of the level; 0.25 against a level of 1 is
    // not. Quiet samples 140 to 149 give 2.1875 to 2.34375 s. Samples 140 to 142 span only 0.047
    // s, so the result falls back to the whole air less its margins. With 150 samples the forward
    // scan stops at the envelope's end, 2.34375 s, while the backward scan starts beyond it and
    // stops at once.
    const struct {
        const char* name;
        Air air;
        std::vector<float> env;
        float level;
        std::optional<ClosedRange> range;
    } cases[] = {
        {"empty envelope: the air less its margins", air, {}, 1.0f, ClosedRange{2.02, 2.48}},
        {"too short after the margins", Air{2.0, 2.09, {}}, {}, 1.0f, std::nullopt},
        {"no level: the air less its margins", air, envelope(200, 1.0f, 140, 150), 0.0f, ClosedRange{2.02, 2.48}},
        {"loud throughout", air, envelope(200, 1.0f), 1.0f, ClosedRange{2.02, 2.48}},
        {"exactly a quarter is not quiet", air, envelope(200, 1.0f, 130, 155, 0.25f), 1.0f, ClosedRange{2.02, 2.48}},
        {"quiet samples 140-149", air, envelope(200, 1.0f, 140, 150), 1.0f, ClosedRange{140.0 / 64, 150.0 / 64}},
        {"quiet part too short", air, envelope(200, 1.0f, 140, 143), 1.0f, ClosedRange{2.02, 2.48}},
        {"quiet from the first word keeps the margin", air, envelope(200, 1.0f, 100, 136), 1.0f,
         ClosedRange{2.02, 136.0 / 64}},
        {"the envelope's end stops the scans", air, envelope(150, 1.0f), 1.0f, ClosedRange{150.0 / 64, 2.48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = WordlessCuts::extent(c.air, c.env, rate, c.level);
        // Must be an ASSERT: past this point the expected range is dereferenced, which is valid
        // only when both sides have one.
        ASSERT_EQ(range.has_value(), c.range.has_value());
        if (!range) continue;
        EXPECT_NEAR(range->lower, c.range->lower, 1e-12);
        EXPECT_NEAR(range->upper, c.range->upper, 1e-12);
    }
}

TEST(WordlessCuts, ExtentEndsOnWildRates)
{
    // At 1e300 Hz a step is 1e-300 s, and adding that to 2.0 changes nothing, so a loop that only
    // advanced the time would never end. At 1e-300 Hz a single step jumps far past the air. Both
    // must fall back to the air less its margins.
    const std::vector<float> env(100, 1.0f);
    // Steps far below the resolution of the times leave the envelope at once.
    const ClosedRange whole{2.0 + 0.02, 2.5 - 0.02};
    EXPECT_EQ(WordlessCuts::extent(Air{2.0, 2.5, {}}, env, 1e300, 1.0f), whole);
    EXPECT_EQ(WordlessCuts::extent(Air{2.0, 2.5, {}}, env, 1e-300, 1.0f), whole);
}

TEST(WordlessCuts, RemovingATokenRestoresItsNeighbours)
{
    auto a = word(1.0, 1.5);
    auto token = word(1.5, 1.9);
    // Without a word index this entry is a token and not a transcribed word.
    token.wordIndex.reset();
    token.clipIndex = -1;
    auto b = word(1.9, 2.4);
    const auto c = word(2.5, 3.0);
    // Taken before the bounds are moved below, as the caller of an insertion would have to do for
    // remove() to restore them.
    const WordBounds aBefore{a.start, a.end, a.localStart, a.localEnd};
    const WordBounds bBefore{b.start, b.end, b.localStart, b.localEnd};
    // The insertion moved both neighbours to meet the token.
    a.end = a.localEnd = 1.52;
    b.start = b.localStart = 1.88;

    QList<TranscriptWord> words{a, token, b, c};
    // The third entry names a word that is not in the list and must be passed over. The word c has
    // no entry, so it has to stay exactly as it is.
    const QHash<QUuid, WordBounds> closed{{a.id, aBefore}, {b.id, bBefore}, {QUuid::createUuid(), WordBounds{}}};
    WordlessCuts::remove(token.id, words, closed);

    ASSERT_EQ(words.size(), 3);
    EXPECT_EQ(words[0].id, a.id);
    EXPECT_EQ((WordBounds{words[0].start, words[0].end, words[0].localStart, words[0].localEnd}), aBefore);
    EXPECT_EQ((WordBounds{words[1].start, words[1].end, words[1].localStart, words[1].localEnd}), bBefore);
    EXPECT_EQ(words[2], c);

    // The table applies even when the token is gone already.
    words[0].end = 9;
    // The end of 9 set above is put back although there is no token left to remove, so restoring
    // must not depend on finding the token. The list keeps its three words.
    WordlessCuts::remove(token.id, words, closed);
    EXPECT_EQ(words.size(), 3);
    EXPECT_EQ(words[0].end, aBefore.end);
}

TEST(WordlessCuts, StoredFormOfACut)
{
    const WordlessCut cut{QStringLiteral("0123456789abcdef"), 2.25, 2.5};
    const QJsonObject property = json::propertyEncoder.toJson(cut).toObject();
    // QJsonObject returns its keys sorted, so "endS" comes before "startS" whatever the order in
    // which they were written.
    EXPECT_EQ(property.keys(), (QStringList{"clip", "endS", "startS"}));
    const QJsonObject snake = json::documentEncoder.toJson(cut).toObject();
    EXPECT_EQ(snake.keys(), (QStringList{"clip", "end_s", "start_s"}));
    // 2.25 and 2.5 are exact in binary, so the round trip can be compared for equality.
    EXPECT_EQ(json::documentDecoder.fromJson<WordlessCut>(snake), cut);
    // The end time is missing here, and decoding must throw instead of filling in a default.
    EXPECT_THROW(json::propertyDecoder.decode<WordlessCut>(R"({"clip":"x","startS":1})"), json::DecodeError);

    // Equal cuts hash alike, also across the sign of zero.
    EXPECT_EQ(qHash(WordlessCut{"x", 0.0, 1.0}), qHash(WordlessCut{"x", -0.0, 1.0}));
}
