#pragma once

#include <QString>

namespace kavri {

// The shortest decimal text that reads back as `value`, independent of the
// locale, never in exponent form, and with ".0" on whole numbers: "0.2",
// "1.0", "100000.0", "0.0000001". For command lines, stamps and notes.
// Not-finite values give "nan", "inf" or "-inf".
QString shortestDecimal(double value);

} // namespace kavri
