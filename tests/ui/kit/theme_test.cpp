/*
 * Pins the look of the application: colour tokens, the palettes chosen by index or cut reason,
 * fonts, the painted panel and the dark appearance. The token tests compare with literal values,
 * so a deliberate change of a token has to be made here as well. The panel test paints into an
 * image and reads pixels back. The appearance tests read the style and palettes of the running
 * QApplication, which are shared state: the first expects the dark look to be in place already,
 * the second spoils some palettes and applies it again.
 */
#include "ui/kit/theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <gtest/gtest.h>

#include <limits>

namespace kavri {
namespace {

// Channels are whole numbers from 0 to 255, while opacity is a fraction from 0 to 1, the way the
// tokens are compared below.
struct ColourCase {
    const char* name;
    QColor token;
    int r, g, b;
    double opacity;
};

TEST(ThemeColours, EveryTokenHasItsValue)
{
    using namespace Theme;
    const ColourCase cases[] = {
        {"window", window, 20, 24, 30, 1},
        {"panel", panel, 26, 31, 39, 1},
        {"card", card, 33, 40, 50, 1},
        {"cardRaised", toQColor(cardRaised), 41, 51, 65, 1},
        {"stroke", stroke, 255, 255, 255, 0.08},
        {"strokeStrong", strokeStrong, 255, 255, 255, 0.16},
        {"textPrimary", textPrimary, 255, 255, 255, 0.9},
        {"textSecondary", textSecondary, 255, 255, 255, 0.55},
        {"textTertiary", textTertiary, 255, 255, 255, 0.45},
        {"textFaint", textFaint, 255, 255, 255, 0.3},
        {"accent", accent, 255, 107, 74, 1},
        {"accentMuted", accentMuted, 255, 107, 74, 0.16},
        {"selection", selection, 255, 107, 74, 0.28},
        {"focusRing", focusRing, 255, 107, 74, 0.55},
        {"focusGlow", focusGlow, 255, 107, 74, 0.18},
        {"processing", processing, 240, 169, 59, 1},
        {"ready", ready, 78, 214, 161, 1},
        {"neutral", neutral, 142, 142, 150, 1},
        {"failed", failed, 229, 84, 75, 1},
        {"field", field, 14, 18, 24, 1},
        {"cutSilence", cutSilence, 110, 144, 196, 1},
        {"cutFiller", cutFiller, 176, 124, 214, 1},
        {"cutRetake", cutRetake, 201, 162, 39, 1},
        {"cutNoise", cutNoise, 95, 168, 160, 1},
        {"cutOffScript", cutOffScript, 217, 108, 158, 1},
        {"cutManual", cutManual, 169, 169, 180, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.token.red(), c.r);
        EXPECT_EQ(c.token.green(), c.g);
        EXPECT_EQ(c.token.blue(), c.b);
        // QColor keeps alpha in 16 bits, so 0.08 comes back as 5243 / 65535, about 0.080003. The
        // margin allows for that, but not for alpha rounded to 8 bits: 20 / 255 is 0.0784 and
        // would fail.
        EXPECT_NEAR(c.token.alphaF(), c.opacity, 1e-4);
    }
}

TEST(ThemeColours, SurfacesAreOpaqueAndGetLighter)
{
    using namespace Theme;
    // The order matters, as each surface is compared with the one before it. Lightness is the mean
    // of the largest and smallest channel: field (14, 18, 24) gives 19, window (20, 24, 30) gives
    // 25, and cardRaised (41, 51, 65) ends at 53.
    const QColor surfaces[] = {field, window, panel, card, toQColor(cardRaised)};
    for (size_t i = 0; i < std::size(surfaces); ++i) {
        EXPECT_EQ(surfaces[i].alpha(), 255);
        if (i > 0) {
            EXPECT_GT(surfaces[i].lightnessF(), surfaces[i - 1].lightnessF()) << i;
        }
    }
}

TEST(ThemeColours, SourceColourTakesAbsoluteIndexModuloSeven)
{
    // Negative indexes mirror the positive ones instead of wrapping round: -1 takes entry 1, where
    // a modulo that rounds down would give 6, and -3 takes 3, not 4.
    const std::pair<qint64, size_t> cases[] = {
        {0, 0},
        {6, 6},
        {7, 0},
        {-1, 1},
        {-3, 3},
        {-7, 0},
        {15, 1},
        // The lowest integer has no absolute value of its own type.
        {std::numeric_limits<qint64>::min(), 1}, // -9223372036854775808 = -(7 * 1317624576693539401 + 1)
        {std::numeric_limits<qint64>::max(), 0}, // 9223372036854775807 = 7 * 1317624576693539401
    };
    for (const auto& [index, entry] : cases) EXPECT_EQ(Theme::sourceColor(index), Theme::sourcePalette[entry]) << index;
}

TEST(ThemeColours, EachCutReasonHasItsOwnColour)
{
    const std::pair<CutReason, QColor> cases[] = {
        {CutReason::silence, Theme::cutSilence},     {CutReason::filler, Theme::cutFiller},
        {CutReason::retake, Theme::cutRetake},       {CutReason::noise, Theme::cutNoise},
        {CutReason::offScript, Theme::cutOffScript}, {CutReason::manual, Theme::cutManual},
    };
    // The reason is printed as a number because a scoped enum has no stream output of its own.
    for (const auto& [reason, colour] : cases) EXPECT_EQ(Theme::cutColor(reason), colour) << int(reason);
}

TEST(ThemeTypography, TokensHaveTheirPixelSizesAndWeights)
{
    using namespace Theme::Typography;
    const std::tuple<const char*, QFont, int, QFont::Weight> cases[] = {
        {"title", title(), 20, QFont::DemiBold},
        {"heading", heading(), 15, QFont::DemiBold},
        {"subheading", subheading(), 13, QFont::DemiBold},
        {"body", body(), 13, QFont::Normal},
        {"bodyMedium", bodyMedium(), 13, QFont::Medium},
        {"caption", caption(), 12, QFont::Normal},
        {"captionMedium", captionMedium(), 12, QFont::Medium},
        {"label", label(), 11, QFont::Medium},
        {"footnote", footnote(), 11, QFont::Normal},
        {"micro", micro(), 10, QFont::Normal},
        {"code", code(), 12, QFont::Normal},
    };
    for (const auto& [name, font, px, weight] : cases) {
        SCOPED_TRACE(name);
        // pixelSize() is -1 for a font set in points, so this also holds the tokens to sizes in
        // pixels.
        EXPECT_EQ(font.pixelSize(), px);
        EXPECT_EQ(font.weight(), weight);
        // Only the code font has characters of one width.
        const QFontMetrics fm(font);
        // The widths are measured, so the check is on the font the system really found and not on
        // the family that was asked for.
        const bool monospaced =
            fm.horizontalAdvance(QStringLiteral("iiii")) == fm.horizontalAdvance(QStringLiteral("WWWW"));
        EXPECT_EQ(monospaced, std::string_view(name) == "code");
    }
}

TEST(ThemePanel, DefaultPanelKeepsItsBorderInsideTheBounds)
{
    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency lets alpha 0 stand for "never painted" in the checks below.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        // The rectangle covers columns 10 to 109 and rows 10 to 49, so 9, 110 and 50 are the
        // nearest pixels outside it.
        Theme::kavriPanel(p, QRectF(10, 10, 100, 40));
    }
    // Outside the 100 x 40 rectangle nothing is drawn, the rounded corners stay clear.
    for (const QPoint outside : {QPoint(9, 30), QPoint(110, 30), QPoint(60, 9), QPoint(60, 50), QPoint(10, 10)})
        EXPECT_EQ(qAlpha(image.pixel(outside)), 0) << outside.x() << "," << outside.y();
    // The first pixel row inside is the stroke over the fill, the middle is the card colour.
    const QColor middle = image.pixelColor(60, 30);
    EXPECT_EQ(middle, Theme::card);
    const QColor edge = image.pixelColor(60, 10);
    EXPECT_GT(edge.lightness(), middle.lightness());
    // Full alpha on the border row means the fill reaches under the stroke; a translucent stroke
    // by itself would leave less than 255.
    EXPECT_EQ(edge.alpha(), 255);
}

TEST(ThemeAppearance, FusionWithTheDarkPalette)
{
    // Qt matches style names without regard to case, so the comparison does the same.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), Theme::window);
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), Theme::field);
}

} // namespace
} // namespace kavri

namespace kavri {
namespace {

// A desktop theme hands menus and item views light palettes of their own; the
// combo box's popup (styled as a menu) and scroll bars must still be dark.
TEST(ThemeAppearance, ComboPopupsAndScrollBarsStayDarkUnderALightDesktopTheme)
{
    QPalette light;
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) light.setColor(role, Qt::white);
    // Widgets of a named class, and of classes derived from it, take this palette in place of the
    // application's. It is set before the dark look is applied and before the widgets exist, as a
    // desktop theme would do it.
    for (const char* name : {"QMenu", "QAbstractItemView", "QScrollBar"}) QApplication::setPalette(light, name);
    Theme::applyDarkAppearance(*qApp);

    QComboBox combo;
    combo.addItems({QStringLiteral("One"), QStringLiteral("Two")});
    combo.showPopup();
    // The popup is a separate top-level container that QComboBox makes itself, so it is reached
    // through the window of the view inside it.
    QWidget* popup = combo.view()->window();
    EXPECT_EQ(popup->palette().color(QPalette::Window), Theme::window);
    EXPECT_EQ(combo.view()->palette().color(QPalette::Base), Theme::field);
    combo.hidePopup();
    // With no parent, the bar can take its palette only from the application and its class, which
    // is what is being tested.
    QScrollBar bar(Qt::Vertical);
    EXPECT_EQ(bar.palette().color(QPalette::Window), Theme::window);
    EXPECT_EQ(bar.palette().color(QPalette::Button), Theme::card);
}

} // namespace
} // namespace kavri
