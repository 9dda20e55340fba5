/*
 * Bounds word ranges, hashes audio events and looks up clips by linear scan, where the first of
 * two clips with one id wins.
 */
#include "model/transcript_document.h"

#include <QHashFunctions>

#include <algorithm>

namespace kavri {

WordIndexRange WordIndexRange::clamped(qint64 start, qint64 end, qint64 wordCount)
{
    // std::clamp needs its low bound at or below the high one, so a negative count becomes 0.
    const qint64 count = std::max<qint64>(wordCount, 0);
    const qint64 lo = std::clamp<qint64>(start, 0, count);
    // With lo as the floor, a reversed range comes out empty: 7 to 3 of 10 words gives [7, 7).
    const qint64 hi = std::clamp<qint64>(end, lo, count);
    return {lo, hi};
}

size_t qHash(const AudioEvent& e, size_t seed) noexcept
{
    // -0.0 equals 0.0, so it must hash alike.
    auto norm = [](double d) { return d == 0 ? 0.0 : d; };
    return qHashMulti(seed, e.label, norm(e.start), norm(e.end));
}

const C1Transcript::Clip* C1Transcript::clip(const QString& clipID) const
{
    for (const auto& c : clips)
        if (c.clipID == clipID) return &c;
    return nullptr;
}

QHash<QString, qint64> C1Transcript::wordCounts() const
{
    QHash<QString, qint64> counts;
    for (const auto& c : clips)
        if (!counts.contains(c.clipID)) counts.insert(c.clipID, qint64(c.words.size()));
    return counts;
}

} // namespace kavri
