#pragma once

#include <QString>

class QSettings;

namespace kavri {

// The user defaults of the export.
namespace ExportPreferences {

inline const QString includeRestorableCutsKey = QStringLiteral("export.includeRestorableCuts");

// Whether an FCPXML export carries the removed segments as restorable,
// disabled clips. True unless a Boolean false is stored; a stored "false"
// text (as an INI settings file holds it) counts as false too.
bool includeRestorableCuts();
// The same, read from the given settings.
bool includeRestorableCuts(const QSettings& settings);

} // namespace ExportPreferences

} // namespace kavri
