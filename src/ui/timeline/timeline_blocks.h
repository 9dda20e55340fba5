#pragma once

#include "model/cut_reason.h"
#include "model/kept_ranges.h"
#include "model/transcript.h"
#include "review/review_media.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kavri::timeline {

// One kept or removed stretch of one clip as the strip draws it. Times are
// display seconds: timeline seconds while cuts are shown, kept seconds while
// they are hidden.
struct Block {
    double displayStart = 0;
    double durationS = 0;
    QUuid sourceID;
    std::optional<QString> clipID;      // none when no clip starts at or before the block
    std::optional<CutReason> cutReason; // none: kept material
    std::optional<QUrl> url;
    double clipLocalStart = 0; // seconds into the clip's own media
    std::optional<double> externalOffsetS;
    // Where the block starts on the timeline, in whole microseconds: the
    // same whether cuts are shown or hidden, and kept by a block whose
    // start an edit elsewhere does not move. Its identity.
    qint64 id = 0;

    double displayEnd() const noexcept { return displayStart + durationS; }
    bool operator==(const Block&) const = default;
};

// What the block list depends on; equal keys give the same list.
struct BlockKey {
    qint64 revision = 0;
    bool showsCuts = true;
    ReviewMedia media;
    KeptRanges ranges;

    bool operator==(const BlockKey&) const = default;
};

// The memo of the block list: rebuilt only when its key changes, so zooming,
// scrolling and selecting redraw from the same list.
class BlockCache {
public:
    const QList<Block>& blocks(const BlockKey& key, const std::function<QList<Block>()>& build);
    // How often the list was built; for tests and benchmarks.
    qint64 builds() const noexcept { return m_builds; }

private:
    std::optional<BlockKey> m_key;
    QList<Block> m_cached;
    qint64 m_builds = 0;
};

// The strip's length in display seconds, never below 1: the transcript's
// duration with cuts shown, the end of the kept mapping with cuts hidden.
double stripDuration(bool showsCuts, double transcriptDuration, const KeptRanges& ranges);

// The end of the kept mapping: the kept total; 0 without spans.
double keptTotal(const KeptRanges& ranges);

// The player's mapping once it has loaded a plan, else the transcript's own.
const KeptRanges& stripRanges(const KeptRanges& player, const KeptRanges& transcript);

// A timeline interval cut at the clip starts inside it (1 ms tolerance).
std::vector<std::pair<double, double>> clipSpans(const ReviewMedia& media, double from, double to);

// The block list of the transcript's segments: kept blocks from the kept
// presentation segments, removed blocks from the gaps between them, one per
// clip piece, coloured by the dominant reason of the removed segments under
// the gap (none when none lies there).
QList<Block> tiledBlocks(std::span<const TranscriptSegment> segments, double transcriptDuration, bool showsCuts,
                         const ReviewMedia& media, const KeptRanges& ranges);

// The block whose span holds `t`; the later one where two touch. The
// blocks lie in order, so this is a binary search.
std::optional<qsizetype> blockAt(double t, const QList<Block>& blocks);

// The id of a block starting at timeline second `t`.
qint64 blockID(double t);

} // namespace kavri::timeline
