#pragma once

#include <QKeyCombination>
#include <QString>

namespace kavri::KeyNames {

// A key, a modifier or a combination as this desktop writes it in menus
// ("Ctrl+E", "Shift+Space", "Alt", "Return"): hints in tool tips use it, so
// they name the keys the user presses here.
QString of(QKeyCombination keys);
inline QString of(Qt::Key key) { return of(QKeyCombination(key)); }

} // namespace kavri::KeyNames
