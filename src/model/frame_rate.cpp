#include "model/frame_rate.h"

#include "model/saturating.h"

#include <cmath>
#include <limits>

namespace kavri {

namespace {

using saturating::kInt64Limit;

bool fitsInt64(double v) { return v >= -kInt64Limit && v < kInt64Limit; }

} // namespace

FCPXMLFrameRate::FCPXMLFrameRate(double fps)
{
    // Every product is formed in double and checked before it becomes an
    // integer, so an absurd rate cannot overflow.
    if (std::isnan(fps)) return; // 1000/1, as for a rate of 0

    const double whole = std::round(fps);
    if (std::fabs(fps - whole) < 0.001 && whole > 0 && fitsInt64(whole * 100)) {
        frameNum = 100;
        frameDen = qint64(whole) * 100;
        return;
    }

    const double ntsc = std::round(fps * 1001 / 1000);
    if (ntsc > 0 && std::fabs(fps - ntsc * 1000 / 1001) < 0.01 && fitsInt64(ntsc * 1000)) {
        frameNum = 1001;
        frameDen = qint64(ntsc) * 1000;
        return;
    }

    const double milli = std::round(fps * 1000);
    frameNum = 1000;
    if (milli < 1)
        frameDen = 1;
    else if (!fitsInt64(milli))
        frameDen = std::numeric_limits<qint64>::max();
    else
        frameDen = qint64(milli);
}

} // namespace kavri
