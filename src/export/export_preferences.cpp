#include "export/export_preferences.h"

#include <QSettings>

namespace kavri::ExportPreferences {

bool includeRestorableCuts(const QSettings& settings)
{
    const QVariant stored = settings.value(includeRestorableCutsKey);
    if (stored.typeId() == QMetaType::Bool) return stored.toBool();
    // Settings files hold Booleans as text: "false" must not read as true.
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString().trimmed();
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    }
    // Nothing stored, or something that is no Boolean: the default.
    return true;
}

bool includeRestorableCuts()
{
    const QSettings settings;
    return includeRestorableCuts(settings);
}

} // namespace kavri::ExportPreferences
