#pragma once

#include <QObject>
#include <QVarLengthArray>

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

// The same rules for a change of several fields that belong together: every
// field is stored first and the signals go out afterwards, in the order of
// the assignments, so that an observer of any of them reads the whole new
// state and never a mix of old and new.
template <typename Owner>
class ObservedBatch {
public:
    using Signal = void (Owner::*)();

    explicit ObservedBatch(Owner* owner) : m_owner(owner) {}
    ObservedBatch(const ObservedBatch&) = delete;
    ObservedBatch& operator=(const ObservedBatch&) = delete;

    template <typename T, typename V>
    bool assign(T& field, V&& value, Signal changed)
    {
        if (field == value) return false;
        field = std::forward<V>(value);
        m_pending.append(changed);
        return true;
    }

    template <typename T, typename V>
    void assignAnnounced(T& field, V&& value, Signal changed)
    {
        field = std::forward<V>(value);
        m_pending.append(changed);
    }

    // Sends the signals gathered so far.
    void announce()
    {
        const auto pending = std::exchange(m_pending, {});
        for (Signal changed : pending) Q_EMIT(m_owner->*changed)();
    }

private:
    Owner* m_owner;
    QVarLengthArray<Signal, 16> m_pending;
};

} // namespace kavri
