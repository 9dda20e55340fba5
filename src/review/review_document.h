#pragma once

#include "model/cut_reason.h"
#include "model/transcript.h"
#include "review/cut_boundary.h"
#include "review/edit_inputs.h"
#include "review/review_edits.h"
#include "review/review_event.h"
#include "review/review_media.h"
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

namespace kavri {

template <typename Owner>
class ObservedBatch;

class ReviewState;

// The edit document of the open review: its transcript and media, the cut
// reason of every word with the machine's as the baseline, the boundary
// overrides with the bounds they replaced, the clip order, and the undo
// history in which every edit is one named step.
//
// Main thread only; owned by the review, whose other parts it keeps in step
// after each edit (selection summary, suggestion marks, the delayed save).
// Each property is announced only when it changed; the transcript when its
// content changed.
//
// Times are timeline seconds unless called clip-local (clip seconds).
class ReviewDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(kavri::Transcript transcript READ transcript NOTIFY transcriptChanged)
    Q_PROPERTY(kavri::ReviewMedia media READ media NOTIFY mediaChanged)
    Q_PROPERTY(bool isRTL READ isRTL NOTIFY isRTLChanged)
    Q_PROPERTY(std::optional<QString> language READ language NOTIFY languageChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY undoTitleChanged)
    Q_PROPERTY(QString redoTitle READ redoTitle NOTIFY redoTitleChanged)
    Q_PROPERTY(QList<kavri::ReviewDocument::ClipChip> clips READ clips NOTIFY clipsChanged)
    Q_PROPERTY(std::vector<kavri::ReviewEdits::BoundaryOverride> boundaryOverrides READ boundaryOverrides NOTIFY
                   boundaryOverridesChanged)

public:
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

    struct BoundaryTimesKey {
        qint64 revision = 0;
        std::vector<ReviewEdits::BoundaryOverride> overrides;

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

    ReviewDocument(ReviewState& review, const Transcript& transcript);

    const Transcript& transcript() const noexcept { return m_transcript; }
    const ReviewMedia& media() const noexcept { return m_media; }
    bool isRTL() const noexcept { return m_isRTL; }
    const std::optional<QString>& language() const noexcept { return m_language; }

    // ---- cut editing ----

    void setCutReason(const std::optional<CutReason>& reason, const QSet<QUuid>& ids, ReviewEvent::Source source,
                      const std::optional<QString>& suggestionID = std::nullopt);
    void applyReasons(const Reasons& reasons, const QString& name);
    void applyBulk(const Reasons& reasons, const QList<QUuid>& removing, const TokenCuts& adding, const QString& name);
    void remove(const TranscriptWord& word);
    void restoreSelected();
    std::map<CutReason, BulkCutCounts> bulkCutCounts() const;
    bool restoreAll(CutReason reason);
    bool cutAllAgain(CutReason reason);
    const QHash<QUuid, CutReason>& baselineReasons() const noexcept { return m_baselineReasons; }

    // ---- undo ----

    // Registers one named undo step whose body re-runs an operation with the
    // previous values; nothing while undoDepth is above 0. An edit registers
    // before it changes anything: an open adjustment ends here, and is judged
    // on its own moves alone.
    void registerUndo(const QString& name, std::function<void()> body);
    // Raises undoDepth for the life of the guard: the steps an operation
    // takes through other operations are not steps of their own, and the
    // selection is trimmed to the words they leave once the last guard goes.
    struct DepthGuard {
        explicit DepthGuard(ReviewDocument& d) : document(d) { ++document.m_undoDepth; }
        ~DepthGuard() { document.leaveDepth(); }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        ReviewDocument& document;
    };

    UndoManager& undoManager() const noexcept { return *m_undoManager; }
    int undoDepth() const noexcept { return m_undoDepth; }
    bool canUndo() const noexcept { return m_canUndo; }
    bool canRedo() const noexcept { return m_canRedo; }
    const QString& undoTitle() const noexcept { return m_undoTitle; }
    const QString& redoTitle() const noexcept { return m_redoTitle; }
    void refreshUndoState();

    // ---- clip order ----

    const QList<ClipChip>& clips() const noexcept { return m_clips; }
    std::vector<QString> clipOrder() const;
    const std::vector<QString>& plannerClipOrder() const noexcept { return m_plannerClipOrder; }
    void refreshClips();
    bool applyClipOrder(const std::vector<QString>& order);
    bool reorderClips(const std::vector<QString>& order);
    bool moveClip(const QString& id, const QString& target);
    void focusClip(const QString& clipID);

    // ---- boundary overrides ----

    const std::vector<ReviewEdits::BoundaryOverride>& boundaryOverrides() const noexcept { return m_boundaryOverrides; }
    // The clip-local bounds the machine gave a word (none for a token).
    std::optional<ClosedRange> machineBounds(const QUuid& wordID) const;

    std::optional<double> boundaryOverride(const QString& clip, qint64 wordIndex, Edge edge) const;
    bool hasBoundaryOverride(const TranscriptWord& word) const;
    // Whether the edge stands where a move put it: moved, honoured, and not
    // governed by a cut between words beside it.
    bool movesEdge(const TranscriptWord& word, Edge edge) const;
    bool isOverridden(const Anchors& anchors) const;
    bool setBoundaryOverride(const TranscriptWord& word, Edge edge, double seconds);
    bool resetBoundaryOverride(const TranscriptWord& word, Edge edge);
    void reset(const Anchors& anchors);
    // Puts the anchors' edges back on the machine's cut, and every cut
    // between words touching `touching` back to its default extent, as one
    // step "Reset to Kavri's Cut" (none when nothing changes).
    void resetAsOneStep(const Anchors& anchors, const std::optional<CutBoundary::Span>& touching = std::nullopt);
    // The inputs that reset would set, with their new values; empty when it
    // would change nothing. What offers the reset asks this too.
    EditInputs resetInputs(const Anchors& anchors, const std::optional<CutBoundary::Span>& touching) const;
    bool hasAdjustedBoundaryInCut(const CutBoundary::Span& cut) const;
    bool hasAdjustedBoundaryInSegment(const CutBoundary::Span& segment) const;
    const QList<double>& overriddenBoundaryTimes();

    // ---- inputs ----

    // Sets each input to its value and lays out again the clips they touch;
    // returns the values they replaced. No step.
    EditInputs changeInputs(const EditInputs& values);
    // changeInputs as the named step `name`, whose Undo puts back the
    // values it replaced and whose Redo the values Undo replaced, under the
    // same name. False, with no step, when nothing changed.
    bool editInputs(const QString& name, const EditInputs& values);
    // Registers the step `name` that puts back `before` (nothing while
    // undoDepth is above 0).
    void registerInputStep(const QString& name, EditInputs before);
    // The inputs of `before` that now hold another value, with their values
    // from `before`.
    EditInputs changedSince(const EditInputs& before) const;
    // While recording, every change of inputs adds the values it replaced
    // (the first of each input) to the record: an adjustment's moves.
    void startRecording() { m_recording = EditInputs{}; }
    std::optional<EditInputs> stopRecording() { return std::exchange(m_recording, std::nullopt); }
    const std::optional<EditInputs>& recording() const noexcept { return m_recording; }

Q_SIGNALS:
    void transcriptChanged();
    void mediaChanged();
    void isRTLChanged();
    void languageChanged();
    void canUndoChanged();
    void canRedoChanged();
    void undoTitleChanged();
    void redoTitleChanged();
    void clipsChanged();
    void boundaryOverridesChanged();

private:
    // The review installs and loads a document; the cuts between words
    // rewrite the words of a clip. Nothing else edits the transcript but
    // through the operations above.
    friend class ReviewState;
    friend class ReviewWordlessCuts;

    // Private helpers of each group of operations, defined in that group's
    // source file (nested, so they reach the fields).
    struct EditingOps;
    struct OverrideOps;

    // Ends one DepthGuard.
    void leaveDepth();
    // Changes the transcript in place; announced when its revision moved.
    void mutateTranscript(const std::function<void(Transcript&)>& change);
    // Installs a newly opened review: its transcript, media and language,
    // the machine's cuts as the baseline and its clip order as the
    // planner's; drops the undo history and every boundary move.
    void install(const Transcript& transcript, const ReviewMedia& media, const std::optional<QString>& language);
    // The stored moves and cuts between words of a loaded review, with the
    // bounds the moves replaced and the cuts' insertions; the words already
    // stand as the bundle built them, and are laid out again by the rule.
    void loadBounds(const std::vector<ReviewEdits::BoundaryOverride>& overrides,
                    const QHash<QUuid, WordBounds>& pristineBounds, const QList<WordlessCuts::Insertion>& insertions);
    // Lays the clips out again from the inputs.
    void layOutClips(const QSet<QString>& clips);

    // Replaces the transcript as a whole (announced by the batch when its
    // content differs). Drops every cache keyed by revision: a new value
    // counts its revisions afresh.
    void installTranscript(Transcript transcript, ObservedBatch<ReviewDocument>& batch);
    // The chips of the transcript's clips, in timeline order.
    QList<ClipChip> clipChips() const;
    void storeUndoState(ObservedBatch<ReviewDocument>& batch);
    void setOverrides(std::vector<ReviewEdits::BoundaryOverride> list);
    // Sets the words' reasons, one rebuild of the transcript per reason.
    void setReasons(const Reasons& reasons);

    ReviewState& m_review;
    Transcript m_transcript;
    ReviewMedia m_media;
    bool m_isRTL = false;
    std::optional<QString> m_language;

    UndoManager* m_undoManager = nullptr; // child
    int m_undoDepth = 0;
    bool m_canUndo = false;
    bool m_canRedo = false;
    QString m_undoTitle;
    QString m_redoTitle;

    QList<ClipChip> m_clips;
    std::vector<QString> m_plannerClipOrder;
    QHash<QUuid, CutReason> m_baselineReasons;
    // word id -> the clip-local bounds the machine gave it; never edited
    QHash<QUuid, ClosedRange> m_machineBounds;
    std::vector<ReviewEdits::BoundaryOverride> m_boundaryOverrides;
    std::optional<std::pair<BoundaryTimesKey, QList<double>>> m_boundaryTimesCache;
    std::optional<EditInputs> m_recording;
};

inline size_t qHash(const ReviewDocument::ClipWord& w, size_t seed = 0) noexcept
{
    return qHashMulti(seed, w.clip, w.word);
}

} // namespace kavri
