#include "review/clip_layout.h"

#include <algorithm>
#include <cmath>

namespace kavri::ClipLayout {

namespace {

// How far a cut may reach into the transcribed bounds of its neighbours,
// for rounding only.
constexpr double kRawSlack = 1e-9;

// The gap a cut lies in: the index of the word after it among `words` (no
// tokens), or -1 when it lies in no transcribed silence between two words.
qsizetype gapOf(const WordlessCut& cut, std::span<const TranscriptWord> words, bool sorted)
{
    // Also refuses NaN lengths.
    if (!(cut.endS - cut.startS >= WordlessCuts::minimumCut)) return -1;
    const auto before = [&](const TranscriptWord& w) { return !(w.rawStart >= cut.endS - kRawSlack); };
    const auto next = sorted ? std::partition_point(words.begin(), words.end(), before)
                             : std::find_if_not(words.begin(), words.end(), before);
    const qsizetype at = next - words.begin();
    if (at == 0 || at == qsizetype(words.size())) return -1;
    if (!(words[size_t(at - 1)].rawEnd <= cut.startS + kRawSlack)) return -1;
    return at;
}

bool isSorted(std::span<const TranscriptWord> words)
{
    return std::is_sorted(words.begin(), words.end(),
                          [](const TranscriptWord& a, const TranscriptWord& b) { return a.rawStart < b.rawStart; });
}

ClosedRange machineOf(const TranscriptWord& w, const QHash<QUuid, ClosedRange>& machine)
{
    return machine.value(w.id, ClosedRange{w.localStart, w.localEnd});
}

// The least length of a word: the shortest word's, or its own transcribed
// length when the machine heard it shorter.
double shortestOf(const TranscriptWord& w)
{
    return std::min(CutBoundary::minimumWordLength, std::max(0.0, w.rawEnd - w.rawStart));
}

} // namespace

double openEdge(const TranscriptWord& word, BoundaryEdge edge, const QHash<QUuid, ClosedRange>& machine,
                const MoveOf& moveOf)
{
    if (word.clipIndex >= 0)
        if (const auto moved = moveOf(word.clipIndex, edge)) return *moved;
    const ClosedRange m = machineOf(word, machine);
    return edge == BoundaryEdge::in ? m.lower : m.upper;
}

bool fits(const WordlessCut& cut, std::span<const TranscriptWord> entries, const QUuid& ignoring)
{
    QList<TranscriptWord> words;
    words.reserve(qsizetype(entries.size()));
    for (const auto& w : entries)
        if (!w.isUserCut) words.append(w);
    const std::span<const TranscriptWord> all(words.constData(), size_t(words.size()));
    const qsizetype gap = gapOf(cut, all, isSorted(all));
    if (gap < 0) return false;
    // No other cut in that gap: it lies between the two words in the entries.
    const QUuid& after = words[gap].id;
    const QUuid& before = words[gap - 1].id;
    bool inside = false;
    for (const auto& w : entries) {
        if (w.id == after) break;
        if (inside && w.isUserCut && w.id != ignoring) return false;
        if (w.id == before) inside = true;
    }
    return true;
}

Result layOut(const QList<TranscriptWord>& entries, const QHash<QUuid, ClosedRange>& machine,
              std::vector<std::pair<QUuid, WordlessCut>> cuts, const MoveOf& moveOf, double timelineStart)
{
    Result result;
    QList<TranscriptWord> words;
    words.reserve(entries.size());
    for (const auto& w : entries)
        if (!w.isUserCut) words.append(w);
    if (words.isEmpty()) {
        for (const auto& [id, cut] : cuts) result.unplaced.push_back(id);
        return result;
    }
    const QUuid sourceID = words.constFirst().sourceID;
    const std::span<const TranscriptWord> all(words.constData(), size_t(words.size()));
    const bool sorted = isSorted(all);

    // One cut per gap, the earliest first.
    std::stable_sort(cuts.begin(), cuts.end(), [](const auto& a, const auto& b) {
        if (a.second.startS != b.second.startS) return a.second.startS < b.second.startS;
        return a.first < b.first;
    });
    std::vector<const std::pair<QUuid, WordlessCut>*> gapCut(size_t(words.size()) + 1, nullptr);
    for (const auto& entry : cuts) {
        const qsizetype gap = gapOf(entry.second, all, sorted);
        if (gap < 0 || gapCut[size_t(gap)]) {
            result.unplaced.push_back(entry.first);
            continue;
        }
        gapCut[size_t(gap)] = &entry;
    }

    result.entries.reserve(words.size() + qsizetype(cuts.size()));
    for (qsizetype i = 0; i < words.size(); ++i) {
        const auto* closingIn = gapCut[size_t(i)];      // the cut before this word
        const auto* closingOut = gapCut[size_t(i) + 1]; // the cut after it
        if (closingIn)
            result.entries.append(WordlessCuts::token(closingIn->first, closingIn->second, timelineStart, sourceID));

        TranscriptWord w = words[i];
        const ClosedRange m = machineOf(w, machine);
        double start = closingIn ? closingIn->second.endS : m.lower;
        double end = closingOut ? closingOut->second.startS : m.upper;
        std::optional<double> in, out;
        if (w.clipIndex >= 0) {
            if (!closingIn) in = moveOf(w.clipIndex, BoundaryEdge::in);
            if (!closingOut) out = moveOf(w.clipIndex, BoundaryEdge::out);
        }
        const double shortest = shortestOf(w);
        const auto whole = [&](double s, double e) { return e - s >= shortest - 1e-9; };
        const auto yield = [&](BoundaryEdge edge) { result.yielded.push_back(MoveKey{w.clipID, w.clipIndex, edge}); };
        double s = in.value_or(start);
        double e = out.value_or(end);
        if (!whole(s, e)) {
            if (out && whole(s, end)) {
                e = end;
                yield(BoundaryEdge::out);
            } else if (in && whole(start, e)) {
                s = start;
                yield(BoundaryEdge::in);
            } else {
                if (in) yield(BoundaryEdge::in);
                if (out) yield(BoundaryEdge::out);
                s = start;
                e = end;
                // Only the machine's bounds against a cut: the edge away
                // from the cut gives way.
                if (!whole(s, e)) {
                    if (closingIn && !closingOut)
                        e = s + shortest;
                    else if (!closingIn)
                        s = e - shortest;
                }
            }
        }
        w.localStart = s;
        w.localEnd = e;
        w.start = timelineStart + s;
        w.end = timelineStart + e;
        result.entries.append(std::move(w));
    }
    return result;
}

} // namespace kavri::ClipLayout
