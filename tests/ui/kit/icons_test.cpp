/*
 * Checks the icon registry by looking at what it draws: the set of names, the pixels of rendered
 * symbols, the cache, and the fallback for a name it does not know. The cache, the render count
 * and the memory of names already warned about belong to the registry rather than to one test, so
 * tests clear the cache or compare counts by difference. The tests sample single pixels at fixed
 * places, so they depend on the shape and size of the drawn symbols.
 */
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

#include <QImage>
#include <gtest/gtest.h>

namespace kavri {
namespace {

// Every symbol name the screens use.
const char* const kScreenSymbols[] = {
    "arrow.clockwise",
    "arrow.down.circle",
    "arrow.right",
    "arrow.up.forward.app",
    "bubble.left",
    "checkmark.circle.fill",
    "chevron.compact.left",
    "chevron.compact.right",
    "chevron.down",
    "chevron.left",
    "chevron.right",
    "chevron.up",
    "circle",
    "circle.grid.3x2.fill",
    "clock",
    "exclamationmark.circle.fill",
    "exclamationmark.triangle.fill",
    "eye",
    "eye.slash",
    "film",
    "film.stack",
    "gearshape",
    "info.circle.fill",
    "magnifyingglass",
    "minus.magnifyingglass",
    "pause.circle.fill",
    "pause.fill",
    "pencil.circle.fill",
    "person.crop.circle",
    "person.crop.circle.badge.plus",
    "person.fill.viewfinder",
    "play.fill",
    "play.rectangle.fill",
    "plus",
    "plus.magnifyingglass",
    "questionmark.circle",
    "square.and.arrow.down",
    "square.and.arrow.up",
    "square.grid.2x2",
    "star",
    "star.fill",
    "stop.fill",
    "text.badge.xmark",
    "trash",
    "tray.and.arrow.down",
    "waveform",
    "waveform.badge.magnifyingglass",
    "wrench.and.screwdriver",
    "xmark",
    "xmark.circle.fill",
    "xmark.octagon.fill",
};

// Counts the pixels that are more than half opaque, leaving out the faint edge pixels of
// antialiasing; each comparison adds 0 or 1 to the sum.
int opaquePixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

// Equality of the two lists works both ways: a symbol a screen uses but the registry lacks fails,
// and so does a registry name not listed above. Adding or removing an icon therefore means
// changing the list too.
TEST(IconRegistry, EveryScreenSymbolAndTheWandAreDrawn)
{
    QStringList expected;
    for (const char* name : kScreenSymbols) expected.append(QLatin1String(name));
    expected.append(Icons::wand);
    // The wand was appended at the end, so the list is sorted again to match the order
    // Icons::names() returns.
    expected.sort();
    EXPECT_EQ(Icons::names(), expected);
    for (const QString& name : expected) {
        const QImage image = Icons::pixmap(name, 24, Qt::white).toImage();
        EXPECT_EQ(image.size(), QSize(24, 24)) << name.toStdString();
        // A low bar, 12 of 576 pixels, that thin outline symbols can pass but an empty picture
        // cannot.
        EXPECT_GT(opaquePixels(image), 12) << name.toStdString();
    }
}

TEST(IconRegistry, PixelRatioScalesThePixmap)
{
    // 16 logical pixels at ratio 2 give 32 device pixels a side, while the size in layouts stays
    // 16.
    const QPixmap p = Icons::pixmap(QStringLiteral("plus"), 16, Qt::white, 2);
    EXPECT_EQ(p.size(), QSize(32, 32));
    EXPECT_EQ(p.deviceIndependentSize(), QSizeF(16, 16));
}

TEST(IconRegistry, SecondLookupComesFromTheCache)
{
    // An earlier test may have drawn the same icon, which would make the first lookup below a
    // cache hit and leave the count unchanged.
    Icons::clearCache();
    const quint64 before = Icons::renderCount();
    const QPixmap first = Icons::pixmap(QStringLiteral("trash"), 18, Theme::failed);
    const QPixmap again = Icons::pixmap(QStringLiteral("trash"), 18, Theme::failed);
    EXPECT_EQ(Icons::renderCount(), before + 1);
    // Equal cache keys mean both pixmaps share the same data, not just the same look.
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    // Any other size, colour or pixel ratio is a picture of its own.
    Icons::pixmap(QStringLiteral("trash"), 18, Theme::ready);
    Icons::pixmap(QStringLiteral("trash"), 20, Theme::failed);
    Icons::pixmap(QStringLiteral("trash"), 18, Theme::failed, 2);
    // One render for the first lookup and one each for the new colour, the new size and the new
    // ratio make 4; the repeated lookup adds none.
    EXPECT_EQ(Icons::renderCount(), before + 4);
}

// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// capture anything.
QtMessageHandler g_previous = nullptr;
QStringList g_warnings;
// Keeps warnings of the one category under test and passes everything else on to the handler that
// was there before, so unrelated messages are not lost or counted.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("kavri.ui"))
        g_warnings.append(message);
    else if (g_previous)
        g_previous(type, context, message);
}

TEST(IconRegistry, UnknownNameDrawsAPlaceholderAndWarnsOnce)
{
    g_warnings.clear();
    g_previous = qInstallMessageHandler(collect);
    const QImage a = Icons::pixmap(QStringLiteral("no.such.symbol"), 20, Qt::white).toImage();
    Icons::pixmap(QStringLiteral("no.such.symbol"), 32, Qt::red);
    // With the cache empty the next lookup has to draw again, so staying silent proves that the
    // record of warned names outlives the cache.
    Icons::clearCache();
    Icons::pixmap(QStringLiteral("no.such.symbol"), 20, Qt::white);
    // A name that looks like a path must be treated as unknown too, and gets a warning of its own.
    Icons::pixmap(QStringLiteral("../KavriMark"), 20, Qt::white);
    // Put back before the assertions, since a failing ASSERT returns from the test at once and
    // would leave the collecting handler installed.
    qInstallMessageHandler(g_previous);

    // Three lookups of the first name give one warning and the path-like name gives the other.
    ASSERT_EQ(g_warnings.size(), 2);
    EXPECT_TRUE(g_warnings[0].contains(QStringLiteral("no.such.symbol")));
    EXPECT_TRUE(g_warnings[1].contains(QStringLiteral("../KavriMark")));
    EXPECT_FALSE(Icons::contains(QStringLiteral("no.such.symbol")));
    // Visible: the border and the crossing diagonals.
    EXPECT_GT(qAlpha(a.pixel(1, 10)), 128);
    // The middle of the 20-pixel picture, where the diagonals meet; the pixel before it lies on
    // the left edge.
    EXPECT_GT(qAlpha(a.pixel(10, 10)), 128);
}

TEST(IconRegistry, FilledSymbolsCutTheGlyphOutOrPaintItInTheFirstColour)
{
    // A pixel on the check mark's stroke and one on the disc away from it.
    const QPoint onGlyph(10, 15), onDisc(12, 4);
    const QImage mono = Icons::pixmap(QStringLiteral("checkmark.circle.fill"), 24, Theme::ready).toImage();
    // In one colour the check mark is a hole in the disc. The limit is above 0 to allow for partly
    // covered pixels at the stroke's edge.
    EXPECT_LT(qAlpha(mono.pixel(onGlyph)), 60);
    EXPECT_EQ(mono.pixelColor(onDisc).rgba(), Theme::ready.rgba());

    // The selection badge: white check on the accent disc.
    const QImage duo = Icons::pixmap(QStringLiteral("checkmark.circle.fill"), 24, Qt::white, Theme::accent).toImage();
    const QColor glyph = duo.pixelColor(onGlyph);
    EXPECT_GT(glyph.lightness(), 230);
    EXPECT_EQ(duo.pixelColor(onDisc).rgba(), Theme::accent.rgba());

    // The unselected badge: the ring in the first colour over a dim inside.
    const QColor ringColour = Theme::withOpacity(Qt::white, 0.85);
    const QColor inside = QColor::fromRgbF(0, 0, 0, 0.35f);
    const QImage ring = Icons::pixmap(QStringLiteral("circle"), 24, ringColour, inside).toImage();
    // Alpha is stored in 8 bits, so 0.35 comes back as 89 / 255, about 0.349; hence a tolerance
    // rather than equality.
    EXPECT_NEAR(ring.pixelColor(12, 12).alphaF(), 0.35, 0.02);
    EXPECT_GT(ring.pixelColor(12, 2).alphaF(), 0.8);
    // Opacity alone could come from a denser black, so the lightness shows that the ring is in the
    // first colour.
    EXPECT_GT(ring.pixelColor(12, 2).lightness(), 200);
    // In one colour "circle" is only its ring.
    const QImage plain = Icons::pixmap(QStringLiteral("circle"), 24, Qt::white).toImage();
    EXPECT_EQ(qAlpha(plain.pixel(12, 12)), 0);
}

} // namespace
} // namespace kavri
