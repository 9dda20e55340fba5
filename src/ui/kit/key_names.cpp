/*
 * Turns a key combination into its native text through QKeySequence.
 */
#include "ui/kit/key_names.h"

#include <QKeySequence>

namespace kavri::KeyNames {

QString of(QKeyCombination keys) { return QKeySequence(keys).toString(QKeySequence::NativeText); }

} // namespace kavri::KeyNames
