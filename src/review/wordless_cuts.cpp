/*
 * Works out where the sound between two words can be cut and keeps such cuts in a clip's word
 * list. airBefore or airAfter gives the gap, speechLevel a loudness to compare with, and extent
 * narrows the gap to a range. insert places a token for a cut and moves its neighbours' bounds to
 * meet it, returning the old bounds that remove needs to undo this. Raw times decide where a cut
 * fits and stay as they are on existing words; local and timeline times move.
 */
#include "review/wordless_cuts.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kavri {

size_t qHash(const WordlessCut& c, size_t seed) noexcept
{
    // -0.0 equals 0.0, so it must hash alike.
    auto norm = [](double d) { return d == 0 ? 0.0 : d; };
    return qHashMulti(seed, c.clip, norm(c.startS), norm(c.endS));
}

namespace WordlessCuts {

namespace {

// How far around the air the speech level is sampled, in seconds.
constexpr double levelWindowS = 2.0;
// A sample quieter than this share of the speech level counts as quiet.
constexpr float quietShare = 0.25f;

qsizetype indexOf(const QUuid& id, std::span<const TranscriptWord> words)
{
    for (qsizetype i = 0; i < qsizetype(words.size()); ++i)
        if (words[i].id == id) return i;
    return -1;
}

Verdict between(const TranscriptWord& earlier, const TranscriptWord& later, const TranscriptWord& neighbour)
{
    // Tested before the gap, so a removed neighbour is reported however near it is. A token has a
    // cutReason too, so a gap that already holds a cut ends here.
    if (neighbour.cutReason) return Verdict::alreadyCut();
    if (later.rawStart - earlier.rawEnd >= minimumAir)
        return Verdict::withAir(Air{earlier.rawEnd, later.rawStart, neighbour.id});
    return Verdict::noAir();
}

// The envelope sample index at `t`: the integer part of rate × t, or -1
// when that lies outside the envelope (also for times that are not finite).
qsizetype sampleIndex(double t, double rateHz, qsizetype count)
{
    const double i = std::trunc(rateHz * t);
    // Checked while still a double, because converting a value that does not fit the integer is
    // undefined. The negated test also catches NaN.
    if (!(i >= 0) || i >= double(count)) return -1;
    return qsizetype(i);
}

// The element at count / 2 of the sorted values (the upper middle one).
float upperMedian(std::vector<float>& values)
{
    const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    // Reorders the values, so callers pass scratch vectors, and these must not be empty.
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

} // namespace

Verdict airBefore(const QUuid& wordID, std::span<const TranscriptWord> words)
{
    const qsizetype i = indexOf(wordID, words);
    if (i <= 0) return Verdict::clipEdge();
    return between(words[i - 1], words[i], words[i - 1]);
}

Verdict airAfter(const QUuid& wordID, std::span<const TranscriptWord> words)
{
    const qsizetype i = indexOf(wordID, words);
    if (i < 0 || i + 1 >= qsizetype(words.size())) return Verdict::clipEdge();
    return between(words[i], words[i + 1], words[i + 1]);
}

float speechLevel(const Air& around, std::span<const TranscriptWord> words, std::span<const float> envelope,
                  double rateHz)
{
    const auto count = qsizetype(envelope.size());
    // Clamps a sample position into [0, count] before it becomes an index,
    // so wild times cannot overflow the conversion.
    auto bound = [count](double position) {
        if (!(position > 0)) return qsizetype(0);
        return position >= double(count) ? count : qsizetype(position);
    };

    std::vector<float> levels;
    std::vector<float> samples;
    for (const TranscriptWord& w : words) {
        if (!w.wordIndex) continue;
        if (!(w.localEnd > around.start - levelWindowS && w.localStart < around.end + levelWindowS)) continue;
        if (!(w.localStart < w.localEnd) || !(rateHz > 0)) continue;
        const qsizetype from = bound(std::trunc(rateHz * w.localStart));
        // The + 1 takes in the sample the word ends in: 1.00 to 1.50 at 50 per second gives
        // samples 50 to 75. A word past the envelope's end gets count for both bounds and is
        // skipped.
        const qsizetype to = bound(std::trunc(rateHz * w.localEnd) + 1);
        if (from >= to) continue;
        samples.assign(envelope.begin() + from, envelope.begin() + to);
        levels.push_back(upperMedian(samples));
    }
    // A level of 0 makes extent ignore the envelope.
    return levels.empty() ? 0.0f : upperMedian(levels);
}

std::optional<ClosedRange> extent(const Air& air, std::span<const float> envelope, double rateHz, float speechLevel)
{
    const double lo = air.start + margin;
    const double hi = air.end - margin;
    // The constants depend on each other: 0.1 of minimumAir less two margins of 0.02 leaves the
    // 0.06 of minimumCut.
    if (!(hi - lo >= minimumCut)) return std::nullopt;
    const ClosedRange whole{lo, hi};
    if (envelope.empty() || !(rateHz > 0) || !(speechLevel > 0)) return whole;

    const float threshold = speechLevel * quietShare;
    const double step = 1.0 / rateHz;
    const auto count = qsizetype(envelope.size());
    auto quietOrOutside = [&](double t) {
        const qsizetype i = sampleIndex(t, rateHz, count);
        return i < 0 || envelope[std::size_t(i)] < threshold;
    };

    // Both scans end at the latest when they leave the envelope.
    double s = air.start;
    while (s < air.end && !quietOrOutside(s)) s += step;
    // With air from 1.0 to 1.5 at 50 per second, loud until 1.1 and again from 1.4, the scans stop
    // near 1.1 and 1.4. They work inwards from the edges, so a loud sound between two quiet parts
    // stays inside the cut.
    double e = air.end;
    for (;;) {
        const double t = e - step;
        if (!(t > s) || quietOrOutside(t)) break;
        e = t;
    }

    const double start = std::max(lo, s);
    // The outer max keeps the range from inverting when the first scan ran past hi; its length is
    // then 0 and the whole range is returned.
    const double end = std::max(std::min(e, hi), start);
    if (end - start >= minimumCut) return ClosedRange{start, end};
    return whole;
}

TranscriptWord token(const QUuid& id, const WordlessCut& cut, double timelineStart, const QUuid& sourceID)
{
    TranscriptWord w;
    w.id = id;
    w.text = QStringLiteral("[user cut]");
    w.start = timelineStart + cut.startS;
    w.end = timelineStart + cut.endS;
    w.localStart = w.rawStart = cut.startS;
    w.localEnd = w.rawEnd = cut.endS;
    w.sourceID = sourceID;
    w.clipID = cut.clip;
    w.clipIndex = -1;
    w.cutReason = CutReason::manual;
    w.isUserCut = true;
    return w;
}

std::optional<QHash<QUuid, WordBounds>> insert(const WordlessCut& cut, const QUuid& id, QList<TranscriptWord>& entries,
                                               double timelineStart, const QUuid& sourceID)
{
    // How far a cut may reach into the transcribed bounds of its neighbours,
    // for rounding only.
    constexpr double rawSlack = 1e-9;
    // Also refuses NaN lengths.
    if (!(cut.endS - cut.startS >= minimumCut)) return std::nullopt;
    // Finds the first entry starting at or after the cut's end: with entries at 0 to 1 and 2 to 3
    // and a cut from 1.2 to 1.8, next is 1.
    qsizetype next = 0;
    while (next < entries.size() && !(entries.at(next).rawStart >= cut.endS - rawSlack)) ++next;
    if (next == 0 || next == entries.size()) return std::nullopt;
    TranscriptWord& before = entries[next - 1];
    TranscriptWord& after = entries[next];
    if (before.isUserCut || after.isUserCut) return std::nullopt;
    if (!(before.rawEnd <= cut.startS + rawSlack)) return std::nullopt;

    // Recorded after the last refusal and before the first change, so a refused cut leaves the
    // entries untouched.
    QHash<QUuid, WordBounds> closed{
        {before.id, WordBounds{before.start, before.end, before.localStart, before.localEnd}},
        {after.id, WordBounds{after.start, after.end, after.localStart, after.localEnd}}};
    before.localEnd = cut.startS;
    before.end = timelineStart + cut.startS;
    after.localStart = cut.endS;
    after.start = timelineStart + cut.endS;
    // Must come last, because inserting can invalidate the references before and after.
    entries.insert(next, token(id, cut, timelineStart, sourceID));
    return closed;
}

void remove(const QUuid& tokenID, QList<TranscriptWord>& words, const QHash<QUuid, WordBounds>& restoring)
{
    words.removeIf([&](const TranscriptWord& w) { return w.id == tokenID; });
    if (restoring.isEmpty()) return;
    // Sets the recorded values outright, so any change made to these bounds since insert is
    // overwritten.
    for (TranscriptWord& w : words) {
        const auto it = restoring.constFind(w.id);
        if (it == restoring.constEnd()) continue;
        w.start = it->start;
        w.end = it->end;
        w.localStart = it->localStart;
        w.localEnd = it->localEnd;
    }
}

} // namespace WordlessCuts

} // namespace kavri
