/*
 * Checks how FilenameDate::publishedAt takes a publishing date from the start of a file name. Each
 * case passes a name and a clock reading and expects either midnight UTC on that date or no value.
 * The clock matters because the latest accepted year is the one after the current UTC year. The
 * first test holds the clock still and varies the name, the second varies the clock around New
 * Year, and the last leaves the clock argument out.
 */
#include "model/filename_date.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// Month and day count from 1, and a call with only a date means midnight, which is the time
// publishedAt is expected to give.
QDateTime utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s), Qt::UTC);
}

std::string describe(const std::optional<QDateTime>& d)
{
    return d ? d->toString(Qt::ISODate).toStdString() : std::string("none");
}

} // namespace

TEST(FilenameDate, NamesAgainstAFixedClock)
{
    // With the clock in 2026 the accepted years run from 2005 to 2027, so the 2027 and 2028 rows
    // below depend on this value.
    const QDateTime now = utc(2026, 6, 15, 12);
    struct Case {
        QString name;
        // Empty means the name must give no date at all; a refused name is an ordinary result
        // here, not an exception.
        std::optional<QDate> expected;
    };
    const QDate jan31(2024, 1, 31);
    const Case cases[] = {
        // compact form; anything may follow the eighth digit
        {QStringLiteral("20240131_clip.mp4"), jan31},
        {QStringLiteral("20240131"), jan31},
        {QStringLiteral("20240131.mov"), jan31},
        {QStringLiteral("20240131abc"), jan31},
        // dashed form
        {QStringLiteral("2024-01-31 interview.mov"), jan31},
        {QStringLiteral("2024-01-31.mov"), jan31},
        {QStringLiteral("2024-01-31"), jan31},
        {QStringLiteral("2024-01-31x"), jan31},
        // a digit too many or too few
        {QStringLiteral("2024-01-311.mov"), std::nullopt},
        {QStringLiteral("202401311_clip.mp4"), std::nullopt},
        {QStringLiteral("2024013_clip.mp4"), std::nullopt},
        {QStringLiteral("2024-01-3"), std::nullopt},
        {QStringLiteral("2024-01-3x"), std::nullopt},
        {QStringLiteral("2024-"), std::nullopt},
        // not at the start, or not one of the two forms
        {QStringLiteral("interview 20240131.mp4"), std::nullopt},
        {QStringLiteral("_20240131.mp4"), std::nullopt},
        {QStringLiteral("2024_01_31.mp4"), std::nullopt},
        {QStringLiteral("2024-1-31.mp4"), std::nullopt},
        {QStringLiteral("2024/01/31.mp4"), std::nullopt},
        {QStringLiteral("2024-01_31.mp4"), std::nullopt},
        // dates that do not exist
        {QStringLiteral("20240229_a.mp4"), QDate(2024, 2, 29)},
        {QStringLiteral("20230229_a.mp4"), std::nullopt},
        {QStringLiteral("20240230_a.mp4"), std::nullopt},
        {QStringLiteral("20241301_a.mp4"), std::nullopt},
        {QStringLiteral("20240100_a.mp4"), std::nullopt},
        {QStringLiteral("20240001_a.mp4"), std::nullopt},
        {QStringLiteral("2024-02-30.mp4"), std::nullopt},
        // year bounds: 2005 up to next year
        {QStringLiteral("20041231_a.mp4"), std::nullopt},
        {QStringLiteral("20050101_a.mp4"), QDate(2005, 1, 1)},
        {QStringLiteral("20271231_a.mp4"), QDate(2027, 12, 31)},
        {QStringLiteral("20280101_a.mp4"), std::nullopt},
        {QStringLiteral("00000000"), std::nullopt},
        // only ASCII digits are digits
        {QStringLiteral(u"２０２４０１３１_a.mp4"), std::nullopt},
        {QStringLiteral(u"٢٠٢٤٠١٣١_a.mp4"), std::nullopt},
        {QStringLiteral(u"２０２４-01-31.mp4"), std::nullopt},
        // characters are user-perceived: a digit with a combining mark is
        // no digit, a dash with one is no dash
        {QStringLiteral(u"2024013\u0031\u0301_a.mp4"), std::nullopt},
        {QStringLiteral(u"2024-01-31\u0301.mp4"), std::nullopt},
        {QStringLiteral(u"2024-\u030101-31.mp4"), std::nullopt},
        {QStringLiteral(u"20240131\u0301"), std::nullopt},
        {QStringLiteral(u"2024-01-31e\u0301.mp4"), jan31},
        {QStringLiteral(u"20240131\U0001F3AC.mp4"), jan31},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = FilenameDate::publishedAt(c.name, now);
        // The expected day becomes midnight UTC, so "20240131_clip.mp4" must give
        // 2024-01-31T00:00:00Z whatever the local time zone of the machine.
        const std::optional<QDateTime> want =
            c.expected ? std::optional(QDateTime(*c.expected, QTime(0, 0), Qt::UTC)) : std::nullopt;
        EXPECT_EQ(got, want) << c.name.toStdString() << " gave " << describe(got);
        if (got) {
            // QDateTime's == compares instants, so a local time naming the same moment would pass
            // the check above. The time spec therefore needs a check of its own.
            EXPECT_EQ(got->timeSpec(), Qt::UTC) << c.name.toStdString();
        }
    }
}

TEST(FilenameDate, YearBoundFollowsTheUtcClock)
{
    struct Case {
        QDateTime now;
        const char* name;
        bool found;
    };
    // The name 20280101 is refused at 23:59:59 on 31 December 2026, when the limit is 2027, and
    // accepted one second later, when it is 2028. The rows with offsets show that the clock is
    // converted to UTC before its year is taken: 01:00 at +02:00 on 1 January 2027 is 23:00 UTC on
    // 31 December 2026.
    const Case cases[] = {
        {utc(2026, 12, 31, 23, 59, 59), "20270101_a.mp4", true},
        {utc(2026, 12, 31, 23, 59, 59), "20280101_a.mp4", false},
        {utc(2027, 1, 1), "20280101_a.mp4", true},
        // 1 January 01:00 at +02:00 is still the last day of 2026 in UTC
        {QDateTime(QDate(2027, 1, 1), QTime(1, 0), Qt::OffsetFromUTC, 2 * 3600), "20280101_a.mp4", false},
        // 31 December 23:00 at -02:00 is already 2027 in UTC
        {QDateTime(QDate(2026, 12, 31), QTime(23, 0), Qt::OffsetFromUTC, -2 * 3600), "2028-01-01.mp4", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilenameDate::publishedAt(QString::fromLatin1(c.name), c.now).has_value(), c.found)
            << c.name << " at " << c.now.toString(Qt::ISODate).toStdString();
}

TEST(FilenameDate, DefaultClockIsThePresent)
{
    const int year = QDateTime::currentDateTimeUtc().date().year();
    const auto next = FilenameDate::publishedAt(QStringLiteral("%1-01-01 clip.mp4").arg(year + 1));
    // ASSERT ends the test here when there is no value, so the dereference on the next line is not
    // reached with an empty optional.
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, utc(year + 1, 1, 1));
    // The year is joined by hand because arg() reads up to two digits after the percent sign: in
    // "%10101" it would see the marker %10, not %1 followed by 0101. The dash in the dashed name
    // above ends the marker in time.
    EXPECT_FALSE(FilenameDate::publishedAt(QString::number(year + 2) + QStringLiteral("0101_clip.mp4")));
}
