#pragma once

#include "model/cut_reason.h"
#include "model/plan_document.h"
#include "model/suggestions_document.h"
#include "model/transcript.h"
#include "review/cut_adjust_session.h"
#include "review/cut_boundary.h"
#include "review/edit_inputs.h"
#include "review/event_log.h"
#include "review/review_cut_adjustment.h"
#include "review/review_document.h"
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

// The observable model of the open review. It owns the focused parts that
// hold it, each with its own observed properties: the edit document with its
// undo history (document()), the selection (selection()), find and go-to
// (find()), boundary adjustment (cutAdjustment()), cuts between words
// (wordlessCuts()), the suggestions (suggestions()), the delayed saving of
// the user's edits (savedEdits()) and the record of what the user did
// (events()). What spans the parts stays here: opening a review, loading its
// stored edits, the screen's Undo and Redo, and whether a text field is
// being edited. The opener hands in the waveform store.
//
// Lives on the main thread. Every observed field has a getter and a signal
// named after it ("<field>Changed"); a signal fires only when the value
// really changed. Requests to the views (scroll, a made selection) are
// signals with arguments; what the views show of them lives in
// ReviewViewState.
class ReviewState : public QObject {
    Q_OBJECT

public:
    using SelectionOrigin = ReviewSelection::SelectionOrigin;
    using AdjustTarget = ReviewSelection::AdjustTarget;
    using SectionBlock = ReviewSelection::SectionBlock;

    using Suggestion = C4Suggestions::Suggestion;

    explicit ReviewState(const Transcript& transcript = Transcript::empty(), QObject* parent = nullptr);
    // Writes pending edits: a review torn down within the save delay would
    // otherwise lose its last edits.
    ~ReviewState() override;

    // ---- the review as a whole ----

    // Installs a newly opened review and clears everything of the previous one.
    void replace(const Transcript& transcript, const ReviewMedia& media, const std::optional<QString>& language);

    // Puts the stored edits back into every part of the review. `unapplied`: what the review bundle could not put back
    // of the stored edits. It is saved along with the edits, as are the stored cuts and restores of words this build
    // lacks, so that saving never loses what could not be read back.
    void loadEdits(const ReviewEdits& edits, const QHash<QUuid, WordBounds>& pristineBounds,
                   const QList<WordlessCuts::Insertion>& wordlessTokens, const ReviewEditsStore& store,
                   const std::optional<QString>& jobID, const ReviewEdits& unapplied = {});

    // The audio envelopes of the open review; none until the opener hands a
    // store in.
    WaveformStore* waveforms() const noexcept { return m_waveforms; }
    // Takes the store of a newly opened review as a child; the previous one
    // goes (a measurement it started runs on to write its cache).
    void setWaveforms(WaveformStore* store);
    bool showsCuts() const noexcept { return m_showsCuts; }
    void setShowsCuts(bool shows);
    // A text field of the find bar, the go-to field or the cut adjust bar is
    // being edited.
    bool isEditingText() const noexcept { return m_isEditingText; }

    // The review screen's Undo and Redo: while a boundary adjustment is live,
    // Undo cancels it and Redo does nothing. True when something happened.
    bool undo();
    bool redo();
    // What they do now, for the menu: while an adjustment is live, Undo puts
    // its moves back ("Undo Adjust") and Redo waits.
    bool canUndo() const;
    bool canRedo() const;
    QString undoTitle() const;

    // ---- the parts ----

    // The edit document: transcript, media, cut reasons, boundary overrides,
    // clip order and the undo history.
    ReviewDocument& document() const noexcept { return *m_document; }
    ReviewSelection& selection() const noexcept { return *m_selection; }
    ReviewFind& find() const noexcept { return *m_find; }
    ReviewCutAdjustment& cutAdjustment() const noexcept { return *m_cutAdjustment; }
    ReviewWordlessCuts& wordlessCuts() const noexcept { return *m_wordlessCuts; }
    ReviewSuggestions& suggestions() const noexcept { return *m_suggestions; }
    SavedEdits& savedEdits() const noexcept { return *m_savedEdits; }
    ReviewEvents& events() const noexcept { return *m_events; }

Q_SIGNALS:
    void waveformsChanged();
    void showsCutsChanged();
    void isEditingTextChanged();

private:
    // Announces isEditingText when the combination of the editing flags changed.
    void refreshIsEditingText();

    // ---- fields (main thread only) ----

    WaveformStore* m_waveforms = nullptr; // child
    bool m_showsCuts = true;
    bool m_isEditingText = false;

    // Children. The document comes first: the others reach it as they are made.
    ReviewDocument* m_document = nullptr;
    ReviewEvents* m_events = nullptr;
    SavedEdits* m_savedEdits = nullptr;
    ReviewFind* m_find = nullptr;
    ReviewSuggestions* m_suggestions = nullptr;
    ReviewWordlessCuts* m_wordlessCuts = nullptr;
    ReviewCutAdjustment* m_cutAdjustment = nullptr;
    ReviewSelection* m_selection = nullptr;
};

} // namespace kavri
