/*
 * Keeps the word rectangles in one flat vector, beside a list of lines that each name a half-open
 * range of it and a hash from word id to position. Point lookups first narrow by y to the few
 * lines there and then scan those lines' words, while id lookups go through the hash. Positions
 * follow the order of adding, so clear() drops all three containers together.
 */
#include "ui/transcript/word_frame_store.h"

#include <algorithm>
#include <cmath>

namespace kavri::transcript {

void WordFrameStore::clear()
{
    m_frames.clear();
    m_lines.clear();
    m_index.clear();
}

void WordFrameStore::reserve(qsizetype words)
{
    m_frames.reserve(size_t(words));
    m_index.reserve(words);
}

void WordFrameStore::addLine(std::span<const Frame> frames)
{
    if (frames.empty()) return;
    Line line{frames.front().rect.top(), frames.front().rect.bottom(), qsizetype(m_frames.size()), 0};
    for (const Frame& f : frames) {
        line.top = std::min(line.top, f.rect.top());
        line.bottom = std::max(line.bottom, f.rect.bottom());
        // If an id comes twice, the hash keeps the later position, while both rectangles stay in
        // the vector and can be hit.
        m_index.insert(f.id, qsizetype(m_frames.size()));
        m_frames.push_back(f);
    }
    line.end = qsizetype(m_frames.size());
    m_lines.push_back(line);
}

std::pair<size_t, size_t> WordFrameStore::linesAt(double y) const
{
    // Lines are ordered by top and by bottom alike, since they do not overlap.
    const auto begin =
        std::lower_bound(m_lines.begin(), m_lines.end(), y, [](const Line& l, double v) { return l.bottom < v; });
    // Both ends count, so where one line ends at 20 and the next begins at 20, y = 20 returns
    // both.
    auto end = begin;
    while (end != m_lines.end() && end->top <= y) ++end;
    return {size_t(begin - m_lines.begin()), size_t(end - m_lines.begin())};
}

std::optional<QUuid> WordFrameStore::hit(QPointF p) const
{
    const auto [from, to] = linesAt(p.y());
    for (size_t l = from; l < to; ++l)
        for (qsizetype i = m_lines[l].first; i < m_lines[l].end; ++i)
            if (contains(m_frames[size_t(i)].rect, p)) return m_frames[size_t(i)].id;
    return std::nullopt;
}

std::optional<QUuid> WordFrameStore::word(QPointF p) const
{
    const auto [from, to] = linesAt(p.y());
    const Frame* candidate = nullptr;
    double best = 0;
    for (size_t l = from; l < to; ++l)
        for (qsizetype i = m_lines[l].first; i < m_lines[l].end; ++i) {
            const Frame& f = m_frames[size_t(i)];
            if (contains(f.rect, p)) return f.id;
            // A line can be taller than some of its words, so a word competes only if its own
            // height spans y. On equal distance the earlier word stays.
            if (f.rect.top() <= p.y() && p.y() <= f.rect.bottom()) {
                const double d = std::abs(f.rect.center().x() - p.x());
                if (!candidate || d < best) {
                    candidate = &f;
                    best = d;
                }
            }
        }
    if (!candidate) return std::nullopt;
    return candidate->id;
}

std::optional<QRectF> WordFrameStore::frame(const QUuid& id) const
{
    const auto index = indexOf(id);
    if (!index) return std::nullopt;
    return m_frames[size_t(*index)].rect;
}

std::optional<qsizetype> WordFrameStore::indexOf(const QUuid& id) const
{
    const auto it = m_index.constFind(id);
    if (it == m_index.cend()) return std::nullopt;
    return *it;
}

} // namespace kavri::transcript
