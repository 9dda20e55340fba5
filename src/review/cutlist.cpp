#include "review/cutlist.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kavri::Cutlist {

namespace {

// The machine cuts a kept word may reach into at its seam. User and
// off-script cuts are hard edges.
bool isSoftCut(const std::optional<CutReason>& r)
{
    return r
           && (*r == CutReason::silence || *r == CutReason::filler || *r == CutReason::retake
               || *r == CutReason::noise);
}

std::optional<CutReason> reasonAt(std::span<const std::optional<CutReason>> reasons, qint64 i)
{
    return i >= 0 && i < qint64(reasons.size()) ? reasons[i] : std::nullopt;
}

// A list the record may leave out; absent reads as empty.
template <typename T>
const std::vector<T>& orEmpty(const std::optional<std::vector<T>>& list)
{
    static const std::vector<T> none;
    return list ? *list : none;
}

bool isKeptWord(const Entry& e) { return e.wordIndex && !e.reason; }

// The least of a kept word left where a removed token clips it.
constexpr double minimumKeptSliver = 0.01;

Entry gapToken(const C3Cuts::Gap& g, const QString& text, std::optional<CutReason> reason, bool isPause,
               bool isHiddenTrim)
{
    Entry e;
    e.text = text;
    e.start = e.rawStart = g.startS;
    e.end = e.rawEnd = g.endS;
    e.reason = reason;
    e.isPause = isPause;
    e.isHiddenTrim = isHiddenTrim;
    return e;
}

Entry soundToken(const C3Cuts::NoiseCut& c, std::optional<CutReason> reason)
{
    Entry e;
    e.text = c.label;
    e.start = e.rawStart = c.startS;
    e.end = e.rawEnd = c.endS;
    e.reason = reason;
    return e;
}

// The tokens of the cleanup record, keyed by the word they follow, each key's
// tokens in source-list order (silences, band pauses, hidden trims, noises,
// kept audio events) until sorted by start.
class GapTokens {
public:
    explicit GapTokens(const std::optional<C3Cuts::Clip>& cleanup)
    {
        if (!cleanup) return;
        const QString ellipsis = QStringLiteral("\u2026");
        for (const auto& g : cleanup->silenceCuts)
            add(g.afterWord, gapToken(g, ellipsis, CutReason::silence, true, false));
        for (const auto& g : orEmpty(cleanup->bandPauses))
            add(g.afterWord, gapToken(g, ellipsis, std::nullopt, true, false));
        const QString dots = QStringLiteral("\u00B7\u00B7\u00B7");
        for (const auto& g : orEmpty(cleanup->hiddenSilenceCuts))
            add(g.afterWord, gapToken(g, dots, CutReason::silence, false, true));
        for (const auto& c : orEmpty(cleanup->noiseCuts)) add(c.afterWord, soundToken(c, CutReason::noise));
        for (const auto& c : orEmpty(cleanup->keptAudioEvents)) add(c.afterWord, soundToken(c, std::nullopt));
        for (auto& tokens : m_after)
            std::stable_sort(tokens.begin(), tokens.end(),
                             [](const Entry& a, const Entry& b) { return a.start < b.start; });
    }

    // The tokens placed after a word (-1: before the first word).
    void appendAfter(qint64 wordIndex, QList<Entry>& out) const
    {
        const auto it = m_after.constFind(wordIndex);
        if (it != m_after.constEnd()) out.append(*it);
    }

private:
    void add(qint64 afterWord, Entry token) { m_after[afterWord].append(std::move(token)); }

    QHash<qint64, QList<Entry>> m_after;
};

// Gives every word without a reason the reason of the first island, in list
// order, that holds it wholly (silence when the island has none). Islands
// are searched by start, so a long clip costs about log(islands) per word
// rather than islands × words; overlapping islands are still honoured.
void markIslands(const std::vector<C3Cuts::Gap>& islands, const std::vector<TimedWord>& words, Reasons& out)
{
    struct Island {
        double start;
        double end;
        qsizetype order; // position in the list
    };
    std::vector<Island> byStart;
    byStart.reserve(islands.size());
    for (qsizetype k = 0; k < qsizetype(islands.size()); ++k) {
        const auto& g = islands[std::size_t(k)];
        // An island with an undefined bound holds no word.
        if (!std::isnan(g.startS) && !std::isnan(g.endS)) byStart.push_back({g.startS, g.endS, k});
    }
    if (byStart.empty()) return;
    std::sort(byStart.begin(), byStart.end(), [](const Island& a, const Island& b) {
        return a.start < b.start || (a.start == b.start && a.order < b.order);
    });
    // The greatest end among the islands up to each position.
    std::vector<double> reach(byStart.size());
    double furthest = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < byStart.size(); ++k) reach[k] = furthest = std::max(furthest, byStart[k].end);

    for (std::size_t i = 0; i < words.size(); ++i) {
        if (out[qsizetype(i)]) continue;
        const TimedWord& w = words[i];
        // Islands starting at or before the word, walked back while any of
        // them could still reach past the word's end.
        auto k = std::upper_bound(byStart.begin(), byStart.end(), w.start,
                                  [](double t, const Island& g) { return t < g.start; })
                 - byStart.begin();
        qsizetype first = -1;
        while (k-- > 0 && reach[std::size_t(k)] >= w.end) {
            const Island& g = byStart[std::size_t(k)];
            if (g.start <= w.start && w.end <= g.end && (first < 0 || g.order < first)) first = g.order;
        }
        if (first >= 0) out[qsizetype(i)] = islands[std::size_t(first)].reason.value_or(CutReason::silence);
    }
}

} // namespace

const QSet<QString>& Entry::silenceGlyphs()
{
    static const QSet<QString> glyphs{QStringLiteral("\u2026"), QStringLiteral("\u00B7\u00B7\u00B7"),
                                      QStringLiteral("...")};
    return glyphs;
}

Reasons reasons(const C1Transcript::Clip& clip, std::span<const WordIndexRange> retakes,
                std::span<const WordIndexRange> userCuts, const std::optional<C3Cuts::Clip>& cleanup)
{
    const std::vector<TimedWord>& words = clip.words;
    const auto n = qint64(words.size());
    Reasons out(n);

    // Ranges are clamped to the clip first, so a corrupt range (say a huge
    // end from a damaged file) costs no more than the clip's own words.
    auto mark = [&](qint64 lower, qint64 upper, CutReason reason) {
        const WordIndexRange r = WordIndexRange::clamped(lower, upper, n);
        for (qint64 i = r.start; i < r.end; ++i)
            if (!out[i]) out[i] = reason;
    };

    for (const WordIndexRange& r : userCuts) mark(r.start, r.end, CutReason::manual);
    for (const WordIndexRange& r : retakes) mark(r.start, r.end, CutReason::retake);
    if (!cleanup) return out;
    for (const auto& r : orEmpty(cleanup->chatterCuts)) mark(r.wordStart, r.wordEnd, CutReason::offScript);
    for (const auto& r : cleanup->fillerCuts) mark(r.wordStart, r.wordEnd, CutReason::filler);
    markIslands(cleanup->mergedIslands, words, out);
    return out;
}

double removedSpanFrom(qint64 index, std::span<const TimedWord> words,
                       std::span<const std::optional<CutReason>> reasons)
{
    const auto n = qint64(words.size());
    if (index < 0 || index >= n) return 0;
    qint64 last = index;
    while (last + 1 < n && reasonAt(reasons, last + 1)) ++last;
    return std::max(0.0, words[last].end - words[index].start);
}

double removedSpanEndingAt(qint64 index, std::span<const TimedWord> words,
                           std::span<const std::optional<CutReason>> reasons)
{
    const auto n = qint64(words.size());
    if (index < 0 || index >= n) return 0;
    qint64 first = index;
    while (first > 0 && reasonAt(reasons, first - 1)) --first;
    return std::max(0.0, words[index].end - words[first].start);
}

QList<Bounds> seamBounds(std::span<const TimedWord> words, std::span<const std::optional<CutReason>> reasons,
                         double seamS, const std::optional<C3Seams::Clip>& seams)
{
    QHash<qint64, double> trailing;
    QHash<qint64, double> leading;
    if (seams) {
        for (const C3Seams::Seam& s : seams->seams)
            (s.edge == C3Seams::Edge::trailing ? trailing : leading).insert(s.wordIndex, s.offsetS);
    }

    const double half = seamS * 0.5;
    // A little of the removed run itself, so the cut does not clip the word.
    auto runAllowance = [](double removed) { return std::min(0.4 * removed, 0.05); };

    const auto n = qint64(words.size());
    QList<Bounds> out;
    out.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        Bounds b{words[i].start, words[i].end};
        if (!reasonAt(reasons, i)) {
            if (i + 1 < n && isSoftCut(reasonAt(reasons, i + 1))) {
                if (const auto seam = trailing.constFind(i); seam != trailing.constEnd()) {
                    if (*seam >= 0) b.end += *seam;
                } else {
                    const double gap = words[i + 1].start - words[i].end;
                    b.end += std::min(std::max(0.0, gap), half) + runAllowance(removedSpanFrom(i + 1, words, reasons));
                }
            }
            if (i > 0 && isSoftCut(reasonAt(reasons, i - 1))) {
                if (const auto seam = leading.constFind(i); seam != leading.constEnd()) {
                    if (*seam >= 0) b.start -= *seam;
                } else {
                    const double gap = words[i].start - words[i - 1].end;
                    b.start -=
                        std::min(std::max(0.0, gap), half) + runAllowance(removedSpanEndingAt(i - 1, words, reasons));
                }
            }
        }
        out.append(b);
    }
    return out;
}

QList<Entry> clipToRemovals(QList<Entry> entries)
{
    const qsizetype n = entries.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        Entry& word = entries[i];
        const Entry& next = entries[i + 1];
        if (!isKeptWord(word) || next.wordIndex || !next.reason) continue;
        if (word.start < next.start && next.start < word.end)
            word.end = std::max(next.start, std::min(word.start + minimumKeptSliver, word.end));
    }
    for (qsizetype i = 1; i < n; ++i) {
        Entry& word = entries[i];
        const Entry& previous = entries[i - 1];
        if (!isKeptWord(word) || previous.wordIndex || !previous.reason) continue;
        if (word.start < previous.end && previous.end < word.end)
            word.start = std::min(previous.end, std::max(word.end - minimumKeptSliver, word.start));
    }
    return entries;
}

QList<Entry> closingGaps(QList<Entry> entries)
{
    auto closes = [](const Entry& e) { return !e.wordIndex && (e.reason || e.isPause); };
    const qsizetype n = entries.size();
    for (qsizetype i = 0; i < n; ++i) {
        Entry& word = entries[i];
        if (!isKeptWord(word)) continue;
        if (i > 0 && closes(entries[i - 1])) word.start = std::min(word.start, entries[i - 1].end);
        if (i + 1 < n && closes(entries[i + 1])) word.end = std::max(word.end, entries[i + 1].start);
    }
    return entries;
}

QList<Entry> entries(const C1Transcript::Clip& clip, std::span<const WordIndexRange> retakes,
                     std::span<const WordIndexRange> userCuts, const std::optional<C3Cuts::Clip>& cleanup, double seamS,
                     const std::optional<C3Seams::Clip>& seams)
{
    const std::vector<TimedWord>& words = clip.words;
    const auto n = qint64(words.size());
    const Reasons wordReasons = reasons(clip, retakes, userCuts, cleanup);
    const GapTokens tokens(cleanup);

    QList<Entry> out;
    out.reserve(n);
    tokens.appendAfter(-1, out);

    const QList<Bounds> bounds = seamBounds(words, wordReasons, seamS, seams);

    // Only indexes of real words matter, so ranges are clamped to the clip.
    std::vector<bool> keptTic(std::size_t(n), false);
    if (cleanup) {
        for (qint64 i : orEmpty(cleanup->keptTics))
            if (i >= 0 && i < n) keptTic[std::size_t(i)] = true;
        for (const auto& r : orEmpty(cleanup->keptMicroRepeats)) {
            const WordIndexRange range = r.words(n);
            for (qint64 i = range.start; i < range.end; ++i) keptTic[std::size_t(i)] = true;
        }
    }

    for (qint64 i = 0; i < n; ++i) {
        Entry e;
        e.text = words[i].text;
        e.start = bounds[i].start;
        e.end = bounds[i].end;
        e.rawStart = words[i].start;
        e.rawEnd = words[i].end;
        e.wordIndex = i;
        e.reason = wordReasons[i];
        e.isKeptTic = !e.reason && keptTic[std::size_t(i)];
        out.append(std::move(e));
        tokens.appendAfter(i, out);
    }
    return closingGaps(clipToRemovals(std::move(out)));
}

} // namespace kavri::Cutlist
