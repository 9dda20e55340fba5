#pragma once

#include <QObject>

#include <utility>

namespace kavri {

// Stores `value` in `field` and sends `changed` when the value differs; the
// one rule every observed property of the review follows.
template <typename Owner, typename T, typename V>
bool assignObserved(Owner* owner, T& field, V&& value, void (Owner::*changed)())
{
    if (field == value) return false;
    field = std::forward<V>(value);
    Q_EMIT(owner->*changed)();
    return true;
}

// Stores and announces every assignment, for values whose every
// assignment is news (lists of types without a cheap equality).
template <typename Owner, typename T, typename V>
void assignAnnounced(Owner* owner, T& field, V&& value, void (Owner::*changed)())
{
    field = std::forward<V>(value);
    Q_EMIT(owner->*changed)();
}

} // namespace kavri
