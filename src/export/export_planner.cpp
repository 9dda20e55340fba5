#include "export/export_planner.h"

#include "model/enum_text.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>

namespace kavri::ExportPlanner {

namespace {

constexpr double kFallbackFps = 25;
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

bool isHardBarrier(CutReason r) { return r == CutReason::offScript || r == CutReason::manual; }

struct Span {
    double start;
    double end;
};

struct FrameRange {
    qint64 a;
    qint64 b;
};

// The kept runs, with short gaps closed unless a manual or off-script cut
// lies in them.
QList<Span> keptSpans(std::span<const Run> runs)
{
    QList<Span> spans;
    bool barrier = false;
    for (const Run& run : runs) {
        if (run.reason) {
            if (isHardBarrier(*run.reason)) barrier = true;
            continue;
        }
        if (!spans.isEmpty() && !barrier && run.start - spans.constLast().end <= mergeGapS)
            spans.last().end = std::max(spans.last().end, run.end);
        else
            spans.append(Span{run.start, run.end});
        barrier = false;
    }
    return spans;
}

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
    if (runs.empty() || !(durationS > 0) || !(fps > 0) || !std::isfinite(durationS) || !std::isfinite(fps))
        return out;

    const FCPXMLFrameRate frame(fps);
    const double r = double(frame.frameDen) / double(frame.frameNum);
    const double frameCount = std::trunc(durationS * r + 1e-6);
    if (!(frameCount < kMaxFrames)) return out;
    const qint64 total = std::max(qint64(frameCount), qint64(1));

    // Word cuts bound kept spans: kept material never reaches into a cut
    // word, even when the span's edge rounds outwards onto its frame.
    QList<const Run*> wordCuts;
    for (const Run& run : runs)
        if (run.reason && run.wordBacked) wordCuts.append(&run);

    QList<FrameRange> ranges;
    for (const Span& span : keptSpans(runs)) {
        qint64 a = clampFrames(std::floor(r * span.start + kFrameSlack), 0, total);
        qint64 b = clampFrames(std::ceil(r * span.end - kFrameSlack), a, total);
        if (!wordCuts.isEmpty()) {
            std::optional<double> nextCutStart;
            for (const Run* cut : wordCuts)
                if (cut->end > span.end + kFrameSlack && (!nextCutStart || cut->start < *nextCutStart))
                    nextCutStart = cut->start;
            if (nextCutStart)
                b = std::min(std::max(clampFrames(std::floor(r * *nextCutStart + kFrameSlack), 0, total), a), b);

            std::optional<double> previousCutEnd;
            for (const Run* cut : wordCuts)
                if (cut->start < span.start - kFrameSlack && (!previousCutEnd || cut->end > *previousCutEnd))
                    previousCutEnd = cut->end;
            if (previousCutEnd)
                a = std::max(std::min(clampFrames(std::ceil(r * *previousCutEnd - kFrameSlack), 0, total), b), a);
        }
        if (a >= b) continue;
        if (!ranges.isEmpty() && ranges.constLast().b >= a)
            ranges.last().b = std::max(ranges.constLast().b, b);
        else
            ranges.append(FrameRange{a, b});
    }

    QList<Run> cutRuns;
    for (const Run& run : runs)
        if (run.reason) cutRuns.append(run);

    const auto timeOf = [&](qint64 k) { return double(k * frame.frameNum) / double(frame.frameDen); };
    const auto appendGap = [&](qint64 from, qint64 to) {
        const double s = timeOf(from), e = timeOf(to);
        out.append(ExportPlan::Segment{s, e, 0, dominantReason(s, e, cutRuns)});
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

ExportPlan plan(const QString& projectName, const Transcript& transcript, const ReviewMedia& media,
                const C0Probe& probe, const C05Sync* sync)
{
    ExportPlan result;
    result.projectName = projectName;

    // One pass over the transcript: the runs of every source, in transcript order.
    QHash<QUuid, QList<Run>> runsBySource;
    for (const TranscriptSegment& s : transcript.segments())
        runsBySource[s.sourceID].append(Run{s.localStart, s.localEnd, s.cutReason, s.wordBacked});

    for (const ReviewMedia::Clip& reviewClip : media.clips) {
        const auto probeClip = std::find_if(probe.clips.begin(), probe.clips.end(),
                                            [&](const C0Probe::Clip& c) { return c.clipId == reviewClip.clipId; });
        if (probeClip == probe.clips.end() || !probeClip->media) continue;
        const auto runs = runsBySource.constFind(reviewClip.sourceID);
        if (runs == runsBySource.cend() || runs->isEmpty()) continue;

        QList<ExportPlan::Segment> segments =
            tile(*runs, reviewClip.durationS, probeClip->media->fps.value_or(kFallbackFps));
        if (segments.isEmpty()) continue;

        result.clips.append(ExportPlan::Clip{reviewClip.clipId, probeClip->filename, reviewClip.url, *probeClip->media,
                                             reviewClip.externalOffsetS, std::move(segments)});
    }

    std::optional<QString> externalId;
    if (sync && sync->externalClipId) {
        externalId = sync->externalClipId;
    } else if (media.externalURL) {
        const QString path = media.externalURL->path();
        for (const C0Probe::Clip& c : probe.clips)
            if (c.path == path && c.role == ProjectFileRole::externalAudio) {
                externalId = c.clipId;
                break;
            }
    }

    const bool anySynced = std::any_of(result.clips.cbegin(), result.clips.cend(),
                                       [](const ExportPlan::Clip& c) { return c.externalOffsetS.has_value(); });
    if (anySynced && externalId) {
        const std::optional<C0Probe::Clip> recording = probe.clip(*externalId);
        if (recording && recording->media) {
            const ClipMedia& m = *recording->media;
            result.externalAudio = ExportPlan::ExternalAudio{*externalId,
                                                             recording->filename,
                                                             QUrl::fromLocalFile(recording->path),
                                                             m.durationS,
                                                             m.audioSampleRate,
                                                             m.audioChannels,
                                                             m.startTimecode};
        }
    }

    assignTimeline(result);
    return result;
}

} // namespace kavri::ExportPlanner
