#pragma once

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>
#include <span>
#include <vector>

namespace kavri::transcript {

// Where every laid-out word of the transcript stands, in the content's own
// coordinates (y grows downwards; scrolling changes nothing here), and which
// word lies at a point. Filled line by line, top to bottom, by the layout,
// so lookups search the lines by position instead of every word.
class WordFrameStore {
public:
    struct Frame {
        QUuid id;
        QRectF rect;
    };

    void clear();
    // Room for this many words in all.
    void reserve(qsizetype words);
    // Adds one line of words; lines come top to bottom and do not overlap.
    void addLine(std::span<const Frame> frames);

    // The word whose rectangle holds the point (left and top edges inside,
    // right and bottom edges outside), or none.
    std::optional<QUuid> hit(QPointF p) const;
    // The word under the point, else the word of the point's line whose
    // centre is horizontally nearest; none in the gaps between lines.
    std::optional<QUuid> word(QPointF p) const;
    std::optional<QRectF> frame(const QUuid& id) const;
    // Frames are numbered in the order they were added.
    std::optional<qsizetype> indexOf(const QUuid& id) const;
    const Frame& at(qsizetype index) const { return m_frames[size_t(index)]; }
    qsizetype count() const { return qsizetype(m_frames.size()); }
    bool isEmpty() const { return m_frames.empty(); }

    static bool contains(const QRectF& r, QPointF p)
    {
        return r.width() > 0 && r.height() > 0 && r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y()
               && p.y() < r.bottom();
    }

private:
    struct Line {
        double top = 0;
        double bottom = 0;
        qsizetype first = 0;
        qsizetype end = 0;
    };
    // The lines whose vertical extent holds y, both ends included.
    std::pair<size_t, size_t> linesAt(double y) const;

    std::vector<Frame> m_frames;
    std::vector<Line> m_lines;
    QHash<QUuid, qsizetype> m_index;
};

} // namespace kavri::transcript
