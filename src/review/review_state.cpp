/*
 * Ties the parts of an open review together: builds them, swaps in a newly opened transcript, puts
 * stored edits back and routes the screen's Undo and Redo. The parts hold the state and reach one
 * another through the review, so the order in which they are made and called matters. replace()
 * clears the saved edits, so loadEdits() has to come after it. While a boundary adjustment is live
 * it takes Undo and Redo over from the document's history.
 */
#include "review/review_state.h"

#include "model/logging.h"
#include "review/observed_field.h"
#include "review/waveform_store.h"

namespace kavri {

namespace {

// A stored clip order counts as one edit however many clips it names, and an absent list of
// wordless cuts as none: two cuts, one override and an order of five clips give 4.
qsizetype unappliedCount(const ReviewEdits& e)
{
    return qsizetype(e.cuts.size() + e.restores.size() + e.boundaryOverrides.size()
                     + (e.wordlessCuts ? e.wordlessCuts->size() : 0) + (e.clipOrder ? 1 : 0));
}

} // namespace

// The lambda reads m_wordlessCuts, which is still null while SavedEdits is being made, so it must
// not run before the body below has finished.
ReviewState::ReviewState(const Transcript& transcript, QObject* parent)
    : QObject(parent),
      m_document(new ReviewDocument(*this, transcript)),
      m_events(new ReviewEvents(this)),
      m_savedEdits(new SavedEdits(
          [this] {
              // A live adjustment's moves are saved as they are made, so a
              // crash keeps them; Cancel puts them back and saves again.
              const ReviewDocument& d = *m_document;
              return SavedEdits::Document{d.transcript(), d.baselineReasons(),  d.boundaryOverrides(),
                                          d.clipOrder(),  d.plannerClipOrder(), m_wordlessCuts->wordlessTokens()};
          },
          this))
{
    // The parts reach the review through this object, so they come last.
    m_find = new ReviewFind(*this);
    m_suggestions = new ReviewSuggestions(*this);
    m_wordlessCuts = new ReviewWordlessCuts(*this);
    m_cutAdjustment = new ReviewCutAdjustment(*this);
    m_selection = new ReviewSelection(*this);
    connect(m_find, &ReviewFind::isEditingSearchChanged, this, &ReviewState::refreshIsEditingText);
    connect(m_find, &ReviewFind::isEditingGoToChanged, this, &ReviewState::refreshIsEditingText);
    connect(m_cutAdjustment, &ReviewCutAdjustment::isEditingBoundaryChanged, this, &ReviewState::refreshIsEditingText);
}

ReviewState::~ReviewState()
{
    // Children outlive the fields the edits are taken from: write now.
    if (m_savedEdits->hasPendingEditsWrite()) m_savedEdits->flushEdits();
}

void ReviewState::refreshIsEditingText()
{
    assignObserved(this, m_isEditingText,
                   m_find->isEditingSearch() || m_find->isEditingGoTo() || m_cutAdjustment->isEditingBoundary(),
                   &ReviewState::isEditingTextChanged);
}

void ReviewState::setWaveforms(WaveformStore* store)
{
    // Without this return, handing in the current store again would delete it and keep a dangling
    // pointer.
    if (store == m_waveforms) return;
    if (store) store->setParent(this);
    delete m_waveforms;
    m_waveforms = store;
    Q_EMIT waveformsChanged();
}

void ReviewState::setShowsCuts(bool shows) { assignObserved(this, m_showsCuts, shows, &ReviewState::showsCutsChanged); }

void ReviewState::replace(const Transcript& transcript, const ReviewMedia& media,
                          const std::optional<QString>& language)
{
    // The new transcript goes in first, so that the parts reset below already read from it.
    m_document->install(transcript, media, language);

    m_selection->clearSections();

    m_find->closeFind();
    m_find->setGoToText(QString());

    m_wordlessCuts->clear();
    m_savedEdits->clear();

    // The session's handles name words of the transcript just replaced, so it is dropped here,
    // where undo() would cancel it.
    m_cutAdjustment->dropSession();

    m_suggestions->refreshSuggestions();

    // apply() announces even an unchanged set, so an empty selection is left alone. The program
    // origin keeps the call clear of the limit a live adjustment puts on selections.
    if (!m_selection->selection().isEmpty()) {
        m_selection->setAnchorID(std::nullopt);
        m_selection->apply({}, SelectionOrigin::program);
    }
}

bool ReviewState::undo()
{
    // Cancelling the adjustment counts as the whole undo; the history keeps its top step for the
    // next call.
    if (m_cutAdjustment->isAdjustingCut()) {
        m_cutAdjustment->cancelAdjust();
        return true;
    }
    UndoManager& manager = m_document->undoManager();
    if (!manager.canUndo()) return false;
    const bool done = manager.undo();
    // The summary is computed on request, so it has to be brought up to date after the history has
    // changed the words. This also runs when the step reports failure.
    m_selection->refreshSelectionSummary();
    m_document->refreshUndoState();
    return done;
}

bool ReviewState::canUndo() const { return m_cutAdjustment->isAdjustingCut() || m_document->canUndo(); }

bool ReviewState::canRedo() const { return !m_cutAdjustment->isAdjustingCut() && m_document->canRedo(); }

QString ReviewState::undoTitle() const
{
    return m_cutAdjustment->isAdjustingCut() ? QStringLiteral("Undo Adjust") : m_document->undoTitle();
}

bool ReviewState::redo()
{
    UndoManager& manager = m_document->undoManager();
    if (m_cutAdjustment->isAdjustingCut() || !manager.canRedo()) return false;
    const bool done = manager.redo();
    m_selection->refreshSelectionSummary();
    m_document->refreshUndoState();
    return done;
}

void ReviewState::loadEdits(const ReviewEdits& edits, const QHash<QUuid, WordBounds>& pristineBounds,
                            const QList<WordlessCuts::Insertion>& wordlessTokens, const ReviewEditsStore& store,
                            const std::optional<QString>& jobID, const ReviewEdits& unapplied)
{
    // The caller's job ID wins; the one stored with the edits fills in when there is none.
    m_savedEdits->beginLoading(store, jobID ? jobID : edits.jobID);
    // Placed, an override is the review's own; the save tells whether it is
    // still as stored.
    std::vector<ReviewEdits::BoundaryOverride> placed = edits.boundaryOverrides;
    for (auto& o : placed) o.fingerprint.reset();
    m_document->loadBounds(placed, pristineBounds, wordlessTokens);
    // An empty stored order is treated like a missing one, which leaves the clips as they are.
    if (edits.clipOrder && !edits.clipOrder->empty()) m_document->applyClipOrder(*edits.clipOrder);
    // Starts from what the caller already failed to place; apply() gets this copy to add its own
    // leftovers to, so both reach the save together.
    ReviewEdits unappliedNow = unapplied;
    ReviewEdits::Unfingerprinted unfingerprinted;
    m_document->mutateTranscript([&](Transcript& t) { edits.apply(t, &unappliedNow, &unfingerprinted); });
    // Read now, because the next statement moves the struct away.
    const qsizetype lacking = unfingerprinted.lackingWords;
    m_savedEdits->finishLoading(std::move(unappliedNow), edits.clipOrder, std::move(unfingerprinted));
    if (const qsizetype kept = unappliedCount(m_savedEdits->unappliedEdits()) + lacking; kept > 0)
        qCWarning(lcReview).noquote()
            << QStringLiteral(
                   "review_edits.json: %1 stored edit(s) could not be applied to this review; they stay in the file")
                   .arg(kept);
    // The marks were computed before the stored cuts were applied.
    m_suggestions->refreshSuggestions();
    m_selection->refreshSelectionSummary();
    // Loading must not be undoable, so the history is emptied once everything is in place; the
    // undo state is refreshed after that, or the menu would still offer the removed steps.
    m_document->undoManager().removeAllActions();
    m_document->refreshUndoState();
}

} // namespace kavri
