#pragma once

#include "review/cut_adjust_session.h"
#include "review/cut_boundary.h"
#include "ui/timeline/timeline_blocks.h"

#include <QList>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <span>

namespace kavri::timeline {

// The strip's fixed sizes, in device-independent pixels.
inline constexpr double kVideoTrackHeight = 56;
inline constexpr double kAudioTrackHeight = 18;
inline constexpr double kTrackSpacing = 3;
inline constexpr double kBlockRadius = 4;
inline constexpr double kBlockGap = 1;
inline constexpr double kTileWidth = 56.0 * 16.0 / 9.0;
inline constexpr double kRulerHeight = 20;
inline constexpr double kChapterHeight = 16;
// Time comparisons on the strip.
inline constexpr double kTimeTolerance = 0.001;

// Viewport width × zoom ÷ duration.
double pointsPerSecond(double viewportWidth, double zoom, double duration);

// The drawn width of a stretch: at least 1 px, less the gap after it when
// there is room for one.
double drawnWidth(double seconds, double pointsPerSecond, double gap = kBlockGap);

// ---- ruler ----

struct RulerStep {
    double major = 600;
    double minor = 120;
    bool operator==(const RulerStep&) const = default;
};
// The first of 1, 2, 5 … 300 s at least 76 px wide, else 600 s.
RulerStep rulerStep(double pointsPerSecond);
// Times of the ticks from 0 by a running sum up to the duration.
QList<double> rulerTicks(double duration, double step);
// Whether minor ticks are drawn at this scale.
bool showsMinorTicks(double pointsPerSecond, const RulerStep& step);
// A tick's x on a pixel column: the rounded position plus half a pixel.
double tickX(double pointsPerSecond, double t);

// ---- zoom ----

double maximumZoom(double duration, bool adjusting);
double clampZoom(double zoom, double duration, bool adjusting);
// The zoom a review opens at: 180 s across the viewport.
double defaultZoom(double duration, bool adjusting);
// The content offset that centres display time `t`.
double centredOffset(double t, double viewportWidth, double zoom, double duration);
// The log slider's position for a zoom, and the zoom of a position.
double sliderPosition(double zoom, double duration, bool adjusting);
double zoomAtSlider(double position, double duration, bool adjusting);
// The zoom that shows a span of an adjustment across 70 % of the viewport;
// none when the span or the strip is too small to zoom to.
std::optional<double> adjustZoom(const CutBoundary::Span& span, double viewportWidth, double duration);

// ---- lanes ----

enum class AdjustRole { none, adjusted, inReach };
AdjustRole role(const Block& block, const std::optional<CutAdjustSession>& session,
                const std::optional<CutBoundary::Span>& live);
// A moved boundary within 1 ms of the block's start or end. The moved
// boundaries are timeline times; `toDisplay` maps them to the block's seconds.
bool isEdited(const Block& block, const QList<double>& overriddenTimes, const std::function<double(double)>& toDisplay);

// One waveform bar: its x in content pixels and height.
struct WaveformBar {
    double x = 0;
    double height = 0;
    bool operator==(const WaveformBar&) const = default;
};
// The bars of a block on the 3-px grid, only those whose x lies in
// [fromX, toX) (the exposed part).
QList<WaveformBar> waveformBars(const Block& block, std::span<const float> track, double pointsPerSecond,
                                double laneHeight, bool isExternal, double fromX, double toX);

// The filmstrip of a block `width` px wide: at most 240 tiles, each asking
// for the frame under its centre.
struct FilmstripLayout {
    int count = 1;
    double tileWidth = kTileWidth;
    bool operator==(const FilmstripLayout&) const = default;
};
FilmstripLayout filmstripLayout(double width, double tileWidth = kTileWidth);
double tileTime(double clipStartS, double durationS, double width, const FilmstripLayout& layout, int index);

// ---- adjusting ----

// `t` (display seconds) moved to the nearest word edge within 6 px, leaving
// out the words whose edges are being moved; `toDisplay` maps timeline
// seconds to display seconds.
double snapped(double t, double pointsPerSecond, std::span<const TranscriptWord> words, const QSet<QUuid>& excluded,
               const std::function<double(double)>& toDisplay);

} // namespace kavri::timeline
