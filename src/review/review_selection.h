#pragma once

#include "model/plan_document.h"
#include "model/transcript.h"
#include "review/cut_boundary.h"
#include "review/wordless_cuts.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace kavri {

class ReviewState;

// One clip-local piece of kept selected material, as the player plays it.
struct SelectionSpan {
    QString clipID;
    double localStart = 0; // clip seconds
    double localEnd = 0;
    double timelineStart = 0; // where the piece starts on the review timeline

    bool operator==(const SelectionSpan&) const = default;
};

// The selection of the open review and what follows from it (its range,
// runs, playable spans, what can be cut or restored, the adjust target and
// the air beside it), the plan's sections on the timeline, and the requests
// to scroll the transcript.
//
// Main thread only; owned by the review. Each property is announced only
// when it changed; an accepted selection and a scroll request are signals
// sent every time. The selection holds only words the transcript holds: an
// edit that takes selected words away trims it, with no new selection made
// (nothing is applied).
class ReviewSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSet<QUuid> selection READ selection NOTIFY selectionChanged)
    Q_PROPERTY(std::optional<kavri::ClosedRange> selectedRange READ selectedRange NOTIFY selectedRangeChanged)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY canRemoveChanged)
    Q_PROPERTY(bool canRestore READ canRestore NOTIFY canRestoreChanged)
    Q_PROPERTY(std::optional<QUuid> selectedSourceID READ selectedSourceID NOTIFY selectedSourceIDChanged)
    Q_PROPERTY(std::optional<QUuid> selectedParagraphID READ selectedParagraphID NOTIFY selectedParagraphIDChanged)
    Q_PROPERTY(QList<kavri::ClosedRange> selectedRuns READ selectedRuns NOTIFY selectedRunsChanged)
    Q_PROPERTY(QList<kavri::SelectionSpan> selectedSpans READ selectedSpans NOTIFY selectedSpansChanged)
    Q_PROPERTY(SelectionOrigin selectionOrigin READ selectionOrigin NOTIFY selectionOriginChanged)
    Q_PROPERTY(
        std::optional<kavri::ReviewSelection::AdjustTarget> adjustTarget READ adjustTarget NOTIFY adjustTargetChanged)
    Q_PROPERTY(QList<kavri::ReviewSelection::SectionBlock> sectionBlocks READ sectionBlocks NOTIFY sectionBlocksChanged)
    Q_PROPERTY(std::optional<QUuid> anchorID READ anchorID WRITE setAnchorID NOTIFY anchorIDChanged)

public:
    enum class SelectionOrigin { transcript, timeline, suggestion, program };
    Q_ENUM(SelectionOrigin)

    // The cut or kept segment that a boundary adjustment of the selection
    // would work on.
    struct AdjustTarget {
        enum class Kind { segment, cut };
        Kind kind = Kind::segment;
        CutBoundary::Span span;

        static AdjustTarget segment(const CutBoundary::Span& s) { return {Kind::segment, s}; }
        static AdjustTarget cut(const CutBoundary::Span& s) { return {Kind::cut, s}; }
        bool operator==(const AdjustTarget&) const = default;
    };

    // The section of a block that stands for a clip kept without words.
    static constexpr qint64 kNoSection = -1;

    // One contiguous stretch of one plan section on the timeline, or of a
    // clip kept without words (section kNoSection, named after its file).
    struct SectionBlock {
        qint64 id = 0;      // position in sectionBlocks()
        qint64 section = 0; // index into sections(), or kNoSection
        QString name;
        std::optional<QString> about;
        double start = 0;
        double end = 0;

        bool operator==(const SectionBlock&) const = default;
    };

    explicit ReviewSelection(ReviewState& review);

    const QSet<QUuid>& selection() const noexcept { return m_selection; }
    const std::optional<ClosedRange>& selectedRange() const noexcept { return m_selectedRange; }
    bool canRemove() const noexcept { return m_canRemove; }
    bool canRestore() const noexcept { return m_canRestore; }
    const std::optional<QUuid>& selectedSourceID() const noexcept { return m_selectedSourceID; }
    const std::optional<QUuid>& selectedParagraphID() const noexcept { return m_selectedParagraphID; }
    const QList<ClosedRange>& selectedRuns() const noexcept { return m_selectedRuns; }
    const QList<SelectionSpan>& selectedSpans() const noexcept { return m_selectedSpans; }
    SelectionOrigin selectionOrigin() const noexcept { return m_selectionOrigin; }
    const std::optional<AdjustTarget>& adjustTarget() const noexcept { return m_adjustTarget; }
    const WordlessCuts::Verdict& airBefore() const noexcept { return m_airBefore; }
    const WordlessCuts::Verdict& airAfter() const noexcept { return m_airAfter; }
    const std::vector<PlanSections::Resolved>& sections() const noexcept { return m_sections; }
    // Set by the review opener; refreshSectionBlocks() places them.
    void setSections(std::vector<PlanSections::Resolved> sections) { m_sections = std::move(sections); }
    const QList<SectionBlock>& sectionBlocks() const noexcept { return m_sectionBlocks; }
    const std::optional<QUuid>& anchorID() const noexcept { return m_anchorID; }
    void setAnchorID(const std::optional<QUuid>& id);

    // The one way to change the selection. While a boundary adjustment is
    // live, a selection from the transcript or the timeline must lie within
    // the adjusted span, else the whole call is refused.
    void apply(const QSet<QUuid>& ids, SelectionOrigin origin);
    // Whether apply() would take these words from there now.
    bool accepts(const QSet<QUuid>& ids, SelectionOrigin origin) const;
    // Recomputes the summary when the selection or the transcript changed
    // since the last time; free otherwise.
    void refreshSelectionSummary();
    void selectRange(const QUuid& from, const QUuid& to);
    void selectSentence(const QUuid& containing);
    void selectSegment(const QUuid& containing);
    void selectTimeRange(const ClosedRange& range, SelectionOrigin origin);
    void selectSection(const SectionBlock& block);
    void refreshSectionBlocks();
    void requestScroll(const std::optional<QUuid>& toWord);
    std::optional<QUuid> wordAtTimeline(double t) const;
    // Ascending starts of the kept words, closer than 1e-6 s merged.
    const QList<double>& playheadWordStarts();
    const QList<TranscriptParagraph>& visibleParagraphs() const;
    QList<SelectionSpan> spans(const QList<TranscriptWord>& words) const;
    QList<ClosedRange> runs(const QSet<QUuid>& ids, qint64 from, qint64 through) const;
    std::optional<AdjustTarget> derivedAdjustTarget() const;

    // For the review.
    // A new transcript value: the summary and the playhead stops are
    // computed afresh (its revisions count from the start again).
    void invalidateSummary();
    // Lets go of the selected words, and of the anchor, that the transcript
    // no longer holds; the anchor then moves to the first word left. Runs
    // on every change of the transcript, and when an operation made of
    // steps ends (its steps may take a word out and put it back).
    void trimToTranscript();
    // A newly opened review has no sections until the opener sets them.
    void clearSections();

Q_SIGNALS:
    void selectionChanged();
    void selectedRangeChanged();
    void canRemoveChanged();
    void canRestoreChanged();
    void selectedSourceIDChanged();
    void selectedParagraphIDChanged();
    void selectedRunsChanged();
    void selectedSpansChanged();
    void selectionOriginChanged();
    void adjustTargetChanged();
    void sectionBlocksChanged();
    void anchorIDChanged();

    // What happened, for the views (ReviewViewState keeps what they show).
    // Every accepted apply(), also of the same set again.
    void selectionApplied(const QSet<QUuid>& ids, kavri::ReviewSelection::SelectionOrigin origin);
    // Every scroll request, also to the same paragraph again.
    void scrollRequested(const QUuid& paragraphID);

private:
    struct Ops;

    ReviewState& m_review;
    QSet<QUuid> m_selection;
    std::optional<ClosedRange> m_selectedRange;
    bool m_canRemove = false;
    bool m_canRestore = false;
    std::optional<QUuid> m_selectedSourceID;
    std::optional<QUuid> m_selectedParagraphID;
    QList<ClosedRange> m_selectedRuns;
    QList<SelectionSpan> m_selectedSpans;
    SelectionOrigin m_selectionOrigin = SelectionOrigin::program;
    QSet<QUuid> m_summarySelection;
    qint64 m_summaryRevision = -1;
    // While a range selection is applied: the orders it spans, so that its
    // summary reads the words in place instead of looking each one up.
    struct RangeHint {
        qint64 from, through, revision;
    };
    std::optional<RangeHint> m_rangeHint;
    std::optional<AdjustTarget> m_adjustTarget;
    WordlessCuts::Verdict m_airBefore = WordlessCuts::Verdict::clipEdge();
    WordlessCuts::Verdict m_airAfter = WordlessCuts::Verdict::clipEdge();
    std::optional<std::pair<qint64, QList<double>>> m_playheadStartsCache;
    std::vector<PlanSections::Resolved> m_sections;
    QList<SectionBlock> m_sectionBlocks;
    std::optional<QUuid> m_anchorID;
};

} // namespace kavri
