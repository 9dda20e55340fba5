/*
 * Turns the double seconds of a plan into exact frame times and sums up what an export needs to
 * know: counts, lengths, picture size and frame rate. Clip::exactTime and Clip::exactLength snap
 * bounds to the clip's own frame grid, and the exact sums add those lengths as RationalTime, while
 * the other sums add plain doubles. Nothing is cached, so each call walks the clips again and
 * reflects the plan as it stands.
 */
#include "export/export_plan.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kavri {

namespace {

bool isUsableRate(const std::optional<double>& fps) { return fps && std::isfinite(*fps) && *fps > 0; }

double framesIn(double seconds, FCPXMLFrameRate frame)
{
    // Seconds divided by the frame duration: 2 s with frames of 100/2500 s is 2 * 2500 / 100 = 50.
    return seconds * double(frame.frameDen) / double(frame.frameNum);
}

// The nearest whole frame of a time; 0 for what is no time at all.
qint64 nearestFrame(double seconds, FCPXMLFrameRate frame)
{
    const double f = framesIn(seconds, frame);
    // Just inside the qint64 range of about 9.22e18; llround has no defined result for a value
    // that does not fit.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(f)) return 0;
    if (f >= limit) return qint64(limit);
    if (f <= -limit) return -qint64(limit);
    return std::llround(f);
}

} // namespace

FCPXMLFrameRate ExportPlan::Clip::frameDuration() const { return FCPXMLFrameRate(media.fps.value_or(kFallbackFps)); }

bool ExportPlan::Clip::isOnFrameGrid(double seconds) const
{
    // At 25 fps 0.48 s is frame 12 and passes, while 0.49 s gives 12.25 and fails.
    const double f = framesIn(seconds, frameDuration());
    // A frame time in doubles is within a few ulps of its frame number.
    return std::isfinite(f) && std::fabs(f - std::round(f)) < 1e-6;
}

RationalTime ExportPlan::Clip::exactTime(double seconds) const
{
    const FCPXMLFrameRate frame = frameDuration();
    return RationalTime::frames(nearestFrame(seconds, frame), frame);
}

RationalTime ExportPlan::Clip::exactLength(const Segment& segment) const
{
    const FCPXMLFrameRate frame = frameDuration();
    // Each bound is snapped before subtracting, so adjacent segments share a frame number and
    // their lengths add up without gaps. At 25 fps, 0.49 to 1.01 s runs from frame 12 to 25, which
    // is 13 frames.
    const qint64 frames = nearestFrame(segment.sourceEnd, frame) - nearestFrame(segment.sourceStart, frame);
    return frames > 0 ? RationalTime::frames(frames, frame) : RationalTime();
}

qsizetype ExportPlan::segmentCount() const
{
    qsizetype n = 0;
    for (const Clip& clip : clips) n += clip.segments.size();
    return n;
}

qsizetype ExportPlan::enabledCount() const
{
    qsizetype n = 0;
    for (const Clip& clip : clips)
        for (const Segment& s : clip.segments)
            if (s.isKept()) ++n;
    return n;
}

qsizetype ExportPlan::disabledCount() const { return segmentCount() - enabledCount(); }

double ExportPlan::keptDuration() const
{
    double sum = 0;
    for (const Clip& clip : clips)
        for (const Segment& s : clip.segments)
            if (s.isKept()) sum += s.length();
    return sum;
}

double ExportPlan::sourceDuration() const
{
    double sum = 0;
    for (const Clip& clip : clips)
        for (const Segment& s : clip.segments) sum += s.length();
    return sum;
}

RationalTime ExportPlan::exactKeptDuration() const
{
    RationalTime sum;
    for (const Clip& clip : clips)
        for (const Segment& s : clip.segments)
            if (s.isKept()) sum += clip.exactLength(s);
    return sum;
}

RationalTime ExportPlan::exactSourceDuration() const
{
    RationalTime sum;
    for (const Clip& clip : clips)
        for (const Segment& s : clip.segments) sum += clip.exactLength(s);
    return sum;
}

ExportPlan ExportPlan::keptOnly() const
{
    ExportPlan out;
    out.projectName = projectName;
    out.externalAudio = externalAudio;
    for (const Clip& clip : clips) {
        // Copying the whole clip and refilling its segments carries every other field over.
        Clip kept = clip;
        kept.segments.clear();
        for (const Segment& s : clip.segments)
            if (s.isKept()) kept.segments.append(s);
        if (!kept.segments.isEmpty()) out.clips.append(std::move(kept));
    }
    return out;
}

std::optional<QSizeF> ExportPlan::dominant(const QList<SizeTotal>& totals)
{
    const SizeTotal* best = nullptr;
    for (const SizeTotal& t : totals) {
        if (!best) {
            best = &t;
            continue;
        }
        const auto key = [](const SizeTotal& x) {
            // Tuples compare from left to right, so the result does not hinge on clip order:
            // 1920x1080 and 1080x1920 with equal weight also tie on area, and the greater width
            // wins.
            return std::tuple(x.weight, x.size.width() * x.size.height(), x.size.width(), x.size.height());
        };
        if (key(t) > key(*best)) best = &t;
    }
    if (!best) return std::nullopt;
    return best->size;
}

std::optional<QSizeF> ExportPlan::dominantVideoSize() const
{
    const auto totalsWeighting = [this](bool keptOnly) {
        QList<SizeTotal> totals;
        for (const Clip& clip : clips) {
            if (!clip.media.width || !clip.media.height || *clip.media.width < 1 || *clip.media.height < 1) continue;
            double weight = 0;
            for (const Segment& s : clip.segments)
                if (!keptOnly || s.isKept()) weight += s.length();
            // A clip without weight must stay out of the list, or the list would not be empty when
            // nothing is kept and the fallback to all material would not run.
            if (!(weight > 0)) continue;
            const QSizeF size(double(*clip.media.width), double(*clip.media.height));
            // Clips of equal size pool their seconds: two 1920x1080 clips with 30 and 20 s
            // outweigh one 3840x2160 clip with 40 s.
            auto it = std::find_if(totals.begin(), totals.end(), [&](const SizeTotal& t) { return t.size == size; });
            if (it == totals.end())
                totals.append(SizeTotal{size, weight});
            else
                it->weight += weight;
        }
        return totals;
    };
    QList<SizeTotal> totals = totalsWeighting(true);
    if (totals.isEmpty()) totals = totalsWeighting(false);
    return dominant(totals);
}

FCPXMLFrameRate ExportPlan::outputFrameDuration() const
{
    std::optional<FCPXMLFrameRate> shortest;
    for (const Clip& clip : clips) {
        // Skipped instead of counted as 25 fps, so a 24 fps clip beside one without a rate still
        // gives 24 fps.
        if (!isUsableRate(clip.media.fps)) continue;
        const FCPXMLFrameRate frame(*clip.media.fps);
        if (!shortest || RationalTime::frames(1, frame) < RationalTime::frames(1, *shortest)) shortest = frame;
    }
    return shortest.value_or(FCPXMLFrameRate(kFallbackFps));
}

} // namespace kavri
