#pragma once

#include "model/cut_reason.h"
#include "model/plan_document.h"
#include "model/suggestions_document.h"
#include "model/transcript.h"
#include "review/boundary_snapshot.h"
#include "review/bounds_record.h"
#include "review/cut_adjust_session.h"
#include "review/cut_boundary.h"
#include "review/event_log.h"
#include "review/review_cut_adjustment.h"
#include "review/review_edits.h"
#include "review/review_event.h"
#include "review/review_events.h"
#include "review/review_find.h"
#include "review/review_media.h"
#include "review/review_selection.h"
#include "review/review_suggestions.h"
#include "review/review_wordless_cuts.h"
#include "review/saved_edits.h"
#include "review/suggestion_decisions_store.h"
#include "review/transcript_search.h"
#include "review/undo_manager.h"
#include "review/wordless_cuts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace kavri {

class ReviewEventSink;
class WaveformStore;

// The observable model of the open review: its transcript and media, every
// cut edit as one named undo step, the clip order and the boundary
// overrides. It owns the focused parts that hold the rest, each with its own
// observed properties: the selection (selection()), find and go-to
// (find()), boundary adjustment (cutAdjustment()), cuts between words
// (wordlessCuts()), the suggestions (suggestions()), the delayed saving of
// the user's edits (savedEdits()) and the record of what the user did
// (events()). The opener hands in the waveform store.
//
// Lives on the main thread. Every observed field has a getter and a signal
// named after it ("<field>Changed"); a signal fires only when the value
// really changed. The transcript is announced when its content changed.
// Requests to the views (scroll, a made selection) are signals with
// arguments; what the views show of them lives in ReviewViewState.
//
// Times are timeline seconds unless called clip-local (clip seconds).
class ReviewState : public QObject {
    Q_OBJECT

public:
    using SelectionOrigin = ReviewSelection::SelectionOrigin;
    using AdjustTarget = ReviewSelection::AdjustTarget;
    using SectionBlock = ReviewSelection::SectionBlock;

    // A word of a clip by its index as the stage documents count it.
    struct ClipWord {
        QString clip;
        qint64 word = 0;

        bool operator==(const ClipWord&) const = default;
    };

    struct ClipChip {
        QString clipID;
        SourceFile source;

        bool operator==(const ClipChip&) const = default;
    };

    using BoundarySnapshot = kavri::BoundarySnapshot;

    struct BoundaryTimesKey {
        qint64 revision = 0;
        std::vector<ReviewEdits::BoundaryOverride> overrides;
        QHash<QUuid, WordBounds> pristine;

        bool operator==(const BoundaryTimesKey&) const = default;
    };

    // Runs of words for the cut legend: cut now with a reason, and kept now
    // although the machine cut them with it.
    struct BulkCutCounts {
        qint64 restorable = 0;
        qint64 recuttable = 0;

        bool operator==(const BulkCutCounts&) const = default;
    };

    using Reasons = QHash<QUuid, std::optional<CutReason>>;       // word id -> reason (none: kept)
    using TokenCuts = std::vector<std::pair<QUuid, WordlessCut>>; // token id -> cut, in order
    using Anchors = QList<std::optional<CutBoundary::Anchor>>;
    using Edge = ReviewEdits::BoundaryOverride::Edge;
    using Suggestion = C4Suggestions::Suggestion;

    explicit ReviewState(const Transcript& transcript = Transcript::empty(), QObject* parent = nullptr);
    // Writes pending edits: a review torn down within the save delay would
    // otherwise lose its last edits.
    ~ReviewState() override;

    // ---- the review as a whole ----

    // Installs a newly opened review and clears everything of the previous one.
    void replace(const Transcript& transcript, const ReviewMedia& media, const std::optional<QString>& language);

    const Transcript& transcript() const noexcept { return m_transcript; }
    const ReviewMedia& media() const noexcept { return m_media; }
    // The audio envelopes of the open review; none until the opener hands a
    // store in.
    WaveformStore* waveforms() const noexcept { return m_waveforms; }
    // Takes the store of a newly opened review as a child; the previous one
    // goes (a measurement it started runs on to write its cache).
    void setWaveforms(WaveformStore* store);
    bool showsCuts() const noexcept { return m_showsCuts; }
    void setShowsCuts(bool shows);
    bool isRTL() const noexcept { return m_isRTL; }
    const std::optional<QString>& language() const noexcept { return m_language; }
    // A text field of the find bar, the go-to field or the cut adjust bar is
    // being edited.
    bool isEditingText() const noexcept { return m_isEditingText; }

    ReviewEvents& events() const noexcept { return *m_events; }

    // ---- selection, sections and scrolling ----

    ReviewSelection& selection() const noexcept { return *m_selection; }

    // ---- cut editing and undo ----

    // For the review's parts: every edit goes through these, so that it is
    // announced and undone as one step.
    // Changes the transcript in place; announced when its revision moved.
    void mutateTranscript(const std::function<void(Transcript&)>& change);

    // Registers one named undo step whose body re-runs an operation with the
    // previous values; nothing while undoDepth is above 0.
    void registerUndo(const QString& name, std::function<void(ReviewState&)> body);
    // Raises undoDepth for the life of the guard.
    struct DepthGuard {
        explicit DepthGuard(ReviewState& s) : state(s) { ++state.m_undoDepth; }
        ~DepthGuard() { --state.m_undoDepth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        ReviewState& state;
    };

    UndoManager& undoManager() const noexcept { return *m_undoManager; }
    int undoDepth() const noexcept { return m_undoDepth; }
    bool canUndo() const noexcept { return m_canUndo; }
    bool canRedo() const noexcept { return m_canRedo; }
    const QString& undoTitle() const noexcept { return m_undoTitle; }
    const QString& redoTitle() const noexcept { return m_redoTitle; }
    const QHash<QUuid, CutReason>& baselineReasons() const noexcept { return m_baselineReasons; }

    void setCutReason(const std::optional<CutReason>& reason, const QSet<QUuid>& ids, ReviewEvent::Source source,
                      const std::optional<QString>& suggestionID = std::nullopt);
    void applyReasons(const Reasons& reasons, const QString& name);
    void applyBulk(const Reasons& reasons, const QList<QUuid>& removing, const TokenCuts& adding, const QString& name);
    void remove(const TranscriptWord& word);
    void restoreSelected();
    std::map<CutReason, BulkCutCounts> bulkCutCounts() const;
    bool restoreAll(CutReason reason);
    bool cutAllAgain(CutReason reason);
    void refreshUndoState();
    // The review screen's Undo and Redo: while a boundary adjustment is live,
    // Undo cancels it and Redo does nothing. True when something happened.
    bool undo();
    bool redo();

    // ---- find and go-to ----

    ReviewFind& find() const noexcept { return *m_find; }

    // ---- clip order ----

    const QList<ClipChip>& clips() const noexcept { return m_clips; }
    std::vector<QString> clipOrder() const;
    const std::vector<QString>& plannerClipOrder() const noexcept { return m_plannerClipOrder; }
    void refreshClips();
    bool applyClipOrder(const std::vector<QString>& order);
    bool reorderClips(const std::vector<QString>& order);
    bool moveClip(const QString& id, const QString& target);
    void focusClip(const QString& clipID);

    // ---- boundary adjustment ----

    ReviewCutAdjustment& cutAdjustment() const noexcept { return *m_cutAdjustment; }

    // ---- cuts between words ----

    ReviewWordlessCuts& wordlessCuts() const noexcept { return *m_wordlessCuts; }

    // ---- suggestions ----

    ReviewSuggestions& suggestions() const noexcept { return *m_suggestions; }

    // ---- saved edits ----

    SavedEdits& savedEdits() const noexcept { return *m_savedEdits; }

    // Puts the stored edits back into every part of the review. `unapplied`: what the review bundle could not put back
    // of the stored edits. It is saved along with the edits, as are the stored cuts and restores of words this build
    // lacks, so that saving never loses what could not be read back.
    void loadEdits(const ReviewEdits& edits, const QHash<QUuid, WordBounds>& pristineBounds,
                   const QList<WordlessCuts::Insertion>& wordlessTokens, const ReviewEditsStore& store,
                   const std::optional<QString>& jobID, const ReviewEdits& unapplied = {});

    // ---- boundary overrides and snapshots ----

    const std::vector<ReviewEdits::BoundaryOverride>& boundaryOverrides() const noexcept { return m_boundaryOverrides; }
    const QHash<QUuid, WordBounds>& pristineBounds() const noexcept { return m_pristineBounds; }

    std::optional<double> boundaryOverride(const QString& clip, qint64 wordIndex, Edge edge) const;
    bool hasBoundaryOverride(const TranscriptWord& word) const;
    bool isOverridden(const Anchors& anchors) const;
    bool setBoundaryOverride(const TranscriptWord& word, Edge edge, double seconds);
    bool resetBoundaryOverride(const TranscriptWord& word, Edge edge);
    void reset(const Anchors& anchors);
    void resetAsOneStep(const Anchors& anchors);
    BoundarySnapshot boundarySnapshot() const;
    void applyBoundarySnapshot(const BoundarySnapshot& snapshot);
    bool movedSince(const BoundarySnapshot& snapshot) const;
    bool hasAdjustedBoundaryInCut(const CutBoundary::Span& cut) const;
    bool hasAdjustedBoundaryInSegment(const CutBoundary::Span& segment) const;
    const QList<double>& overriddenBoundaryTimes();
    // For the review's parts.
    // Drops these moves (word id, move) without touching the words, which
    // already stand where they belong without them.
    void forgetBoundaryOverrides(const std::vector<std::pair<QUuid, ReviewEdits::BoundaryOverride>>& moves);
    // Moves the edges again that taking out a cut between words dropped.
    void putBackOverrides(const std::vector<ReviewEdits::BoundaryOverride>& dropped);

Q_SIGNALS:
    void transcriptChanged();
    void mediaChanged();
    void waveformsChanged();
    void showsCutsChanged();
    void isRTLChanged();
    void languageChanged();
    void isEditingTextChanged();
    void canUndoChanged();
    void canRedoChanged();
    void undoTitleChanged();
    void redoTitleChanged();
    void clipsChanged();
    void boundaryOverridesChanged();

private:
    using Signal = void (ReviewState::*)();

    // Private helpers of each group of operations, defined in that group's
    // source file (nested, so they reach the fields).
    struct EditingOps;
    struct ClipOps;
    struct OverrideOps;

    // Stores the value and announces it when it differs.
    template <typename T, typename V>
    bool assign(T& field, V&& value, Signal signal)
    {
        if (field == value) return false;
        field = std::forward<V>(value);
        Q_EMIT(this->*signal)();
        return true;
    }
    // Stores and announces every assignment (types without equality).
    template <typename T, typename V>
    void assignAlways(T& field, V&& value, Signal signal)
    {
        field = std::forward<V>(value);
        Q_EMIT(this->*signal)();
    }
    // Announces isEditingText when the combination of the editing flags changed.
    void refreshIsEditingText();

    // Replaces the transcript as a whole (announced when its content
    // differs). Drops every cache keyed by revision: a new value counts its
    // revisions afresh.
    void installTranscript(Transcript transcript);

    template <typename... Args>
    void logEvent(Args&&... args)
    {
        m_events->logEvent(std::forward<Args>(args)...);
    }
    // One line on standard error for inconsistent but survivable states.
    static void note(const QString& line);

    void scheduleEditsWrite() { m_savedEdits->scheduleEditsWrite(); }
    void flushEdits() { m_savedEdits->flushEdits(); }

    // ---- fields (main thread only) ----

    Transcript m_transcript;
    ReviewMedia m_media;
    WaveformStore* m_waveforms = nullptr; // child
    bool m_showsCuts = true;
    bool m_isRTL = false;
    std::optional<QString> m_language;

    std::optional<std::pair<BoundaryTimesKey, QList<double>>> m_boundaryTimesCache;
    bool m_isEditingText = false;
    ReviewFind* m_find = nullptr; // child

    ReviewEvents* m_events = nullptr;     // child
    UndoManager* m_undoManager = nullptr; // child
    int m_undoDepth = 0;
    bool m_canUndo = false;
    bool m_canRedo = false;
    QString m_undoTitle;
    QString m_redoTitle;

    QList<ClipChip> m_clips;
    std::vector<QString> m_plannerClipOrder;
    QHash<QUuid, CutReason> m_baselineReasons;
    QHash<QUuid, WordBounds> m_pristineBounds;
    SavedEdits* m_savedEdits = nullptr; // child
    std::vector<ReviewEdits::BoundaryOverride> m_boundaryOverrides;
    // The table that snapshots of this review keep their word bounds against.
    mutable std::shared_ptr<const BoundsRecord::Table> m_boundsBase;

    ReviewSuggestions* m_suggestions = nullptr;     // child
    ReviewWordlessCuts* m_wordlessCuts = nullptr;   // child
    ReviewCutAdjustment* m_cutAdjustment = nullptr; // child
    ReviewSelection* m_selection = nullptr;         // child
};

inline size_t qHash(const ReviewState::ClipWord& w, size_t seed = 0) noexcept
{
    return qHashMulti(seed, w.clip, w.word);
}

} // namespace kavri
