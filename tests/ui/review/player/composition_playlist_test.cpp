/*
 * Checks the text a composition becomes for the player: an edit list whose entries name a file, a
 * start and a length, plus an audio filter for the fades. The player runs half a frame off the
 * composition's clock, so the tests also cover the way back, from player time to composition time,
 * and the snapping of seeks to frame starts. Expected strings are written out in full, so any
 * change of format shows.
 */
#include "ui/review/player/composition_playlist.h"

#include <gtest/gtest.h>

using namespace kavri;

namespace {

// The default frame lasts 100/2500 s, which is 0.04 s or 25 fps, and half of it is the 0.02 s seen
// in the expected starts.
Composition::Source playlistSource(const QString& path, bool microphone = false, FCPXMLFrameRate frame = {100, 2500})
{
    Composition::Source s;
    s.path = path;
    s.isMicrophone = microphone;
    s.hasVideo = !microphone;
    s.hasAudio = true;
    s.frameDuration = frame;
    return s;
}

// The place in the source comes before the place in the composition; both are times, so swapped
// arguments would still compile.
Composition::Piece piece(qsizetype source, RationalTime sourceStart, RationalTime start, RationalTime duration)
{
    return Composition::Piece{source, sourceStart, start, duration};
}

RationalTime ms(qint64 v) { return RationalTime(v, 1000); }

} // namespace

// The length in front lets a path hold commas, semicolons and percent signs unescaped. It counts
// UTF-8 bytes, not characters: the last path has 15 characters but 21 bytes, as ü and ß take two
// each and the two Japanese characters three each.
TEST(CompositionPlaylist, EntriesCarryTheByteLengthOfThePath)
{
    const struct {
        QString path;
        int bytes;
    } cases[] = {
        {QStringLiteral("/f/a.mov"), 8},
        {QStringLiteral("/f/a,b;c%d e.mov"), 16},
        {QStringLiteral("/f/%5%x.mov"), 11},
        {QStringLiteral("/f/Grüße 東京.mov"), 21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompositionPlaylist::entry(c.path, 1.5, 2),
                  QStringLiteral("%%1%%2,start=1.500000000,length=2.000000000").arg(c.bytes).arg(c.path))
            << c.path.toStdString();
}

TEST(CompositionPlaylist, PicturePiecesStartHalfAFrameEarly)
{
    Composition comp;
    comp.sources = {playlistSource(QStringLiteral("/f/a.mov")),
                    playlistSource(QStringLiteral("/f/b.mov"), false, {1001, 24000})};
    comp.video.pieces = {piece(0, ms(0), ms(0), ms(1000)), piece(1, ms(2002), ms(1000), RationalTime(48048, 24000))};
    // Sound equal to the picture needs no stream of its own, hence separateSound is false.
    comp.audio.pieces = comp.video.pieces;
    comp.splices = {ms(1000)};
    comp.duration = ms(1000) + RationalTime(48048, 24000);
    const CompositionPlaylist p = CompositionPlaylist::of(comp);
    EXPECT_FALSE(p.separateSound);
    // Each start is moved by half a frame of its own source: 0 becomes -0.02 at 25 fps, and 2.002
    // becomes 2.002 - 1001/48000 = 1.981145833 at 23.976 fps. Lengths stay whole, so the cut does
    // not drift.
    EXPECT_EQ(p.url, QStringLiteral("edl://!no_chapters;%8%/f/a.mov,start=-0.020000000,length=1.000000000;"
                                    "%8%/f/b.mov,start=1.981145833,length=2.002000000"));
    // The player reports a frame's time half a frame late: back to the composition's.
    const struct {
        double player;
        double composition;
    } times[] = {{0, 0}, {0.02, 0}, {0.5, 0.48}, {1.0 + 1001.0 / 48000, 1.0}, {2.5, 2.5 - 1001.0 / 48000}};
    // The shift back depends on the piece being played: 0.5 loses 0.02 in the first, 2.5 loses
    // 1001/48000 in the second. At player time 0 the result stops at 0 and does not go negative.
    for (const auto& t : times) EXPECT_NEAR(p.compositionTime(t.player), t.composition, 1e-12) << t.player;
}

TEST(CompositionPlaylist, TheMicrophoneIsASecondStreamInStepWithThePictures)
{
    Composition comp;
    comp.sources = {playlistSource(QStringLiteral("/f/mic.wav"), true), playlistSource(QStringLiteral("/f/a.mov"))};
    comp.video.pieces = {piece(1, ms(0), ms(0), ms(1000)), piece(1, ms(3000), ms(1000), ms(500))};
    // The second piece lies beyond the recording: camera sound.
    comp.audio.pieces = {piece(0, ms(2000), ms(0), ms(1000)), piece(1, ms(3000), ms(1000), ms(500))};
    comp.splices = {ms(1000)};
    comp.duration = ms(1500);
    const CompositionPlaylist p = CompositionPlaylist::of(comp);
    EXPECT_TRUE(p.separateSound);
    // The sound entries start half a frame early just like the pictures, 2.0 becoming 1.98;
    // without that shift the sound would be out of step with the picture.
    EXPECT_EQ(p.url, QStringLiteral("edl://!no_chapters;"
                                    "%8%/f/a.mov,start=-0.020000000,length=1.000000000;"
                                    "%8%/f/a.mov,start=2.980000000,length=0.500000000;"
                                    "!new_stream;"
                                    "%10%/f/mic.wav,start=1.980000000,length=1.000000000;"
                                    "%8%/f/a.mov,start=2.980000000,length=0.500000000"));
}

TEST(CompositionPlaylist, AnUnreadableFileKeepsItsPlaceInBlack)
{
    Composition comp;
    comp.sources = {playlistSource(QStringLiteral("/f/a.mov")), playlistSource(QStringLiteral("/gone.mov"))};
    // Nothing covers 1–2 s. The gap has to be filled with black of the same length, or the piece
    // after it would play a second too early.
    comp.video.pieces = {piece(0, ms(0), ms(0), ms(1000)), piece(0, ms(0), ms(2000), ms(1000))};
    comp.audio.pieces = comp.video.pieces;
    comp.splices = {ms(1000), ms(2000)};
    comp.duration = ms(3000);
    const QString url = CompositionPlaylist::of(comp).url;
    EXPECT_TRUE(url.contains(QStringLiteral("av://lavfi:color=c=black:s=16x16:d=1.000000000,start=0.000000000,"
                                            "length=1.000000000")))
        << url.toStdString();
    EXPECT_EQ(url.count(QStringLiteral("/f/a.mov")), 2);
}

// Each fade is a start, an end and the gain at both. Within it the gain runs in a straight line:
// from 0.97 to 1.0 the slope is (0 - 1) / 0.03 = -33.33, so at 0.985 the gain is 0.5. Outside the
// fades it is 1, and with no fades there is no filter at all.
TEST(CompositionPlaylist, FadesAreOneGainOfThePlaybackTime)
{
    EXPECT_EQ(CompositionPlaylist::fadeFilter({}), QString());
    EXPECT_EQ(CompositionPlaylist::fadeFilter({{0.97, 1.0, 1, 0}, {1.0, 1.03, 0, 1}}),
              QStringLiteral("lavfi=[aeval=exprs='val(ch)*("
                             "if(lt(t,1.000000),"
                             "if(lt(t,0.970000),1,if(lt(t,1.000000),1.000000+(-33.333333)*(t-0.970000),1)),"
                             "if(lt(t,1.000000),1,if(lt(t,1.030000),0.000000+(33.333333)*(t-1.000000),1))))':c=same]"));
}

TEST(CompositionPlaylist, SeeksGoToTheStartOfTheFrameOnScreen)
{
    // 25 fps frames 0–24; 23.976 fps frames 48–95; a piece cut between frames,
    // which shows frames 8–16 (0.32–0.68 s); a gap with no picture.
    const double f24 = 1001.0 / 24000;
    Composition comp;
    comp.sources = {playlistSource(QStringLiteral("/f/a.mov")),
                    playlistSource(QStringLiteral("/f/b.mov"), false, {1001, 24000})};
    comp.video.pieces = {piece(0, ms(0), ms(0), ms(1000)), piece(1, ms(2002), ms(1000), RationalTime(48048, 24000)),
                         piece(0, ms(310), ms(3002), ms(380))};
    comp.audio.pieces = comp.video.pieces;
    comp.splices = {ms(1000), ms(3002), ms(3382)};
    comp.duration = ms(3882);
    const CompositionPlaylist p = CompositionPlaylist::of(comp);
    const struct {
        const char* what;
        double asked;
        double target;
    } seeks[] = {
        {"a frame's start", 0.48, 0.48},
        {"late in a frame", 0.519, 0.48},
        {"a hair before a frame's start", 0.48 - 1e-12, 0.48},
        {"late in the last frame before a cut", 0.999, 0.96},
        {"the first frame after the cut", 1.0, 1.0},
        {"late in the first frame after the cut", 1.0 + 0.99 * f24, 1.0},
        {"late in a frame of another rate", 1.0 + 10.9 * f24, 1.0 + 10 * f24},
        {"late in the last frame of that piece", 3.0019, 1.0 + 47 * f24},
        {"the start of a piece starting between frames", 3.002, 3.012},
        {"past its last frame shown", 3.377, 3.002 + 0.64 - 0.31},
        {"no picture to snap to", 3.5, 3.5},
        {"before the start", -0.01, -0.01},
    };
    // Snapping uses the frame grid of the source, not of the composition. The piece at 3.002
    // begins at source time 0.31, and its first whole frame starts at 0.32, so the target is
    // 3.012. A time just short of a frame's start counts as that frame, and times without a
    // picture come back unchanged.
    for (const auto& s : seeks) EXPECT_NEAR(p.seekTime(s.asked), s.target, 1e-9) << s.what;
}
