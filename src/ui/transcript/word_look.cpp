/*
 * Turns a word and its highlight flags into label, colours and tooltip without keeping any state.
 * A cut reason is tested before the kept-tic mark, so a word with both looks and reads as cut.
 */
#include "ui/transcript/word_look.h"

#include "model/cut_reason.h"
#include "ui/kit/theme.h"

#include <algorithm>

namespace kavri::transcript::WordLook {

namespace {
const QString kPause = QStringLiteral("[pause]");
}

QString shownText(const TranscriptWord& word) { return word.isPauseToken ? kPause : word.text; }

QColor background(const Highlight& h)
{
    if (h.isSelected) return Theme::selection;
    if (h.isSpoken) return Theme::withOpacity(Theme::accent, 0.35);
    if (h.isMatch) return Theme::accentMuted;
    if (h.isHovered) return Theme::detail::white(0.07);
    return Qt::transparent;
}

QColor textColour(const TranscriptWord& word)
{
    if (word.cutReason || word.isPauseToken) return Theme::textTertiary;
    if (word.isKeptTic) return Theme::textSecondary;
    return Theme::textPrimary;
}

std::optional<QColor> strikeColour(const TranscriptWord& word)
{
    if (!word.cutReason) return std::nullopt;
    return Theme::cutColor(*word.cutReason);
}

QColor underlineColour() { return Theme::withOpacity(Theme::accent, 0.75); }

TokenDirection direction(const TranscriptWord& word, bool isRTL)
{
    // The direction is read from the shown label, so a pause token is judged by "[pause]" and not
    // by its own text.
    return isRTL ? TextDirection::tokenDirection(shownText(word)) : TokenDirection::leftToRight;
}

QString helpText(const TranscriptWord& word)
{
    if (word.isPauseToken) {
        // An end before the start counts as zero length and reads "0.0 s". A pause from 3.2 to 3.9
        // gives "[pause] · 0.7 s", followed by its cut reason or the hint that it can be cut.
        const double length = std::max(word.end - word.start, 0.0);
        QString text = kPause + QStringLiteral(" · ") + QString::number(length, 'f', 1) + QStringLiteral(" s");
        if (word.cutReason)
            text += QStringLiteral(" · ") + cutReasonLabel(*word.cutReason);
        else
            text += QStringLiteral(" · Pause you sometimes keep — Cut removes it");
        return text;
    }
    if (word.cutReason) return cutReasonLabel(*word.cutReason);
    if (word.isKeptTic) return QStringLiteral("Kept — matches your style; Cut removes it");
    return {};
}

} // namespace kavri::transcript::WordLook
