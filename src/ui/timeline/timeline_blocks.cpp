/*
 * Turns a transcript's segments into the ordered list of blocks that the strip draws and searches.
 * tiledBlocks() lays the kept segments out without overlap and, with cuts shown, fills the gaps
 * with removed blocks split at clip starts. It reckons in timeline seconds throughout and changes
 * to display seconds only when a block is made. BlockCache holds a finished list until its key
 * changes, and blockAt() relies on the order of that list.
 */
#include "ui/timeline/timeline_blocks.h"

#include "export/export_planner.h"
#include "review/cut_boundary.h"
#include "review/kept_ranges_lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavri::timeline {

namespace {

constexpr double kTolerance = 0.001;

// The last clip (in list order) starting at or before t.
const ReviewMedia::Clip* clipAt(const ReviewMedia& media, double t)
{
    // Searched from the back, so of two clips with the same start the later in the list wins.
    for (auto it = media.clips.crbegin(); it != media.clips.crend(); ++it)
        if (it->timelineStartS <= t) return &*it;
    return nullptr;
}

} // namespace

const QList<Block>& BlockCache::blocks(const BlockKey& key, const std::function<QList<Block>()>& build)
{
    if (m_key && *m_key == key) return m_cached;
    m_cached = build();
    // Set after build() has returned: if that throws, the old key and the old list still belong
    // together. The returned reference shows the new list after the next rebuild.
    m_key = key;
    ++m_builds;
    return m_cached;
}

double keptTotal(const KeptRanges& ranges)
{
    if (ranges.spans.isEmpty()) return 0;
    const auto& last = ranges.spans.constLast();
    // Needs the spans in order. A last span kept from 30 that covers 50 to 58 of the timeline
    // gives 38.
    return last.keptStart + std::max(0.0, last.timelineEnd - last.timelineStart);
}

double stripDuration(bool showsCuts, double transcriptDuration, const KeptRanges& ranges)
{
    const double d = showsCuts ? transcriptDuration : keptTotal(ranges);
    // Also catches NaN: a broken length shows as one second.
    return d > 1 ? d : 1;
}

const KeptRanges& stripRanges(const KeptRanges& player, const KeptRanges& transcript)
{
    return player.spans.isEmpty() ? transcript : player;
}

std::vector<std::pair<double, double>> clipSpans(const ReviewMedia& media, double from, double to)
{
    std::vector<double> cuts{from};
    for (const auto& clip : media.clips) {
        const double t = clip.timelineStartS;
        // Expects clips in order of their start. From 10 to 30 with clips at 0, 18 and 30 this
        // gives 10 to 18 and 18 to 30; starts within 1 ms of an edge make no sliver.
        if (cuts.back() + kTolerance < t && t < to - kTolerance) cuts.push_back(t);
    }
    cuts.push_back(to);
    std::vector<std::pair<double, double>> out;
    out.reserve(cuts.size() - 1);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) out.emplace_back(cuts[i], cuts[i + 1]);
    return out;
}

QList<Block> tiledBlocks(std::span<const TranscriptSegment> input, double transcriptDuration, bool showsCuts,
                         const ReviewMedia& media, const KeptRanges& ranges)
{
    const QList<TranscriptSegment> segments = CutBoundary::presentationSegments(input);
    QList<Block> out;
    if (segments.isEmpty()) return out;
    // In time order, so blocks never overlap where a moved edge reaches back.
    const QList<TranscriptSegment> kept = CutBoundary::keptByStart(segments);

    const auto makeBlock = [&](double start, double duration, const QUuid& source, std::optional<CutReason> reason,
                               const ReviewMedia::Clip* clip) {
        Block b;
        b.displayStart = showsCuts ? start : keptTime(ranges, start);
        b.durationS = duration;
        // Taken from the timeline start, not the display start, so the id is the same with cuts
        // shown or hidden.
        b.id = blockID(start);
        b.sourceID = source;
        b.cutReason = reason;
        if (clip) {
            b.clipID = clip->clipID;
            b.url = clip->url;
            b.externalOffsetS = clip->externalOffsetS;
            // A block at 25 in a clip that starts at 18 begins 7 s into that clip's media.
            b.clipLocalStart = start - clip->timelineStartS;
        } else {
            b.clipLocalStart = start;
        }
        return b;
    };

    if (!showsCuts) {
        // Minus infinity leaves the first segment untrimmed. After that, segments 0 to 5 and 4 to
        // 9 become 0 to 5 and 5 to 9, and one wholly covered is skipped.
        double end = -std::numeric_limits<double>::infinity();
        for (const auto& k : kept) {
            const double s = std::max(k.start, end);
            if (k.end <= s) continue;
            out.append(makeBlock(s, k.end - s, k.sourceID, std::nullopt, clipAt(media, s)));
            end = k.end;
        }
        return out;
    }

    std::vector<ExportPlanner::Run> runs;
    for (const auto& s : segments)
        if (s.cutReason) runs.push_back({s.start, s.end, s.cutReason, false});

    double cursor = 0;
    // Source of removed blocks that lie before every clip: the last kept segment's, or at first
    // the first segment's.
    QUuid fallback = segments.constFirst().sourceID;
    // Fills the stretch from the cursor to `t` with removed blocks, one per clip piece but all
    // with the reason of the whole gap. With kept 2 to 5 and 8 to 10 in 12 s, the calls fill 0 to
    // 2, 5 to 8 and 10 to 12.
    const auto closeRemoved = [&](double t) {
        if (t - cursor <= kTolerance) return;
        const auto reason = ExportPlanner::dominantReasonIfAny(cursor, t, runs);
        for (const auto& [start, end] : clipSpans(media, cursor, t)) {
            const ReviewMedia::Clip* clip = clipAt(media, start);
            out.append(makeBlock(start, end - start, clip ? clip->sourceID : fallback, reason, clip));
        }
        cursor = t;
    };

    for (const auto& k : kept) {
        closeRemoved(k.start);
        // The cursor can lie past the segment's start when kept segments overlap; the part already
        // covered is cut off.
        const double s = std::max(k.start, cursor);
        if (k.end <= s) continue;
        out.append(makeBlock(s, k.end - s, k.sourceID, std::nullopt, clipAt(media, s)));
        fallback = k.sourceID;
        cursor = k.end;
    }
    closeRemoved(transcriptDuration);
    return out;
}

std::optional<qsizetype> blockAt(double t, const QList<Block>& blocks)
{
    // The last block starting at or before t.
    const auto after = std::upper_bound(blocks.cbegin(), blocks.cend(), t,
                                        [](double x, const Block& b) { return x < b.displayStart; });
    if (after == blocks.cbegin()) return std::nullopt;
    const qsizetype i = (after - blocks.cbegin()) - 1;
    // The end is inclusive: with blocks 0 to 5 and 5 to 9, 5 finds the second, 9 still does, and
    // 9.5 finds none.
    if (t <= blocks[i].displayEnd()) return i;
    return std::nullopt;
}

// 1.25 s gives 1250000. NaN and infinity have no defined rounding to an integer and share id 0.
qint64 blockID(double t) { return std::isfinite(t) ? std::llround(t * 1e6) : 0; }

} // namespace kavri::timeline
