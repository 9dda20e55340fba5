/*
 * Compares two media layouts and maps clip ids to their timeline starts.
 */
#include "review/review_media.h"

namespace kavri {

bool ReviewMedia::operator==(const ReviewMedia& other) const
{
    // The size check comes first because the loop below indexes both lists with one counter.
    if (clips.size() != other.clips.size() || externalURL != other.externalURL
        || externalSourceID != other.externalSourceID)
        return false;
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (!(clips[i] == other.clips[i])) return false;
    return true;
}

QHash<QString, double> ReviewMedia::clipStarts() const
{
    QHash<QString, double> out;
    out.reserve(clips.size());
    for (const Clip& c : clips)
        if (!out.contains(c.clipID)) out.insert(c.clipID, c.timelineStartS);
    return out;
}

} // namespace kavri
