#include "review/review_state.h"

#include "model/logging.h"
#include "model/sentences.h"
#include "review/review_event_sink.h"
#include "review/waveform_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace kavri {

namespace {

qsizetype unappliedCount(const ReviewEdits& e)
{
    return qsizetype(e.cuts.size() + e.restores.size() + e.boundaryOverrides.size()
                     + (e.wordlessCuts ? e.wordlessCuts->size() : 0) + (e.clipOrder ? 1 : 0));
}

} // namespace

ReviewState::ReviewState(const Transcript& transcript, QObject* parent)
    : QObject(parent),
      m_transcript(transcript),
      m_events(new ReviewEvents(this)),
      m_undoManager(new UndoManager(this)),
      m_savedEdits(new SavedEdits(
          [this] {
              return SavedEdits::Document{m_transcript, m_baselineReasons,  m_boundaryOverrides,
                                          clipOrder(),  m_plannerClipOrder, m_wordlessCuts->wordlessTokens()};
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

// ---- announcement helpers ----

void ReviewState::refreshIsEditingText()
{
    assign(m_isEditingText,
           m_find->isEditingSearch() || m_find->isEditingGoTo() || m_cutAdjustment->isEditingBoundary(),
           &ReviewState::isEditingTextChanged);
}

void ReviewState::installTranscript(Transcript transcript)
{
    m_selection->invalidateSummary();
    m_boundaryTimesCache.reset();
    const bool changed = !(m_transcript == transcript);
    m_transcript = std::move(transcript);
    if (changed) Q_EMIT transcriptChanged();
}

void ReviewState::mutateTranscript(const std::function<void(Transcript&)>& change)
{
    const qint64 before = m_transcript.revision();
    change(m_transcript);
    if (m_transcript.revision() != before) Q_EMIT transcriptChanged();
}

// ---- settable fields ----

void ReviewState::setWaveforms(WaveformStore* store)
{
    if (store == m_waveforms) return;
    if (store) store->setParent(this);
    delete m_waveforms;
    m_waveforms = store;
    Q_EMIT waveformsChanged();
}

void ReviewState::setShowsCuts(bool shows) { assign(m_showsCuts, shows, &ReviewState::showsCutsChanged); }

// ---- refill ----

void ReviewState::replace(const Transcript& transcript, const ReviewMedia& media,
                          const std::optional<QString>& language)
{
    installTranscript(transcript); // also invalidates the summary and the playhead stops
    assign(m_media, media, &ReviewState::mediaChanged);
    assign(m_language, language, &ReviewState::languageChanged);

    bool rtl = false;
    if (const auto decided = TextDirection::isRightToLeft(language)) {
        rtl = *decided;
    } else {
        QList<QString> texts;
        for (const auto& w : m_transcript.words()) {
            if (w.isPauseToken) continue;
            texts.append(w.text);
            if (texts.size() == 100) break;
        }
        rtl = TextDirection::isRightToLeftScript(texts);
    }
    assign(m_isRTL, rtl, &ReviewState::isRTLChanged);

    m_baselineReasons.clear();
    for (const auto& w : m_transcript.words())
        if (w.cutReason) m_baselineReasons.insert(w.id, *w.cutReason);

    refreshClips();
    m_plannerClipOrder = clipOrder();

    m_selection->clearSections();

    m_find->closeFind();
    m_find->setGoToText(QString());

    m_undoManager->removeAllActions();
    refreshUndoState();

    assign(m_boundaryOverrides, std::vector<ReviewEdits::BoundaryOverride>{}, &ReviewState::boundaryOverridesChanged);
    m_pristineBounds.clear();
    m_wordlessCuts->clear();
    m_boundsBase.reset();
    m_savedEdits->clear();

    m_cutAdjustment->dropSession();

    m_suggestions->refreshSuggestions();

    if (!m_selection->selection().isEmpty()) {
        m_selection->setAnchorID(std::nullopt);
        m_selection->apply({}, SelectionOrigin::program);
    }
}

// ---- undo ----

void ReviewState::registerUndo(const QString& name, std::function<void(ReviewState&)> body)
{
    if (m_undoDepth > 0) return;
    m_undoManager->beginUndoGrouping();
    // The manager is a child of this object, so its steps never outlive it.
    m_undoManager->registerUndo([this, body = std::move(body)] { body(*this); });
    m_undoManager->setActionName(name);
    m_undoManager->endUndoGrouping();
    refreshUndoState();
}

void ReviewState::refreshUndoState()
{
    assign(m_canUndo, m_undoManager->canUndo(), &ReviewState::canUndoChanged);
    assign(m_canRedo, m_undoManager->canRedo(), &ReviewState::canRedoChanged);
    assign(m_undoTitle, m_undoManager->undoMenuItemTitle(), &ReviewState::undoTitleChanged);
    assign(m_redoTitle, m_undoManager->redoMenuItemTitle(), &ReviewState::redoTitleChanged);
}

bool ReviewState::undo()
{
    if (m_cutAdjustment->isAdjustingCut()) {
        m_cutAdjustment->cancelAdjust();
        return true;
    }
    if (!m_undoManager->canUndo()) return false;
    const bool done = m_undoManager->undo();
    m_selection->refreshSelectionSummary();
    refreshUndoState();
    return done;
}

bool ReviewState::redo()
{
    if (m_cutAdjustment->isAdjustingCut() || !m_undoManager->canRedo()) return false;
    const bool done = m_undoManager->redo();
    m_selection->refreshSelectionSummary();
    refreshUndoState();
    return done;
}

// ---- events ----

void ReviewState::note(const QString& line) { writeStandardErrorLine(line); }

// ---- saved edits ----

void ReviewState::loadEdits(const ReviewEdits& edits, const QHash<QUuid, WordBounds>& pristineBounds,
                            const QList<WordlessCuts::Insertion>& wordlessTokens, const ReviewEditsStore& store,
                            const std::optional<QString>& jobID, const ReviewEdits& unapplied)
{
    m_savedEdits->beginLoading(store, jobID ? jobID : edits.jobID);
    assign(m_boundaryOverrides, edits.boundaryOverrides, &ReviewState::boundaryOverridesChanged);
    m_pristineBounds = pristineBounds;
    m_wordlessCuts->loadWordlessCuts(wordlessTokens);
    if (edits.clipOrder && !edits.clipOrder->empty()) applyClipOrder(*edits.clipOrder);
    ReviewEdits unappliedNow = unapplied;
    mutateTranscript([&](Transcript& t) { edits.apply(t, &unappliedNow); });
    m_savedEdits->finishLoading(std::move(unappliedNow), edits.clipOrder);
    if (const qsizetype kept = unappliedCount(m_savedEdits->unappliedEdits()); kept > 0)
        qCWarning(lcReview).noquote()
            << QStringLiteral(
                   "review_edits.json: %1 stored edit(s) could not be applied to this review; they stay in the file")
                   .arg(kept);
    // The marks were computed before the stored cuts were applied.
    m_suggestions->refreshSuggestions();
    m_selection->refreshSelectionSummary();
    m_undoManager->removeAllActions();
    refreshUndoState();
}

} // namespace kavri
