/*
 * Puts a change signal around a stored setting; no copy of the value is kept here.
 */
#include "app/restorable_cuts_preference.h"

#include "export/export_preferences.h"

#include <QSettings>

namespace kavri::app {

RestorableCutsPreference& RestorableCutsPreference::shared()
{
    // Never deleted, so it stays usable while other static objects are destroyed.
    static RestorableCutsPreference* preference = new RestorableCutsPreference;
    return *preference;
}

bool RestorableCutsPreference::value() const { return ExportPreferences::includeRestorableCuts(); }

void RestorableCutsPreference::setValue(bool on)
{
    const bool before = value();
    {
        // The scope ends this object, which writes out its change, before any listener hears of
        // it.
        QSettings settings;
        settings.setValue(ExportPreferences::includeRestorableCutsKey, on);
    }
    if (before != on) Q_EMIT valueChanged(on);
}

} // namespace kavri::app
