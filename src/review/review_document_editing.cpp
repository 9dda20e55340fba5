/*
 * Cuts and restores words, for a selection or for a whole reason at once, and logs what was done
 * as review events. Edits of a selection run from setCutReason through applyReasons, which
 * registers its own undo, to setReasons, which writes the transcript. Bulk edits gather their
 * words first and go through applyBulk to editInputs, so that words and cuts between words change
 * in one undo step. The extent that goes into the log is measured before the words change.
 */
#include "review/review_document.h"

#include "review/review_events.h"
#include "review/review_selection.h"
#include "review/review_state.h"
#include "review/review_suggestions.h"
#include "review/review_wordless_cuts.h"
#include "review/saved_edits.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <limits>

namespace kavri {

struct ReviewDocument::EditingOps {
    // Timeline extent and number of the words among `ids` that the
    // transcript knows.
    struct Extent {
        // Infinities let the first added word set both ends; lower and upper give 0 instead when
        // nothing was added, so no infinity reaches the log.
        double start = std::numeric_limits<double>::infinity();
        double end = -std::numeric_limits<double>::infinity();
        qint64 count = 0;

        void add(const TranscriptWord& w)
        {
            start = std::min(start, w.start);
            end = std::max(end, w.end);
            ++count;
        }
        double lower() const { return count > 0 ? start : 0; }
        double upper() const { return count > 0 ? end : 0; }
    };

    static const TranscriptWord* find(const ReviewDocument& s, const QUuid& id) { return s.m_transcript.find(id); }

    // The reason each key has now; none for ids that name no word.
    static Reasons previousReasons(const ReviewDocument& s, const Reasons& reasons)
    {
        Reasons previous;
        previous.reserve(reasons.size());
        for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
            const TranscriptWord* w = find(s, it.key());
            previous.insert(it.key(), w ? w->cutReason : std::nullopt);
        }
        return previous;
    }
};

void ReviewDocument::setCutReason(const std::optional<CutReason>& reason, const QSet<QUuid>& ids,
                                  ReviewEvent::Source source, const std::optional<QString>& suggestionID)
{
    if (ids.isEmpty()) return;

    // Measured before the change: the event describes the words as they were.
    EditingOps::Extent extent;
    Reasons reasons;
    reasons.reserve(ids.size());
    for (const QUuid& id : ids) {
        if (const TranscriptWord* w = EditingOps::find(*this, id)) extent.add(*w);
        // Ids unknown to the transcript stay in the map but do not count towards the extent or the
        // logged number.
        reasons.insert(id, reason);
    }

    applyReasons(reasons, reason ? QStringLiteral("Cut") : QStringLiteral("Restore"));

    m_review.events().logEvent(reason ? ReviewEvent::Action::cut : ReviewEvent::Action::restore, source, reason,
                               extent.lower(), extent.upper(), extent.count, suggestionID);
}

void ReviewDocument::applyReasons(const Reasons& reasons, const QString& name)
{
    if (reasons.isEmpty()) return;

    // Read before setReasons overwrites them. The undo step calls applyReasons again with the old
    // reasons, so it registers the reverse step itself, and since logging sits in setCutReason,
    // undoing adds no event.
    Reasons previous = EditingOps::previousReasons(*this, reasons);
    registerUndo(name, [this, previous = std::move(previous), name] { applyReasons(previous, name); });

    setReasons(reasons);

    m_review.suggestions().refreshSuggestions();
    m_review.selection().refreshSelectionSummary();
    m_review.savedEdits().scheduleEditsWrite();
}

void ReviewDocument::setReasons(const Reasons& reasons)
{
    // One rebuild per distinct reason, however many words change.
    constexpr size_t reasonCount = EnumTraits<CutReason>::table.size();
    // Indexed by the numeric value of the reason, which has to lie between 0 and reasonCount - 1.
    // If there were 4 reasons, a word with reason value 2 would go to groups[2] and a restored
    // word to groups[4].
    std::array<QSet<QUuid>, reasonCount + 1> groups; // the last one: kept
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        groups[it.value() ? size_t(*it.value()) : reasonCount].insert(it.key());
    mutateTranscript([&](Transcript& t) {
        for (size_t i = 0; i < groups.size(); ++i) {
            if (groups[i].isEmpty()) continue;
            t.setCutReason(i < reasonCount ? std::optional<CutReason>(CutReason(i)) : std::nullopt, groups[i]);
        }
    });
}

void ReviewDocument::applyBulk(const Reasons& reasons, const QList<QUuid>& removing, const TokenCuts& adding,
                               const QString& name)
{
    // One change of inputs: every clip it touches is laid out once, and
    // its Undo puts back just these inputs.
    EditInputs values;
    values.reasons = reasons;
    // An id without a value stands for no cut, which makes changeInputs take the token out.
    for (const QUuid& id : removing) values.cuts.emplace(id);
    for (const auto& [id, cut] : adding) values.cuts.insert(id, cut);
    editInputs(name, values);
}

void ReviewDocument::remove(const TranscriptWord& word)
{
    // A word already in the selection is cut along with the rest of it; one outside it has to
    // become the selection first.
    if (!m_review.selection().selection().contains(word.id)) {
        m_review.selection().setAnchorID(word.id);
        m_review.selection().apply({word.id}, ReviewSelection::SelectionOrigin::transcript);
    }
    // Refused outside an open adjustment's span: the selection there is not this word's.
    if (!m_review.selection().selection().contains(word.id)) return;
    const QSet<QUuid> selected = m_review.selection().selection();
    setCutReason(CutReason::manual, selected, ReviewEvent::Source::user);
}

void ReviewDocument::restoreSelected()
{
    // The selected tokens of cuts between words, in transcript order.
    std::vector<std::pair<qint64, QUuid>> tokens;
    // Collected before any is removed, since a removal can rebuild the transcript and shift the
    // order.
    for (const QUuid& id : m_review.selection().selection()) {
        const auto location = m_transcript.locations().constFind(id);
        if (location == m_transcript.locations().constEnd()) continue;
        if (m_transcript.words()[location->order].isUserCut) tokens.emplace_back(location->order, id);
    }
    std::sort(tokens.begin(), tokens.end());

    QSet<QUuid> rest = m_review.selection().selection();
    for (const auto& entry : tokens) {
        const QUuid& id = entry.second;
        rest.remove(id);
        const TranscriptWord* token = EditingOps::find(*this, id);
        if (!token) continue; // taken out along with an earlier one
        // Copied out because token points into the transcript, which the removal may rebuild
        // before the event is logged.
        const double localStart = token->localStart;
        const double localEnd = token->localEnd;
        // Clip seconds, as the cut was logged when it was made.
        if (m_review.wordlessCuts().removeWordlessCut(id))
            m_review.events().logEvent(ReviewEvent::Action::restore, ReviewEvent::Source::user, std::nullopt,
                                       localStart, localEnd, 0);
    }

    // What is left are ordinary words and ids not found; with none left setCutReason returns
    // without a step or an event.
    setCutReason(std::nullopt, rest, ReviewEvent::Source::user);
}

// Counts runs of neighbouring words, not words: for each reason, how many stretches are cut now,
// and how many were cut by the machine and have since been restored. In one clip, two words cut
// for a reason, a kept word, then another cut for that reason give two restorable runs. A new
// clip, another reason or a word of the other kind starts a new run.
std::map<CutReason, ReviewDocument::BulkCutCounts> ReviewDocument::bulkCutCounts() const
{
    std::map<CutReason, BulkCutCounts> counts;
    const QString* previousClip = nullptr;
    constexpr int none = -1;
    int restorable = none; // reason of the open run of cut words
    int recuttable = none; // machine reason of the open run of restored words
    for (const TranscriptWord& w : m_transcript.words()) {
        // Skipped without ending the run, so words on both sides of a hidden trim can belong to
        // one run.
        if (w.isHiddenTrim) continue;
        const bool sameClip = previousClip && *previousClip == w.clipID;
        if (w.cutReason) {
            if (!sameClip || restorable != int(*w.cutReason)) {
                ++counts[*w.cutReason].restorable;
                restorable = int(*w.cutReason);
            }
            recuttable = none;
        } else if (const auto baseline = m_baselineReasons.constFind(w.id); baseline != m_baselineReasons.constEnd()) {
            if (!sameClip || recuttable != int(baseline.value())) {
                ++counts[baseline.value()].recuttable;
                recuttable = int(baseline.value());
            }
            restorable = none;
        } else {
            restorable = none;
            recuttable = none;
        }
        previousClip = &w.clipID;
    }
    return counts;
}

bool ReviewDocument::restoreAll(CutReason reason)
{
    Reasons reasons;
    QList<QUuid> tokens;
    EditingOps::Extent extent;
    for (const TranscriptWord& w : m_transcript.words()) {
        if (w.isHiddenTrim || w.cutReason != reason) continue;
        // Tokens widen the extent too, but the event below counts words only: 5 words and 2 tokens
        // are logged as 5.
        extent.add(w);
        if (w.isUserCut)
            tokens.append(w.id);
        else
            reasons.insert(w.id, std::nullopt);
    }
    if (extent.count == 0) return false;

    applyBulk(reasons, tokens, {}, QStringLiteral("Restore All"));
    m_review.events().logEvent(ReviewEvent::Action::restore, ReviewEvent::Source::user, reason, extent.lower(),
                               extent.upper(), reasons.size());
    return true;
}

bool ReviewDocument::cutAllAgain(CutReason reason)
{
    Reasons reasons;
    EditingOps::Extent extent;
    for (const TranscriptWord& w : m_transcript.words()) {
        // A word that is cut now keeps its present reason, even when the machine had cut it for
        // the one asked for.
        if (w.isHiddenTrim || w.cutReason) continue;
        const auto baseline = m_baselineReasons.constFind(w.id);
        if (baseline == m_baselineReasons.constEnd() || baseline.value() != reason) continue;
        extent.add(w);
        reasons.insert(w.id, reason);
    }
    if (extent.count == 0) return false;

    applyBulk(reasons, {}, {}, QStringLiteral("Cut All Again"));
    m_review.events().logEvent(ReviewEvent::Action::cut, ReviewEvent::Source::user, reason, extent.lower(),
                               extent.upper(), extent.count);
    return true;
}

} // namespace kavri
