/*
 * Compares grabbed widget pictures with stored reference images, and measures how much the rim of
 * a control changes when it takes the focus. The widget form of matchesReference() shows, sizes
 * and settles the widget, then hands its grab to the image form, which loads the reference and
 * counts differing pixels through compareImages(). A failed match leaves PNG files in a
 * screenshots folder and names them in its message. With KAVRI_UPDATE_REFERENCES set to 1, the
 * grab is written as the new reference instead of being compared.
 */
#include "support/ui/screenshot.h"

#include "support/ui/real_input.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace kavri::test {

namespace {

QString referencePath(const QString& reference)
{
    // An absolute path is used as given; a relative one is taken from the tests folder of the
    // source tree, so the working directory doesn't matter here.
    if (QFileInfo(reference).isAbsolute()) return reference;
    return QStringLiteral(KAVRI_SOURCE_DIR "/tests/") + reference;
}

bool updatingReferences() { return qEnvironmentVariable("KAVRI_UPDATE_REFERENCES") == QLatin1String("1"); }

QString failureFolder() { return QDir::current().absoluteFilePath(QStringLiteral("screenshots")); }

QString saveFailure(const QImage& image, const QString& reference, const QString& suffix)
{
    // The folder and the last extension are dropped: "kit/list.dark.png" with the suffix
    // ".diff.png" is saved as "list.dark.diff.png".
    const QString base = QFileInfo(reference).completeBaseName();
    QDir().mkpath(failureFolder());
    const QString path = failureFolder() + QLatin1Char('/') + base + suffix;
    image.save(path, "PNG");
    return path;
}

} // namespace

double edgeDifference(const QImage& a, const QImage& b, int band, int channelTolerance)
{
    // Pictures that can't be compared pixel by pixel count as wholly different.
    if (a.size() != b.size() || a.isNull()) return 1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    qsizetype edge = 0, differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            // Distance to the nearest side, 0 on the outermost pixels. In a 10 by 10 picture a
            // band of 2 leaves out the inner 6 by 6, so 64 pixels are looked at; 16 of them
            // differing gives 0.25.
            const int fromEdge = std::min({row, column, x.height() - 1 - row, x.width() - 1 - column});
            if (fromEdge >= band) continue;
            ++edge;
            const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > channelTolerance) ++differing;
        }
    }
    return edge ? double(differing) / double(edge) : 0;
}

double edgeDifferenceAfterTab(QWidget* control)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* field = new QLineEdit;
    layout->addWidget(field);
    // The layout makes the control a child of the local window, which deletes it on return: it
    // must be created with new and not used by the caller afterwards. The field goes in first so
    // that one Tab from it leads to the control.
    layout->addWidget(control);
    ui::showActive(&window);
    // Puts the focus on the field, so the rest picture shows the control without it.
    ui::click(field);
    const QImage rest = control->grab().toImage();
    ui::pressKey(Qt::Key_Tab);
    EXPECT_TRUE(control->hasFocus()) << "Tab reaches it";
    if (!control->hasFocus()) return 0;
    return edgeDifference(rest, control->grab().toImage());
}

ImageDifference compareImages(const QImage& expected, const QImage& actual, int channelTolerance)
{
    ImageDifference out;
    const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
    // Covers both pictures, so a pixel that lies in just one of them counts as differing. 100 by
    // 50 against 100 by 52 gives 200 such pixels from the two extra rows.
    const QSize size = a.size().expandedTo(b.size());
    out.diff = QImage(size, QImage::Format_ARGB32);
    out.diff.fill(Qt::black);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* diffLine = reinterpret_cast<QRgb*>(out.diff.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const bool inA = a.valid(x, y), inB = b.valid(x, y);
            if (!inA || !inB) {
                diffLine[x] = qRgb(255, 0, 0);
                ++out.differingPixels;
                continue;
            }
            const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
            const int d = qMax(qMax(qAbs(qRed(pa) - qRed(pb)), qAbs(qGreen(pa) - qGreen(pb))),
                               qMax(qAbs(qBlue(pa) - qBlue(pb)), qAbs(qAlpha(pa) - qAlpha(pb))));
            // A channel that is off by exactly the tolerance still matches.
            if (d > channelTolerance) {
                diffLine[x] = qRgb(255, 0, 0);
                ++out.differingPixels;
            } else {
                // The picture itself, dimmed, so the red stands out in place.
                const int grey = qGray(pb) / 4;
                diffLine[x] = qRgb(grey, grey, grey);
            }
        }
    }
    return out;
}

::testing::AssertionResult matchesReference(const QImage& actual, const QString& reference)
{
    const QString path = referencePath(reference);
    // Comes before the reference is loaded, so a reference that doesn't exist yet can be created,
    // along with its folder.
    if (updatingReferences()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!actual.save(path, "PNG")) return ::testing::AssertionFailure() << "could not write " << path.toStdString();
        return ::testing::AssertionSuccess() << "rewrote " << path.toStdString();
    }
    const QImage expected(path);
    if (expected.isNull()) {
        const QString saved = saveFailure(actual, reference, QStringLiteral(".actual.png"));
        return ::testing::AssertionFailure()
               << "no reference image " << path.toStdString() << "; the grab is in " << saved.toStdString()
               << " (look at it, then run with KAVRI_UPDATE_REFERENCES=1)";
    }
    const ImageDifference difference = compareImages(expected, actual, kChannelTolerance);
    // The allowance is a share of the reference's area, rounded down: 200 by 100 allows 20000
    // times kPixelTolerance. A different size allows none, and since the uncovered pixels count as
    // differing, it fails however small the change in size.
    const qsizetype allowed = expected.size() == actual.size()
                                  ? qsizetype(double(expected.width()) * expected.height() * kPixelTolerance)
                                  : 0;
    if (difference.differingPixels <= allowed) return ::testing::AssertionSuccess();
    const QString actualPath = saveFailure(actual, reference, QStringLiteral(".actual.png"));
    const QString diffPath = saveFailure(difference.diff, reference, QStringLiteral(".diff.png"));
    auto failure = ::testing::AssertionFailure();
    failure << reference.toStdString() << ": " << difference.differingPixels << " pixels differ (" << allowed
            << " allowed)";
    if (expected.size() != actual.size())
        failure << "; size " << actual.width() << "x" << actual.height() << " instead of " << expected.width() << "x"
                << expected.height();
    failure << "; actual: " << actualPath.toStdString() << ", diff: " << diffPath.toStdString();
    return failure;
}

::testing::AssertionResult matchesReference(QWidget& widget, const QString& reference)
{
    if (!widget.isVisible()) {
        // Must be set before show(), which then lays the widget out and makes it count as visible
        // without putting a window on the screen.
        widget.setAttribute(Qt::WA_DontShowOnScreen);
        widget.show();
    }
    // A window is sized from its size hint; wrapped text needs the height for
    // its width.
    if (widget.isWindow() && widget.hasHeightForWidth()) {
        // Only ever grows the window: at 300 by 80 with text that needs 120 at that width it
        // becomes 300 by 120, while a taller window keeps its height. Done before settling, so the
        // layout work this queues is finished before the grab.
        const int height = widget.heightForWidth(widget.width());
        if (height > widget.height()) widget.resize(widget.width(), height);
    }
    // Lays out and polishes what show() and the last steps queued: a layout
    // passes up one level a round, so rounds until none is left (a picture
    // taken part-way shows a row half laid out). No waiting on a clock.
    ui::settle();
    return matchesReference(widget.grab().toImage(), reference);
}

} // namespace kavri::test
