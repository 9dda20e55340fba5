/*
 * Checks the notices, empty state, badges and marks without reference pictures. Some tests compare
 * lookups from a tone or status with a table of symbols, words and colours. The others lay a
 * widget out and measure where its parts ended up. These show the widget with WA_DontShowOnScreen,
 * which runs the layout without putting a window on the screen; geometry read before show() would
 * not be settled yet.
 */
#include "ui/kit/empty_state_view.h"
#include "ui/kit/icons.h"
#include "ui/kit/inline_notice.h"
#include "ui/kit/marks.h"
#include "ui/kit/status_badge.h"
#include "ui/kit/theme.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kavri {
namespace {

using Tone = InlineNotice::Tone;

// Must stay long enough to wrap over more than two lines in a notice 360 wide, or the height
// checks below lose their meaning.
const QString kLong = QStringLiteral(
    "The service could not read the file you sent. Check that the recording finished writing, that it still "
    "plays on this computer, and try again in a minute or two.");

TEST(InlineNoticeTone, SymbolAndColour)
{
    const std::tuple<Tone, const char*, QColor> cases[] = {
        {Tone::error, "exclamationmark.circle.fill", Theme::failed},
        {Tone::warning, "exclamationmark.triangle.fill", Theme::processing},
        {Tone::info, "info.circle.fill", Theme::accent},
        {Tone::success, "checkmark.circle.fill", Theme::ready},
    };
    for (const auto& [tone, symbol, colour] : cases) {
        EXPECT_EQ(InlineNotice::symbol(tone), QLatin1String(symbol));
        EXPECT_EQ(InlineNotice::colour(tone), colour);
        // The table above only proves that the name is the expected one. This proves that the icon
        // set has it, which a name misspelt in both places would fail.
        EXPECT_TRUE(Icons::contains(InlineNotice::symbol(tone))) << symbol;
    }
}

TEST(InlineNoticeLayout, LongMessageWrapsAndGrowsWithSymbolAndTrailingAtTheTop)
{
    auto* trailing = new QPushButton(QStringLiteral("Retry"));
    InlineNotice shortNotice(Tone::error, QStringLiteral("Upload failed"));
    InlineNotice longNotice(Tone::error, QStringLiteral("Upload failed"), kLong, trailing);
    for (InlineNotice* n : {&shortNotice, &longNotice}) {
        n->setAttribute(Qt::WA_DontShowOnScreen);
        // heightForWidth is not positive for a layout whose height doesn't depend on its width;
        // the size hint serves then. Both notices get the same width, so their heights can be
        // compared.
        n->resize(360, n->heightForWidth(360) > 0 ? n->heightForWidth(360) : n->sizeHint().height());
        n->show();
    }
    // A notice made without a message has no message label at all, so callers must expect null
    // here.
    EXPECT_EQ(shortNotice.messageView(), nullptr);
    ASSERT_NE(longNotice.messageView(), nullptr);
    EXPECT_TRUE(longNotice.messageView()->wordWrap());
    // Wrapped over several lines: taller than title plus one message line.
    const int lineHeight = QFontMetrics(Theme::Typography::caption()).height();
    EXPECT_GT(longNotice.messageView()->height(), 2 * lineHeight);
    // The titles are the same, so the extra height comes from the message, which must add more
    // than two of its lines.
    EXPECT_GT(longNotice.height(), shortNotice.height() + 2 * lineHeight);
    // Symbol and trailing view stay at the top; the trailing view at the right edge.
    EXPECT_EQ(longNotice.symbolView()->geometry().top(), 10);
    EXPECT_EQ(trailing->geometry().top(), 10);
    // QRect::right() is the last pixel inside, one less than x plus width. In a notice 360 wide
    // with 10 of padding that is 360 - 1 - 10 = 349.
    EXPECT_EQ(trailing->geometry().right(), longNotice.width() - 1 - 10);
    // Without trailing view the text still spans the full width.
    EXPECT_EQ(shortNotice.titleView()->geometry().right(), shortNotice.width() - 1 - 10);
    // The same padding either way.
    EXPECT_EQ(shortNotice.titleView()->geometry().top(), 10);
}

TEST(EmptyStateViewLayout, MessageWrapsCentredWithinItsWidth)
{
    auto* actions = new QPushButton(QStringLiteral("New Project"));
    EmptyStateView withMessage(QStringLiteral("film"), QStringLiteral("No projects yet"), kLong, actions);
    withMessage.setAttribute(Qt::WA_DontShowOnScreen);
    // Much roomier than the text needs, so it is the view's own maximum and not the window that
    // limits the message.
    withMessage.resize(600, 400);
    withMessage.show();
    QLabel* message = withMessage.messageView();
    ASSERT_NE(message, nullptr);
    EXPECT_LE(message->width(), EmptyStateView::kMessageMaxWidth);
    EXPECT_TRUE(message->wordWrap());
    EXPECT_TRUE(message->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(withMessage.symbolView()->colour(), Theme::textFaint);

    auto* alone = new QPushButton(QStringLiteral("Import"));
    EmptyStateView noMessage(QStringLiteral("film"), QStringLiteral("Nothing here"), std::nullopt, alone);
    noMessage.setAttribute(Qt::WA_DontShowOnScreen);
    noMessage.show();
    // Without a message there is no label, and the gap between title and actions is then measured
    // directly.
    EXPECT_EQ(noMessage.messageView(), nullptr);
    // The actions follow the title at 16.
    EXPECT_EQ(alone->geometry().top() - noMessage.titleView()->geometry().bottom() - 1, 16);
}

TEST(StatusBadgeFromStatus, WordAndColour)
{
    // Paused and failed share one colour, so only the word tells them apart.
    const std::tuple<StyleVideoStatus, const char*, QColor> cases[] = {
        {StyleVideoStatus::queued, "Queued", Theme::textTertiary},
        {StyleVideoStatus::analyzing, "Analyzing", Theme::processing},
        {StyleVideoStatus::paused, "Paused", Theme::failed},
        {StyleVideoStatus::analyzed, "Analyzed", Theme::ready},
        {StyleVideoStatus::failed, "Failed", Theme::failed},
    };
    for (const auto& [status, word, colour] : cases) {
        const StatusBadge badge(status);
        EXPECT_EQ(badge.label(), QLatin1String(word));
        EXPECT_EQ(badge.colour(), colour);
    }
}

TEST(Marks, LockupSizesAndOneAccessibleName)
{
    KavriLockup lockup(30);
    lockup.setAttribute(Qt::WA_DontShowOnScreen);
    lockup.show();
    EXPECT_EQ(lockup.mark()->size(), QSize(63, 63));
    EXPECT_EQ(lockup.wordmark()->font().pixelSize(), 30);
    EXPECT_EQ(lockup.wordmark()->text(), QStringLiteral("Kavri"));
    // bottom() is the last pixel inside, hence the extra 1. A mark 63 high at y 0 ends at 62, and
    // a wordmark at 75 gives 75 - 62 - 1 = 12.
    EXPECT_EQ(lockup.wordmark()->geometry().top() - lockup.mark()->geometry().bottom() - 1, 12);
    // The lockup carries the name itself, so mark and wordmark can be read as one thing.
    EXPECT_EQ(lockup.accessibleName(), QStringLiteral("Kavri"));

    // The artwork is there: an opaque centre, clear corners.
    const QImage art = KavriMark::render(64).toImage();
    EXPECT_EQ(qAlpha(art.pixel(32, 32)), 255);
    // A filled background behind the artwork would show up as an opaque corner.
    EXPECT_EQ(qAlpha(art.pixel(0, 0)), 0);
}

} // namespace
} // namespace kavri
