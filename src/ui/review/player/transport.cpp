/*
 * Answers each question from its arguments alone, so a result never depends on an earlier call.
 */
#include "ui/review/player/transport.h"

#include <cmath>

namespace kavri {

std::optional<int> Transport::rung(double speed)
{
    // The sign is dropped, so reverse speeds share the rungs: −4 gives index 2, while 0.5 gives
    // none.
    const double magnitude = std::abs(speed);
    for (size_t i = 0; i < speeds.size(); ++i)
        if (std::abs(speeds[i] - magnitude) < 0.001) return int(i);
    return std::nullopt;
}

std::optional<double> Transport::steppedWordStart(double time, std::span<const double> starts, bool forward)
{
    const auto n = std::ptrdiff_t(starts.size());
    if (n == 0) return std::nullopt;
    // Standing on a word: its neighbour, however close that lies.
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        // With starts 1.0 and 1.01 and the time at 1.0, a step forward lands on 1.01 although it
        // is under 20 ms away.
        if (std::abs(starts[size_t(i)] - time) < 1e-6) {
            const std::ptrdiff_t j = forward ? i + 1 : i - 1;
            if (j < 0 || j >= n) return std::nullopt;
            return starts[size_t(j)];
        }
    }
    // Between words: skip a start within 20 ms, which would look like no move.
    if (forward) {
        // With the last start at 2.0 and the time at 1.99, nothing lies beyond 2.01, so there is
        // no step.
        for (std::ptrdiff_t i = 0; i < n; ++i)
            if (starts[size_t(i)] > time + 0.02) return starts[size_t(i)];
    } else {
        for (std::ptrdiff_t i = n - 1; i >= 0; --i)
            if (starts[size_t(i)] < time - 0.02) return starts[size_t(i)];
    }
    return std::nullopt;
}

QString Transport::label(double speed)
{
    const QString sign = speed < 0 ? QStringLiteral("\u2212") : QString();
    const double magnitude = std::abs(speed);
    const bool whole = magnitude == std::round(magnitude);
    return sign + QString::number(magnitude, 'f', whole ? 0 : 1) + QStringLiteral("\u00d7");
}

} // namespace kavri
