/*
 * Reads a date off the front of a file name: it splits off up to eleven graphemes, counts the
 * leading digits to choose the compact or the hyphenated layout, then checks the year range and
 * the calendar. A failed step ends in nullopt; the one-argument overload only supplies the current
 * time.
 */
#include "model/filename_date.h"

#include <QTextBoundaryFinder>

#include <array>

namespace kavri::FilenameDate {

namespace {

// Only ASCII digits count; a digit carrying a combining mark is another
// character altogether.
bool isDigit(QStringView character) { return character.size() == 1 && character[0] >= u'0' && character[0] <= u'9'; }

// Reads positions `from` up to but not including `to`. The caller must have passed each through
// isDigit, because an empty view has no character 0.
int number(const std::array<QStringView, 11>& chars, int from, int to)
{
    int value = 0;
    for (int i = from; i < to; ++i) value = value * 10 + (chars[std::size_t(i)][0].unicode() - u'0');
    return value;
}

} // namespace

std::optional<QDateTime> publishedAt(const QString& filename)
{
    return publishedAt(filename, QDateTime::currentDateTimeUtc());
}

std::optional<QDateTime> publishedAt(const QString& filename, const QDateTime& now)
{
    if (filename.isEmpty()) return std::nullopt;

    // The first eleven user-perceived characters decide everything.
    std::array<QStringView, 11> chars;
    int count = 0;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, filename);
    qsizetype start = 0;
    while (count < int(chars.size())) {
        const qsizetype end = graphemes.toNextBoundary();
        if (end < 0) break;
        chars[std::size_t(count++)] = QStringView(filename).sliced(start, end - start);
        start = end;
    }

    int leading = 0;
    while (leading < count && isDigit(chars[std::size_t(leading)])) ++leading;

    // Positions below are 0-based.
    int year = 0, month = 0, day = 0;
    // Exactly eight: in "202401311.mp4" nine digits run together, so no date is read.
    if (leading == 8) {
        year = number(chars, 0, 4);
        month = number(chars, 4, 6);
        day = number(chars, 6, 8);
    } else if (leading == 4) {
        if (count < 10 || chars[4] != u"-" || chars[7] != u"-") return std::nullopt;
        for (int i : {5, 6, 8, 9})
            if (!isDigit(chars[std::size_t(i)])) return std::nullopt;
        // In "2024-01-311" the day would be cut out of a longer number.
        if (count > 10 && isDigit(chars[10])) return std::nullopt;
        year = number(chars, 0, 4);
        month = number(chars, 5, 7);
        day = number(chars, 8, 10);
    } else {
        return std::nullopt;
    }

    const int currentYear = now.toUTC().date().year();
    if (year < 2005 || year > currentYear + 1) return std::nullopt;
    // Month and day are unchecked until here; "20240230" gives an invalid QDate.
    const QDate date(year, month, day);
    if (!date.isValid()) return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

} // namespace kavri::FilenameDate
