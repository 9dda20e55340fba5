/*
 * Maps a cut reason to its English transcript label through one switch.
 */
#include "model/cut_reason.h"

namespace kavri {

QString cutReasonLabel(CutReason reason)
{
    switch (reason) {
    case CutReason::silence:
        return QStringLiteral("Silence");
    case CutReason::filler:
        return QStringLiteral("Filler");
    case CutReason::retake:
        return QStringLiteral("Retake");
    case CutReason::noise:
        return QStringLiteral("Noise");
    case CutReason::offScript:
        return QStringLiteral("Off-script");
    case CutReason::manual:
        return QStringLiteral("Your cut");
    }
    // Reached only for a value outside the enumerators; the label is then null.
    return {};
}

} // namespace kavri
