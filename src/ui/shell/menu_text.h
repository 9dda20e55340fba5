#pragma once

#include <QString>

namespace kavri::shell::MenuText {

// `text` as a menu item shows it: a '&' is a character, not a mnemonic.
inline QString plain(QString text) { return text.replace(QLatin1Char('&'), QLatin1String("&&")); }

} // namespace kavri::shell::MenuText
