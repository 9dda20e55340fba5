/*
 * Keeps a transcript's paragraphs and everything derived from them in step. Construction and
 * setWords run a full rebuild, which also renews the flat word list, the locations by id and the
 * colours. setCutReason and setBounds instead patch a token in its paragraph and in the flat list,
 * then rebuild only the rest. Either way one pass over the paragraphs yields the segments, the two
 * paragraph views and the kept ranges. Edits and lookups by token id go through the locations, so
 * these must match the paragraphs whenever a public method returns.
 */
#include "model/transcript.h"

#include <utility>
#include <vector>

namespace kavri {

namespace {

double paragraphStart(const TranscriptParagraph& p) { return p.words.isEmpty() ? 0.0 : p.words.constFirst().start; }
double paragraphEnd(const TranscriptParagraph& p) { return p.words.isEmpty() ? 0.0 : p.words.constLast().end; }

} // namespace

// Delegates so that even an empty transcript goes through a rebuild and starts at revision 1.
Transcript::Transcript() : Transcript({}, {}) {}

Transcript::Transcript(QList<SourceFile> sources, QList<TranscriptParagraph> paragraphs)
    : m_sources(std::move(sources)), m_paragraphs(std::move(paragraphs))
{
    rebuild(Rebuild::All);
}

const Transcript& Transcript::empty()
{
    static const Transcript value;
    return value;
}

const TranscriptWord* Transcript::tokenAt(const Location& l) const
{
    if (l.paragraph < 0 || l.paragraph >= m_paragraphs.size()) return nullptr;
    const auto& words = m_paragraphs.at(l.paragraph).words;
    // The order is checked too, since the setters index m_words with it after this test alone.
    if (l.word < 0 || l.word >= words.size() || l.order < 0 || l.order >= m_words.size()) return nullptr;
    return &words.at(l.word);
}

TranscriptWord* Transcript::tokenAt(const Location& l)
{
    // The const check comes first, so a bad location returns null without detaching a shared list.
    // The [] calls below do detach, which leaves other copies of the transcript untouched.
    if (!std::as_const(*this).tokenAt(l)) return nullptr;
    return &m_paragraphs[l.paragraph].words[l.word];
}

// Fills local lists and moves them into the members once the pass is done. With Contents, m_words
// and m_locations are left alone, so the caller must have patched m_words beforehand: the duration
// is read from it.
void Transcript::rebuild(Rebuild scope)
{
    const bool all = scope == Rebuild::All;

    QList<TranscriptWord> words;
    QHash<QUuid, Location> locations;
    if (all) {
        qsizetype total = 0;
        for (const auto& p : std::as_const(m_paragraphs)) total += p.words.size();
        words.reserve(total);
        locations.reserve(total);
    }
    QList<TranscriptSegment> segments;
    // Most edits change the segment count by a few at most.
    segments.reserve(m_segments.size() + 8);
    QList<TranscriptParagraph> showing, hiding;
    showing.reserve(m_paragraphs.size());
    hiding.reserve(m_paragraphs.size());

    // One pass over the tokens: flattening, locations, segments and the
    // paragraph views together.
    TranscriptSegment* last = nullptr;
    std::vector<KeptMaterial::Token> tokens;
    tokens.reserve(std::size_t(m_words.size()) + 16);
    QUuid previousSource;
    qint64 order = 0;
    for (qsizetype p = 0; p < m_paragraphs.size(); ++p) {
        const TranscriptParagraph& para = m_paragraphs.at(p);
        bool visible = false, visibleKept = false;
        for (qsizetype w = 0; w < para.words.size(); ++w, ++order) {
            const TranscriptWord& t = para.words.at(w);
            if (all) {
                locations.insert(t.id, Location{p, w, order}); // a later duplicate id wins
                words.append(t);
            }
            const bool backed = !t.isPauseToken && !t.isHiddenTrim;
            // A change of reason or source opens a new segment: tokens kept, kept, cut, kept from
            // one source give three.
            if (!last || last->cutReason != t.cutReason || last->sourceID != t.sourceID) {
                segments.append(TranscriptSegment{t.start, t.end, t.localStart, t.localEnd, t.sourceID, t.cutReason,
                                                  t.isHiddenTrim, backed});
                // The append may reallocate the list, so the pointer is taken anew each time.
                last = &segments.last();
            } else {
                // A moved edge can reach before the tokens ahead of it.
                if (t.start < last->start) last->start = t.start;
                if (t.localStart < last->localStart) last->localStart = t.localStart;
                if (last->end < t.end) last->end = t.end;
                if (last->localEnd < t.localEnd) last->localEnd = t.localEnd;
                last->isHiddenTrim = last->isHiddenTrim && t.isHiddenTrim;
                last->wordBacked = last->wordBacked || backed;
            }
            // The first token has no predecessor and so does not count as a change of source.
            const bool otherSource = !tokens.empty() && previousSource != t.sourceID;
            tokens.push_back(KeptMaterial::Token{t.start, t.end, t.cutReason, backed, false, false, otherSource});
            previousSource = t.sourceID;
            // A paragraph of nothing but hidden trims joins neither view; one whose visible tokens
            // are all cut joins only the view that shows cuts.
            if (!t.isHiddenTrim) {
                visible = true;
                if (!t.cutReason) visibleKept = true;
            }
        }
        if (visible) showing.append(para);
        if (visibleKept) hiding.append(para);
    }

    m_paragraphsShowingCuts = std::move(showing);
    m_paragraphsHidingCuts = std::move(hiding);
    m_revision = nextRevision(m_revision);
    if (all) {
        m_words = std::move(words);
        m_locations = std::move(locations);
    }
    m_segments = std::move(segments);

    m_duration = m_words.isEmpty() ? 0.0 : m_words.constLast().end;
    m_cutCount = 0;
    m_keptDuration = 0;
    for (const auto& s : std::as_const(m_segments)) {
        if (s.cutReason) {
            // A cut segment made up of hidden trims alone adds to neither figure.
            if (!s.isHiddenTrim) ++m_cutCount;
        } else {
            // Gaps inside a run count: kept tokens at 0 to 1 and 1.5 to 2 add 2.0, not 1.5.
            m_keptDuration += s.end - s.start;
        }
    }
    // Kept time from the tokens, not the segments: one rule for the review,
    // the timeline and the export plan.
    m_keptRanges = KeptRanges::fromKept(KeptMaterial::keptSpans(tokens));

    if (all) {
        // Sources only change with a new build, but a full rebuild is rare
        // and the source list short. The first of two equal ids wins, as in
        // source(_:).
        QHash<QUuid, ThemeColor> colors;
        colors.reserve(m_sources.size());
        for (const auto& s : std::as_const(m_sources))
            if (!colors.contains(s.id)) colors.insert(s.id, Theme::sourceColor(s.colorIndex));
        m_colors = std::move(colors);
    }
}

void Transcript::setCutReason(std::optional<CutReason> reason, const QSet<QUuid>& ids)
{
    bool changed = false;
    for (const QUuid& id : ids) {
        const auto it = m_locations.constFind(id);
        if (it == m_locations.constEnd()) continue;
        const TranscriptWord* current = std::as_const(*this).tokenAt(*it);
        // A token that already has the reason is passed over, so a call that alters nothing leaves
        // the revision, and caches keyed by it, alone.
        if (!current || current->cutReason == reason) continue;
        // Ids and positions stay, so the flattened copy is patched in place
        // and the locations are kept.
        tokenAt(*it)->cutReason = reason;
        // A Contents rebuild does not refresh m_words; without this line words() would keep the
        // old reason while the segments showed the new one.
        m_words[it->order].cutReason = reason;
        changed = true;
    }
    if (changed) rebuild(Rebuild::Contents);
}

void Transcript::setBounds(const WordBounds& bounds, const QUuid& id)
{
    const auto it = m_locations.constFind(id);
    if (it == m_locations.constEnd()) return;
    const TranscriptWord* current = std::as_const(*this).tokenAt(*it);
    if (!current) return;
    if (current->start == bounds.start && current->end == bounds.end && current->localStart == bounds.localStart
        && current->localEnd == bounds.localEnd)
        return;
    // Writes the paragraph token and its flat copy alike, because the rebuild below takes the
    // segments from the first and the duration from the second.
    for (TranscriptWord* t : {tokenAt(*it), &m_words[it->order]}) {
        t->start = bounds.start;
        t->end = bounds.end;
        t->localStart = bounds.localStart;
        t->localEnd = bounds.localEnd;
    }
    rebuild(Rebuild::Contents);
}

void Transcript::setWords(const QList<TranscriptWord>& words, const QString& clipID)
{
    placeWords(words, clipID);
    rebuild(Rebuild::All);
}

void Transcript::setWords(const std::vector<std::pair<QString, QList<TranscriptWord>>>& clips)
{
    // Each clip's tokens find their paragraphs by the locations from before
    // any was placed: paragraphs are neither added nor taken away here.
    for (const auto& [clipID, words] : clips) placeWords(words, clipID);
    rebuild(Rebuild::All);
}

// Sorts the tokens into one bucket per paragraph by their old locations, then replaces the words
// of the clip's paragraphs with their buckets. This leaves m_words and m_locations out of date, so
// the caller must rebuild afterwards. Without paragraphs it does nothing.
void Transcript::placeWords(const QList<TranscriptWord>& words, const QString& clipID)
{
    if (!m_paragraphs.isEmpty()) {
        // Each token follows its own paragraph, or the token before it.
        std::vector<QList<TranscriptWord>> placed(std::size_t(m_paragraphs.size()));
        QList<TranscriptWord> leading; // new tokens ahead of every known one
        qsizetype current = -1;
        for (const auto& t : words) {
            const auto it = m_locations.constFind(t.id);
            // An unknown id leaves current as it was: with A from paragraph 0, a new X, then B
            // from paragraph 2, X lands after A in paragraph 0.
            if (it != m_locations.constEnd() && it->paragraph >= 0 && it->paragraph < m_paragraphs.size())
                current = qsizetype(it->paragraph);
            if (current >= 0) {
                auto& bucket = placed[std::size_t(current)];
                if (bucket.isEmpty()) bucket.reserve(m_paragraphs.at(current).words.size() + 1);
                bucket.append(t);
            } else {
                leading.append(t);
            }
        }

        // A paragraph belongs to the clip of its first token. A new token
        // before the clip's first word (a cut marker at the very start) is a
        // legal place: it opens the clip's first paragraph.
        bool firstOfClip = true;
        for (qsizetype p = 0; p < m_paragraphs.size(); ++p) {
            const auto& old = m_paragraphs.at(p).words;
            // The clip is judged by the words held before the replacement, so this test has to
            // come ahead of the assignment below.
            if (old.isEmpty() || old.constFirst().clipID != clipID) continue;
            QList<TranscriptWord> tokens = std::move(placed[std::size_t(p)]);
            if (firstOfClip && !leading.isEmpty()) tokens = std::move(leading) + tokens;
            firstOfClip = false;
            m_paragraphs[p].words = std::move(tokens);
        }
    }
}

// A binary search finds the last start at or before the time, then that paragraph's end is tested.
// With paragraphs at 0 to 4, 5 to 7 and 9 to 12, time 6 probes index 1, then 2, and returns the
// second paragraph. Time 8 takes the same path but lies past 7, so the result is empty.
std::optional<QUuid> Transcript::paragraph(const QList<TranscriptParagraph>& paragraphs, double time)
{
    if (paragraphs.isEmpty()) return std::nullopt;
    if (time < paragraphStart(paragraphs.constFirst())) return std::nullopt;
    qsizetype low = 0, high = paragraphs.size() - 1, found = -1;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        // An equal start moves the search to the right, so a time that ends one paragraph and
        // starts the next yields the later one.
        if (paragraphStart(paragraphs.at(middle)) <= time) {
            found = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    if (found < 0) return std::nullopt;
    const auto& p = paragraphs.at(found);
    if (time <= paragraphEnd(p)) return p.id;
    return std::nullopt;
}

std::optional<Transcript::Location> Transcript::location(const QUuid& id) const
{
    const auto it = m_locations.constFind(id);
    if (it == m_locations.constEnd()) return std::nullopt;
    return *it;
}

// Returns a copy, which stays valid through later edits, unlike the pointer from find.
std::optional<TranscriptWord> Transcript::word(const QUuid& id) const
{
    const auto it = m_locations.constFind(id);
    if (it == m_locations.constEnd()) return std::nullopt;
    if (const TranscriptWord* t = tokenAt(*it)) return *t;
    return std::nullopt;
}

const TranscriptWord* Transcript::find(const QUuid& id) const
{
    const auto it = m_locations.constFind(id);
    return it == m_locations.constEnd() ? nullptr : tokenAt(*it);
}

std::optional<SourceFile> Transcript::source(const QUuid& id) const
{
    for (const auto& s : m_sources)
        if (s.id == id) return s;
    return std::nullopt;
}

ThemeColor Transcript::color(const QUuid& sourceID) const { return m_colors.value(sourceID, Theme::cardRaised); }

// ---- hashing ---------------------------------------------------------------

namespace {

// The flag is hashed as well, so an absent value does not feed in the same input as a present
// default one.
template <typename T>
size_t hashOptional(const std::optional<T>& v, size_t seed) noexcept
{
    using ::qHash;
    return v ? qHashMulti(seed, true, *v) : qHashMulti(seed, false);
}

} // namespace

size_t qHash(const SourceFile& s, size_t seed) noexcept
{
    seed = qHashMulti(seed, s.id, s.filename, s.colorIndex);
    seed = hashOptional(s.url, seed);
    return qHashMulti(seed, s.kind);
}

// Covers the same fields as the defaulted comparison. A hashed value that == ignored would let
// equal words hash apart.
size_t qHash(const TranscriptWord& w, size_t seed) noexcept
{
    seed = qHashMulti(seed, w.id, w.text, w.start, w.end, w.localStart, w.localEnd, w.rawStart, w.rawEnd, w.sourceID,
                      w.clipID, w.clipIndex);
    seed = hashOptional(w.wordIndex, seed);
    seed = hashOptional(w.cutReason, seed);
    return qHashMulti(seed, w.isPauseToken, w.isKeptTic, w.isHiddenTrim, w.isUserCut);
}

size_t qHash(const TranscriptParagraph& p, size_t seed) noexcept { return qHashMulti(seed, p.id, p.sourceID, p.words); }

size_t qHash(const TranscriptSegment& s, size_t seed) noexcept
{
    seed = qHashMulti(seed, s.start, s.end, s.localStart, s.localEnd, s.sourceID);
    seed = hashOptional(s.cutReason, seed);
    return qHashMulti(seed, s.isHiddenTrim, s.wordBacked);
}

size_t qHash(const WordBounds& b, size_t seed) noexcept
{
    return qHashMulti(seed, b.start, b.end, b.localStart, b.localEnd);
}

size_t qHash(const Transcript::Location& l, size_t seed) noexcept
{
    return qHashMulti(seed, l.paragraph, l.word, l.order);
}

// The revision stays out: equal transcripts with different edit histories must hash alike.
size_t qHash(const Transcript& t, size_t seed) noexcept { return qHashMulti(seed, t.sources(), t.paragraphs()); }

} // namespace kavri
