/*
 * Checks FrameGrabber, which decodes one picture of a video at a given time, against the frames
 * the ffmpeg program extracts from the same file. Test clips are generated with ffmpeg, and one is
 * patched by hand so that its track is stored turned. Pictures from the two sources are brought to
 * one height and compared by their mean colour difference, because scaling and colour conversion
 * need not agree to the last bit. Other tests cover the size arithmetic, times between and after
 * frames, unreadable input and cancellation.
 */
#include "media/ffmpeg_runner.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "ui/timeline/frame_grabber.h"
#include "ui/timeline/thumbnail_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace kavri;
using namespace kavri::test;

namespace {

// 4 s at 25 frames a second with B-frames and a key frame every second, so
// that a frame between key frames needs the ones before it.
QString grabberClip(int width, int height)
{
    // The size is part of the file name, so clips of different sizes do not take each other's
    // place.
    return media::ffmpegFile(QStringLiteral("grabber-%1x%2.mp4").arg(width).arg(height),
                             {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("testsrc2=s=%1x%2:r=25:d=4").arg(width).arg(height),
                              QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                              QStringLiteral("veryfast"), QStringLiteral("-g"), QStringLiteral("25"),
                              QStringLiteral("-bf"), QStringLiteral("2"), QStringLiteral("-pix_fmt"),
                              QStringLiteral("yuv420p")});
}

// The clip stored sideways: its track says to turn it a quarter clockwise.
QString sidewaysClip(const QString& folder)
{
    QFile in(grabberClip(320, 240));
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    // MP4 stores its numbers with the most significant byte first, so the bytes are laid out by
    // hand instead of copied from memory.
    const auto word = [](quint32 v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    const auto matrix = [&](std::initializer_list<quint32> values) {
        QByteArray m;
        for (quint32 v : values) m += word(v);
        return m;
    };
    const QByteArray upright = matrix({0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000});
    const QByteArray turned = matrix({0, 0x10000, 0, 0xFFFF0000, 0, 0, 0, 0, 0x40000000});
    // The movie header comes earlier and holds a matrix of the same form, so the search starts at
    // the track header. Without a "tkhd" the start is -1, the last byte, where nothing as long as
    // the matrix fits, and the function returns an empty path.
    const qsizetype at = bytes.indexOf(upright, bytes.indexOf("tkhd"));
    if (at < 0) return {};
    // Both matrices are nine words, 36 bytes, so the file keeps its length and the offsets stored
    // in it stay right.
    bytes.replace(at, upright.size(), turned);
    const QString path = folder + QStringLiteral("/sideways.mp4");
    writeFile(path, bytes);
    return path;
}

// Mean difference of two pictures, in levels of 255, at the store's size
// (the program enlarges small pictures to the bound).
double pictureDistance(const QImage& a, const QImage& b)
{
    const QImage x =
        a.scaledToHeight(ThumbnailStore::kStoredHeight, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage y =
        b.scaledToHeight(ThumbnailStore::kStoredHeight, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    // Different shapes count as the largest possible distance, so a picture with its sides swapped
    // fails any threshold.
    if (x.size() != y.size()) return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                   + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // Averaged over three channels and all pixels: pictures that differ by 6 in red alone,
    // everywhere, are 2 apart.
    return sum / (3.0 * x.width() * x.height());
}

std::optional<QImage> programFrame(const QString& path, double seconds)
{
    // The reference picture: the same path and time, taken by the ffmpeg program instead of the
    // grabber.
    return await(ThumbnailStore::extractWithFFmpeg(path, seconds, {}));
}

} // namespace

TEST(FrameGrabber, FitsThePictureIntoTheBoundKeepingItsShapeAndNeverEnlarges)
{
    struct Case {
        QSize source, bound, expected;
    };
    const Case cases[] = {
        {{1920, 1080}, {512, 288}, {512, 288}},
        {{1080, 1920}, {512, 288}, {162, 288}}, // portrait: the height binds
        {{1440, 1080}, {512, 288}, {384, 288}},
        {{320, 240}, {512, 288}, {320, 240}}, // small pictures stay as they are
        {{8000, 10}, {512, 288}, {512, 1}},   // never thinner than a pixel
        {{0, 1080}, {512, 288}, {}},
        {{1920, 1080}, {0, 0}, {}},
    };
    // The smaller of the two ratios decides. For 1080x1920 that is 288/1920 = 0.15, giving
    // 162x288; for 8000x10 it is 0.064, which would leave a height of 0.64. An empty source or
    // bound yields the invalid default QSize.
    for (const auto& c : cases)
        EXPECT_EQ(FrameGrabber::fitted(c.source, c.bound), c.expected) << c.source.width() << "x" << c.source.height();
}

TEST(FrameGrabber, TakesTheFrameTheProgramTakesAtEachTimeNotANeighbour)
{
    KAVRI_REQUIRE_PROVIDED(FFmpegRunner::ffmpegPath().has_value(), "ffmpeg");
    const QString clip = grabberClip(320, 240);
    // One frame at 25 frames a second, so at - step and at + step are the frames next to the one
    // asked for. 0.52 is frame 13, and 1.96 is frame 49, the last before the key frame at 2 s.
    const double step = 0.04;
    // A key frame, frames between key frames (B-frames among them), the last.
    for (const double at : {0.0, 0.52, 1.96, 3.96}) {
        const auto grabbed = FrameGrabber::grab(clip, at, ThumbnailStore::kExtractBound);
        ASSERT_TRUE(grabbed) << at;
        EXPECT_EQ(grabbed->size(), QSize(320, 240));
        const auto same = programFrame(clip, at);
        ASSERT_TRUE(same) << at;
        const double distance = pictureDistance(*grabbed, *same);
        EXPECT_LT(distance, 3.0) << at;
        for (const double neighbour : {at - step, at + step}) {
            // The clip has no frame before 0 or after 3.96, so the first and last times have one
            // neighbour each.
            if (neighbour < 0 || neighbour > 3.97) continue;
            const auto other = programFrame(clip, neighbour);
            ASSERT_TRUE(other) << neighbour;
            // A small distance alone could also come from a neighbour that looks much the same, so
            // the right frame has to be the nearest as well.
            EXPECT_LT(distance, pictureDistance(*grabbed, *other)) << at << " against " << neighbour;
        }
    }
}

TEST(FrameGrabber, ATimeBetweenFramesShowsTheEarlierAndATimePastTheEndTheLast)
{
    KAVRI_REQUIRE_PROVIDED(FFmpegRunner::ffmpegPath().has_value(), "ffmpeg");
    const QString clip = grabberClip(320, 240);
    struct Case {
        double at, shows;
    };
    // 0.75 / 0.04 is 18.75, so frame 18 at 0.72 is still showing; 2.99 falls in frame 74 at 2.96.
    // Times past the end get frame 99 at 3.96, however far off they are.
    for (const Case c : {Case{0.75, 0.72}, Case{2.99, 2.96}, Case{4.5, 3.96}, Case{600, 3.96}}) {
        const auto grabbed = FrameGrabber::grab(clip, c.at, ThumbnailStore::kExtractBound);
        ASSERT_TRUE(grabbed) << c.at;
        // Both pictures come from the grabber, so they must match exactly and no threshold is
        // needed.
        EXPECT_EQ(*grabbed, *FrameGrabber::grab(clip, c.shows, ThumbnailStore::kExtractBound)) << c.at;
    }
}

TEST(FrameGrabber, LargePicturesShrinkAndTurnedOnesStandAsTheFileSays)
{
    KAVRI_REQUIRE_PROVIDED(FFmpegRunner::ffmpegPath().has_value(), "ffmpeg");
    QTemporaryDir folder;
    const QString wide = grabberClip(640, 360);
    const QString sideways = sidewaysClip(folder.path());
    ASSERT_FALSE(sideways.isEmpty());
    struct Case {
        QString path;
        QSize expected;
    };
    // 640x360 shrinks by 0.8 to 512x288. The sideways clip is 320x240 in storage but 240x320 once
    // turned, and 288/320 = 0.9 makes that 216x288.
    for (const Case& c : {Case{wide, {512, 288}}, Case{sideways, {216, 288}}}) {
        const auto grabbed = FrameGrabber::grab(c.path, 1.2, ThumbnailStore::kExtractBound);
        ASSERT_TRUE(grabbed) << c.path.toStdString();
        EXPECT_EQ(grabbed->size(), c.expected) << c.path.toStdString();
        // The program turns and scales too; the pictures agree but for filtering.
        const auto program = programFrame(c.path, 1.2);
        ASSERT_TRUE(program);
        // A turn the wrong way round would have the same size, so this comparison is what catches
        // it.
        EXPECT_LT(pictureDistance(*grabbed, *program), 8.0) << c.path.toStdString();
    }
}

TEST(FrameGrabber, WhatIsNoReadableVideoGivesNoPicture)
{
    KAVRI_REQUIRE_PROVIDED(FFmpegRunner::ffmpegPath().has_value(), "ffmpeg");
    QTemporaryDir folder;
    const QString garbage = folder.filePath(s("garbage.mp4"));
    writeFile(garbage, QByteArray("not a movie at all").repeated(50));
    // The first half of a clip whose index sits at its end.
    const QString cutShort = folder.filePath(s("cut-short.mp4"));
    {
        QFile whole(grabberClip(320, 240));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        writeFile(cutShort, whole.readAll().left(whole.size() / 2));
    }
    const QString cases[] = {
        garbage,
        cutShort,
        media::audioOnlyFile(),
        folder.filePath(s("missing.mp4")),
        folder.path(),                    // a folder
        s("http://127.0.0.1:9/clip.mp4"), // an address is not a file
        s(""),
    };
    // Each of these has to come back as an empty result; an exception would fail the test.
    for (const auto& path : cases)
        EXPECT_EQ(FrameGrabber::grab(path, 1.0, ThumbnailStore::kExtractBound), std::nullopt) << path.toStdString();
}

TEST(FrameGrabber, AFiredTokenStopsTheDecoding)
{
    KAVRI_REQUIRE_PROVIDED(FFmpegRunner::ffmpegPath().has_value(), "ffmpeg");
    // The token has fired before the call begins. Cancelling throws, which keeps it apart from the
    // empty result of an unreadable file.
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(FrameGrabber::grab(grabberClip(320, 240), 1.0, ThumbnailStore::kExtractBound, source.token()),
                 Cancelled);
}
