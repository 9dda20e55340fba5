/*
 * Checks a pane's header strip, which holds a title in capitals, an optional detail text and an
 * optional trailing widget at a fixed height. Each test gives the header a size and reads the
 * geometry of its parts, mostly to see which part gives way when space runs short.
 */
#include "ui/review/bars/pane_header.h"

#include "bars_test_support.h"
#include "support/ui/screenshot.h"

#include <QLabel>

using namespace kavri;
using namespace kavri::test;

namespace {

// A trailing control that would like to be wide.
QWidget* wideTrailing(int width)
{
    // Counts about 8 pixels a character, so a width of 400 gives lines of 50 letters. Three lines
    // make the label taller than the strip as well as wide.
    const QString line(width / 8, QLatin1Char('x'));
    return new QLabel(line + QLatin1Char('\n') + line + QLatin1Char('\n') + line);
}

} // namespace

// Only the shown text is put in capitals; title() still returns what was passed in.
TEST(PaneHeader, TitlesAreShownInCapitals)
{
    struct Case {
        const char* title;
        const char* shown;
    };
    const Case cases[] = {{"Preview", "PREVIEW"}, {"TRANSCRIPT", "TRANSCRIPT"}, {"Time line 2", "TIME LINE 2"}};
    for (const Case& c : cases) {
        PaneHeader header(s(c.title));
        EXPECT_EQ(header.titleLabel()->text(), s(c.shown)) << c.title;
        EXPECT_EQ(header.title(), s(c.title));
    }
}

TEST(PaneHeader, AloneTheTitleSitsSixteenFromTheEdgeOfAThirtyPointStrip)
{
    PaneHeader header(s("Preview"));
    // Asks for 80 pixels of height, which the header must refuse and stay at its own.
    header.resize(400, 80);
    // Child widgets of a window that is not shown count as invisible, so without this the check on
    // the detail label would pass for the wrong reason.
    header.show();
    EXPECT_EQ(header.height(), PaneHeader::kHeight);
    EXPECT_EQ(header.titleLabel()->x(), 16);
    EXPECT_FALSE(header.detailLabel()->isVisible());
    const QRect title = header.titleLabel()->geometry();
    // One pixel of slack, since centring in whole pixels may round either way.
    EXPECT_NEAR(title.center().y(), PaneHeader::kHeight / 2, 1);
}

TEST(PaneHeader, ANarrowPaneSqueezesTheTrailingViewBeforeEitherText)
{
    const QString detail = s("a-rather-long-source-file-name-recorded-on-set.mov");
    PaneHeader header(s("Preview"), detail, wideTrailing(400));
    header.resize(420, PaneHeader::kHeight);
    header.show();
    QApplication::processEvents();

    EXPECT_EQ(header.height(), PaneHeader::kHeight) << "a tall trailing view does not grow the header";
    EXPECT_EQ(header.detailLabel()->text(), detail);
    EXPECT_GE(header.detailLabel()->width(), header.detailLabel()->sizeHint().width()) << "detail truncated";
    EXPECT_GE(header.titleLabel()->width(), header.titleLabel()->sizeHint().width()) << "title truncated";
    // The trailing label is the part that ends up narrower than it asks for, while both texts keep
    // their full size hint.
    EXPECT_LT(header.trailing()->width(), header.trailing()->sizeHint().width());
    EXPECT_LE(header.trailing()->geometry().bottom(), PaneHeader::kHeight);

    // Taking the detail away hides its label on a header already on screen.
    header.setDetail(std::nullopt);
    EXPECT_FALSE(header.detailLabel()->isVisible());
}

TEST(PaneHeaderScreenshots, TitleDetailAndTrailing)
{
    auto* trailing = new QLabel(s("trailing"));
    QPalette palette = trailing->palette();
    // The label's own green must survive inside the header, as it is part of the reference
    // picture.
    palette.setColor(QPalette::WindowText, QColor(120, 200, 120));
    trailing->setPalette(palette);
    PaneHeader header(s("Preview"), s("interview-cam-a.mov"), trailing);
    header.setAutoFillBackground(true);
    header.resize(480, PaneHeader::kHeight);
    EXPECT_TRUE(matchesReference(header, barsReference("pane_header")));
}
