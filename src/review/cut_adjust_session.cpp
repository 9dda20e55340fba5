/*
 * Copies whichever handles are set into a list of zero to two.
 */
#include "review/cut_adjust_session.h"

namespace kavri {

QList<CutAdjustSession::Handle> CutAdjustSession::handles() const
{
    QList<Handle> out;
    if (inHandle) out.append(*inHandle);
    if (outHandle) out.append(*outHandle);
    return out;
}

} // namespace kavri
