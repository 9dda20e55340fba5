#include "review/review_document.h"

#include "model/sentences.h"
#include "review/observed_field.h"
#include "review/review_selection.h"
#include "review/review_state.h"

namespace kavri {

ReviewDocument::ReviewDocument(ReviewState& review, const Transcript& transcript)
    : QObject(&review), m_review(review), m_transcript(transcript), m_undoManager(new UndoManager(this))
{}

void ReviewDocument::installTranscript(Transcript transcript, ObservedBatch<ReviewDocument>& batch)
{
    m_review.selection().invalidateSummary();
    m_boundaryTimesCache.reset();
    batch.assign(m_transcript, std::move(transcript), &ReviewDocument::transcriptChanged);
}

void ReviewDocument::leaveDepth()
{
    if (--m_undoDepth > 0) return;
    // Judged on what the whole operation left: its steps may have taken a
    // selected word out and put it back.
    m_review.selection().trimToTranscript();
}

void ReviewDocument::mutateTranscript(const std::function<void(Transcript&)>& change)
{
    const qint64 before = m_transcript.revision();
    change(m_transcript);
    if (m_transcript.revision() != before) Q_EMIT transcriptChanged();
}

void ReviewDocument::install(const Transcript& transcript, const ReviewMedia& media,
                             const std::optional<QString>& language)
{
    // The whole review is stored before any of it is announced: an observer
    // of the transcript reads the media, clips and history that go with it
    // (the screen rebuilds the player from both at once).
    ObservedBatch<ReviewDocument> batch(this);
    installTranscript(transcript, batch); // also invalidates the summary and the playhead stops
    batch.assign(m_media, media, &ReviewDocument::mediaChanged);
    batch.assign(m_language, language, &ReviewDocument::languageChanged);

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
    batch.assign(m_isRTL, rtl, &ReviewDocument::isRTLChanged);

    m_baselineReasons.clear();
    for (const auto& w : m_transcript.words())
        if (w.cutReason) m_baselineReasons.insert(w.id, *w.cutReason);

    batch.assign(m_clips, clipChips(), &ReviewDocument::clipsChanged);
    m_plannerClipOrder = clipOrder();

    m_undoManager->removeAllActions();
    storeUndoState(batch);

    batch.assign(m_boundaryOverrides, std::vector<ReviewEdits::BoundaryOverride>{},
                 &ReviewDocument::boundaryOverridesChanged);
    m_machineBounds.clear();
    m_machineBounds.reserve(m_transcript.words().size());
    for (const auto& w : m_transcript.words())
        if (!w.isUserCut) m_machineBounds.insert(w.id, ClosedRange{w.localStart, w.localEnd});
    batch.announce();
}

void ReviewDocument::registerUndo(const QString& name, std::function<void()> body)
{
    if (m_undoDepth > 0) return;
    // An open adjustment ends first, its moves a step beneath this edit.
    m_review.cutAdjustment().endBeforeEdit();
    m_undoManager->beginUndoGrouping();
    // The manager is a child of this object and the bodies reach only this
    // object and its siblings, so a step never outlives what it edits.
    m_undoManager->registerUndo(std::move(body));
    m_undoManager->setActionName(name);
    m_undoManager->endUndoGrouping();
    refreshUndoState();
}

void ReviewDocument::refreshUndoState()
{
    ObservedBatch<ReviewDocument> batch(this);
    storeUndoState(batch);
    batch.announce();
}

void ReviewDocument::storeUndoState(ObservedBatch<ReviewDocument>& batch)
{
    batch.assign(m_canUndo, m_undoManager->canUndo(), &ReviewDocument::canUndoChanged);
    batch.assign(m_canRedo, m_undoManager->canRedo(), &ReviewDocument::canRedoChanged);
    batch.assign(m_undoTitle, m_undoManager->undoMenuItemTitle(), &ReviewDocument::undoTitleChanged);
    batch.assign(m_redoTitle, m_undoManager->redoMenuItemTitle(), &ReviewDocument::redoTitleChanged);
}

} // namespace kavri
