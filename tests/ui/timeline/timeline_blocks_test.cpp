/*
 * Pins down how transcript segments, clips and kept ranges become the row of blocks that the
 * timeline draws, without creating a widget. Small builders make segments and clips with round
 * numbers, and a table runs them through tiledBlocks, comparing only start, length and reason. The
 * later tests look at what the table leaves out: the clip and local time a block carries, the
 * layout with cuts hidden, the strip's length, the cache and the lookup by time. With cuts shown,
 * block times are timeline seconds and the kept ranges are passed empty; with cuts hidden, those
 * ranges supply the mapping.
 */
#include "review/kept_ranges_lookup.h"
#include "support/test_support.h"
#include "ui/timeline/timeline_blocks.h"

#include <gtest/gtest.h>

using namespace kavri;
using namespace kavri::timeline;

namespace {

const QUuid kSourceA = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid kSourceB = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));

// Local times equal timeline times here, so a local time that differs in a result comes from a
// clip's start and not from the segment. Without a reason the segment counts as kept.
TranscriptSegment seg(double start, double end, std::optional<CutReason> reason = std::nullopt,
                      const QUuid& source = kSourceA)
{
    TranscriptSegment s;
    s.start = start;
    s.end = end;
    s.localStart = start;
    s.localEnd = end;
    s.sourceID = source;
    s.cutReason = reason;
    s.wordBacked = true;
    return s;
}

ReviewMedia::Clip clipAt(const char* id, double start, const QUuid& source = kSourceA)
{
    ReviewMedia::Clip c;
    c.sourceID = source;
    c.clipID = QString::fromLatin1(id);
    c.url = QUrl::fromLocalFile(QStringLiteral("/footage/") + c.clipID + QStringLiteral(".mov"));
    // Longer than each strip tiled here (30 s at most), so one clip gives way to the next only
    // where the next one starts, never because it ran out.
    c.durationS = 100;
    c.timelineStartS = start;
    return c;
}

// (start, duration, reason) of each block, for compact expectations.
struct Piece {
    double start;
    double duration;
    std::optional<CutReason> reason;
};

void expectPieces(const QList<Block>& blocks, const std::vector<Piece>& pieces)
{
    // A fatal assertion leaves only this helper. It keeps the loop from indexing past the shorter
    // list, while the calling test goes on to its next case.
    ASSERT_EQ(blocks.size(), qsizetype(pieces.size()));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(blocks[qsizetype(i)].displayStart, pieces[i].start, 1e-9);
        EXPECT_NEAR(blocks[qsizetype(i)].durationS, pieces[i].duration, 1e-9);
        EXPECT_EQ(blocks[qsizetype(i)].cutReason, pieces[i].reason);
    }
}

} // namespace

TEST(TimelineBlocks, TileKeptAndRemovedStretchesAsTheCutShows)
{
    const auto filler = std::optional(CutReason::filler);
    const auto silence = std::optional(CutReason::silence);
    struct Case {
        const char* name;
        QList<TranscriptSegment> segments;
        double duration;
        QList<ReviewMedia::Clip> clips;
        std::vector<Piece> expected;
    };
    // Gaps and clip pieces of less than 1 ms are not worth a block. Kept segments ending at 5 and
    // starting at 5.0005 stay neighbours, while a start at 5.002 puts a 0.002 s block between
    // them. Likewise a clip start at 12 splits the gap 10–20 into 2 s and 8 s, but one at 10.0005
    // or 19.9995 leaves it whole. In the overlap case 4–8 is trimmed to 5–8, and 6–7.5 adds
    // nothing because that time is already covered.
    const Case cases[] = {
        {"nothing", {}, 10, {clipAt("A", 0)}, {}},
        {"only removed: one block per clip piece, one reason",
         {seg(0, 10, filler)},
         10,
         {clipAt("A", 0), clipAt("B", 4)},
         {{0, 4, filler}, {4, 6, filler}}},
        {"first kept at 5 s", {seg(0, 5, silence), seg(5, 10)}, 10, {clipAt("A", 0)}, {{0, 5, silence}, {5, 5, {}}}},
        {"first kept within 1 ms of 0", {seg(0.0005, 10)}, 10, {clipAt("A", 0)}, {{0.0005, 9.9995, {}}}},
        {"kept 0.5 ms apart", {seg(0, 5), seg(5.0005, 10, {}, kSourceB)}, 10, {}, {{0, 5, {}}, {5.0005, 4.9995, {}}}},
        {"kept 2 ms apart",
         {seg(0, 5), seg(5.002, 10, {}, kSourceB)},
         10,
         {},
         {{0, 5, {}}, {5, 0.002, {}}, {5.002, 4.998, {}}}},
        {"overlapping kept starts at the previous end",
         {seg(0, 5), seg(4, 8, {}, kSourceB), seg(6, 7.5, {}, kSourceA)},
         8,
         {},
         {{0, 5, {}}, {5, 3, {}}}},
        {"gap over a clip start splits there",
         {seg(0, 10), seg(10, 20, filler, kSourceB), seg(20, 30, {}, kSourceB)},
         30,
         {clipAt("A", 0), clipAt("B", 12, kSourceB)},
         {{0, 10, {}}, {10, 2, filler}, {12, 8, filler}, {20, 10, {}}}},
        {"clip start within 1 ms of the gap's start",
         {seg(0, 10), seg(10, 20, filler, kSourceB), seg(20, 30, {}, kSourceB)},
         30,
         {clipAt("A", 0), clipAt("B", 10.0005, kSourceB)},
         {{0, 10, {}}, {10, 10, filler}, {20, 10, {}}}},
        {"clip start within 1 ms of the gap's end",
         {seg(0, 10), seg(10, 20, filler, kSourceB), seg(20, 30, {}, kSourceB)},
         30,
         {clipAt("A", 0), clipAt("B", 19.9995, kSourceB)},
         {{0, 10, {}}, {10, 10, filler}, {20, 10, {}}}},
        {"a gap no removed segment lies under has no reason",
         {seg(0, 4), seg(6, 10, {}, kSourceB)},
         12,
         {},
         {{0, 4, {}}, {4, 2, {}}, {6, 4, {}}, {10, 2, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReviewMedia media;
        media.clips = c.clips;
        expectPieces(tiledBlocks(c.segments, c.duration, true, media, {}), c.expected);
    }
}

TEST(TimelineBlocks, RemovedPiecesTakeTheFileAndLocalTimeOfTheirClip)
{
    ReviewMedia media;
    media.clips = {clipAt("A", 0), clipAt("B", 12, kSourceB)};
    // Set on B alone, so finding 3.5 on a block shows that the value came from the clip under that
    // piece.
    media.clips[1].externalOffsetS = 3.5;
    const QList<TranscriptSegment> segments{seg(2, 10), seg(10, 20, CutReason::retake, kSourceB)};
    const auto blocks = tiledBlocks(segments, 20, true, media, {});
    // The four are the bare gap 0–2, the kept 2–10, and the retake split at B's start into 10–12
    // and 12–20. Index 2 is therefore 10 s into A, and index 3 starts at B's own zero.
    ASSERT_EQ(blocks.size(), 4);
    // Before any clip start: no clip, the first segment's source, local = timeline.
    ReviewMedia late;
    late.clips = {clipAt("L", 5)};
    const auto early =
        tiledBlocks(QList<TranscriptSegment>{seg(0, 2, CutReason::noise, kSourceB), seg(2, 8)}, 8, true, late, {});
    ASSERT_FALSE(early.isEmpty());
    EXPECT_EQ(early[0].clipID, std::nullopt);
    EXPECT_EQ(early[0].url, std::nullopt);
    EXPECT_EQ(early[0].sourceID, kSourceB);
    EXPECT_EQ(early[0].clipLocalStart, 0);

    EXPECT_EQ(blocks[2].clipID, QStringLiteral("A"));
    EXPECT_EQ(blocks[2].clipLocalStart, 10);
    EXPECT_EQ(blocks[3].clipID, QStringLiteral("B"));
    EXPECT_EQ(blocks[3].sourceID, kSourceB);
    EXPECT_EQ(blocks[3].clipLocalStart, 0);
    EXPECT_EQ(blocks[3].externalOffsetS, 3.5);
    EXPECT_EQ(blocks[3].url, media.clips[1].url);
}

TEST(TimelineBlocks, HiddenCutsGiveKeptBlocksAtKeptTimeWithoutClipSplits)
{
    ReviewMedia media;
    media.clips = {clipAt("A", 0), clipAt("B", 6, kSourceB)};
    const QList<TranscriptSegment> segments{seg(0, 2), seg(2, 4, CutReason::filler), seg(4, 10)};
    const KeptRanges ranges = keptRangesFromSegments(segments, 0);
    const auto blocks = tiledBlocks(segments, 10, false, media, ranges);
    // The two removed seconds close up: the segment 4–10 is drawn from 2 and keeps its 6 s. Clip B
    // starts at 6, inside that block, and must not divide it.
    expectPieces(blocks, {{0, 2, {}}, {2, 6, {}}});
    EXPECT_EQ(blocks[1].clipLocalStart, 4); // clip A still: the block is not split at B's start
}

TEST(TimelineBlocks, DurationIsAtLeastOneSecond)
{
    // The first argument says whether cuts are shown, which selects the transcript's length or the
    // kept length. NaN needs its own check because it fails every comparison, so a floor of 1
    // could let it through depending on the order of the operands.
    EXPECT_EQ(stripDuration(true, 0, {}), 1);
    EXPECT_EQ(stripDuration(false, 50, {}), 1);
    EXPECT_EQ(stripDuration(true, std::nan(""), {}), 1);
    KeptRanges r;
    r.spans = {{0, 2, 0}, {3, 7, 2}};
    // The last span begins at kept second 2 and runs from 3 to 7, so the kept length is 2 + 4 = 6
    // and the 50 is ignored.
    EXPECT_EQ(stripDuration(false, 50, r), 6);
    EXPECT_EQ(stripDuration(true, 50, r), 50);
    // Compares addresses, not values: when the first argument is empty, the second object itself
    // comes back, so it has to outlive the result.
    EXPECT_EQ(&stripRanges({}, r), &r);
}

TEST(TimelineBlocks, TheCacheRebuildsOnlyWhenItsKeyChanges)
{
    BlockCache cache;
    int built = 0;
    const auto build = [&] {
        ++built;
        return QList<Block>{Block{}};
    };
    BlockKey key{1, true, {}, {}};
    cache.blocks(key, build);
    cache.blocks(key, build);
    EXPECT_EQ(built, 1);
    // From here each call differs from the one before it in a single field of the key. A field
    // missing from the key's comparison would leave the count below 5, which is the first build
    // plus four changes.
    key.showsCuts = false;
    cache.blocks(key, build);
    key.revision = 2;
    cache.blocks(key, build);
    key.ranges.spans = {{0, 1, 0}};
    cache.blocks(key, build);
    key.media.clips = {clipAt("A", 0)};
    cache.blocks(key, build);
    EXPECT_EQ(built, 5);
    EXPECT_EQ(cache.builds(), 5);
}

TEST(TimelineBlocks, TheBlockUnderATimeIsTheLaterWhereTwoTouch)
{
    // The blocks cover 0–5, 5–10 and 12–13. Time 5 is both an end and a start and goes to the
    // block that starts there; 11 falls in the hole and 20 lies past the end, so neither has an
    // index.
    const QList<Block> blocks{Block{0, 5}, Block{5, 5}, Block{12, 1}};
    EXPECT_EQ(blockAt(2, blocks), 0);
    EXPECT_EQ(blockAt(5, blocks), 1);
    EXPECT_EQ(blockAt(11, blocks), std::nullopt);
    EXPECT_EQ(blockAt(20, blocks), std::nullopt);
}
