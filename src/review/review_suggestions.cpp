#include "review/review_suggestions.h"

#include "model/logging.h"
#include "review/observed_field.h"
#include "review/process_pipeline_internal.h"
#include "review/review_state.h"
#include "review/set_aside.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace kavri {

// ---- private helpers ----

namespace {

struct SuggestionOps {
    using Suggestion = C4Suggestions::Suggestion;

    // Slack when matching a suggestion's seconds against word times.
    static constexpr double slack = 0.01;

    static const TranscriptWord* word(const ReviewState& s, const QUuid& id)
    {
        return s.document().transcript().find(id);
    }

    // Whether the suggestion names its words by a forward range of word
    // indexes of a clip.
    static bool hasWordRange(const Suggestion& s)
    {
        return s.clipID && s.wordStart && s.wordEnd && *s.wordStart < *s.wordEnd;
    }

    // The reason accepting a suggestion of this kind cuts its words with;
    // none for kinds that only record the verdict.
    static std::optional<CutReason> cutReason(C4Suggestions::Kind kind)
    {
        using K = C4Suggestions::Kind;
        switch (kind) {
        case K::offScript:
            return CutReason::offScript;
        case K::tinyCut:
        case K::discourseFiller:
        case K::hesitation:
        case K::retake:
        case K::shortIsland:
        case K::pause:
            return CutReason::manual;
        case K::videoLength:
        case K::hookLength:
        case K::outroLength:
        case K::ramble:
        case K::sparseCuts:
            break;
        }
        return std::nullopt;
    }

    // Kinds that describe the video as a whole and mark no words.
    static bool isKept(C4Suggestions::Kind kind)
    {
        using K = C4Suggestions::Kind;
        return kind != K::videoLength && kind != K::ramble && kind != K::sparseCuts;
    }

    static ReviewEvent verdictEvent(const Suggestion& s, ReviewEvent::Action action, qint64 wordCount)
    {
        ReviewEvent e;
        e.timestamp = QDateTime::currentDateTimeUtc();
        e.action = action;
        e.source = ReviewEvent::Source::suggestion;
        // The suggestion's own seconds, clip-local when it names a clip.
        e.startS = s.startS;
        e.endS = std::max(s.startS, s.endS);
        e.wordCount = wordCount;
        e.suggestionID = s.id;
        return e;
    }

    // The words of suggestions that are found by their seconds, for many
    // suggestions at once: the same result as wordsIn() without its scan of
    // every word per suggestion. Sorted lists are built on first use only.
    class SecondsLookup {
    public:
        explicit SecondsLookup(const ReviewState& s) : m_state(s) {}

        // wordsIn() for a suggestion whose word range matched nothing.
        void find(const Suggestion& x, std::vector<QUuid>& out)
        {
            if (x.clipID) {
                const auto& clips = m_state.document().media().clips;
                const auto clip = std::find_if(clips.cbegin(), clips.cend(),
                                               [&](const ReviewMedia::Clip& c) { return c.clipID == *x.clipID; });
                if (clip != clips.cend()) {
                    const auto& middles = middlesOf(clip->sourceID);
                    const double from = x.startS - slack, to = x.endS + slack;
                    auto it = std::lower_bound(middles.cbegin(), middles.cend(), from,
                                               [](const auto& e, double t) { return e.first < t; });
                    for (; it != middles.cend() && it->first <= to; ++it) out.push_back(it->second);
                    return;
                }
            }
            buildStarts();
            const double from = x.startS - slack, to = x.endS + slack;
            auto it = std::lower_bound(m_starts.cbegin(), m_starts.cend(), from,
                                       [](const Timed& e, double t) { return e.start < t; });
            for (; it != m_starts.cend() && it->start <= to; ++it)
                if (it->end <= to) out.push_back(it->id);
            // Past `to` only a word that ends before it starts can still fit.
            for (const Timed& w : m_backwards)
                if (w.start > to && w.start >= from && w.end <= to) out.push_back(w.id);
        }

    private:
        struct Timed {
            double start;
            double end;
            QUuid id;
        };

        // Clip-local middles of a source's words, ascending.
        const std::vector<std::pair<double, QUuid>>& middlesOf(const QUuid& source)
        {
            if (!m_middlesBuilt) {
                for (const auto& w : m_state.document().transcript().words()) {
                    const double middle = (w.localStart + w.localEnd) / 2;
                    if (!std::isnan(middle)) m_middles[w.sourceID].emplace_back(middle, w.id);
                }
                for (auto it = m_middles.begin(); it != m_middles.end(); ++it)
                    std::sort(it->begin(), it->end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                m_middlesBuilt = true;
            }
            static const std::vector<std::pair<double, QUuid>> none;
            const auto it = m_middles.constFind(source);
            return it == m_middles.constEnd() ? none : *it;
        }

        void buildStarts()
        {
            if (m_startsBuilt) return;
            for (const auto& w : m_state.document().transcript().words()) {
                if (std::isnan(w.start)) continue;
                m_starts.push_back({w.start, w.end, w.id});
                if (w.end < w.start) m_backwards.push_back({w.start, w.end, w.id});
            }
            std::stable_sort(m_starts.begin(), m_starts.end(),
                             [](const Timed& a, const Timed& b) { return a.start < b.start; });
            m_startsBuilt = true;
        }

        const ReviewState& m_state;
        bool m_middlesBuilt = false;
        QHash<QUuid, std::vector<std::pair<double, QUuid>>> m_middles;
        bool m_startsBuilt = false;
        std::vector<Timed> m_starts;
        std::vector<Timed> m_backwards;
    };

    // The first word, in transcript order, that the marks give to `id`.
    static std::optional<QUuid> firstMarked(const ReviewState& s, const QHash<QUuid, QString>& marks, const QString& id)
    {
        for (const auto& w : s.document().transcript().words()) {
            const auto it = marks.constFind(w.id);
            if (it != marks.constEnd() && *it == id) return w.id;
        }
        return std::nullopt;
    }
};

// The words of a transcript by (clip, word index), a later word winning a
// shared index. Built after every cut edit, so it avoids hashing the clip's
// name per word: consecutive words nearly always share a clip, and a clip's
// indexes are nearly always dense, so they go into one array per clip.
class WordIndexTable {
public:
    explicit WordIndexTable(const QList<TranscriptWord>& words)
    {
        Clip* clip = nullptr;
        for (const auto& w : words) {
            if (!w.wordIndex) continue;
            if (!clip || clip->id != w.clipID) clip = &m_clips[w.clipID];
            if (clip->count++ == 0) clip->lowest = clip->highest = *w.wordIndex;
            clip->lowest = std::min(clip->lowest, *w.wordIndex);
            clip->highest = std::max(clip->highest, *w.wordIndex);
            clip->id = w.clipID;
        }
        for (Clip& c : m_clips) {
            // Indexes spread far wider than the words (a damaged document)
            // go to a hash instead of a huge, mostly empty array.
            const quint64 span = quint64(c.highest) - quint64(c.lowest) + 1;
            if (span <= quint64(c.count) * 4 + 64) c.dense.assign(std::size_t(span), nullptr);
        }
        clip = nullptr;
        for (const auto& w : words) {
            if (!w.wordIndex) continue;
            if (!clip || clip->id != w.clipID) clip = &m_clips[w.clipID];
            if (!clip->dense.empty())
                clip->dense[std::size_t(*w.wordIndex - clip->lowest)] = &w.id;
            else
                clip->sparse.insert(*w.wordIndex, &w.id);
        }
    }

    // Appends the ids of the clip's words with indexes in [from, to).
    void collect(const QString& clipID, qint64 from, qint64 to, std::vector<QUuid>& ids) const
    {
        const auto it = m_clips.constFind(clipID);
        if (it == m_clips.constEnd()) return;
        const Clip& c = *it;
        const qint64 first = std::max(from, c.lowest);
        const qint64 end = std::min(to, c.highest + 1);
        for (qint64 i = first; i < end; ++i) {
            const QUuid* id = c.dense.empty() ? c.sparse.value(i, nullptr) : c.dense[std::size_t(i - c.lowest)];
            if (id) ids.push_back(*id);
        }
    }

private:
    struct Clip {
        QString id;
        qint64 count = 0;
        qint64 lowest = 0;
        qint64 highest = 0;
        std::vector<const QUuid*> dense;
        QHash<qint64, const QUuid*> sparse;
    };
    QHash<QString, Clip> m_clips;
};

} // namespace

ReviewSuggestions::ReviewSuggestions(ReviewState& review) : QObject(&review), m_review(review) {}

// ---- loading and refreshing ----

void ReviewSuggestions::loadSuggestions(const std::vector<Suggestion>& suggestions, const SuggestionStore& store)
{
    std::vector<Suggestion> kept;
    kept.reserve(suggestions.size());
    for (const auto& s : suggestions)
        if (SuggestionOps::isKept(s.kind)) kept.push_back(s);
    assignAnnounced(this, m_suggestions, std::move(kept), &ReviewSuggestions::suggestionsChanged);
    m_suggestionStore = store;

    // A missing file means no verdicts yet. One that is there but cannot be
    // read is set aside before the next verdict writes a fresh one; if it
    // cannot be moved, verdicts are not saved over it.
    SuggestionDecisions decisions;
    if (store.url) {
        const QString path = store.url->toLocalFile();
        const QFileInfo info(path);
        if (info.exists() || info.isSymLink()) {
            const auto read = pipeline_detail::readDocument<SuggestionDecisions>(path, SuggestionDecisions::decoder);
            if (read)
                decisions = *read;
            else if (!setAside(path, unreadableSuffix()))
                m_suggestionStore = SuggestionStore{};
        }
    }
    assignAnnounced(this, m_decisions, std::move(decisions), &ReviewSuggestions::decisionsChanged);
    refreshSuggestions();
}

void ReviewSuggestions::refreshSuggestions()
{
    const auto& words = m_review.document().transcript().words();

    // Runs after every cut edit: one index per call, and word ranges are
    // resolved through it rather than by scanning the words per suggestion.
    const WordIndexTable index(words);
    QHash<QString, double> timeline;
    QHash<QUuid, QString> marks;
    std::vector<Suggestion> open;
    std::vector<QUuid> ids;
    SuggestionOps::SecondsLookup bySeconds(m_review);
    for (const auto& s : m_suggestions) {
        ids.clear();
        if (SuggestionOps::hasWordRange(s)) {
            // Only indexes the clip has can match, so a wild range in the
            // document costs no more than the clip's own words.
            index.collect(*s.clipID, *s.wordStart, *s.wordEnd, ids);
        }
        // No word of the range exists: the index holds every (clip, word
        // index) pair, so only the seconds can still find words.
        if (ids.empty()) bySeconds.find(s, ids);

        std::optional<double> start;
        for (const auto& id : ids)
            if (const TranscriptWord* w = SuggestionOps::word(m_review, id))
                start = start ? std::min(*start, w->start) : w->start;
        timeline.insert(s.id, start ? *start : timelineRange(s).lower);

        if (m_decisions.accepted.contains(s.id) || m_decisions.rejected.contains(s.id)) continue;

        bool marksAny = false;
        for (const auto& id : ids) {
            const TranscriptWord* w = SuggestionOps::word(m_review, id);
            if (!w || w->isHiddenTrim || w->cutReason) continue;
            marks.insert(id, s.id); // a later suggestion takes a shared word
            marksAny = true;
        }
        if (marksAny) open.push_back(s);
    }

    std::stable_sort(open.begin(), open.end(), [&](const Suggestion& a, const Suggestion& b) {
        const double ta = timeline.value(a.id, 0);
        const double tb = timeline.value(b.id, 0);
        if (ta != tb) return ta < tb;
        return a.id < b.id;
    });

    // Everything is stored before anything is announced, so an observer of
    // the marks or the focus reads the open list that goes with them.
    ObservedBatch<ReviewSuggestions> batch(this);
    batch.assign(m_suggestionTimeline, timeline, &ReviewSuggestions::suggestionTimelineChanged);
    batch.assign(m_suggestionMarks, marks, &ReviewSuggestions::suggestionMarksChanged);
    std::optional<std::optional<QUuid>> presenting; // none: the presenting word stays
    if (m_focusedSuggestionID) {
        const QString focused = *m_focusedSuggestionID;
        const bool stillOpen =
            std::any_of(open.cbegin(), open.cend(), [&](const Suggestion& s) { return s.id == focused; });
        if (!stillOpen) {
            batch.assign(m_focusedSuggestionID, std::optional<QString>{},
                         &ReviewSuggestions::focusedSuggestionIDChanged);
            presenting = std::optional<QUuid>{};
        } else {
            presenting = SuggestionOps::firstMarked(m_review, m_suggestionMarks, focused);
        }
    }
    batch.assignAnnounced(m_openSuggestions, std::move(open), &ReviewSuggestions::openSuggestionsChanged);
    batch.announce();
    if (presenting) Q_EMIT presentingWordRefreshed(*presenting);
}

// ---- verdicts ----

void ReviewSuggestions::accept(const Suggestion& suggestion)
{
    const Suggestion s = suggestion; // the argument may live in a list the verdict replaces
    const QSet<QUuid> covered = wordsIn(s);

    SuggestionDecisions decisions = m_decisions;
    decisions.accept(s.id);

    Reasons reasons;
    const std::optional<CutReason> reason = SuggestionOps::cutReason(s.kind);
    if (reason)
        for (const auto& id : covered) reasons.insert(id, reason);

    // Where the cut words lie, measured before they are cut.
    std::optional<double> lowest, highest;
    for (const auto& id : covered) {
        if (const TranscriptWord* w = SuggestionOps::word(m_review, id)) {
            lowest = lowest ? std::min(*lowest, w->start) : w->start;
            highest = highest ? std::max(*highest, w->end) : w->end;
        }
    }

    applyDecision(decisions, reasons, QStringLiteral("Accept Suggestion"));

    if (!reasons.isEmpty())
        m_review.events().logEvent(ReviewEvent::Action::cut, ReviewEvent::Source::suggestion, reason,
                                   lowest.value_or(0), highest.value_or(0), covered.size(), s.id);
    m_review.events().logEvent(SuggestionOps::verdictEvent(s, ReviewEvent::Action::suggestionAccepted, covered.size()));
}

void ReviewSuggestions::reject(const Suggestion& suggestion)
{
    const Suggestion s = suggestion;
    SuggestionDecisions decisions = m_decisions;
    decisions.reject(s.id);
    applyDecision(decisions, {}, QStringLiteral("Reject Suggestion"));
    m_review.events().logEvent(SuggestionOps::verdictEvent(s, ReviewEvent::Action::suggestionRejected, 0));
}

void ReviewSuggestions::applyDecision(const SuggestionDecisions& decisions, const Reasons& reasons, const QString& name)
{
    const SuggestionDecisions previous = m_decisions;
    Reasons previousReasons;
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it) {
        const TranscriptWord* w = SuggestionOps::word(m_review, it.key());
        previousReasons.insert(it.key(), w ? w->cutReason : std::nullopt);
    }
    // Undoing re-runs this step with the previous values, which registers
    // the redo.
    m_review.document().registerUndo(
        name, [this, previous, previousReasons, name] { applyDecision(previous, previousReasons, name); });

    {
        ReviewDocument::DepthGuard guard(m_review.document());
        assignAnnounced(this, m_decisions, decisions, &ReviewSuggestions::decisionsChanged);
        m_suggestionStore.save(m_decisions);
        m_review.document().applyReasons(reasons, name);
    }

    refreshSuggestions();
    m_review.selection().refreshSelectionSummary();
    m_review.savedEdits().scheduleEditsWrite();
}

// ---- focus ----

void ReviewSuggestions::focus(const Suggestion& suggestion)
{
    const Suggestion s = suggestion;
    assignObserved(this, m_focusedSuggestionID, std::optional<QString>(s.id),
                   &ReviewSuggestions::focusedSuggestionIDChanged);
    Q_EMIT suggestionFocused(s.id);

    const std::optional<QUuid> presenting = SuggestionOps::firstMarked(m_review, m_suggestionMarks, s.id);
    Q_EMIT presentingWordChosen(presenting);
    if (!presenting)
        writeStandardErrorLine(QStringLiteral("c4: suggestion ") + s.id
                               + QStringLiteral(" has no marked word to present against"));

    const auto& words = m_review.document().transcript().words();
    const QSet<QUuid> covered = wordsIn(s);
    if (!covered.isEmpty()) {
        if (!m_review.showsCuts()) {
            const bool anyCut = std::any_of(covered.cbegin(), covered.cend(), [&](const QUuid& id) {
                const TranscriptWord* w = SuggestionOps::word(m_review, id);
                return w && w->cutReason;
            });
            if (anyCut) m_review.setShowsCuts(true);
        }
        m_review.selection().apply(covered, ReviewState::SelectionOrigin::suggestion);
        std::optional<QUuid> first;
        for (const auto& w : words) {
            if (covered.contains(w.id)) {
                first = w.id;
                break;
            }
        }
        m_review.selection().requestScroll(first);
        return;
    }

    // Nothing matched by index or seconds: fall back to what is visible
    // around its place on the timeline.
    const ClosedRange range = timelineRange(s);
    QSet<QUuid> overlapping;
    std::optional<QUuid> first;
    for (const auto& w : words) {
        if (w.isHiddenTrim || !(w.end > range.lower && w.start < range.upper)) continue;
        overlapping.insert(w.id);
        if (!first) first = w.id;
    }
    if (!overlapping.isEmpty()) {
        m_review.selection().apply(overlapping, ReviewState::SelectionOrigin::suggestion);
        m_review.selection().requestScroll(first);
        return;
    }

    std::optional<QUuid> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& w : words) {
        if (w.isHiddenTrim) continue;
        const double distance = std::abs(w.start - range.lower);
        if (!nearest || distance < best) {
            nearest = w.id;
            best = distance;
        }
    }
    if (!nearest) return;
    m_review.selection().apply(QSet<QUuid>{*nearest}, ReviewState::SelectionOrigin::suggestion);
    m_review.selection().requestScroll(nearest);
}

void ReviewSuggestions::step(qint64 by)
{
    if (m_openSuggestions.empty()) return;
    const qint64 count = qint64(m_openSuggestions.size());
    qint64 at = -1;
    if (m_focusedSuggestionID) {
        for (qint64 i = 0; i < count; ++i) {
            if (m_openSuggestions[size_t(i)].id == *m_focusedSuggestionID) {
                at = i;
                break;
            }
        }
    }
    qint64 target;
    if (at >= 0)
        target = ((at + by % count) + count) % count; // wraps at both ends
    else
        target = by < 0 ? count - 1 : 0;
    const Suggestion s = m_openSuggestions[size_t(target)];
    focus(s);
}

// ---- lookups ----

std::optional<ReviewSuggestions::Suggestion> ReviewSuggestions::focusedOpenSuggestion() const
{
    if (!m_focusedSuggestionID) return std::nullopt;
    for (const Suggestion& s : m_openSuggestions)
        if (s.id == *m_focusedSuggestionID) return s;
    return std::nullopt;
}

std::optional<ReviewSuggestions::Suggestion> ReviewSuggestions::suggestionMarking(const QUuid& wordID) const
{
    const auto mark = m_suggestionMarks.constFind(wordID);
    if (mark == m_suggestionMarks.constEnd()) return std::nullopt;
    for (const auto& s : m_suggestions)
        if (s.id == *mark) return s;
    writeStandardErrorLine(QStringLiteral("c4: word marked for ") + *mark
                           + QStringLiteral(", which is not among this build's suggestions"));
    return std::nullopt;
}

QSet<QUuid> ReviewSuggestions::wordsIn(const Suggestion& s) const
{
    const auto& words = m_review.document().transcript().words();
    QSet<QUuid> out;
    if (s.clipID) {
        if (s.wordStart && s.wordEnd && *s.wordStart < *s.wordEnd) {
            for (const auto& w : words)
                if (w.clipID == *s.clipID && w.wordIndex && *w.wordIndex >= *s.wordStart && *w.wordIndex < *s.wordEnd)
                    out.insert(w.id);
            if (!out.isEmpty()) return out;
        }
        const auto clip =
            std::find_if(m_review.document().media().clips.cbegin(), m_review.document().media().clips.cend(),
                         [&](const ReviewMedia::Clip& c) { return c.clipID == *s.clipID; });
        if (clip != m_review.document().media().clips.cend()) {
            // Clip seconds: compare each word's clip-local middle.
            for (const auto& w : words) {
                if (w.sourceID != clip->sourceID) continue;
                const double middle = (w.localStart + w.localEnd) / 2;
                if (middle >= s.startS - SuggestionOps::slack && middle <= s.endS + SuggestionOps::slack)
                    out.insert(w.id);
            }
            return out;
        }
    }
    for (const auto& w : words)
        if (w.start >= s.startS - SuggestionOps::slack && w.end <= s.endS + SuggestionOps::slack) out.insert(w.id);
    return out;
}

ClosedRange ReviewSuggestions::timelineRange(const Suggestion& s) const
{
    double offset = 0;
    if (s.clipID) {
        for (const auto& c : m_review.document().media().clips) {
            if (c.clipID == *s.clipID) {
                offset = c.timelineStartS;
                break;
            }
        }
    }
    return ClosedRange{offset + s.startS, offset + std::max(s.startS, s.endS)};
}

} // namespace kavri
