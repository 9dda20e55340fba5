/*
 * Builds the clip chips from the transcript and carries a new clip order through the review state.
 * A single move enters at moveClip, which makes a full order for reorderClips; that adds undo and
 * the edits write around applyClipOrder. The chips are rebuilt only after the new transcript is
 * installed, since refreshClips reads it.
 */
#include "review/review_state.h"

#include "review/clip_reorder.h"

#include <algorithm>

namespace kavri {

std::vector<QString> ReviewState::clipOrder() const
{
    std::vector<QString> out;
    out.reserve(size_t(m_clips.size()));
    for (const auto& chip : m_clips) out.push_back(chip.clipID);
    return out;
}

void ReviewState::refreshClips()
{
    const QHash<QString, QUuid> sources = ClipReorder::sourceIDs(m_transcript);
    QList<ClipChip> chips;
    for (const QString& clip : ClipReorder::order(m_transcript)) {
        const auto id = sources.constFind(clip);
        if (id == sources.constEnd()) continue;
        // A clip whose source is gone gets no chip but still moves with the others.
        if (const auto source = m_transcript.source(id.value())) chips.append(ClipChip{clip, *source});
    }
    assign(m_clips, std::move(chips), &ReviewState::clipsChanged);
}

bool ReviewState::applyClipOrder(const std::vector<QString>& order)
{
    // A refused order returns here, before any member is assigned, so the caller can report
    // failure with nothing to roll back.
    auto result = ClipReorder::apply(order, m_transcript, m_media);
    if (!result) return false;

    if (!m_selection->selection().isEmpty()) {
        m_selection->setAnchorID(std::nullopt);
        m_selection->apply({}, SelectionOrigin::program);
    }
    m_cutAdjustment->finishAdjust();

    installTranscript(std::move(result->transcript));
    assign(m_media, std::move(result->media), &ReviewState::mediaChanged);

    // Remembered timeline times travel with their clips; clip-local times stay.
    const auto shiftOf = [&](const QUuid& wordID) -> double {
        // Looks the word up in the transcript installed above; a word it lacks gets shift 0 and
        // keeps its bounds. With a shift of -4, bounds of 10 to 12 become 6 to 8.
        const auto location = m_transcript.locations().constFind(wordID);
        if (location == m_transcript.locations().constEnd()) return 0;
        return result->shifts.value(m_transcript.words()[location->order].clipID, 0);
    };
    for (auto it = m_pristineBounds.begin(); it != m_pristineBounds.end(); ++it) {
        if (const double s = shiftOf(it.key()); s != 0) {
            it->start += s;
            it->end += s;
        }
    }
    // The neighbour bounds a cut between words closed are put back when the
    // cut goes; left behind, they would drop the words at their old place.
    m_wordlessCuts->shiftClosures(shiftOf);

    refreshClips();
    m_suggestions->refreshSuggestions();
    m_selection->refreshSelectionSummary();
    m_find->clearSearchResults();
    m_selection->refreshSectionBlocks();
    return true;
}

bool ReviewState::reorderClips(const std::vector<QString>& order)
{
    std::vector<QString> previous = clipOrder();
    if (!applyClipOrder(order)) return false;
    // Undo calls reorderClips again, which registers the opposite step in turn and so provides the
    // redo.
    registerUndo(QStringLiteral("Reorder Clips"),
                 [previous = std::move(previous)](ReviewState& s) { s.reorderClips(previous); });
    scheduleEditsWrite();
    return true;
}

bool ReviewState::moveClip(const QString& id, const QString& target)
{
    if (id == target) return false;
    std::vector<QString> order = clipOrder();
    const auto from = std::find(order.begin(), order.end(), id);
    const auto to = std::find(order.begin(), order.end(), target);
    if (from == order.end() || to == order.end()) return false;
    // Kept as a number because erase invalidates both iterators. Moving A onto C in A, B, C gives
    // index 2; the erase leaves B, C and the insert yields B, C, A.
    const auto toIndex = to - order.begin();
    order.erase(from);
    order.insert(order.begin() + toIndex, id);
    return reorderClips(order);
}

void ReviewState::focusClip(const QString& clipID)
{
    // Hidden trims never qualify, and cut words only while cuts are shown. If no word is left, the
    // selection stays as it was.
    for (const auto& w : m_transcript.words()) {
        if (w.clipID != clipID || w.isHiddenTrim) continue;
        if (!m_showsCuts && w.cutReason) continue;
        m_selection->setAnchorID(w.id);
        m_selection->apply({w.id}, SelectionOrigin::program);
        return;
    }
}

} // namespace kavri
