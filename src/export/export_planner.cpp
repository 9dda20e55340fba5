#include "export/export_planner.h"

#include "model/enum_text.h"
#include "model/kept_ranges.h"

#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kavri::ExportPlanner {

namespace {

// Slack for frame arithmetic on times that sit on a frame boundary.
constexpr double kFrameSlack = 1e-9;
// Totals closer than this are a tie: two 0.4 s stretches measured at
// different places differ in the last bits of their doubles.
constexpr double kTieSlack = 1e-9;
// Beyond this many frames 64-bit frame times would overflow.
constexpr double kMaxFrames = 4.0e15;

// The reasons in the order of their stored texts, which breaks ties.
constexpr auto reasonsByText = [] {
    auto cases = allCases<CutReason>();
    std::sort(cases.begin(), cases.end(), [](CutReason a, CutReason b) { return enumRawText(a) < enumRawText(b); });
    return cases;
}();

constexpr std::size_t reasonSlot(CutReason r) { return std::size_t(r); }

struct FrameRange {
    qint64 a;
    qint64 b;
};

// The word cuts, searchable by the two questions tiling asks of them: the
// earliest start among the cuts ending after a time, and the latest end among
// the cuts starting before one. Each is a binary search over a running
// extreme, so tiling stays near linear however many cuts a clip has.
class WordCuts {
public:
    explicit WordCuts(std::span<const Run> runs)
    {
        for (const Run& run : runs)
            if (KeptMaterial::boundsKeptEdges(run) && !std::isnan(run.start) && !std::isnan(run.end)) {
                m_byEnd.push_back({run.end, run.start});
                m_byStart.push_back({run.start, run.end});
            }
        std::sort(m_byEnd.begin(), m_byEnd.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
        std::sort(m_byStart.begin(), m_byStart.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
        // Earliest start over the cuts from i on (by end); latest end over
        // the cuts up to i (by start).
        for (std::size_t i = m_byEnd.size(); i-- > 1;)
            m_byEnd[i - 1].value = std::min(m_byEnd[i - 1].value, m_byEnd[i].value);
        for (std::size_t i = 1; i < m_byStart.size(); ++i)
            m_byStart[i].value = std::max(m_byStart[i].value, m_byStart[i - 1].value);
    }

    bool isEmpty() const { return m_byEnd.empty(); }

    std::optional<double> earliestStartEndingAfter(double t) const
    {
        const auto it =
            std::upper_bound(m_byEnd.begin(), m_byEnd.end(), t, [](double v, const Pair& p) { return v < p.key; });
        if (it == m_byEnd.end()) return std::nullopt;
        return it->value;
    }

    std::optional<double> latestEndStartingBefore(double t) const
    {
        const auto it =
            std::lower_bound(m_byStart.begin(), m_byStart.end(), t, [](const Pair& p, double v) { return p.key < v; });
        if (it == m_byStart.begin()) return std::nullopt;
        return std::prev(it)->value;
    }

private:
    struct Pair {
        double key;
        double value;
    };
    std::vector<Pair> m_byEnd;   // by end; value: earliest start from here on
    std::vector<Pair> m_byStart; // by start; value: latest end up to here
};

qint64 clampFrames(double f, qint64 lo, qint64 hi)
{
    if (!(f > double(lo))) return lo; // NaN lands here too
    if (f >= double(hi)) return hi;
    return qint64(f);
}

} // namespace

std::optional<CutReason> dominantReasonIfAny(double from, double to, std::span<const Run> runs)
{
    std::array<double, allCases<CutReason>().size()> totals{};
    bool any = false;
    for (const Run& run : runs) {
        if (!run.reason) continue;
        const double overlap = std::min(run.end, to) - std::max(from, run.start);
        if (overlap > 0) {
            totals[reasonSlot(*run.reason)] += overlap;
            any = true;
        }
    }
    if (!any) return std::nullopt;
    std::optional<CutReason> best;
    for (CutReason r : reasonsByText) {
        const double t = totals[reasonSlot(r)];
        if (t > 0 && (!best || t > totals[reasonSlot(*best)] + kTieSlack)) best = r;
    }
    return best;
}

QList<ExportPlan::Segment> tile(std::span<const Run> runs, double durationS, double fps)
{
    QList<ExportPlan::Segment> out;
    if (runs.empty() || !(durationS > 0) || !(fps > 0) || !std::isfinite(durationS) || !std::isfinite(fps)) return out;

    const FCPXMLFrameRate frame(fps);
    const double r = double(frame.frameDen) / double(frame.frameNum);
    const double frameCount = std::trunc(durationS * r + 1e-6);
    if (!(frameCount < kMaxFrames)) return out;
    const qint64 total = std::max(qint64(frameCount), qint64(1));

    // Word cuts bound kept spans: kept material never reaches into a cut
    // word, even when the span's edge rounds outwards onto its frame. An edge
    // the user moved is kept where it was put: that is what the review shows.
    const WordCuts wordCuts(runs);

    QList<FrameRange> ranges;
    for (const KeptMaterial::Span& span : KeptMaterial::keptSpans(runs)) {
        qint64 a = clampFrames(std::floor(r * span.start + kFrameSlack), 0, total);
        qint64 b = clampFrames(std::ceil(r * span.end - kFrameSlack), a, total);
        if (!wordCuts.isEmpty()) {
            if (!span.movedEnd)
                if (const auto nextCutStart = wordCuts.earliestStartEndingAfter(span.end + kFrameSlack))
                    b = std::min(std::max(clampFrames(std::floor(r * *nextCutStart + kFrameSlack), 0, total), a), b);
            if (!span.movedStart)
                if (const auto previousCutEnd = wordCuts.latestEndStartingBefore(span.start - kFrameSlack))
                    a = std::max(std::min(clampFrames(std::ceil(r * *previousCutEnd - kFrameSlack), 0, total), b), a);
        }
        if (a >= b) continue;
        if (!ranges.isEmpty() && ranges.constLast().b >= a)
            ranges.last().b = std::max(ranges.constLast().b, b);
        else
            ranges.append(FrameRange{a, b});
    }

    // The gaps come in time order, so the cut runs are swept once: each gap
    // weighs only the runs that reach into it, not every run of the clip.
    std::vector<Run> cutRuns;
    for (const Run& run : runs)
        if (run.reason && std::isfinite(run.start) && !std::isnan(run.end)) cutRuns.push_back(run);
    std::stable_sort(cutRuns.begin(), cutRuns.end(), [](const Run& x, const Run& y) { return x.start < y.start; });
    std::size_t nextRun = 0;
    std::vector<Run> active;

    const auto timeOf = [&](qint64 k) { return double(k * frame.frameNum) / double(frame.frameDen); };
    const auto appendGap = [&](qint64 from, qint64 to) {
        const double s = timeOf(from), e = timeOf(to);
        for (; nextRun < cutRuns.size() && cutRuns[nextRun].start < e; ++nextRun) active.push_back(cutRuns[nextRun]);
        std::erase_if(active, [&](const Run& run) { return !(run.end > s); });
        out.append(ExportPlan::Segment{s, e, 0, dominantReason(s, e, active)});
    };

    out.reserve(2 * ranges.size() + 1);
    qint64 cursor = 0;
    for (const FrameRange& range : ranges) {
        if (cursor < range.a) appendGap(cursor, range.a);
        out.append(ExportPlan::Segment{timeOf(range.a), timeOf(range.b), 0, std::nullopt});
        cursor = range.b;
    }
    if (cursor < total) appendGap(cursor, total);
    return out;
}

void assignTimeline(ExportPlan& plan)
{
    // Frame-snapped lengths add up exactly; a segment off its clip's frame
    // grid (only ever made by hand) adds its length in seconds as it stands.
    RationalTime exact;
    double offGrid = 0;
    for (ExportPlan::Clip& clip : plan.clips) {
        for (ExportPlan::Segment& segment : clip.segments) {
            segment.timelineStart = exact.seconds() + offGrid;
            if (!segment.isKept()) continue;
            if (clip.isOnFrameGrid(segment.sourceStart) && clip.isOnFrameGrid(segment.sourceEnd))
                exact += clip.exactLength(segment);
            else
                offGrid += segment.length();
        }
    }
}

namespace {

using MovedEdge = ReviewEdits::BoundaryOverride::Key;

// The tokens of every source, in transcript order, each marked where the
// user moved one of its edges.
QHash<QUuid, QList<Run>> sourceRuns(const Transcript& transcript,
                                    std::span<const ReviewEdits::BoundaryOverride> overrides)
{
    QSet<MovedEdge> moved;
    for (const ReviewEdits::BoundaryOverride& o : overrides) moved.insert(o.key());

    QHash<QUuid, QList<Run>> out;
    QList<Run>* runs = nullptr;
    QUuid runsSource;
    for (const TranscriptWord& word : transcript.words()) {
        if (!runs || word.sourceID != runsSource) {
            runs = &out[word.sourceID];
            runsSource = word.sourceID;
        }
        Run run{word.localStart, word.localEnd, word.cutReason, !word.isPauseToken && !word.isHiddenTrim};
        if (!moved.isEmpty()) {
            run.movedStart = moved.contains(MovedEdge{word.clipID, word.clipIndex, BoundaryEdge::in});
            run.movedEnd = moved.contains(MovedEdge{word.clipID, word.clipIndex, BoundaryEdge::out});
        }
        runs->append(run);
    }
    return out;
}

} // namespace

ExportPlan plan(const QString& projectName, const Transcript& transcript, const ReviewMedia& media,
                const C0Probe& probe, const C05Sync* sync, std::span<const ReviewEdits::BoundaryOverride> overrides)
{
    ExportPlan result;
    result.projectName = projectName;

    const QHash<QUuid, QList<Run>> runsBySource = sourceRuns(transcript, overrides);

    // The first probe clip of each id, found without a walk per review clip.
    QHash<QString, const C0Probe::Clip*> probeClips;
    for (const C0Probe::Clip& c : probe.clips)
        if (!probeClips.contains(c.clipID)) probeClips.insert(c.clipID, &c);

    for (const ReviewMedia::Clip& reviewClip : media.clips) {
        const C0Probe::Clip* probeClip = probeClips.value(reviewClip.clipID);
        if (!probeClip || !probeClip->media) continue;
        const auto runs = runsBySource.constFind(reviewClip.sourceID);
        if (runs == runsBySource.cend() || runs->isEmpty()) continue;

        QList<ExportPlan::Segment> segments =
            tile(*runs, reviewClip.durationS, probeClip->media->fps.value_or(kFallbackFps));
        if (segments.isEmpty()) continue;

        result.clips.append(ExportPlan::Clip{reviewClip.clipID, probeClip->filename, reviewClip.url, *probeClip->media,
                                             reviewClip.externalOffsetS, std::move(segments)});
    }

    std::optional<QString> externalID;
    if (sync && sync->externalClipID) {
        externalID = sync->externalClipID;
    } else if (media.externalURL) {
        const QString path = media.externalURL->path();
        for (const C0Probe::Clip& c : probe.clips)
            if (c.path == path && c.role == ProjectFileRole::externalAudio) {
                externalID = c.clipID;
                break;
            }
    }

    const bool anySynced = std::any_of(result.clips.cbegin(), result.clips.cend(),
                                       [](const ExportPlan::Clip& c) { return c.externalOffsetS.has_value(); });
    if (anySynced && externalID) {
        const std::optional<C0Probe::Clip> recording = probe.clip(*externalID);
        if (recording && recording->media) {
            const ClipMedia& m = *recording->media;
            result.externalAudio =
                ExportPlan::ExternalAudio{*externalID,    recording->filename, QUrl::fromLocalFile(recording->path),
                                          m.durationS,    m.audioSampleRate,   m.audioChannels,
                                          m.startTimecode};
        }
    }

    assignTimeline(result);
    return result;
}

} // namespace kavri::ExportPlanner
