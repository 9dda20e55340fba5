#pragma once

#include "model/sentences.h"

#include <QRectF>
#include <QSizeF>

#include <optional>
#include <span>
#include <vector>

namespace kavri::transcript {

// Running text of measured tokens: a fixed gap between neighbours, a new
// line when the next token would overflow, a fixed gap between lines. A
// right-to-left paragraph is set from the right edge, and each run of
// left-to-right tokens inside it keeps its own reading order.
//
// A plain value; knows nothing of words, only sizes and directions.
class FlowLayout {
public:
    struct Token {
        QSizeF size;
        TokenDirection direction = TokenDirection::neutral;
    };
    using Lines = std::vector<std::vector<qsizetype>>;

    FlowLayout(double spacing, double lineSpacing, bool isRTL)
        : m_spacing(spacing), m_lineSpacing(lineSpacing), m_isRTL(isRTL)
    {}

    // Greedy line breaking; a token wider than `width` stands alone. No
    // tokens: no lines.
    Lines lines(std::span<const Token> tokens, double width) const;
    // Total height of the lines for `lines`.
    double height(std::span<const Token> tokens, const Lines& lines) const;
    // Same as the height of `lines(tokens, width)`, without keeping the lines.
    double height(std::span<const Token> tokens, double width) const;
    // Every token followed by one gap.
    double naturalWidth(std::span<const Token> tokens) const;
    // The proposed width when finite, else the natural width; the height of
    // the lines.
    QSizeF sizeThatFits(std::span<const Token> tokens, std::optional<double> width) const;
    // One rectangle per token, in token order, placed inside `bounds`.
    std::vector<QRectF> place(std::span<const Token> tokens, const QRectF& bounds) const;
    // Same, for lines already broken for bounds' width.
    std::vector<QRectF> place(std::span<const Token> tokens, const Lines& lines, const QRectF& bounds) const;

    // Neutral tokens between two left-to-right ones join them; every other
    // neutral follows the paragraph (right to left). Line ends count as
    // right to left.
    static std::vector<TokenDirection> resolvedDirections(std::span<const TokenDirection> raw);

private:
    double m_spacing;
    double m_lineSpacing;
    bool m_isRTL;
};

} // namespace kavri::transcript
