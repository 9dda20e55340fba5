#pragma once

#include "ui/timeline/timeline_geometry.h"

#include <algorithm>

namespace kavri::timeline {

// What part of the strip's content the lane view shows: the zoom (1: the
// whole strip across the view), the view's width and how far the content is
// scrolled, all in device-independent pixels.
struct Viewport {
    double zoom = 1;
    double width = 800;
    double scrollX = 0;

    double contentWidth() const { return width * zoom; }
    double maxScroll() const { return std::max(0.0, contentWidth() - width); }
    double pointsPerSecond(double duration) const { return timeline::pointsPerSecond(width, zoom, duration); }
    // The view x of display time t, and the display time at view x.
    double viewX(double t, double duration) const { return t * pointsPerSecond(duration) - scrollX; }
    double timeAt(double x, double duration) const
    {
        const double pps = pointsPerSecond(duration);
        return pps > 0 ? (x + scrollX) / pps : 0;
    }

    bool operator==(const Viewport&) const = default;
};

} // namespace kavri::timeline
