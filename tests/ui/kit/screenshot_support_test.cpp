/*
 * Tests the picture comparison in two layers: compareImages counts differing pixels, and
 * matchesReference holds a picture against a PNG file, writes pictures of a mismatch, or rewrites
 * the file when an environment variable is set. References live in temporary folders, but the
 * mismatch pictures go to a screenshots folder under the working directory.
 */
#include "support/ui/screenshot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kavri::test {
namespace {

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it must be filled before it is compared.
    image.fill(colour);
    return image;
}

TEST(ScreenshotCompare, ToleranceTable)
{
    const QImage base = filled({100, 100}, QColor(40, 40, 40));
    struct Case {
        const char* name;
        QImage actual;
        qsizetype differing;
    };
    QImage slightly = base;
    // Red is off by exactly the tolerance, which must still count as equal: the bound is
    // inclusive.
    slightly.fill(QColor(40 + kChannelTolerance, 40, 40));
    QImage onePixel = base;
    onePixel.setPixelColor(5, 5, Qt::white);
    // In the last case the sizes differ by one row, and that row counts as 100 differing pixels.
    const Case cases[] = {
        {"same", base, 0},
        {"within the channel tolerance", slightly, 0},
        {"one pixel off", onePixel, 1},
        {"other size", filled({100, 101}, QColor(40, 40, 40)), 100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compareImages(base, c.actual, kChannelTolerance).differingPixels, c.differing) << c.name;
}

TEST(ScreenshotCompare, MismatchWritesActualAndDiffAndFails)
{
    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("probe-reference.png"));
    ASSERT_TRUE(filled({40, 40}, Qt::black).save(reference));
    QImage actual = filled({40, 40}, Qt::black);
    // A whole row is 40 of 1600 pixels, 2.5 percent, which is too many; the single pixel further
    // down is 0.06 percent and passes.
    for (int x = 0; x < 40; ++x) actual.setPixelColor(x, 20, Qt::white);

    const auto result = matchesReference(actual, reference);
    EXPECT_FALSE(result);
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("screenshots"));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/probe-reference.actual.png"))) << result.message();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/probe-reference.diff.png")));

    // A handful of stray pixels pass.
    QImage nearly = filled({40, 40}, Qt::black);
    nearly.setPixelColor(0, 0, Qt::white);
    EXPECT_TRUE(matchesReference(nearly, reference));
}

TEST(ScreenshotCompare, SwitchRewritesTheReference)
{
    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("rewritten.png"));
    const QImage picture = filled({8, 8}, Qt::red);
    qputenv("KAVRI_UPDATE_REFERENCES", "1");
    // The result is kept and the variable cleared before the checks, so that the two calls below
    // compare and do not rewrite.
    const bool rewritten = matchesReference(picture, reference);
    qunsetenv("KAVRI_UPDATE_REFERENCES");
    EXPECT_TRUE(rewritten);
    EXPECT_TRUE(matchesReference(picture, reference));
    // Blue must fail, which shows that the file holds the red picture and that rewriting has
    // ended.
    EXPECT_FALSE(matchesReference(filled({8, 8}, Qt::blue), reference));
}

} // namespace
} // namespace kavri::test
