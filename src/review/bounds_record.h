#pragma once

#include "model/transcript.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>

namespace kavri {

// The bounds of every word of a transcript at one moment, as undo steps keep
// them. Records taken from one review share a base table and keep only the
// words that differ from it, so a long undo history of boundary moves costs
// a few entries per step instead of a copy of every word.
class BoundsRecord {
public:
    using Table = QHash<QUuid, WordBounds>;

    BoundsRecord() = default;
    // The words of `transcript`, kept as their difference from `base` (which
    // may be null: then every word is kept on its own).
    BoundsRecord(const Transcript& transcript, std::shared_ptr<const Table> base);
    // Every word of the transcript in a table of its own: a base for later records.
    static std::shared_ptr<const Table> table(const Transcript& transcript);

    std::optional<WordBounds> value(const QUuid& id) const;
    qsizetype size() const;
    // Words kept apart from the base: the cost of this record.
    qsizetype ownEntries() const { return m_changed.size() + m_absent.size(); }
    void set(const QUuid& id, const WordBounds& bounds);
    void remove(const QUuid& id);

    template <typename F>
    void forEach(F&& f) const
    {
        if (m_base)
            for (auto it = m_base->cbegin(); it != m_base->cend(); ++it)
                if (!m_absent.contains(it.key()) && !m_changed.contains(it.key())) f(it.key(), it.value());
        for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it) f(it.key(), it.value());
    }

    // Same words with the same bounds, however they are stored.
    bool operator==(const BoundsRecord& other) const;

private:
    std::shared_ptr<const Table> m_base;
    Table m_changed;      // words not in the base, or differing from it
    QSet<QUuid> m_absent; // words of the base that the transcript did not have
};

} // namespace kavri
