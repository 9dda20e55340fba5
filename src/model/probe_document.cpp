/*
 * Searches a probe's clips in order and returns copies, so editing a result leaves the document
 * unchanged; pending clips count as usable.
 */
#include "model/probe_document.h"

namespace kavri {

std::vector<C0Probe::Clip> C0Probe::usableClips() const
{
    std::vector<Clip> out;
    for (const auto& c : clips)
        if (c.state != ProjectFileState::failed) out.push_back(c);
    return out;
}

std::optional<C0Probe::Clip> C0Probe::clip(const QString& clipID) const
{
    for (const auto& c : clips)
        if (c.clipID == clipID) return c;
    return std::nullopt;
}

} // namespace kavri
