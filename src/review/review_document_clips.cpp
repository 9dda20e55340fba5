/*
 * Keeps the row of clip chips in step with the transcript and lets clips be put in a new order.
 * moveClip turns the move of one clip into a full order, reorderClips makes that an undoable step,
 * and applyClipOrder stores transcript, media and chips together before refreshing what depends on
 * them. The chips are derived from the transcript, so they are computed again after it changes
 * rather than edited on their own.
 */
#include "review/review_document.h"

#include "review/review_cut_adjustment.h"
#include "review/review_find.h"
#include "review/review_selection.h"
#include "review/review_state.h"
#include "review/review_suggestions.h"
#include "review/review_wordless_cuts.h"
#include "review/saved_edits.h"

#include "review/clip_reorder.h"
#include "review/observed_field.h"

#include <algorithm>

namespace kavri {

std::vector<QString> ReviewDocument::clipOrder() const
{
    std::vector<QString> out;
    out.reserve(size_t(m_clips.size()));
    for (const auto& chip : m_clips) out.push_back(chip.clipID);
    return out;
}

void ReviewDocument::refreshClips() { assignObserved(this, m_clips, clipChips(), &ReviewDocument::clipsChanged); }

QList<ReviewDocument::ClipChip> ReviewDocument::clipChips() const
{
    const QHash<QString, QUuid> sources = ClipReorder::sourceIDs(m_transcript);
    QList<ClipChip> chips;
    for (const QString& clip : ClipReorder::order(m_transcript)) {
        const auto id = sources.constFind(clip);
        if (id == sources.constEnd()) continue;
        // A clip whose source is gone gets no chip but still moves with the others.
        if (const auto source = m_transcript.source(id.value())) chips.append(ClipChip{clip, *source});
    }
    return chips;
}

bool ReviewDocument::applyClipOrder(const std::vector<QString>& order)
{
    auto result = ClipReorder::apply(order, m_transcript, m_media);
    if (!result) return false;

    if (!m_review.selection().selection().isEmpty()) {
        m_review.selection().setAnchorID(std::nullopt);
        m_review.selection().apply({}, ReviewSelection::SelectionOrigin::program);
    }
    // An open adjustment ends; its moves stay where they are, with no step.
    m_review.cutAdjustment().finishAdjust();

    // The moved transcript, its media and clips are all stored before any
    // is announced. Clip-local times, and so every input, stay as they are.
    ObservedBatch<ReviewDocument> batch(this);
    installTranscript(std::move(result->transcript), batch);
    batch.assign(m_media, std::move(result->media), &ReviewDocument::mediaChanged);

    // clipChips reads m_transcript, so this has to follow installTranscript; earlier it would list
    // the old order.
    batch.assign(m_clips, clipChips(), &ReviewDocument::clipsChanged);
    batch.announce();
    m_review.suggestions().refreshSuggestions();
    m_review.selection().refreshSelectionSummary();
    m_review.find().clearSearchResults();
    m_review.selection().refreshSectionBlocks();
    return true;
}

bool ReviewDocument::reorderClips(const std::vector<QString>& order)
{
    // Read before applyClipOrder replaces the chips. Undo goes back through reorderClips, which
    // registers the opposite step in turn.
    std::vector<QString> previous = clipOrder();
    if (!applyClipOrder(order)) return false;
    registerUndo(QStringLiteral("Reorder Clips"), [this, previous = std::move(previous)] { reorderClips(previous); });
    m_review.savedEdits().scheduleEditsWrite();
    return true;
}

bool ReviewDocument::moveClip(const QString& id, const QString& target)
{
    if (id == target) return false;
    std::vector<QString> order = clipOrder();
    const auto from = std::find(order.begin(), order.end(), id);
    const auto to = std::find(order.begin(), order.end(), target);
    if (from == order.end() || to == order.end()) return false;
    // Taken before the erase, which shifts later clips left. The moved clip thus takes the
    // target's old position: in A B C D, moving A onto C gives B C A D, and moving D onto B gives
    // A D B C.
    const auto toIndex = to - order.begin();
    order.erase(from);
    order.insert(order.begin() + toIndex, id);
    return reorderClips(order);
}

// Selects the first word of the clip that is on show, skipping hidden trims and, while cuts are
// not shown, cut words. With no such word the selection stays as it was.
void ReviewDocument::focusClip(const QString& clipID)
{
    for (const auto& w : m_transcript.words()) {
        if (w.clipID != clipID || w.isHiddenTrim) continue;
        if (!m_review.showsCuts() && w.cutReason) continue;
        m_review.selection().setAnchorID(w.id);
        m_review.selection().apply({w.id}, ReviewSelection::SelectionOrigin::program);
        return;
    }
}

} // namespace kavri
