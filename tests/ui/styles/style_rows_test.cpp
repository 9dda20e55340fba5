// The two kinds of rows of a profile's list, built from plain values.

#include "ui/kit/icons.h"
#include "ui/kit/kavri_button.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"
#include "ui/styles/row_parts.h"
#include "ui/styles/style_video_row.h"
#include "ui/styles/youtube_download_row.h"

#include "support/test_support.h"
#include "support/ui/animations.h"
#include "support/ui/real_input.h"
#include "support/ui/screenshot.h"

#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using namespace kavri;
using namespace kavri::styles;
using kavri::test::s;

namespace {

app::YouTubeDownload rowDownload(std::optional<double> progress, std::optional<QString> failure,
                                 std::optional<QString> title = std::nullopt)
{
    return {QUuid::createUuid(), QUuid::createUuid(), s("dQw4w9WgXcQ"), title, progress, failure};
}

// A video that isn't local gets no file address, which is how the rows tell one known to the
// service alone.
StyleVideo rowVideo(StyleVideoStatus status, bool local = true)
{
    StyleVideo v;
    v.id = QUuid::createUuid();
    v.filename = s("talk.mp4");
    if (local) v.url = QUrl::fromLocalFile(s("/videos/talk.mp4"));
    v.profileID = QUuid::createUuid();
    v.status = status;
    return v;
}

} // namespace

TEST(YouTubeDownloadRow, ShowsWhatTheDownloadIsDoingAndAFailureWins)
{
    struct Case {
        const char* what;
        std::optional<double> progress;
        std::optional<QString> failure;
        QString symbol;
        QColor colour;
        QString detail;
        bool bar;
        QString tip;
    };
    // The failed case also carries a progress of 0.5, so it shows that a failure takes over the
    // icon, the text and the tip and hides the bar.
    const Case cases[] = {
        {"fetching", std::nullopt, std::nullopt, s("arrow.down.circle"), Theme::processing, s("Fetching video info…"),
         false, s("Cancel this download")},
        {"at zero", 0.0, std::nullopt, s("arrow.down.circle"), Theme::processing, s("Downloading 0%"), true,
         s("Cancel this download")},
        {"done", 1.0, std::nullopt, s("arrow.down.circle"), Theme::processing, s("Downloading 100%"), true,
         s("Cancel this download")},
        {"failed with progress", 0.5, s("The video is private."), s("exclamationmark.triangle.fill"), Theme::failed,
         s("The video is private."), false, s("Dismiss")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int cancels = 0;
        YouTubeDownloadRow row(rowDownload(c.progress, c.failure), [&] { ++cancels; });
        row.resize(700, row.sizeHint().height());
        // A child widget counts as visible only once its parent is shown, so the check of the bar
        // needs this.
        row.show();
        EXPECT_EQ(row.iconView()->name(), c.symbol);
        EXPECT_EQ(row.iconView()->colour(), c.colour);
        EXPECT_EQ(row.titleView()->text(), s("YouTube \u00b7 dQw4w9WgXcQ"));
        EXPECT_EQ(row.detailView()->text(), c.detail);
        EXPECT_EQ(row.detailView()->colour(), c.failure ? Theme::failed : Theme::textTertiary);
        EXPECT_EQ(row.detailView()->toolTip(), c.failure.value_or(QString()));
        EXPECT_EQ(row.progressBar()->isVisible(), c.bar);
        // The row without progress has no value to read here. It expects no bar, which keeps the
        // dereference to cases that hold a number.
        if (c.bar) {
            EXPECT_EQ(row.progressBar()->fraction(), *c.progress);
        }
        EXPECT_EQ(row.cancelButton()->toolTip(), c.tip);
        // The same button and callback serve for cancelling and for dismissing; the tool tip alone
        // tells them apart.
        QTest::mouseClick(row.cancelButton(), Qt::LeftButton);
        EXPECT_EQ(cancels, 1);
    }
}

TEST(YouTubeDownloadRow, ThePercentageRoundsHalvesAwayFromZeroWithoutClamping)
{
    // 0.125 is 12.5 percent and must become 13, where rounding halves to even would give 12. 0.005
    // is half a percent and becomes 1, while 0.004 falls to 0. 1.5 stays 150, so values above one
    // are shown as they are. Not-a-number and 1e300 have no usable whole percentage, and the label
    // then leaves the number out.
    const std::pair<double, const char*> cases[] = {
        {0.5, "Downloading 50%"},  {0.125, "Downloading 13%"},
        {0.004, "Downloading 0%"}, {0.005, "Downloading 1%"},
        {1.5, "Downloading 150%"}, {std::numeric_limits<double>::quiet_NaN(), "Downloading…"},
        {1e300, "Downloading…"},
    };
    for (const auto& [fraction, label] : cases) {
        SCOPED_TRACE(fraction);
        EXPECT_EQ(YouTubeDownloadRow::statusLabel(rowDownload(fraction, std::nullopt)), QString::fromUtf8(label));
    }
}

TEST(YouTubeDownloadRow, TheTitleReplacesTheIdentifierOnceItArrives)
{
    YouTubeDownloadRow row(rowDownload(std::nullopt, std::nullopt), {});
    EXPECT_EQ(row.titleView()->text(), s("YouTube \u00b7 dQw4w9WgXcQ"));
    // Updates the existing row in place: title and detail both have to follow the new values.
    row.setDownload(rowDownload(0.25, std::nullopt, s("How I cut")));
    EXPECT_EQ(row.titleView()->text(), s("How I cut"));
    EXPECT_EQ(row.detailView()->text(), s("Downloading 25%"));
}

TEST(StyleVideoRow, EachStatusHasItsIconBadgeAndRestartButton)
{
    struct Case {
        StyleVideoStatus status;
        bool local;
        const char* symbol;
        std::optional<QString> restart;
    };
    // The two failed cases differ in the local file alone: with it the row offers "Retry", without
    // it there is no restart button, though icon and badge stay the same. Analyzing and analyzed
    // videos have nothing to restart.
    const Case cases[] = {
        {StyleVideoStatus::queued, true, "clock", s("Analyze")},
        {StyleVideoStatus::analyzing, true, "waveform", std::nullopt},
        {StyleVideoStatus::paused, true, "pause.circle.fill", s("Resume")},
        {StyleVideoStatus::analyzed, true, "checkmark.circle.fill", std::nullopt},
        {StyleVideoStatus::failed, true, "exclamationmark.triangle.fill", s("Retry")},
        {StyleVideoStatus::failed, false, "exclamationmark.triangle.fill", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((enumText(c.status) + (c.local ? " local" : " service only")).toStdString());
        int resumes = 0;
        StyleVideoRow row(rowVideo(c.status, c.local), [&] { ++resumes; });
        row.resize(700, row.sizeHint().height());
        row.show();
        EXPECT_EQ(row.iconView()->name(), s(c.symbol));
        // Colour and label are compared with the badge's own functions, so the row and its badge
        // can't drift apart and the table needn't repeat them.
        EXPECT_EQ(row.iconView()->colour(), StatusBadge::colour(c.status));
        EXPECT_EQ(row.badge()->label(), StatusBadge::label(c.status));
        EXPECT_EQ(row.restartButton()->isVisible(), c.restart.has_value());
        // Without a restart button there is no text to compare and nothing to click.
        if (!c.restart) continue;
        EXPECT_EQ(row.restartButton()->text(), *c.restart);
        QTest::mouseClick(row.restartButton(), Qt::LeftButton);
        EXPECT_EQ(resumes, 1);
    }
}

TEST(StyleVideoRow, TheDetailLineIsTheNoteInItsColourElseThePublicationDate)
{
    struct Case {
        const char* what;
        std::optional<QString> note;
        std::optional<StyleVideo::NoteSeverity> severity;
        std::optional<QDateTime> published;
        QString text;
        QColor colour;
    };
    // Noon in UTC keeps the date at March 5 in local times less than twelve hours away from it.
    const QDateTime march5 = QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
    // The warning case has a date as well, so it shows that a note goes before the date. A note
    // without a severity takes the failure colour.
    const Case cases[] = {
        {"no note, no date", std::nullopt, std::nullopt, std::nullopt, s("Publish date unknown"), Theme::textTertiary},
        {"warning", s("Audio is quiet."), StyleVideo::NoteSeverity::warning, march5, s("Audio is quiet."),
         Theme::processing},
        {"failure", s("Could not read the file."), StyleVideo::NoteSeverity::failure, std::nullopt,
         s("Could not read the file."), Theme::failed},
        {"note without severity", s("Odd."), std::nullopt, std::nullopt, s("Odd."), Theme::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StyleVideo v = rowVideo(StyleVideoStatus::analyzed);
        v.note = c.note;
        v.noteSeverity = c.severity;
        v.publishedAt = c.published;
        StyleVideoRow row(v, {});
        EXPECT_EQ(row.detailView()->text(), c.text);
        EXPECT_EQ(row.detailView()->colour(), c.colour);
        // The tool tip repeats a note in full, since the line itself may be cut; the text about
        // the date gets none.
        EXPECT_EQ(row.detailView()->toolTip(), c.note.value_or(QString()));
    }
    // The locale is passed in, so the order of day and month doesn't depend on the machine running
    // the test.
    EXPECT_EQ(StyleVideoRow::publishedLabel(march5, s("en_US")), s("Published Mar 5, 2024"));
    EXPECT_EQ(StyleVideoRow::publishedLabel(march5, s("en_GB")), s("Published 5 Mar 2024"));
}

TEST(StyleVideoRow, TheRestartToolTipExplainsAPauseElseTheNote)
{
    // Carries a message that would be usable, so only the schema number can be why the fallback
    // appears instead.
    JobPause old;
    old.schemaVersion = 1;
    old.message = s("Ignored in schema 1");
    JobPause blank;
    blank.schemaVersion = 2;
    // Spaces alone count as no message: once trimmed nothing is left, and the fallback is used.
    blank.message = s("   ");
    JobPause told;
    told.schemaVersion = 2;
    told.message = s("  Out of minutes.  ");
    const QString fallback = s("Kavri stopped partway through. Nothing you’ve done is lost.");
    // Added to each pause text, whether message or fallback, but not to a plain note.
    const QString tail = s("\n\nResume picks the job up where it stopped: everything already done is kept.");
    struct Case {
        const char* what;
        std::optional<JobPause> pause;
        std::optional<QString> note;
        QString tip;
    };
    // In the first case a pause and a note are both present and the pause wins; the note doesn't
    // appear in the tip at all. With neither, a general text remains.
    const Case cases[] = {
        {"schema 1 pause", old, s("A note"), fallback + tail},
        {"blank message", blank, std::nullopt, fallback + tail},
        {"a message", told, std::nullopt, s("Out of minutes.") + tail},
        {"a note", std::nullopt, s("Upload stalled."), s("Upload stalled.")},
        {"nothing", std::nullopt, std::nullopt, s("Pick the ingest up where it stopped")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both statuses have a restart button, so each of these tips belongs to a button the row
        // can show.
        StyleVideo v = rowVideo(c.pause ? StyleVideoStatus::paused : StyleVideoStatus::queued);
        v.pause = c.pause;
        v.note = c.note;
        StyleVideoRow row(v, {});
        EXPECT_EQ(row.restartButton()->toolTip(), c.tip);
    }
}

TEST(StyleVideoRow, TheYouTubeMarkAndTheProgressBarComeAndGoWithTheValues)
{
    // Declared before the row, because the factory writes into it by reference for as long as the
    // row can ask for a bar.
    QList<std::pair<double, bool>> bars;
    auto factory = [&](double fraction, bool percent) {
        bars.append({fraction, percent});
        return placeholderProcessingBar(fraction, percent);
    };
    StyleVideo v = rowVideo(StyleVideoStatus::analyzing);
    StyleVideoRow row(v, {}, factory);
    row.resize(700, 60);
    row.show();
    // Analyzing alone doesn't make a bar: there is none until a progress value arrives.
    EXPECT_FALSE(row.progressBar());
    EXPECT_FALSE(row.youtubeMark()->isVisible());

    v.progress = 0.456;
    v.youtubeID = s("dQw4w9WgXcQ");
    row.setVideo(v);
    ASSERT_TRUE(row.progressBar());
    EXPECT_EQ(row.progressBar()->width(), 120);
    // One entry means the factory ran once, and 0.456 means that it got the value unrounded, with
    // the percentage asked for.
    EXPECT_EQ(bars, (QList<std::pair<double, bool>>{{0.456, true}}));
    EXPECT_TRUE(row.youtubeMark()->isVisible());
    EXPECT_EQ(row.youtubeMark()->toolTip(), s("Added from YouTube"));

    v.sourceURL = QUrl(s("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
    // The progress stays at 0.456, so it is the change of status that has to remove the bar.
    v.status = StyleVideoStatus::analyzed;
    row.setVideo(v);
    EXPECT_FALSE(row.progressBar());
    // With a source address the tip names it; before, with the identifier alone, it was the
    // general text.
    EXPECT_EQ(row.youtubeMark()->toolTip(), s("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
}

TEST(SymbolButton, EasesItsHighlightUnderThePointer)
{
    QWidget window;
    window.resize(200, 40);
    auto* button = new SymbolButton(s("xmark.circle.fill"), 14, Theme::textTertiary, &window);
    test::ui::showActive(&window);
    test::ui::AnimationsOn motion;
    // The point lies in the far corner of the 200 by 40 window, clear of the small button at its
    // top left, so the pointer has somewhere to leave to.
    test::ui::expectHoverEase(button, &window, QPoint(190, 30), 100);
}

// Reached with Tab (the Cancel of a download), it shows a ring.
TEST(SymbolButton, ShowsTheFocusTabGivesIt)
{
    // Asks for a clear change at the button's edge, at least 0.5, rather than an exact picture of
    // the ring.
    EXPECT_GE(test::edgeDifferenceAfterTab(new SymbolButton(s("xmark.circle.fill"), 14, Theme::textTertiary)), 0.5);
}

TEST(ClampedText, ALongLineIsCutAtItsEndAndANoteAfterTwoLines)
{
    const QString words = s("This note goes on and on about what went wrong with the upload of the video, and more "
                            "still, so that it cannot fit in two lines of a narrow row.");
    // The last argument is the greatest number of lines, one here and two for the note below.
    ClampedText name(Theme::Typography::caption(), Theme::textPrimary, 1);
    name.setText(words);
    const QStringList one = name.lines(200);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one.front().endsWith(s("…")));

    ClampedText note(Theme::Typography::footnote(), Theme::textTertiary, 2);
    note.setText(words);
    const QStringList two = note.lines(200);
    ASSERT_EQ(two.size(), 2);
    // Only the last permitted line carries the ellipsis; the first is broken between words and
    // reads on into the second.
    EXPECT_FALSE(two.front().endsWith(s("…")));
    EXPECT_TRUE(two.back().endsWith(s("…")));
    // The height follows the two lines kept, not the number the full text would need at this
    // width.
    EXPECT_EQ(note.heightForWidth(200), 2 * QFontMetrics(Theme::Typography::footnote()).height());
    // Text that fits is returned whole, as one line without an ellipsis, even though two are
    // allowed.
    note.setText(s("Short."));
    EXPECT_EQ(note.lines(200), QStringList{s("Short.")});
}
