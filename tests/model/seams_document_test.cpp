/*
 * Reads seams documents through C3Seams::decoder and checks that clips and seams arrive in the
 * order and with the values delivered, even when a clip id occurs twice. The helper wraps a list
 * of clips in an otherwise complete document, so a test spells out only the part it is about. The
 * remaining checks cover lookup by clip id and the exact texts accepted for a seam's edge.
 */
#include "model/seams_document.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// The clips argument is spliced in as raw JSON, so it must be a complete array, brackets included.
QByteArray seamsDocument(const char* clips, int version = 2)
{
    return QByteArray(R"({"schema_version": )") + QByteArray::number(version)
           + R"(, "project_id": "P", "created_at": "2026-03-01T10:00:00Z", "extraction": {"signals": {}}, "clips": )"
           + clips + "}";
}

} // namespace

TEST(SeamsDocument, Reading)
{
    const auto s = C3Seams::decoder.decode<C3Seams>(seamsDocument(R"([
        {"clip_id": "a", "seams": []},
        {"clip_id": "b", "seams": [{"word_index": 4, "edge": "trailing", "offset_s": -0.5},
                                   {"word_index": 99, "edge": "leading", "offset_s": 0.25}]},
        {"clip_id": "a", "seams": [{"word_index": 1, "edge": "leading", "offset_s": 0.1}]}
    ])"));
    ASSERT_EQ(s.clips.size(), 3u);
    // Kept as delivered: negative offsets and indices past the clip included.
    EXPECT_EQ(s.clips[1].seams[0], (C3Seams::Seam{4, C3Seams::Edge::trailing, -0.5}));
    EXPECT_EQ(s.clips[1].seams[1].wordIndex, 99);

    // Asserted first because the next line dereferences the result.
    ASSERT_TRUE(s.clip(QStringLiteral("a")));
    EXPECT_TRUE(s.clip(QStringLiteral("a"))->seams.empty()); // the first of the two
    // Lookup is case-sensitive: the document has "b" but no "B".
    EXPECT_FALSE(s.clip(QStringLiteral("B")));
    EXPECT_FALSE(C3Seams::decoder.decode<C3Seams>(seamsDocument("[]")).clip(QStringLiteral("a")));

    // Other versions read; the review compares with the one it uses.
    EXPECT_NE(C3Seams::decoder.decode<C3Seams>(seamsDocument("[]", 1)).schemaVersion, C3Seams::supportedSchemaVersion);
}

TEST(SeamsDocument, EdgeTexts)
{
    EXPECT_EQ(enumFromText<C3Seams::Edge>(u"leading"), C3Seams::Edge::leading);
    // Edge texts must match exactly; other capitals or an empty text give no value, and inside a
    // document that makes the whole decode throw, as the next check shows.
    for (const char16_t* bad : {u"Trailing", u"TRAILING", u""}) EXPECT_FALSE(enumFromText<C3Seams::Edge>(bad));
    EXPECT_THROW(C3Seams::decoder.decode<C3Seams>(seamsDocument(
                     R"([{"clip_id": "a", "seams": [{"word_index": 1, "edge": "TRAILING", "offset_s": 0}]}])")),
                 json::DecodeError);
    // An empty seams list is fine, as the test above shows, but the key itself is required.
    EXPECT_THROW(C3Seams::decoder.decode<C3Seams>(seamsDocument(R"([{"clip_id": "a"}])")), json::DecodeError);
}
