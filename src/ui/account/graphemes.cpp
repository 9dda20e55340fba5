/*
 * Counts and cuts text with QTextBoundaryFinder, stepping from one grapheme boundary to the next,
 * so a cut falls between clusters and not inside one.
 */
#include "ui/account/graphemes.h"

#include <QTextBoundaryFinder>

namespace kavri::account::Graphemes {

qsizetype count(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

QString first(const QString& text, qsizetype limit)
{
    if (limit <= 0) return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    qsizetype end = 0;
    while (n < limit) {
        const qsizetype next = finder.toNextBoundary();
        // Text with fewer clusters than the limit comes back whole.
        if (next == -1) return text;
        end = next;
        ++n;
    }
    return text.left(end);
}

} // namespace kavri::account::Graphemes
