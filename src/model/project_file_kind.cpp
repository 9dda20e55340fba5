/*
 * Turns a footage role into its English label; a value outside the enumeration falls through to an
 * empty string.
 */
#include "model/project_file_kind.h"

namespace kavri {

QString projectFileRoleLabel(ProjectFileRole role)
{
    switch (role) {
    case ProjectFileRole::aRoll:
        return QStringLiteral("A-roll");
    case ProjectFileRole::externalAudio:
        return QStringLiteral("External audio");
    case ProjectFileRole::bRoll:
        return QStringLiteral("B-roll");
    }
    return {};
}

} // namespace kavri
