/*
 * Reads and writes the block of pause statistics and checks that its parts are kept as delivered.
 * The helper builds a valid block as text, into which a test can splice another event list or an
 * extra key. Most checks turn on the difference between a part that is absent, one that is empty
 * and one that is malformed: the first two stay distinct after decoding, and the last makes the
 * whole block fail.
 */
#include "model/speech_metrics.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::json;
using SpeechMetrics::PauseStats;

namespace {

// A pauses block with one of each list element; `extra` is spliced in.
QByteArray pauses(const char* extra,
                  const char* events = R"([{"t": 12.5, "ms": 840, "before": "so", "after": "anyway"}])")
{
    // The comma goes in only when there is something extra, since a trailing comma would not be
    // valid JSON. The extra text must therefore be a bare key and value without a comma of its
    // own.
    return QByteArray(R"({"count": 5, "p50_ms": 310, "p90_ms": 720.5, "max_ms": 1900, "dramatic_threshold_ms": 800,
        "dramatic_count": 1, "dramatic_per_min": 0.33,
        "histogram": [{"from_ms": 0, "to_ms": 250, "count": 2}, {"from_ms": 1000, "count": 1}],
        "events": )")
           + events + (*extra ? ", " : "") + extra + "}";
}

} // namespace

TEST(PauseStats, HolesAbsentOrEmpty)
{
    const auto without = documentDecoder.decode<PauseStats>(pauses(""));
    EXPECT_FALSE(without.holes);
    EXPECT_FALSE(test::parseJson(documentEncoder.encode(without)).toObject().contains(QStringLiteral("holes")));

    // Null reads as absent, but an empty list is a value of its own: it differs from absent and is
    // written back as a key.
    const auto nulled = documentDecoder.decode<PauseStats>(pauses(R"("holes": null)"));
    EXPECT_EQ(nulled, without);

    const auto empty = documentDecoder.decode<PauseStats>(pauses(R"("holes": [])"));
    // Asserted because the optional is dereferenced next.
    ASSERT_TRUE(empty.holes);
    EXPECT_TRUE(empty.holes->empty());
    EXPECT_NE(empty, without);
    EXPECT_TRUE(test::parseJson(documentEncoder.encode(empty)).toObject().contains(QStringLiteral("holes")));
}

TEST(PauseStats, OpenBinAndCountsStayAsDelivered)
{
    const auto p = documentDecoder.decode<PauseStats>(pauses("", "[]"));
    // The count stays 5 although there are no events and the two bins add up to 3; totals are not
    // recomputed from the lists.
    EXPECT_EQ(p.count, 5);
    EXPECT_TRUE(p.events.empty());
    ASSERT_EQ(p.histogram.size(), 2u);
    EXPECT_EQ(p.histogram[0].toMs, 250.0);
    // The last bin has no to_ms, which leaves it without an upper limit rather than with a limit
    // of 0.
    EXPECT_FALSE(p.histogram[1].toMs);

    // Written with the document encoder, the stored form comes back key for key.
    EXPECT_EQ(test::parseJson(documentEncoder.encode(p)), test::parseJson(pauses("", "[]")));
}

TEST(PauseStats, OneBadElementFailsTheBlock)
{
    // The elements lack "before", lack "after", give ms as text, or are null. In the last case a
    // valid event stands before the null, and the block fails all the same.
    const char* const badEvents[] = {
        R"([{"t": 1, "ms": 400, "after": "b"}])",
        R"([{"t": 1, "ms": 400, "before": "a"}])",
        R"([{"t": 1, "ms": "400", "before": "a", "after": "b"}])",
        R"([{"t": 1, "ms": 400, "before": "a", "after": "b"}, null])",
    };
    for (const char* events : badEvents)
        EXPECT_THROW(documentDecoder.decode<PauseStats>(pauses("", events)), DecodeError) << events;
    for (const char* holes : {R"("holes": [{"t": 1, "ms": 400, "before": "a"}])", R"("holes": {})"})
        EXPECT_THROW(documentDecoder.decode<PauseStats>(pauses(holes)), DecodeError) << holes;

    QJsonObject o = test::parseJson(pauses("")).toObject();
    // A bin may lack its upper limit but not its lower one: this one has to_ms and count but no
    // from_ms.
    o[QStringLiteral("histogram")] =
        QJsonArray{QJsonObject{{QStringLiteral("to_ms"), 5}, {QStringLiteral("count"), 1}}};
    EXPECT_THROW(documentDecoder.fromJson<PauseStats>(o), DecodeError);
}
