#pragma once

#include "model/sentences.h"
#include "model/transcript.h"

#include <QColor>
#include <QString>

#include <optional>

namespace kavri::transcript {

// How one token of the transcript looks and what its tooltip says: pure
// functions of the word and its highlight states.
namespace WordLook {

struct Highlight {
    bool isSelected = false;
    bool isSpoken = false;
    bool isMatch = false;
    bool isHovered = false;
};

inline constexpr double kPointSize = 14; // pixels
inline constexpr double kInsetX = 2;
inline constexpr double kInsetY = 1;
inline constexpr double kCornerRadius = 3;

QString shownText(const TranscriptWord& word);
// Selection wins over the playhead, the playhead over a find match, a match
// over hover; none: transparent.
QColor background(const Highlight& h);
QColor textColour(const TranscriptWord& word);
// The strike through a cut word, in its reason's colour.
std::optional<QColor> strikeColour(const TranscriptWord& word);
QColor underlineColour();
// The token's direction for the flow layout; a left-to-right paragraph
// reads none of its words.
TokenDirection direction(const TranscriptWord& word, bool isRTL);
// The tooltip; empty for a plain kept word.
QString helpText(const TranscriptWord& word);

} // namespace WordLook
} // namespace kavri::transcript
