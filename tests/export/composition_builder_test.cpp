/*
 * Checks how an export plan becomes a composition: which pieces are laid, from which source and at
 * what time, with which fades, canvas and picture placements. All tests but the last work without
 * media files: compositionClip and planOf make the plan, factsOf invents a probe for the paths the
 * builder asks for, and build hands both to the synchronous CompositionBuilder::build. Piece times
 * are compared as exact fractions, splice and fade times as doubles within a tolerance. The last
 * test probes coded files and checks that the asynchronous build agrees with the one made from
 * facts.
 */
#include "export/composition_builder.h"

#include "composition_test_support.h"
#include "support/export_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

using namespace kavri;
namespace fx = kavri::test::exportfx;
using kavri::test::await;

using FadeRamp = CompositionBuilder::FadeRamp;
using Probe = FFmpegRunner::Probe;
using MediaFacts = CompositionBuilder::MediaFacts;

namespace {

// Segments tiling `frames` frames of a clip at `fps`, kept where the frame
// ranges [first, end) say and cut elsewhere.
QList<ExportPlan::Segment> tiled(double fps, qint64 frames, const test::FrameRanges& kept)
{
    return test::tiled(FCPXMLFrameRate(fps), frames, kept);
}

// The path serves as clip ID and file name too, and the address under /footage is just a key for
// the facts. Width and height are the sizes the plan knows, which can differ from what the probe
// reports. An empty offset means the clip is not synced to the recording.
ExportPlan::Clip compositionClip(const QString& path, std::optional<double> fps, QList<ExportPlan::Segment> segments,
                                 std::optional<qint64> width = 1920, std::optional<qint64> height = 1080,
                                 std::optional<double> offset = std::nullopt)
{
    ExportPlan::Clip c;
    c.clipID = path;
    c.filename = path;
    c.url = QUrl::fromLocalFile(QStringLiteral("/footage/") + path);
    c.media.clipID = path;
    c.media.fps = fps;
    c.media.width = width;
    c.media.height = height;
    c.externalOffsetS = offset;
    c.segments = std::move(segments);
    return c;
}

// Sets the length the plan states for the recording. Whether the file has sound is decided
// separately, by the probe that factsOf supplies for "mic.wav".
ExportPlan::ExternalAudio mic(double durationS)
{
    ExportPlan::ExternalAudio e;
    e.clipID = QStringLiteral("mic");
    e.filename = QStringLiteral("mic.wav");
    e.url = QUrl::fromLocalFile(QStringLiteral("/footage/mic.wav"));
    e.durationS = durationS;
    return e;
}

// The facts a probe finds: a picture stream of the stored size (none
// without one), a sound stream, the rotation the file asks for.
Probe media(bool video, bool audio, std::optional<QSize> size = std::nullopt, int rotation = 0)
{
    Probe p;
    if (video) {
        p.videoCodec = QStringLiteral("h264");
        // A picture stream without a size gets 0 by 0, which makes the builder fall back to the
        // size in the plan.
        p.width = size ? size->width() : 0;
        p.height = size ? size->height() : 0;
        p.rotation = rotation;
    }
    if (audio) {
        p.audioCodec = QStringLiteral("aac");
        p.channels = 2;
    }
    return p;
}

Probe camera(QSize size = {1920, 1080}, int rotation = 0) { return media(true, true, size, rotation); }
const Probe kSoundOnly = media(false, true);

// Every file is a 1080p camera clip with sound (the microphone a sound
// file), unless listed otherwise; a file listed as none could not be read.
using Files = std::map<QString, std::optional<Probe>>;

// Asks the builder itself for the paths, so the facts cover just what it would read. The lookup
// uses the part after the last slash: "/footage/mic.wav" is found as "mic.wav".
MediaFacts factsOf(const ExportPlan& plan, const Files& special)
{
    MediaFacts facts;
    for (const QString& path : CompositionBuilder::mediaPaths(plan)) {
        const QString name = path.section(QLatin1Char('/'), -1);
        const auto it = special.find(name);
        if (it != special.end()) {
            // A file listed as none gets no entry, which is how probeMedia reports an unreadable
            // file as well.
            if (it->second) facts.insert(path, *it->second);
        } else {
            facts.insert(path, name == QStringLiteral("mic.wav") ? kSoundOnly : camera());
        }
    }
    return facts;
}

// The defaults suit a plan of ordinary camera clips. Files that differ from those must be named in
// special, since a size given to compositionClip does not reach the probe.
std::optional<Composition> build(const ExportPlan& plan, bool fades = true,
                                 ExportResolution res = ExportResolution::source, const Files& special = {})
{
    return CompositionBuilder::build(plan, fades, res, factsOf(plan, special));
}

ExportPlan planOf(QList<ExportPlan::Clip> clips)
{
    ExportPlan p;
    p.clips = std::move(clips);
    return p;
}

} // namespace

TEST(CompositionBuilder, NothingLaidGivesNone)
{
    EXPECT_FALSE(build(ExportPlan{}));
    // With no kept range the 100 frames are all cut, so the clip exists but lays no piece.
    EXPECT_FALSE(build(planOf({compositionClip(QStringLiteral("a.mov"), 25, tiled(25, 100, {}))})));
    // Kept, but shorter than a frame: snapped to nothing.
    EXPECT_FALSE(build(planOf({compositionClip(QStringLiteral("a.mov"), 25, {{1.0, 1.0005, 0, std::nullopt}})})));
    // A kept segment running backwards is skipped.
    EXPECT_FALSE(build(planOf({compositionClip(QStringLiteral("a.mov"), 25, {{2.0, 1.0, 0, std::nullopt}})})));
}

TEST(CompositionBuilder, PiecesSplicesAndFades)
{
    // Splices are the composition times where two pieces meet. A ramp runs from startS to endS and
    // takes the volume from the first number to the second.
    struct Case {
        const char* name;
        std::vector<std::pair<qint64, qint64>> kept; // 25 fps frames
        bool fades;
        QList<double> splices;
        QList<FadeRamp> ramps;
    };
    // A fade lasts 0.03 s on each side of a splice, but at most half of its piece. The piece of
    // one frame is 0.04 s long, so its fades take 0.02 s: in from 1.0 to 1.02, out from 1.02 to
    // 1.04. The start of the first piece and the end of the last have no ramp, which is why a
    // single piece has none.
    const std::vector<Case> cases{
        {"one piece: no splice, no ramps", {{25, 75}}, true, {}, {}},
        {"two pieces of 1 s", {{0, 25}, {50, 75}}, true, {1.0}, {{0.97, 1.0, 1, 0}, {1.0, 1.03, 0, 1}}},
        {"a 0.04 s piece between longer ones fades over half of itself",
         {{0, 25}, {30, 31}, {50, 75}},
         true,
         {1.0, 1.04},
         {{0.97, 1.0, 1, 0}, {1.0, 1.02, 0, 1}, {1.02, 1.04, 1, 0}, {1.04, 1.07, 0, 1}}},
        {"fades off still reports the splices", {{0, 25}, {50, 75}}, false, {1.0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built =
            build(planOf({compositionClip(QStringLiteral("a.mov"), 25, tiled(25, 100, c.kept))}), c.fades);
        ASSERT_TRUE(built);
        const QList<double> splices = built->spliceTimesS();
        // The sizes are asserted before the loops because these index both lists.
        ASSERT_EQ(splices.size(), c.splices.size());
        for (qsizetype i = 0; i < c.splices.size(); ++i) EXPECT_NEAR(splices[i], c.splices[i], 1e-9);
        ASSERT_EQ(built->fades.size(), c.ramps.size());
        for (qsizetype i = 0; i < c.ramps.size(); ++i) {
            EXPECT_NEAR(built->fades[i].startS, c.ramps[i].startS, 1e-9) << i;
            EXPECT_NEAR(built->fades[i].endS, c.ramps[i].endS, 1e-9) << i;
            EXPECT_EQ(built->fades[i].fromVolume, c.ramps[i].fromVolume) << i;
            EXPECT_EQ(built->fades[i].toVolume, c.ramps[i].toVolume) << i;
        }
    }
}

TEST(CompositionBuilder, PiecesLieEndToEndExactly)
{
    // 29.97 and 25 fps pieces: composition times are exact sums, never drifting doubles.
    const auto built = build(planOf({compositionClip(QStringLiteral("a.mov"), 30000.0 / 1001,
                                                     tiled(30000.0 / 1001, 300, {{0, 7}, {10, 17}, {100, 101}})),
                                     compositionClip(QStringLiteral("b.mov"), 25, tiled(25, 100, {{3, 5}}))}));
    // The pieces last 7, 7 and 1 frames of 1001/30000 s, then 2 frames of 1/25 s. The fourth
    // therefore starts at 15 × 1001/30000 = 0.5005 s, and the whole lasts 0.5805 s. Source starts
    // count from the beginning of each file, so the fourth piece reads from frame 3, at 3/25 s.
    ASSERT_TRUE(built);
    const QList<Composition::Piece>& v = built->video.pieces;
    ASSERT_EQ(v.size(), 4);
    EXPECT_EQ(v[0].start, RationalTime());
    EXPECT_EQ(v[1].start, RationalTime::frames(7, {1001, 30000}));
    EXPECT_EQ(v[1].sourceStart, RationalTime::frames(10, {1001, 30000}));
    EXPECT_EQ(v[2].duration, RationalTime::frames(1, {1001, 30000}));
    EXPECT_EQ(v[3].start, RationalTime::frames(15, {1001, 30000}));
    EXPECT_EQ(v[3].sourceStart, RationalTime(3, 25));
    EXPECT_EQ(built->duration, RationalTime::frames(15, {1001, 30000}) + RationalTime(2, 25));
    EXPECT_DOUBLE_EQ(built->durationS(), built->duration.seconds());
    EXPECT_EQ(built->audio.pieces, v); // camera sound under each picture
    // The 29.97 fps clip is faster than the 25 fps one and sets the frame duration. Its rate was
    // given as a double and still comes out as the exact fraction.
    EXPECT_EQ(built->frameDuration, FCPXMLFrameRate(1001, 30000));
}

TEST(CompositionBuilder, FilesSharedByClipsAreReadOnce)
{
    // The second clip of the same file has nothing kept; it is read anyway, once.
    ExportPlan plan = planOf({compositionClip(QStringLiteral("a.mov"), 25, tiled(25, 100, {{0, 10}})),
                              compositionClip(QStringLiteral("a.mov"), 25, tiled(25, 100, {{50, 60}})),
                              compositionClip(QStringLiteral("a.mov"), 25, tiled(25, 100, {}))});
    plan.externalAudio = mic(100);
    // The recording comes first, then the clip files without repeats.
    EXPECT_EQ(CompositionBuilder::mediaPaths(plan),
              (QStringList{QStringLiteral("/footage/mic.wav"), QStringLiteral("/footage/a.mov")}));
    const auto built = build(plan);
    ASSERT_TRUE(built);
    ASSERT_EQ(built->sources.size(), 2); // the recording and the one clip file
    // The recording is listed as a source although none of these clips has an offset.
    EXPECT_TRUE(built->sources[0].isMicrophone);
    ASSERT_EQ(built->video.pieces.size(), 2);
    // The second piece follows the 10 frames of the first in the composition, but reads the shared
    // file from frame 50.
    EXPECT_EQ(built->video.pieces[1].start, RationalTime(10, 25));
    EXPECT_EQ(built->video.pieces[1].sourceStart, RationalTime(50, 25));
}

TEST(CompositionBuilder, MicrophoneWhereSyncedAndCovered)
{
    const QString a = QStringLiteral("a.mov"), b = QStringLiteral("b.mov");
    // The source is chosen piece by piece. A piece takes the microphone if its clip has an offset,
    // the recording has sound, and the whole range, shifted by the offset, lies within the
    // recording. Otherwise it keeps the camera sound.
    struct Case {
        const char* name;
        std::optional<double> recordingS; // none: the plan has no recording
        std::optional<double> offsetA;
        std::optional<double> offsetB;
        std::optional<Probe> micFile;
        std::vector<bool> microphone; // per piece: a0, a1, b0
        bool used;
    };
    const Probe micSound = kSoundOnly;
    const std::vector<Case> cases{
        {"synced and covered", 100.0, 10.0, 20.0, micSound, {true, true, true}, true},
        {"offset but no recording in the plan", std::nullopt, 10.0, 20.0, micSound, {false, false, false}, false},
        {"recording but only one clip synced", 100.0, std::nullopt, 20.0, micSound, {false, false, true}, true},
        {"recording without sound", 100.0, 10.0, 20.0, media(false, false), {false, false, false}, false},
        {"recording that cannot be read", 100.0, 10.0, 20.0, std::nullopt, {false, false, false}, false},
        // a0 (0–1 s) would start 0.5 s before the recording; a1 (2–3 s) lies inside.
        {"a range before the recording's start keeps the camera",
         100.0,
         -0.5 - 1.0 / 48000,
         20.0,
         micSound,
         {false, true, true},
         true},
        // b0 (0–1 s) at 2.5 s runs past the end of a 3 s recording.
        {"a range past the recording's end keeps the camera", 3.0, 0.0, 2.5, micSound, {true, true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportPlan plan = planOf({compositionClip(a, 25, tiled(25, 100, {{0, 25}, {50, 75}}), 1920, 1080, c.offsetA),
                                  compositionClip(b, 25, tiled(25, 100, {{0, 25}}), 1920, 1080, c.offsetB)});
        if (c.recordingS) plan.externalAudio = mic(*c.recordingS);
        // An empty micFile marks the recording as unreadable. In the row without a recording the
        // entry has no effect, because the path is not asked for.
        const auto built = build(plan, true, ExportResolution::source, {{QStringLiteral("mic.wav"), c.micFile}});
        ASSERT_TRUE(built);
        const Composition& comp = *built;
        ASSERT_EQ(comp.audio.pieces.size(), 3);
        for (size_t i = 0; i < 3; ++i) {
            const Composition::Piece& p = comp.audio.pieces[qsizetype(i)];
            EXPECT_EQ(comp.sources[p.source].isMicrophone, c.microphone[i]) << "piece " << i;
            // Changing the source must not move the sound away from its picture.
            EXPECT_EQ(p.start, comp.video.pieces[qsizetype(i)].start) << "piece " << i;
        }
        EXPECT_EQ(comp.usesMicrophone(), c.used);
        EXPECT_EQ(comp.microphoneSource().has_value(), c.used);
    }

    // The microphone piece reads the recording at source time + offset.
    ExportPlan plan = planOf({compositionClip(a, 25, tiled(25, 100, {{50, 75}}), 1920, 1080, 10.25)});
    plan.externalAudio = mic(100);
    const auto built = build(plan);
    ASSERT_TRUE(built);
    // Frame 50 at 25 fps is 2 s into the clip, and 2 + 10.25 = 12.25 s, or 1225/100.
    EXPECT_EQ(built->audio.pieces[0].sourceStart, RationalTime(1225, 100));
    EXPECT_EQ(built->audio.pieces[0].duration, RationalTime(1, 1));
}

TEST(CompositionBuilder, PiecesWithoutPictureOrSound)
{
    const auto built = build(planOf({compositionClip(QStringLiteral("silent.mov"), 25, tiled(25, 100, {{0, 25}})),
                                     compositionClip(QStringLiteral("audio.m4a"), 25, tiled(25, 100, {{0, 25}}))}),
                             true, ExportResolution::hd720,
                             {{QStringLiteral("silent.mov"), media(true, false, QSize(1920, 1080))},
                              {QStringLiteral("audio.m4a"), kSoundOnly}});
    ASSERT_TRUE(built);
    // The picture track is empty where the sound-only clip plays, and the
    // sound track where the silent clip plays; the timing stays.
    ASSERT_EQ(built->video.pieces.size(), 1);
    ASSERT_EQ(built->audio.pieces.size(), 1);
    // The one sound piece belongs to the second clip. The silent clip before it still takes up its
    // second, so the sound starts at 1 s and not at 0.
    EXPECT_EQ(built->audio.pieces[0].start, RationalTime(1, 1));
    EXPECT_EQ(built->durationS(), 2.0);

    // Only clips without a picture: no video composition, but a canvas.
    const auto soundOnly = build(planOf({compositionClip(QStringLiteral("audio.m4a"), 25, tiled(25, 100, {{0, 25}}))}),
                                 true, ExportResolution::hd720, {{QStringLiteral("audio.m4a"), kSoundOnly}});
    ASSERT_TRUE(soundOnly);
    EXPECT_TRUE(soundOnly->placements.isEmpty());
    // With no picture to follow, the canvas comes from the chosen resolution.
    EXPECT_EQ(soundOnly->renderSize, QSizeF(1280, 720));
}

TEST(CompositionBuilder, SizeChangesAndTransforms)
{
    const QString a1 = QStringLiteral("a1.mov"), a2 = QStringLiteral("a2.mov"), b = QStringLiteral("b.mov"),
                  a3 = QStringLiteral("a3.mov");
    // Sizes A, A, B, A in a row: three changes, at the first, third and fourth pieces.
    const auto built = build(
        planOf({compositionClip(a1, 25, tiled(25, 100, {{0, 25}})), compositionClip(a2, 25, tiled(25, 100, {{0, 50}})),
                compositionClip(b, 25, tiled(25, 100, {{0, 25}}), 1080, 1920),
                compositionClip(a3, 25, tiled(25, 100, {{0, 25}}))}),
        true, ExportResolution::hd1080, {{b, camera({1080, 1920})}});
    ASSERT_TRUE(built);
    const Composition& vc = *built;
    EXPECT_EQ(vc.canvas(), QSize(1920, 1080));
    ASSERT_EQ(vc.placements.size(), 3);
    EXPECT_EQ(vc.placements[0].at, RationalTime(0, 1));
    EXPECT_EQ(vc.placements[1].at, RationalTime(3, 1));
    EXPECT_EQ(vc.placements[2].at, RationalTime(4, 1));
    EXPECT_EQ(vc.placements[1].pictureSize, QSize(1080, 1920));
    // The fields are rotation, scale and the two offsets. The portrait picture is scaled by
    // 1080/1920 = 0.5625 to a width of 607.5, and half of the remaining 1312.5 is 656.25, which is
    // set as the whole number 656.
    EXPECT_EQ(vc.placements[1].transform, (CompositionBuilder::Transform{0, 0.5625, 656, 0}));
    // At 3.5 s the placement from 3 s is still in force. A placement holds from its own time on,
    // so exactly 4 s already belongs to the next one.
    EXPECT_EQ(vc.placementAt(RationalTime(35, 10)), &vc.placements[1]);
    EXPECT_EQ(vc.placementAt(RationalTime(4, 1)), &vc.placements[2]);

    // The fit of the examples: pillarbox, letterbox-free 4:3, plain downscale.
    struct Fit {
        QSizeF picture, render;
        CompositionBuilder::Transform expected;
    };
    // The 1440 wide picture already has the full height, so it keeps scale 1 and moves by (1920 -
    // 1440) / 2 = 240. A picture of zero width has no usable ratio and gets scale 1 at the origin
    // instead of a division by zero.
    for (const Fit& f : std::vector<Fit>{{{1080, 1920}, {1920, 1080}, {0, 0.5625, 656, 0}},
                                         {{1440, 1080}, {1920, 1080}, {0, 1, 240, 0}},
                                         {{1920, 1080}, {1280, 720}, {0, 2.0 / 3.0, 0, 0}},
                                         {{0, 1080}, {1280, 720}, {0, 1, 0, 0}}}) {
        const auto t = CompositionBuilder::transform(f.picture, 0, f.render);
        EXPECT_DOUBLE_EQ(t.scale, f.expected.scale);
        EXPECT_EQ(t.tx, f.expected.tx);
        EXPECT_EQ(t.ty, f.expected.ty);
    }
}

TEST(CompositionBuilder, RotatedFootageCountsUpright)
{
    // A phone clip stored 1920×1080 that is shown turned a quarter: the canvas
    // and its placement follow the upright 1080×1920 picture.
    const QString phone = QStringLiteral("phone.mov");
    const auto built = build(planOf({compositionClip(phone, 30, tiled(30, 300, {{0, 90}}))}), true,
                             ExportResolution::hd720, {{phone, camera({1920, 1080}, 90)}});
    ASSERT_TRUE(built);
    // The resolution sets the short side of the upright picture: 720 across, and 1920 × 720/1080 =
    // 1280 high. Taken from the stored size, the canvas would come out as 1280×720.
    EXPECT_EQ(built->renderSize, QSizeF(720, 1280));
    ASSERT_FALSE(built->placements.isEmpty());
    const auto& t = built->placements.at(0);
    EXPECT_EQ(t.pictureSize, QSize(1080, 1920));
    EXPECT_EQ(t.transform.rotation, 90);
    // The scale relates upright width to canvas width, so the quarter turn has to be counted
    // before the fit.
    EXPECT_DOUBLE_EQ(t.transform.scale, 720.0 / 1080.0);
    EXPECT_EQ(built->sources[0].displaySize(), QSize(1080, 1920));

    // Without a size from the file the probe document's stored size is turned too.
    const auto fromProbe = build(planOf({compositionClip(phone, 30, tiled(30, 300, {{0, 90}}))}), true,
                                 ExportResolution::source, {{phone, media(true, true, std::nullopt, 270)}});
    ASSERT_TRUE(fromProbe);
    EXPECT_EQ(fromProbe->renderSize, QSizeF(1080, 1920));
}

TEST(CompositionBuilder, FrameDurationFollowsTheFastestClip)
{
    struct Case {
        std::vector<std::optional<double>> rates;
        FCPXMLFrameRate expected;
    };
    // Rates are durations as fractions, so 100/2400 is 1/24 s. The last row shows that 25 is used
    // just when no clip has a rate: if it stood in for the unknown clip, it would beat 24.
    for (const Case& c : std::vector<Case>{
             {{24.0}, {100, 2400}}, // a 24 fps cut stays at 24
             {{24000.0 / 1001, 24000.0 / 1001}, {1001, 24000}},
             {{24.0, 60000.0 / 1001}, {1001, 60000}},
             {{std::nullopt}, {100, 2500}}, // no rate known: 25
             {{std::nullopt, 24.0}, {100, 2400}},
         }) {
        QList<ExportPlan::Clip> clips;
        for (size_t i = 0; i < c.rates.size(); ++i)
            clips.append(compositionClip(QStringLiteral("c%1.mov").arg(i), c.rates[i],
                                         tiled(c.rates[i].value_or(25), 100, {{0, 10}})));
        const auto built = build(planOf(clips));
        ASSERT_TRUE(built);
        EXPECT_EQ(built->frameDuration, c.expected);
        EXPECT_FALSE(built->placements.isEmpty());
    }
}

// Uses coded files to check that the facts the other tests invent have the form real probing
// gives, and that both ways of building agree.
TEST(CompositionBuilder, BuildsFromRealFiles)
{
    const fx::CodedClip phone = fx::rotatedPhone2997();
    const fx::CodedClip land = fx::landscape25();
    const fx::Recording rec = fx::microphone();

    ExportPlan plan;
    ExportPlan::Clip a =
        compositionClip(QStringLiteral("x"), land.fps, tiled(land.fps, land.frames, {{0, 50}}), 256, 144, 2.0);
    // The address is replaced after the clip is made because the helper points into /footage.
    // Facts are keyed by this path, not by the clip ID.
    a.url = QUrl::fromLocalFile(land.path);
    ExportPlan::Clip b =
        compositionClip(QStringLiteral("y"), phone.fps, tiled(phone.fps, phone.frames, {{0, 30}}), 256, 144);
    b.url = QUrl::fromLocalFile(phone.path);
    plan.clips = {a, b};
    plan.externalAudio = mic(rec.durationS);
    plan.externalAudio->url = QUrl::fromLocalFile(rec.path);

    // The plan knows the rate and range of this clip, which is what gives it a length although the
    // file doesn't exist.
    ExportPlan::Clip gone = compositionClip(QStringLiteral("z"), 25, tiled(25, 100, {{0, 25}}));
    gone.url = QUrl::fromLocalFile(QStringLiteral("/nonexistent/file.mov"));
    plan.clips.append(gone);

    // The probe's facts: stored size, rotation, streams; an unreadable file is left out.
    const MediaFacts facts = await(CompositionBuilder::probeMedia(plan));
    // Four paths are probed and three can be read: the two clip files and the recording. One
    // failed probe doesn't fail the others.
    ASSERT_EQ(facts.size(), 3);
    EXPECT_EQ(facts[phone.path].rotation, 90);
    EXPECT_EQ(QSize(int(facts[phone.path].width), int(facts[phone.path].height)), phone.stored);
    EXPECT_FALSE(facts[rec.path].hasVideo());
    EXPECT_TRUE(facts[rec.path].hasAudio());
    EXPECT_FALSE(facts.contains(QStringLiteral("/nonexistent/file.mov")));

    const auto built = await(CompositionBuilder::build(plan, true, ExportResolution::source));
    ASSERT_TRUE(built);
    // Compares whole compositions, so a difference between the two overloads in any field covered
    // by the comparison shows up here.
    EXPECT_EQ(*built,
              CompositionBuilder::build(plan, true, ExportResolution::source, facts)); // the same from the facts
    EXPECT_TRUE(built->usesMicrophone());
    EXPECT_EQ(built->renderSize, QSizeF(256, 144)); // more landscape is kept
    // One placement each for the landscape and the phone clip. The missing file has no picture
    // size and adds none.
    ASSERT_EQ(built->placements.size(), 2);
    EXPECT_EQ(built->placements[1].pictureSize, QSize(144, 256));
    EXPECT_EQ(built->placements[1].transform.rotation, 90);
    // The unreadable clip keeps its place in time, without picture or sound.
    EXPECT_EQ(built->video.pieces.size(), 2);
    // The last second is that of the missing clip, 25 frames at 25 fps.
    EXPECT_EQ(built->duration,
              RationalTime::frames(50, land.frame) + RationalTime::frames(30, phone.frame) + RationalTime(1, 1));
}
