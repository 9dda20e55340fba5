/*
 * Checks the cut lookup, the word ranges of cuts and the reading of C2Takes documents. Cuts are
 * built in memory for the first two tests; the last one joins JSON text from a fixed head and two
 * varying parts.
 */
#include "model/takes_document.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Fills the cut by position, so the values must follow the member order. The cluster number serves
// the tests as a mark to tell cuts of one clip apart.
C2Takes::Cut cut(const char* clip, qint64 start, qint64 end, qint64 cluster = 0)
{
    return {QString::fromLatin1(clip), start, end, 0, 0, QString(), cluster};
}

} // namespace

TEST(TakesDocument, CutsForAClipKeepDocumentOrder)
{
    C2Takes t;
    // The cluster numbers count the positions, so finding 2 and 4 for clip B proves both the
    // selection and its order.
    t.cuts = {cut("A", 0, 1, 1), cut("B", 1, 2, 2), cut("A", 2, 3, 3), cut("B", 3, 4, 4)};
    const auto b = t.cutsFor(QStringLiteral("B"));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].clusterID, 2);
    EXPECT_EQ(b[1].clusterID, 4);
    EXPECT_TRUE(t.cutsFor(QStringLiteral("C")).empty());
    // Clip ids are compared with case.
    EXPECT_TRUE(t.cutsFor(QStringLiteral("b")).empty());
    EXPECT_TRUE(C2Takes{}.cutsFor(QStringLiteral("A")).empty());
}

TEST(TakesDocument, CutWordsWithinTheClip)
{
    // Ranges are not checked by the document; the words are clamped to the clip.
    struct Case {
        qint64 start, end, words;
        WordIndexRange expected;
    };
    // A reversed range collapses at its start, so 5..3 gives 5..5, and a range wholly past 10
    // words becomes 10..10.
    const Case cases[] = {
        {3, 5, 10, {3, 5}},   {3, 3, 10, {3, 3}},     {5, 3, 10, {5, 5}},
        {8, 14, 10, {8, 10}}, {12, 14, 10, {10, 10}}, {-2, 1, 10, {0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut("A", c.start, c.end).words(c.words), c.expected) << c.start << ".." << c.end;
}

TEST(TakesDocument, ConfirmationAndRejectedRegions)
{
    const QByteArray head = R"({"schema_version": 3, "project_id": "P", "created_at": "2026-03-01T10:00:00Z",
        "extraction": {"signals": {}}, "cuts": [], "clusters": [
        {"cluster_id": 1, "takes": [], "winner_by_rule": "t1", "similarity": 0.5, "confirmation": )";
    // The confirmation is inserted as raw JSON, so text values must bring their own quotes. The
    // tail can add keys after the clusters.
    auto doc = [&](const char* confirmation, const char* tail) { return head + confirmation + "}]" + tail + "}"; };

    const auto t = C2Takes::decoder.decode<C2Takes>(doc("null", R"(, "rejected_regions": [])"));
    EXPECT_FALSE(t.clusters[0].confirmation);
    EXPECT_TRUE(t.rejectedRegions.empty());
    // The head says version 3, which is not the supported one, and decoding still succeeded: the
    // version is left for the caller to compare.
    EXPECT_NE(t.schemaVersion, C2Takes::supportedSchemaVersion);
    EXPECT_EQ(
        C2Takes::decoder.decode<C2Takes>(doc(R"("skipped")", R"(, "rejected_regions": [])")).clusters[0].confirmation,
        C2Takes::Confirmation::skipped);
    // An unknown text throws, whereas null means no confirmation.
    EXPECT_THROW(C2Takes::decoder.decode<C2Takes>(doc(R"("maybe")", R"(, "rejected_regions": [])")), json::DecodeError);
    // The rejected_regions key is required, even when there is nothing to list.
    EXPECT_THROW(C2Takes::decoder.decode<C2Takes>(doc("null", "")), json::DecodeError);
}
