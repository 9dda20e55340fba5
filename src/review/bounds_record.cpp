/*
 * Keeps word bounds as a difference from a shared base: new or differing words in m_changed,
 * missing base words in m_absent. Lookups consult m_changed first, and set and remove keep a word
 * from being in both. Size and equality concern the resulting words, not how they are split.
 */
#include "review/bounds_record.h"

namespace kavri {

namespace {

WordBounds boundsOf(const TranscriptWord& w) { return WordBounds{w.start, w.end, w.localStart, w.localEnd}; }

} // namespace

std::shared_ptr<const BoundsRecord::Table> BoundsRecord::table(const Transcript& transcript)
{
    auto out = std::make_shared<Table>();
    out->reserve(transcript.words().size());
    for (const auto& w : transcript.words()) out->insert(w.id, boundsOf(w));
    return out;
}

BoundsRecord::BoundsRecord(const Transcript& transcript, std::shared_ptr<const Table> base) : m_base(std::move(base))
{
    qsizetype matched = 0;
    for (const auto& w : transcript.words()) {
        const WordBounds b = boundsOf(w);
        if (m_base) {
            const auto it = m_base->constFind(w.id);
            if (it != m_base->constEnd()) {
                ++matched;
                if (*it == b) continue;
            }
        }
        m_changed.insert(w.id, b);
    }
    // Fewer matches than base entries means some base words are gone; otherwise the second pass is
    // skipped.
    if (m_base && matched < m_base->size()) {
        QSet<QUuid> present;
        present.reserve(transcript.words().size());
        for (const auto& w : transcript.words()) present.insert(w.id);
        for (auto it = m_base->cbegin(); it != m_base->cend(); ++it)
            if (!present.contains(it.key())) m_absent.insert(it.key());
    }
}

std::optional<WordBounds> BoundsRecord::value(const QUuid& id) const
{
    if (const auto it = m_changed.constFind(id); it != m_changed.constEnd()) return *it;
    if (!m_base || m_absent.contains(id)) return std::nullopt;
    if (const auto it = m_base->constFind(id); it != m_base->constEnd()) return *it;
    return std::nullopt;
}

qsizetype BoundsRecord::size() const
{
    // Changed entries count only where the base supplies no word: 10 base words, 1 absent, 2
    // changed in place and 1 new give 9 + 1 = 10.
    qsizetype n = m_base ? m_base->size() - m_absent.size() : 0;
    for (auto it = m_changed.cbegin(); it != m_changed.cend(); ++it)
        if (!m_base || !m_base->contains(it.key()) || m_absent.contains(it.key())) ++n;
    return n;
}

void BoundsRecord::set(const QUuid& id, const WordBounds& bounds)
{
    m_absent.remove(id);
    m_changed.insert(id, bounds);
}

void BoundsRecord::remove(const QUuid& id)
{
    m_changed.remove(id);
    // Without this marker value would fall back to the base entry and the word would reappear.
    if (m_base && m_base->contains(id)) m_absent.insert(id);
}

bool BoundsRecord::operator==(const BoundsRecord& other) const
{
    if (size() != other.size()) return false;
    // Equal sizes make a one-way check enough; forEach cannot stop early, so same skips the
    // remaining lookups.
    bool same = true;
    forEach([&](const QUuid& id, const WordBounds& b) {
        if (same && other.value(id) != b) same = false;
    });
    return same;
}

} // namespace kavri
