#pragma once

#include "review/cut_boundary.h"

#include <QList>
#include <QString>

#include <optional>

namespace kavri {

class ReviewState;

// The context menu of a timeline block: adjust the cut under the block, the
// kept segment before or after it or under it, or put its boundaries back
// to the machine cut. The spans are looked up afresh from the transcript
// each time, so an entry chosen after an edit acts on what lies under the
// block now.
class BlockMenu {
public:
    enum class Action { adjustCut, resizeBefore, resizeAfter, resizeSegment, resetCut, resetSegment };

    struct Entry {
        Action action;
        QString title;
        bool enabled = false;
        bool operator==(const Entry&) const = default;
    };

    // The spans around a point of the timeline.
    struct Spans {
        std::optional<CutBoundary::Span> cut;
        std::optional<CutBoundary::Span> segment;
        std::optional<CutBoundary::Span> before;
        std::optional<CutBoundary::Span> after;
    };

    // `center`: the block's middle in timeline seconds.
    BlockMenu(ReviewState& review, double center, bool isCut);

    Spans spans() const;
    QList<Entry> entries() const;
    void run(Action action) const;

private:
    bool isResizableSegment(const CutBoundary::Span& s) const;

    ReviewState& m_review;
    double m_center;
    bool m_isCut;
};

} // namespace kavri
