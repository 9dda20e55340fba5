/*
 * Checks, without decoding or encoding media, how a composition becomes ffmpeg arguments and
 * filter text. Tests fill a small composition by hand and pass it to pictureRuns, which splits it
 * into stretches that read one source or are black. Those runs then go on to groupRuns, readSpan,
 * inputArguments and filterGraph, whose results are compared with exact counts, times and strings.
 * The remaining tests cover number formatting, frame counting and the encoder's arguments on their
 * own.
 */
#include "export/mp4_renderer_graph.h"

#include "support/test_support.h"

#include <QDir>
#include <QLocale>

#include <gtest/gtest.h>

#include <clocale>

using namespace kavri;
using namespace kavri::render_detail;

namespace {

// A frame's duration, not a rate: 100/2500 s is 0.04 s, so frame 50 starts at 2.0 s.
constexpr FCPXMLFrameRate k25{100, 2500};

// The second source starts as a copy of the first and is stored at the same size, but its rotation
// of 90 makes it 1080 by 1920 when shown. Pieces, duration and placements are left for each test
// to fill in.
Composition twoSources()
{
    Composition c;
    Composition::Source a;
    a.path = QStringLiteral("/f/a.mov");
    a.hasVideo = true;
    a.naturalSize = QSize(1920, 1080);
    Composition::Source b = a;
    b.path = QStringLiteral("/f/b.mov");
    b.naturalSize = QSize(1920, 1080);
    b.rotation = 90;
    c.sources = {a, b};
    return c;
}

// Counts in 25 fps frames: where the piece begins in its file, where it begins in the output, and
// its length. piece(0, 20, 5, 5) plays source frames 20 to 24 as output frames 5 to 9.
Composition::Piece piece(qsizetype source, qint64 sourceFrame, qint64 startFrame, qint64 frames)
{
    return {source, RationalTime::frames(sourceFrame, k25), RationalTime::frames(startFrame, k25),
            RationalTime::frames(frames, k25)};
}

} // namespace

// German writes a decimal comma where ffmpeg needs a point, so both the C locale and Qt's default
// are switched. The checks are EXPECT, not ASSERT, because a failed one must still reach the lines
// that put the locale back for later tests.
TEST(RenderGraph, DecimalsIgnoreTheLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the text behind the returned pointer.
    const std::string saved = previous ? previous : "C";
    KAVRI_REQUIRE_PROVIDED(std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr, "the de_DE.UTF-8 locale");
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(decimal(12.04), QStringLiteral("12.040000"));
    EXPECT_EQ(decimal(0.5, 9), QStringLiteral("0.500000000"));
    // Rounds to zero at six decimals, and no minus sign may remain.
    EXPECT_EQ(decimal(-0.0000001), QStringLiteral("0.000000"));
    EXPECT_EQ(decimal(-1.25, 2), QStringLiteral("-1.25"));
    EXPECT_EQ(decimal(36000.1), QStringLiteral("36000.100000"));
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(RenderGraph, PictureRunsCoverTheComposition)
{
    Composition c = twoSources();
    c.video.pieces = {
        piece(0, 10, 0, 5),  // a run of a…
        piece(0, 20, 5, 5),  // …continued later in the file
        piece(0, 15, 10, 5), // back in the file: a new run
        piece(1, 0, 20, 5),  // after a stretch without picture; another file
    };
    // The last piece ends at frame 25, so the final five frames must come out black.
    c.duration = RationalTime::frames(30, k25);
    c.renderSize = QSizeF(1920, 1080);
    // The second placement starts at frame 20 and fits the upright picture into the canvas: 1080 /
    // 1920 = 0.5625 makes it 607.5 wide, and (1920 - 607.5) / 2 = 656.25 becomes 656.
    c.placements = {{RationalTime(), QSize(1920, 1080), {0, 1, 0, 0}},
                    {RationalTime::frames(20, k25), QSize(1080, 1920), {90, 0.5625, 656, 0}}};

    const QList<PictureRun> runs = pictureRuns(c);
    ASSERT_EQ(runs.size(), 5);
    EXPECT_EQ(runs[0].source, 0);
    EXPECT_EQ(runs[0].pieces.size(), 2);
    EXPECT_EQ(runs[0].end, RationalTime::frames(10, k25));
    EXPECT_EQ(runs[1].pieces.size(), 1);
    EXPECT_FALSE(runs[2].source); // black
    EXPECT_EQ(runs[2].start, RationalTime::frames(15, k25));
    EXPECT_EQ(runs[2].end, RationalTime::frames(20, k25));
    EXPECT_EQ(runs[3].source, 1);
    EXPECT_EQ(runs[3].pictureSize, QSize(1080, 1920));
    EXPECT_EQ(runs[3].transform.tx, 656);
    EXPECT_FALSE(runs[4].source); // black to the end
    EXPECT_EQ(runs[4].duration(), RationalTime::frames(5, k25));

    // Black runs read no file: they ride along with the group before them.
    const auto groups = groupRuns(runs, 2);
    // With two files per group, runs 0 and 1 fill the first group and black run 2 joins them; run
    // 3 opens the second and run 4 follows it.
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].size(), 3);
    EXPECT_EQ(groups[1].size(), 2);
    EXPECT_EQ(groupRuns(runs, 16).size(), 1);
}

TEST(RenderGraph, LongRemovedStretchesAreSoughtPast)
{
    // Pieces of one file, each later than the last, after removed stretches
    // of 1 s, exactly the longest decoded stretch, and a frame more.
    const qint64 longest = kLongestDecodedGap.framesRounded(k25);
    ASSERT_EQ(longest, 100);
    Composition c = twoSources();
    // These are source frames 0 to 9, 35 to 44, 145 to 154 and 256 to 265, so the removed
    // stretches are 25, 100 and 101 frames. The output has no gaps, so only the jump in the file
    // can split the run.
    c.video.pieces = {piece(0, 0, 0, 10), piece(0, 35, 10, 10), piece(0, 45 + longest, 20, 10),
                      piece(0, 55 + 2 * longest + 1, 30, 10)};
    c.duration = RationalTime::frames(40, k25);
    const QList<PictureRun> runs = pictureRuns(c);
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].pieces.size(), 3);
    EXPECT_EQ(runs[1].pieces.size(), 1);
    // The piece begins at source frame 256, 10.24 s, so the seek expected below is 10.22 s.
    EXPECT_EQ(runs[1].start, RationalTime::frames(30, k25));
    // The new input starts half a frame before its piece.
    EXPECT_DOUBLE_EQ(readSpan(runs[1], c).seekS,
                     (RationalTime::frames(55 + 2 * longest + 1, k25) - RationalTime(1, 50)).seconds());
}

// However a path is named, ffmpeg reads it as a local file.
TEST(RenderGraph, InputsAreAbsoluteFiles)
{
    Composition c = twoSources();
    // Relative names that ffmpeg could take for an option or for standard input if they were
    // passed bare.
    for (const QString& name : {QStringLiteral("-i"), QStringLiteral("pipe:0"), QStringLiteral("-y.mov")}) {
        c.sources[0].path = name;
        c.video.pieces = {piece(0, 0, 0, 10)};
        c.duration = RationalTime::frames(10, k25);
        const QStringList args = inputArguments(pictureRuns(c).at(0), c);
        EXPECT_EQ(args.last(), QStringLiteral("file:") + QDir::current().absoluteFilePath(name));
        EXPECT_EQ(args.at(args.size() - 2), QStringLiteral("-i"));
    }
}

TEST(RenderGraph, InputsAndGraphOfARun)
{
    Composition c = twoSources();
    c.frameDuration = {1001, 30000};
    // Source frames 50 to 59, then frame 70 as output frame 10.
    c.video.pieces = {piece(0, 50, 0, 10), piece(0, 70, 10, 1)};
    c.duration = RationalTime::frames(11, k25);
    const QList<PictureRun> runs = pictureRuns(c);
    ASSERT_EQ(runs.size(), 1);

    // Half a frame before frame 50 (2.0 s) to half a frame after the last kept frame.
    const ReadSpan span = readSpan(runs[0], c);
    EXPECT_DOUBLE_EQ(span.seekS, 1.98);
    // Frame 70 ends at 2.84 s; with half a frame added and the seek taken off, 0.88 s remain.
    EXPECT_DOUBLE_EQ(span.lengthS, 2.84 + 0.02 - 1.98);
    const QStringList args = inputArguments(runs[0], c);
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("-ss")), 4),
              (QStringList{QStringLiteral("-ss"), QStringLiteral("1.980000"), QStringLiteral("-t"),
                           QStringLiteral("0.880000")}));
    EXPECT_EQ(args.mid(args.size() - 4),
              (QStringList{QStringLiteral("-protocol_whitelist"), QStringLiteral("file,pipe"), QStringLiteral("-i"),
                           QStringLiteral("file:/f/a.mov")}));

    // After the seek, frame 59 comes at 0.38 s, inside the first window, and frame 60 at 0.42 s,
    // outside it. Window bounds lie midway between frames, so a slightly rounded timestamp cannot
    // change sides. Frame 70 comes at 0.82 s, loses 0.02 + 0.4 and lands at 0.40 s, which is
    // output frame 10.
    const QString graph = filterGraph(runs, c, QSize(1280, 720));
    // Windows on the time after the seek; the second piece moves back to follow the first.
    EXPECT_TRUE(graph.contains(
        QStringLiteral("select='between(t,0.000000000,0.400000000)+between(t,0.800000000,0.840000000)'")))
        << graph.toStdString();
    EXPECT_TRUE(graph.contains(QStringLiteral("setpts='round((T-(0.020000000+gte(T,0.800000000)*0.400000000))/TB)'")))
        << graph.toStdString();
    // Unknown picture size: fitted and centred.
    EXPECT_TRUE(graph.contains(QStringLiteral("force_original_aspect_ratio=decrease"))) << graph.toStdString();
    EXPECT_TRUE(graph.contains(QStringLiteral("concat=n=1:v=1:a=0,fps=fps=30000/1001:round=near")))
        << graph.toStdString();
}

TEST(RenderGraph, FramesAndRates)
{
    // The rate is the frame duration turned over and reduced, so 100/2500 gives 25/1.
    EXPECT_EQ(frameRateText({1001, 30000}), QStringLiteral("30000/1001"));
    EXPECT_EQ(frameRateText({100, 2500}), QStringLiteral("25/1"));
    EXPECT_EQ(frameRateText({1001, 24000}), QStringLiteral("24000/1001"));

    // Output frames starting in [from, to).
    EXPECT_EQ(framesBetween(RationalTime(), RationalTime(1, 1), {1001, 30000}), 30);     // 29.97 → frames 0…29
    // Frame 30 starts at 1.001 s and frame 60 only at 2.002 s. Because the end is excluded,
    // neighbouring spans add up: 30 + 30 is the 60 expected for both seconds.
    EXPECT_EQ(framesBetween(RationalTime(1, 1), RationalTime(2, 1), {1001, 30000}), 30); // 30…59
    EXPECT_EQ(framesBetween(RationalTime(), RationalTime(2, 1), {1001, 30000}), 60);
    EXPECT_EQ(framesBetween(RationalTime(), RationalTime(1, 1), {100, 2500}), 25);

    // Larger pictures: fewer files per process, never none.
    EXPECT_EQ(maxInputsPerProcess(QSize(256, 144)), 16);
    EXPECT_EQ(maxInputsPerProcess(QSize(1920, 1080)), 10);
    EXPECT_EQ(maxInputsPerProcess(QSize(3840, 2160)), 2);
    EXPECT_EQ(maxInputsPerProcess(QSize(16000, 16000)), 1);
}

TEST(RenderGraph, EncoderSettings)
{
    Composition c;
    c.frameDuration = {1001, 30000};
    c.duration = RationalTime(61, 2);
    const QStringList args = encoderArguments(c, QStringLiteral("/out/.x.part"));
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("-c:v")), 2),
              (QStringList{QStringLiteral("-c:v"), QStringLiteral("libx264")}));
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("-c:a")), 2),
              (QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")}));
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("-movflags")), 2),
              (QStringList{QStringLiteral("-movflags"), QStringLiteral("+faststart")}));
    // At 30000 ticks a second each frame lasts exactly 1001 ticks, so no timestamp is rounded.
    EXPECT_EQ(args.mid(args.indexOf(QStringLiteral("-video_track_timescale")), 2),
              (QStringList{QStringLiteral("-video_track_timescale"), QStringLiteral("30000")}));
    // ffmpeg cannot tell a container from a name ending in .part, so the format must be given, and
    // before the file it applies to.
    EXPECT_EQ(args.mid(args.size() - 5),
              (QStringList{QStringLiteral("-t"), QStringLiteral("30.500000"), QStringLiteral("-f"),
                           QStringLiteral("mp4"), QStringLiteral("file:/out/.x.part")}));
}
