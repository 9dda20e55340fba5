/*
 * Stateless arithmetic for the timeline strip: zoom, viewport width and duration become a scale in
 * pixels per second, and the ruler, waveform and snapping functions take that scale as an
 * argument. The zoom functions share one limit, so clamping and the slider agree on the range.
 * Functions with a `toDisplay` argument compare in display seconds after mapping.
 */
#include "ui/timeline/timeline_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavri::timeline {

double pointsPerSecond(double viewportWidth, double zoom, double duration)
{
    // A viewport of 900 px at zoom 2 over 600 s gives 3 px per second; an empty timeline gives 0
    // instead of a division by zero.
    return duration > 0 ? viewportWidth * zoom / duration : 0;
}

double drawnWidth(double seconds, double pps, double gap)
{
    const double w = std::max(seconds * pps, 1.0);
    // With a gap of 1 a width of 3 becomes 2, while 2 stays 2, so the gap can't push a stretch
    // under 1 px.
    return w > 2 * gap ? w - gap : w;
}

RulerStep rulerStep(double pps)
{
    static constexpr std::array<double, 9> steps{1, 2, 5, 10, 15, 30, 60, 120, 300};
    // At 10 px per second a 5 s step is only 50 px, so 10 s is chosen, with minor ticks every 2 s.
    for (double s : steps)
        if (pps * s >= 76) return {s, s / 5};
    return {600, 120};
}

QList<double> rulerTicks(double duration, double step)
{
    QList<double> out;
    // The negated tests also turn away NaN, and a step of 0 would never end the loop.
    if (!(duration >= 0) || !(step > 0)) return out;
    for (double t = 0; t <= duration; t += step) out.append(t);
    return out;
}

bool showsMinorTicks(double pps, const RulerStep& step) { return pps * step.minor >= 6; }

double tickX(double pps, double t) { return std::round(pps * t) + 0.5; }

double maximumZoom(double duration, bool adjusting) { return std::max(1.0, adjusting ? 2 * duration : duration / 3); }

double clampZoom(double zoom, double duration, bool adjusting)
{
    return std::min(maximumZoom(duration, adjusting), std::max(1.0, zoom));
}

double defaultZoom(double duration, bool adjusting) { return clampZoom(duration / 180, duration, adjusting); }

double centredOffset(double t, double viewportWidth, double zoom, double duration)
{
    return std::max(0.0, t * pointsPerSecond(viewportWidth, zoom, duration) - viewportWidth / 2);
}

double sliderPosition(double zoom, double duration, bool adjusting)
{
    const double r = adjusting ? 2 * duration : duration / 3;
    // Equal slider steps multiply the zoom equally: with a limit of 200, zoom 14.1 sits at 0.5. A
    // limit of 1 or less leaves nothing to divide by and gives 0.
    return r > 1 ? std::log(zoom) / std::log(r) : 0;
}

double zoomAtSlider(double position, double duration, bool adjusting)
{
    const double r = adjusting ? 2 * duration : duration / 3;
    return std::pow(std::max(1.0, r), position);
}

std::optional<double> adjustZoom(const CutBoundary::Span& span, double viewportWidth, double duration)
{
    const double w = span.end - span.start;
    if (!(w > 0.0001) || !(viewportWidth > 0) || !(duration > 0)) return std::nullopt;
    return std::min(maximumZoom(duration, true), std::max(1.0, 0.7 * duration / w));
}

AdjustRole role(const Block& block, const std::optional<CutAdjustSession>& session,
                const std::optional<CutBoundary::Span>& live)
{
    if (!session || !live) return AdjustRole::none;
    // The midpoint decides, so a block that merely touches the span takes no role.
    const double mid = block.displayStart + block.durationS * 0.5;
    const auto contains = [mid](const CutBoundary::Span& s) {
        return s.start - kTimeTolerance <= mid && mid <= s.end + kTimeTolerance;
    };
    if (block.cutReason)
        return contains(session->resizeSpace) && !contains(*live) ? AdjustRole::inReach : AdjustRole::none;
    return contains(*live) ? AdjustRole::adjusted : AdjustRole::none;
}

bool isEdited(const Block& block, const QList<double>& times, const std::function<double(double)>& toDisplay)
{
    const double end = block.displayEnd();
    return std::any_of(times.cbegin(), times.cend(), [&](double timeline) {
        const double t = toDisplay(timeline);
        return std::abs(t - block.displayStart) <= kTimeTolerance || std::abs(t - end) <= kTimeTolerance;
    });
}

QList<WaveformBar> waveformBars(const Block& block, std::span<const float> track, double pps, double laneHeight,
                                bool isExternal, double fromX, double toX)
{
    QList<WaveformBar> out;
    if (track.empty() || (isExternal && !block.externalOffsetS)) return out;
    const double x0 = block.displayStart * pps;
    const double x1 = block.displayEnd() * pps;
    const double last = x1 - kBlockGap; // a bar's right edge stays before the gap
    // The first grid column of the block, then the first one reaching into
    // the exposed part: a scrolled view draws the bars a full one would.
    const double first = std::ceil(x0 / 3) * 3;
    // With a first column at 12 and fromX at 100, skip is 29 and drawing starts at 99, a bar whose
    // 2 px still reach into the exposed part.
    const double skip = std::max(0.0, std::ceil((fromX - 2 - first) / 3));
    const double scale = std::max(pps, 0.001);
    for (double x = first + 3 * skip; x + 2 <= last && x < toX; x += 3) {
        double t = block.clipLocalStart + x / scale - block.displayStart;
        if (isExternal) t += *block.externalOffsetS;
        const double index = std::trunc(t * 50);
        // The track is read at 50 values per second; a time outside it draws no bar.
        if (!(index >= 0) || index >= double(track.size())) continue;
        out.append({x, std::max(0.82 * laneHeight * double(track[std::size_t(index)]), 2.0)});
    }
    return out;
}

FilmstripLayout filmstripLayout(double width, double tileWidth)
{
    const double w = std::max(width, 1.0);
    const double n = std::ceil(w / tileWidth);
    if (!(n >= 1)) return {1, tileWidth};
    if (n <= 240) return {int(n), tileWidth};
    return {240, w / 240};
}

double tileTime(double clipStartS, double durationS, double width, const FilmstripLayout& layout, int index)
{
    const double w = std::max(width, 1.0);
    // The last tile can hang over the block's end: in 100 px with 99.6 px tiles the second centre
    // is at 149 px, which the clamp turns into the end.
    const double f = std::clamp(layout.tileWidth * (index + 0.5) / w, 0.0, 1.0);
    return std::max(clipStartS + durationS * f, 0.0);
}

double snapped(double t, double pps, std::span<const TranscriptWord> words, const QSet<QUuid>& excluded,
               const std::function<double(double)>& toDisplay)
{
    // The reach begins as 6 px in seconds and shrinks with each closer edge; at equal distance the
    // later edge wins.
    double best = 6 / std::max(pps, 0.001);
    std::optional<double> candidate;
    for (const TranscriptWord& w : words) {
        if (excluded.contains(w.id)) continue;
        for (double edge : {w.start, w.end}) {
            const double e = toDisplay(edge);
            const double d = std::abs(e - t);
            if (d <= best) {
                best = d;
                candidate = e;
            }
        }
    }
    return candidate.value_or(t);
}

} // namespace kavri::timeline
