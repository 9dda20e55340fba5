#pragma once

#include <QString>

namespace kavri::account::Graphemes {

// Characters as a person counts them: an emoji or a letter with its accents
// is one.
qsizetype count(const QString& text);
// The first `limit` of them.
QString first(const QString& text, qsizetype limit);

} // namespace kavri::account::Graphemes
