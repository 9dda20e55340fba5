/*
 * Breaks measured tokens into lines, totals their height and turns them into rectangles. A line is
 * a list of token indices, so the heights and placements computed from lines need the same token
 * span that produced them. Placement walks the lines downwards; left-to-right paragraphs advance
 * from the left edge, while right-to-left ones first settle each line's neutral tokens and then
 * fill from the right edge. No call changes the layout's own settings.
 */
#include "ui/transcript/flow_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kavri::transcript {

FlowLayout::Lines FlowLayout::lines(std::span<const Token> tokens, double width) const
{
    Lines out;
    std::vector<qsizetype> current;
    double x = 0;
    for (qsizetype i = 0; i < qsizetype(tokens.size()); ++i) {
        const double w = tokens[size_t(i)].size.width();
        // x already holds the gap after the previous token. With spacing 4 and width 100, tokens
        // of 40, 50 and 10 give 44 + 50 = 94, which fits, then 98 + 10 = 108, which breaks. The x
        // > 0 test keeps an overwide first token from pushing out an empty line.
        if (x > 0 && x + w > width) {
            out.push_back(std::move(current));
            current.clear();
            x = 0;
        }
        current.push_back(i);
        x += m_spacing + w;
    }
    if (!tokens.empty()) out.push_back(std::move(current));
    return out;
}

double FlowLayout::height(std::span<const Token> tokens, const Lines& lines) const
{
    double total = 0;
    for (const auto& line : lines) {
        double h = 0;
        for (const qsizetype i : line) h = std::max(h, tokens[size_t(i)].size.height());
        total += h;
    }
    // Gaps lie only between lines: three lines of height 20 with line spacing 6 give 60 + 12 = 72.
    if (lines.size() > 1) total += m_lineSpacing * double(lines.size() - 1);
    return total;
}

double FlowLayout::height(std::span<const Token> tokens, double width) const
{
    double total = 0;
    double lineHeight = 0;
    qsizetype count = 0;
    double x = 0;
    for (const auto& t : tokens) {
        const double w = t.size.width();
        // Must stay the same test as in lines(), or the height would disagree with the lines
        // placed.
        if (x > 0 && x + w > width) {
            total += lineHeight;
            ++count;
            lineHeight = 0;
            x = 0;
        }
        lineHeight = std::max(lineHeight, t.size.height());
        x += m_spacing + w;
    }
    if (!tokens.empty()) {
        total += lineHeight;
        ++count;
    }
    if (count > 1) total += m_lineSpacing * double(count - 1);
    return total;
}

double FlowLayout::naturalWidth(std::span<const Token> tokens) const
{
    double total = 0;
    // The last gap is counted too: two tokens of 30 with spacing 4 give 68, though they cover 64.
    for (const auto& t : tokens) total += t.size.width() + m_spacing;
    return total;
}

QSizeF FlowLayout::sizeThatFits(std::span<const Token> tokens, std::optional<double> width) const
{
    // Against an infinite width no token overflows, so everything lands on one line.
    const double w = width.value_or(std::numeric_limits<double>::infinity());
    const double h = height(tokens, lines(tokens, w));
    return {std::isfinite(w) ? w : naturalWidth(tokens), h};
}

std::vector<QRectF> FlowLayout::place(std::span<const Token> tokens, const QRectF& bounds) const
{
    return place(tokens, lines(tokens, bounds.width()), bounds);
}

std::vector<QRectF> FlowLayout::place(std::span<const Token> tokens, const Lines& lines, const QRectF& bounds) const
{
    // Filled by token index, so right-to-left placement leaves the result in token order.
    std::vector<QRectF> out(tokens.size());
    double y = bounds.top();
    std::vector<TokenDirection> raw;
    for (const auto& line : lines) {
        double lineHeight = 0;
        for (const qsizetype i : line) lineHeight = std::max(lineHeight, tokens[size_t(i)].size.height());
        if (!m_isRTL) {
            double x = bounds.left();
            for (const qsizetype i : line) {
                const QSizeF s = tokens[size_t(i)].size;
                out[size_t(i)] = QRectF(QPointF(x, y), s);
                x += s.width() + m_spacing;
            }
        } else {
            raw.clear();
            for (const qsizetype i : line) raw.push_back(tokens[size_t(i)].direction);
            const auto dirs = resolvedDirections(raw);
            // The right edge of the space still free on this line; it moves left as tokens are
            // placed.
            double r = bounds.right();
            for (size_t k = 0; k < line.size();) {
                if (dirs[k] != TokenDirection::leftToRight) {
                    const QSizeF s = tokens[size_t(line[k])].size;
                    out[size_t(line[k])] = QRectF(QPointF(r - s.width(), y), s);
                    r -= s.width() + m_spacing;
                    ++k;
                    continue;
                }
                // The run is measured first, then set from its left edge. With r = 200, spacing 4
                // and widths 30 and 20, runWidth is 54, the tokens start at 146 and 180, and r
                // becomes 142.
                size_t end = k;
                double runWidth = 0;
                while (end < line.size() && dirs[end] == TokenDirection::leftToRight) {
                    runWidth += tokens[size_t(line[end])].size.width() + (end > k ? m_spacing : 0);
                    ++end;
                }
                double x = r - runWidth;
                for (size_t j = k; j < end; ++j) {
                    const QSizeF s = tokens[size_t(line[j])].size;
                    out[size_t(line[j])] = QRectF(QPointF(x, y), s);
                    x += s.width() + m_spacing;
                }
                r -= runWidth + m_spacing;
                k = end;
            }
        }
        y += lineHeight + m_lineSpacing;
    }
    return out;
}

std::vector<TokenDirection> FlowLayout::resolvedDirections(std::span<const TokenDirection> raw)
{
    std::vector<TokenDirection> out(raw.begin(), raw.end());
    const auto n = raw.size();
    for (size_t i = 0; i < n; ++i) {
        if (raw[i] != TokenDirection::neutral) continue;
        std::optional<TokenDirection> before;
        // Searches raw, not out, so neighbouring neutrals all see the same directed tokens and
        // resolve alike.
        for (size_t j = i; j-- > 0;)
            if (raw[j] != TokenDirection::neutral) {
                before = raw[j];
                break;
            }
        std::optional<TokenDirection> after;
        for (size_t j = i + 1; j < n; ++j)
            if (raw[j] != TokenDirection::neutral) {
                after = raw[j];
                break;
            }
        // An empty optional equals no direction, so a neutral at either line end never joins.
        const bool joins = before == TokenDirection::leftToRight && after == TokenDirection::leftToRight;
        out[i] = joins ? TokenDirection::leftToRight : TokenDirection::rightToLeft;
    }
    return out;
}

} // namespace kavri::transcript
