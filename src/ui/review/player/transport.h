#pragma once

#include <QString>

#include <array>
#include <optional>
#include <span>

namespace kavri {

// The small rules of the player's transport that the controller and the
// speed badge share: the shuttle ladder, word-start stepping, the badge text
// and the commanded position. No state.
struct Transport {
    Transport() = delete;

    // The rungs of the J/L shuttle, in times normal speed.
    static constexpr std::array<double, 6> speeds{1, 2, 4, 8, 16, 32};

    // Where the user last commanded the playhead by a step; both absent when
    // no step is pending.
    struct Cursor {
        std::optional<double> kept;     // kept seconds
        std::optional<double> timeline; // the exact word start, for word steps

        bool operator==(const Cursor&) const = default;
        bool isEmpty() const { return !kept && !timeline; }
    };

    // The rung of the speed's magnitude; none off the ladder.
    static std::optional<int> rung(double speed);

    // The word start to jump to from `time` (timeline seconds) among the
    // ascending `starts`; none when there is no further word that way.
    static std::optional<double> steppedWordStart(double time, std::span<const double> starts, bool forward);

    // The badge text: "2×", "−4×", "0.5×".
    static QString label(double speed);
};

} // namespace kavri
