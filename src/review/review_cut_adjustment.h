#pragma once

#include "review/cut_adjust_session.h"
#include "review/cut_boundary.h"
#include "review/edit_inputs.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace kavri {

class ReviewState;
struct SelectionSpan;

// The adjustment of the boundaries of one cut or kept segment of the open
// review: the session with its handles, the play point kept meanwhile, and
// the boundary state of the session's start that Cancel puts back and Done
// turns into one undo step.
//
// Main thread only; owned by the review. Each property is announced only
// when it changed.
class ReviewCutAdjustment : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<kavri::CutAdjustSession> adjustSession READ adjustSession NOTIFY adjustSessionChanged)
    Q_PROPERTY(std::optional<double> adjustPlayPoint READ adjustPlayPoint WRITE setAdjustPlayPoint NOTIFY
                   adjustPlayPointChanged)
    Q_PROPERTY(bool isEditingBoundary READ isEditingBoundary WRITE setIsEditingBoundary NOTIFY isEditingBoundaryChanged)

public:
    explicit ReviewCutAdjustment(ReviewState& review);

    const std::optional<CutAdjustSession>& adjustSession() const noexcept { return m_adjustSession; }
    const std::optional<double>& adjustPlayPoint() const noexcept { return m_adjustPlayPoint; }
    void setAdjustPlayPoint(const std::optional<double>& point);
    // A boundary time field of the cut adjust bar is being edited.
    bool isEditingBoundary() const noexcept { return m_isEditingBoundary; }
    void setIsEditingBoundary(bool editing);
    // The boundary state of the session's start; none without a session.
    // The values the live session's moves replaced, each input's first
    // value; none without a session.
    const std::optional<EditInputs>& sessionInputs() const;

    bool beginAdjustCut(const CutBoundary::Span& cut);
    bool beginAdjustSegment(const CutBoundary::Span& segment);
    bool isResizable(const CutBoundary::Span& cut) const;
    bool isAdjustingCut() const noexcept { return m_adjustSession.has_value(); }
    std::optional<QString> adjustDisabledReason() const;
    std::optional<CutBoundary::Span> liveAdjustSpan() const;
    std::optional<double> adjustTime(CutBoundary::Side side) const;
    std::optional<double> adjustDelta(CutBoundary::Side side) const;
    void focusAdjustHandle(CutBoundary::Side side);
    bool setAdjustBoundary(CutBoundary::Side side, double toTimeline);
    bool nudgeAdjustBoundary(double seconds);
    QList<SelectionSpan> adjustSegmentSpans() const;
    // Whether Reset would move anything: the bar offers it only then.
    bool canResetAdjustBoundaries() const;
    void resetAdjustBoundaries();
    void commitAdjust();
    void cancelAdjust();
    void finishAdjust();
    std::optional<CutAdjustSession::Handle> adjustHandle(const std::optional<CutBoundary::Anchor>& anchor) const;
    std::optional<CutBoundary::Span> cutEndingAt(double t) const;
    std::optional<CutBoundary::Span> cutStartingAt(double t) const;
    void pruneAdjustPlayPoint();
    // For the review, before another edit becomes an undo step and before
    // it changes anything: the session ends, its moves a step of their own
    // beneath that edit, so Undo reaches every one of them.
    void endBeforeEdit();

    // For the review: a newly opened review has no session and no play
    // point.
    void dropSession();

Q_SIGNALS:
    void adjustSessionChanged();
    void adjustPlayPointChanged();
    void isEditingBoundaryChanged();

private:
    struct Ops;

    // The anchors of the session's handles.
    QList<std::optional<CutBoundary::Anchor>> handleAnchors() const;
    // The session's moves so far become one undo step "Adjust".
    void foldMoves();

    ReviewState& m_review;
    std::optional<CutAdjustSession> m_adjustSession;
    std::optional<double> m_adjustPlayPoint;
    bool m_isEditingBoundary = false;
    bool m_folding = false;
};

} // namespace kavri
