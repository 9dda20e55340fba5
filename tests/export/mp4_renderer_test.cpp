/*
 * Renders export plans made from coded test clips and checks the written MP4 by reading it back. A
 * test builds an ExportPlan and runs it through render, or through renderFailure when an exception
 * is expected, then compares picture, sound, progress or folder contents with what the plan asks
 * for. The clips' frames carry a number and a level and their sound carries a tone, so a test can
 * tell which clip and which frame it is looking at. Where a test needs the position of a piece or
 * a picture, built makes the composition for the same plan and supplies it.
 */
#include "export/mp4_renderer.h"

#include "composition_test_support.h"
#include "export/composition_builder.h"
#include "export/mp4_renderer_audio.h"
#include "model/file_descriptor.h"
#include "support/export_fixtures.h"
#include "support/media_fixtures.h"
#include "support/small_tmpfs.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>

using namespace kavri;
using namespace kavri::test;
namespace fx = kavri::test::exportfx;
using Failure = MP4Renderer::Failure;

namespace {

// What one finished render gave back. The progress list holds every reported fraction in the order
// it arrived.
struct Rendered {
    MP4Renderer::Result result;
    QString path;
    std::vector<double> progress;
};

// Waits for the render to end. A failure leaves as an exception from await, so a returned Rendered
// stands for a finished file. The callback holds r by reference, which is why r has to outlive the
// wait.
Rendered render(const ExportPlan& plan, const QString& path, ExportResolution resolution = ExportResolution::source,
                CancellationToken cancel = {})
{
    Rendered r;
    r.path = path;
    r.result = await(MP4Renderer::render(
        plan, QUrl::fromLocalFile(path), resolution, [&](double f) { r.progress.push_back(f); }, cancel));
    return r;
}

// Lays out the plan without rendering it, so that tests know where each piece sits. It must be
// given the plan and resolution that were rendered, or the positions will not match the file. An
// empty result throws here instead of being dereferenced.
Composition built(const ExportPlan& plan, ExportResolution resolution = ExportResolution::source)
{
    auto b = await(CompositionBuilder::build(plan, true, resolution));
    if (!b) throw std::runtime_error("nothing built");
    return *b;
}

// The frame numbers a plan keeps, in output order.
std::vector<int> keptFrames(const std::vector<FrameRanges>& perClip)
{
    // Ranges are half-open, so {5, 17} adds frames 5 to 16 and a range with equal ends adds
    // nothing.
    std::vector<int> frames;
    for (const FrameRanges& ranges : perClip)
        for (const auto& [a, b] : ranges)
            for (qint64 k = a; k < b; ++k) frames.push_back(int(k));
    return frames;
}

std::vector<int> numbers(const std::vector<fx::FrameCode>& codes)
{
    std::vector<int> n;
    for (const auto& c : codes) n.push_back(c.number);
    return n;
}

// Hidden files are listed because the render's temporary files begin with a dot. The result is
// sorted by name, so it can be compared with a fixed list; folders are left out.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// What the render threw: a Failure, or (with E = Cancelled) its cancel.
template <typename E = Failure>
E renderFailure(const ExportPlan& plan, const QString& path, CancellationToken cancel = {},
                std::vector<double>* progress = nullptr, std::function<void()> onProgress = {})
{
    // Only E is caught. An exception of an unrelated type passes through to the test and fails it,
    // so getting a value back also proves which type was thrown.
    try {
        await(MP4Renderer::render(
            plan, QUrl::fromLocalFile(path), ExportResolution::source,
            [&](double f) {
                // The fraction is stored before onProgress runs, so a report that triggers a
                // cancel is in the list too.
                if (progress) progress->push_back(f);
                if (onProgress) onProgress();
            },
            cancel));
    } catch (const E& f) {
        return f;
    }
    // Reached when the render finished normally. It stands outside the try, so it cannot be
    // mistaken for the expected error.
    throw std::runtime_error("the render did not fail");
}

} // namespace

TEST(MP4Renderer, KeepsExactlyTheKeptFramesAtEveryCut)
{
    struct Case {
        const char* name;
        fx::CodedClip clip;
    };
    const QTemporaryDir dir;
    // The long clip's last piece lies far past the one before: its frames
    // come from an input of its own that seeks there.
    for (const Case& c : {Case{"25 fps", fx::landscape25()}, Case{"29.97 fps", fx::landscape2997()},
                          Case{"25 fps, a long removed stretch", fx::long25()}}) {
        SCOPED_TRACE(c.name);
        const qint64 n = c.clip.frames;
        // The first and the last frame, single-frame pieces, one-frame gaps,
        // cuts inside and on keyframe intervals (every 10 frames).
        const FrameRanges kept{{0, 1}, {3, 4}, {5, 17}, {18, 19}, {30, 42}, {43, 60}, {n - 7, n}};
        ExportPlan plan;
        plan.clips = {planClip(c.clip, kept)};
        const Rendered r = render(plan, dir.filePath(QStringLiteral("cut-%1.mp4").arg(c.clip.level)));

        // The ranges hold 1 + 1 + 12 + 1 + 12 + 17 + 7 = 51 frames. Frames 4, 17 and 42 are the
        // one-frame gaps, and the cuts at 30 and 60 fall on keyframe intervals.
        const std::vector<int> expected = keptFrames({kept});
        const auto codes = fx::readFrameCodes(r.path, c.clip.stored, QRect(QPoint(0, 0), c.clip.stored));
        // Compares the numbers and not just their count, so a lost frame is noticed even if
        // another one is repeated in its place.
        EXPECT_EQ(numbers(codes), expected);
        // Lossy encoding moves the levels a little, hence the tolerance.
        for (const auto& code : codes) EXPECT_NEAR(code.level, c.clip.level, 12);

        const fx::Probed p = fx::probe(r.path);
        EXPECT_EQ(p.width, c.clip.stored.width());
        EXPECT_EQ(p.height, c.clip.stored.height());
        EXPECT_EQ(p.videoCodec, QStringLiteral("h264"));
        EXPECT_EQ(p.audioCodec, QStringLiteral("aac"));
        EXPECT_EQ(p.frames, qint64(expected.size()));
        // Frame count times frame duration: 51 frames at 25 fps make 2.04 s.
        const double keptS = double(expected.size()) * c.clip.frame.frameNum / c.clip.frame.frameDen;
        EXPECT_NEAR(r.result.durationS, keptS, 1e-9);
        EXPECT_NEAR(p.videoS, keptS, 0.002);
        // Looser than the picture's bound, because AAC stores sound in blocks of 1024 samples,
        // about 21 ms at 48 kHz.
        EXPECT_NEAR(p.audioS, keptS, 0.03);
    }
}

TEST(MP4Renderer, SoundOfEveryPieceSitsWhereItBelongs)
{
    // Twenty pieces from a 29.97 and a 25 fps clip, none at a clip's start
    // (its sound is read from a seek): sample counts come from exact piece
    // bounds, so the last piece is as well placed as the first.
    const fx::CodedClip a = fx::landscape2997(), b = fx::landscape25();
    // The first clip keeps 6 of every 8 frames from frame 36 on, the second 5 of every 7 from
    // frame 30 on. Six frames at 29.97 fps last 9609.6 samples at 48 kHz, so rounding every length
    // by itself would be 4 samples off after ten pieces.
    FrameRanges keptA, keptB;
    for (qint64 k = 0; k < 10; ++k) {
        keptA.push_back({36 + k * 8, 36 + k * 8 + 6});
        keptB.push_back({30 + k * 7, 30 + k * 7 + 5});
    }
    ExportPlan plan;
    plan.clips = {planClip(a, keptA), planClip(b, keptB)};
    const QTemporaryDir dir;
    const Rendered r = render(plan, dir.filePath(QStringLiteral("sound.mp4")));
    const Composition layout = built(plan);

    const std::vector<float> out = fx::readSound(r.path);
    const std::vector<float> soundA = fx::readSound(a.path), soundB = fx::readSound(b.path);
    // 2400 samples are 50 ms at 48 kHz. The shortest pieces last five frames at 25 fps, or 9600
    // samples, which leaves 4800 to compare.
    const qsizetype margin = 2400; // clear of the 30 ms fades
    ASSERT_EQ(layout.audio.pieces.size(), 20);
    for (const Composition::Piece& piece : layout.audio.pieces) {
        const qint64 begin = render_detail::sampleAt(piece.start) + margin;
        const qint64 end = render_detail::sampleAt(piece.end()) - margin;
        // Checked first, because bestLag is given a bare pointer into the output and a length.
        ASSERT_LE(end, qint64(out.size()));
        // The source is told by its path, so the test does not depend on the order of the
        // composition's sources.
        const auto& source = layout.sources[piece.source].path == a.path ? soundA : soundB;
        const qint64 expected = render_detail::sampleAt(piece.sourceStart) + margin;
        // A lag of 0 means that the sound sits on the expected sample; a piece that is one sample
        // early or late fails.
        EXPECT_EQ(fx::bestLag(source, expected, out.data() + begin, end - begin, 480), 0)
            << "piece at " << piece.startS() << " s";
    }
}

TEST(MP4Renderer, MicrophoneWhereSyncedCameraWhereNot)
{
    const fx::CodedClip c25 = fx::landscape25(), c2997 = fx::landscape2997(), c23976 = fx::landscape23976();
    const fx::Recording rec = fx::microphone();
    ExportPlan plan;
    // c25 is synced; c2997 is not; c23976 is synced late in the recording, so
    // its second piece (2.5–3.6 s → 9.5–10.6 s) runs past the recording's end.
    plan.clips = {planClip(c25, {{10, 30}, {50, 75}}, fx::kMicrophoneOffsetOfLandscape25), planClip(c2997, {{30, 60}}),
                  planClip(c23976, {{24, 48}, {60, 86}}, 7.0)};
    plan.externalAudio = planRecording(rec);
    const QTemporaryDir dir;
    const Rendered r = render(plan, dir.filePath(QStringLiteral("mic.mp4")));
    EXPECT_TRUE(r.result.usedExternalAudio);
    const Composition layout = built(plan);

    const std::vector<float> out = fx::readSound(r.path);
    const std::vector<float> micSound = fx::readSound(rec.path);
    const std::vector<double> tones{c25.toneHz, c2997.toneHz, c23976.toneHz, rec.toneHz};
    // One entry for each kept range, in output order. The last range plays its camera's sound from
    // start to end instead of changing over where the recording stops, so there are five pieces
    // and not six.
    const std::vector<double> expectedTone{rec.toneHz, rec.toneHz, c2997.toneHz, rec.toneHz, c23976.toneHz};
    ASSERT_EQ(layout.audio.pieces.size(), 5);
    for (qsizetype i = 0; i < 5; ++i) {
        const Composition::Piece& piece = layout.audio.pieces[i];
        const qint64 begin = render_detail::sampleAt(piece.start) + 2400;
        const qint64 count = render_detail::sampleAt(piece.end()) - 2400 - begin;
        double strongest = 0, strongestHz = 0;
        // The strongest of the four known tones tells whose sound is playing. The value kept is
        // copied from the list, so it can be compared exactly below; silence leaves it at 0, which
        // matches no clip.
        for (double hz : tones) {
            const double power = fx::tonePower(out, hz, begin, count);
            if (power > strongest) {
                strongest = power;
                strongestHz = hz;
            }
        }
        EXPECT_EQ(strongestHz, expectedTone[size_t(i)]) << "piece " << i;
        // The tone shows that the recording is playing but not from which position, so microphone
        // pieces are also compared sample by sample with the recording.
        if (layout.sources[piece.source].isMicrophone) {
            const qint64 expected = render_detail::sampleAt(piece.sourceStart) + 2400;
            EXPECT_EQ(fx::bestLag(micSound, expected, out.data() + begin, count, 480), 0) << "piece " << i;
        }
    }
}

// Mono sound (the recording, a camera) plays on both sides at its own
// level, as the FCPXML plays it; stereo camera sound stays as it is.
TEST(MP4Renderer, MonoAndStereoSoundKeepTheirLevel)
{
    const fx::CodedClip c25 = fx::landscape25(), c2997 = fx::landscape2997();
    const fx::Recording rec = fx::microphone();
    const QTemporaryDir dir;
    // A stereo clip whose sides carry different sound.
    fx::CodedClip stereo = fx::landscape23976();
    const QString stereoPath = dir.filePath(QStringLiteral("stereo.mp4"));
    // amerge puts the clip's own sound on the first channel and that of c25 on the second, without
    // mixing them. The video is copied, so the frames stay as they were.
    test::media::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"),
                                                    QStringLiteral("-v"),
                                                    QStringLiteral("error"),
                                                    QStringLiteral("-i"),
                                                    stereo.path,
                                                    QStringLiteral("-i"),
                                                    c25.path,
                                                    QStringLiteral("-filter_complex"),
                                                    QStringLiteral("[0:a][1:a]amerge=inputs=2[a]"),
                                                    QStringLiteral("-map"),
                                                    QStringLiteral("0:v"),
                                                    QStringLiteral("-map"),
                                                    QStringLiteral("[a]"),
                                                    QStringLiteral("-c:v"),
                                                    QStringLiteral("copy"),
                                                    QStringLiteral("-c:a"),
                                                    QStringLiteral("aac"),
                                                    QStringLiteral("-b:a"),
                                                    QStringLiteral("256k"),
                                                    stereoPath});
    // Only the path changes. The rest of the description still holds, because the picture and the
    // tone of the first channel are the same.
    stereo.path = stereoPath;
    // The level checks below mean something only if the recording and the camera are mono and the
    // merged clip is stereo.
    ASSERT_EQ(await(FFmpegRunner::probe(rec.path)).channels, 1);
    ASSERT_EQ(await(FFmpegRunner::probe(c2997.path)).channels, 1);
    ASSERT_EQ(await(FFmpegRunner::probe(stereo.path)).channels, 2);

    ExportPlan plan;
    plan.clips = {planClip(c25, {{10, 60}}, fx::kMicrophoneOffsetOfLandscape25), planClip(c2997, {{20, 80}}),
                  planClip(stereo, {{20, 70}})};
    plan.externalAudio = planRecording(rec);
    const Rendered r = render(plan, dir.filePath(QStringLiteral("levels.mp4")));
    const Composition layout = built(plan);
    ASSERT_EQ(layout.audio.pieces.size(), 3);
    ASSERT_TRUE(layout.sources[layout.audio.pieces[0].source].isMicrophone);

    // One side as stored, unmixed, 48 kHz floats; a mono file's one channel for either side.
    const auto side = [](const QString& path, int channel) {
        // pan takes a single channel by its number. Letting ffmpeg mix down to mono would blend
        // the two sides and hide a difference between them.
        const QByteArray raw = test::media::runTool(
            QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
             QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-af"),
             QStringLiteral("pan=mono|c0=c%1").arg(channel), QStringLiteral("-ar"), QStringLiteral("48000"),
             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("pipe:1")});
        // Whole samples only: the division drops any incomplete one at the end, and the copy below
        // uses the resulting size.
        std::vector<float> samples(size_t(raw.size()) / sizeof(float));
        std::memcpy(samples.data(), raw.constData(), samples.size() * sizeof(float));
        return samples;
    };
    // The level of a side is that of its tone: unlike the noise beside it,
    // a steady tone passes the AAC encoder without loss.
    const std::vector<double> tones{c25.toneHz, c2997.toneHz, stereo.toneHz, rec.toneHz};
    for (int channel : {0, 1}) {
        const std::vector<float> out = side(r.path, channel);
        for (qsizetype i = 0; i < layout.audio.pieces.size(); ++i) {
            const Composition::Piece& piece = layout.audio.pieces[i];
            const Composition::Source& src = layout.sources[piece.source];
            // A mono source has only channel 0, and that one is expected on both sides of the
            // output.
            const std::vector<float> source = side(src.path, src.audioChannels == 1 ? 0 : channel);
            const qint64 begin = render_detail::sampleAt(piece.start) + 2400; // clear of the fades
            const qint64 count = render_detail::sampleAt(piece.end()) - 2400 - begin;
            const qint64 from = render_detail::sampleAt(piece.sourceStart) + 2400;
            // Both windows have to lie inside their sound before tonePower measures them.
            ASSERT_LE(from + count, qint64(source.size()));
            ASSERT_LE(begin + count, qint64(out.size()));
            double tone = 0, power = 0;
            // Finds the loudest tone on this side of the source. For the stereo clip the two sides
            // give different tones, so swapped or mixed channels show up as a change of level.
            for (double hz : tones)
                if (const double p = fx::tonePower(source, hz, from, count); p > power) {
                    power = p;
                    tone = hz;
                }
            // The ratio of the powers in decibels: 0 is unchanged, and half the power would be
            // about -3. The 0.1 allowed is roughly 2 percent of the power.
            const double db = 10 * std::log10(fx::tonePower(out, tone, begin, count) / power);
            EXPECT_NEAR(db, 0.0, 0.1) << "piece " << i << ", channel " << channel;
        }
    }
}

TEST(MP4Renderer, PhoneFootageIsShownUpright)
{
    const fx::CodedClip phone = fx::rotatedPhone2997(), land = fx::landscape25(), portrait = fx::portrait25();
    const QTemporaryDir dir;

    // Alone, it sets the canvas: upright portrait.
    {
        ExportPlan plan;
        plan.clips = {planClip(phone, {{0, 20}, {40, 50}})};
        const Rendered r = render(plan, dir.filePath(QStringLiteral("phone.mp4")));
        // The canvas has to follow the size after rotation, not the size in which the frames are
        // stored.
        EXPECT_EQ(r.result.renderSize, QSizeF(phone.shown));
        const fx::Probed p = fx::probe(r.path);
        EXPECT_EQ(QSize(p.width, p.height), phone.shown);
        EXPECT_EQ(numbers(fx::readFrameCodes(r.path, phone.shown, QRect(QPoint(0, 0), phone.shown))),
                  keptFrames({{{0, 20}, {40, 50}}}));
    }

    // Among landscape footage it is fitted upright into the landscape canvas,
    // as is a portrait clip stored upright.
    ExportPlan plan;
    // One range per clip, so the composition has three placements, and index 1 below belongs to
    // the portrait clip.
    const FrameRanges keptLand{{0, 50}}, keptPortrait{{10, 20}}, keptPhone{{60, 72}};
    plan.clips = {planClip(land, keptLand), planClip(portrait, keptPortrait), planClip(phone, keptPhone)};
    const Rendered r = render(plan, dir.filePath(QStringLiteral("mixed.mp4")), ExportResolution::source);
    EXPECT_EQ(r.result.renderSize, QSizeF(256, 144));
    const Composition layout = built(plan);
    ASSERT_EQ(layout.placements.size(), 3);
    const auto& t = layout.placements[1].transform;
    // An upright 144 by 256 picture fits a canvas 144 high at 144 / 256 = 0.5625, which makes it
    // 81 wide. The phone's frames are read through this same rectangle, so both upright clips have
    // to be placed alike.
    const QRect fitted(int(t.tx), int(t.ty), int(144 * t.scale), int(256 * t.scale));

    // The output is read twice: over the whole canvas, to tell the clips apart and read the
    // landscape numbers, and inside the fitted rectangle, to read the upright ones.
    const auto all = fx::readFrameCodes(r.path, QSize(256, 144), QRect(0, 0, 256, 144));
    const auto upright = fx::readFrameCodes(r.path, QSize(256, 144), fitted);
    ASSERT_EQ(all.size(), upright.size());
    // The output runs at the phone's 29.97 fps: the 25 fps frames repeat now
    // and then, but none is skipped or out of place.
    std::vector<std::vector<int>> seen(3);
    const std::vector<int> levels{land.level, portrait.level, phone.level};
    for (size_t i = 0; i < all.size(); ++i) {
        const int which = fx::nearestLevel(all[i].level, levels);
        // Stops here on a level that fits no clip, because the value is used as an index next.
        ASSERT_GE(which, 0) << i;
        const int number = which == 0 ? all[i].number : upright[i].number;
        // Stores a number only when it changes, so repeats collapse. The 50 landscape frames last
        // 2 s and fill about 60 output frames, yet must come out as 0 to 49 once each.
        if (seen[size_t(which)].empty() || seen[size_t(which)].back() != number) seen[size_t(which)].push_back(number);
    }
    // Whole lists are compared: a skipped frame would be absent, and one that came back later
    // would be listed twice.
    EXPECT_EQ(seen[0], keptFrames({keptLand}));
    EXPECT_EQ(seen[1], keptFrames({keptPortrait}));
    EXPECT_EQ(seen[2], keptFrames({keptPhone}));
}

TEST(MP4Renderer, MixedFrameRatesPlayAtTheFastest)
{
    const fx::CodedClip c25 = fx::landscape25(), c2997 = fx::landscape2997(), c23976 = fx::landscape23976();
    const FrameRanges k25{{0, 10}, {40, 50}}, k2997{{10, 25}}, k23976{{5, 17}, {50, 62}};
    ExportPlan plan;
    plan.clips = {planClip(c25, k25), planClip(c2997, k2997), planClip(c23976, k23976)};
    const QTemporaryDir dir;
    const Rendered r = render(plan, dir.filePath(QStringLiteral("mixed-rates.mp4")), ExportResolution::hd720);
    EXPECT_EQ(r.result.renderSize, QSizeF(1280, 720));

    // 0.8 + 0.5005 + 1.001 = 2.3015 s, each clip counted at its own rate.
    const double keptS = 20 / 25.0 + 15 * 1001 / 30000.0 + 24 * 1001 / 24000.0;
    EXPECT_NEAR(r.result.durationS, keptS, 1e-9);
    const fx::Probed p = fx::probe(r.path);
    EXPECT_EQ(QSize(p.width, p.height), QSize(1280, 720));
    // 2.3015 s at 29.97 fps are 68.98 frames. The file can only hold a whole number, so one frame
    // of difference is allowed.
    EXPECT_NEAR(double(p.frames), keptS * 30000 / 1001, 1.0);
    EXPECT_NEAR(p.videoS, keptS, 1001 / 30000.0);
    EXPECT_NEAR(p.audioS, keptS, 0.03);

    // Each clip's frames appear in order and only from its kept ranges.
    const std::vector<int> levels{c25.level, c2997.level, c23976.level};
    const std::vector<FrameRanges> kept{k25, k2997, k23976};
    // Starts below every frame number, so a first frame 0 is accepted.
    std::vector<int> last(3, -1);
    int clipSeen = 0;
    for (const auto& code : fx::readFrameCodes(r.path, QSize(1280, 720), QRect(0, 0, 1280, 720))) {
        const int which = fx::nearestLevel(code.level, levels);
        ASSERT_GE(which, 0);
        EXPECT_GE(which, clipSeen); // clips in plan order
        clipSeen = which;
        // Equal numbers are fine, because the slower clips repeat frames to fill 29.97 fps. Only a
        // step backwards is an error.
        EXPECT_GE(code.number, last[size_t(which)]);
        last[size_t(which)] = code.number;
        const auto& ranges = kept[size_t(which)];
        EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(),
                                [&](auto r) { return code.number >= r.first && code.number < r.second; }))
            << "frame " << code.number << " of clip " << which;
    }
}

TEST(MP4Renderer, ManyClipRunsAreDecodedInTurns)
{
    // More clip runs than one ffmpeg process opens at once: groups of them
    // feed the encoder one after another, still frame-exact at every seam.
    const fx::CodedClip clip = fx::landscape25();
    ExportPlan plan;
    std::vector<FrameRanges> kept;
    for (qint64 k = 0; k < 20; ++k) {
        // Backwards through the file, so every clip is a run of its own.
        const qint64 first = 95 - 5 * k;
        // Keeps frames 95 to 97, then 90 to 92, and so on down to 0 to 2. That makes twenty runs
        // for a 256 by 144 canvas, where maxInputsPerProcess is expected to give 16, so one group
        // cannot hold them.
        kept.push_back({{first, first + 3}});
        plan.clips.append(planClip(clip, kept.back()));
    }
    const QTemporaryDir dir;
    const Rendered r = render(plan, dir.filePath(QStringLiteral("many.mp4")));
    EXPECT_EQ(numbers(fx::readFrameCodes(r.path, clip.stored, QRect(QPoint(0, 0), clip.stored))), keptFrames(kept));
    const fx::Probed p = fx::probe(r.path);
    // Twenty clips of three frames are 60 frames, or 2.4 s. Sound lost or added at the seams
    // between groups would add up here.
    EXPECT_NEAR(p.audioS, 60 / 25.0, 0.03);
}

TEST(MP4Renderer, ReportsProgressThenReplacesTheDestination)
{
    const fx::CodedClip clip = fx::landscape25();
    ExportPlan plan;
    plan.clips = {planClip(clip, {{0, 100}})};
    const QTemporaryDir dir;
    // Neither folder exists yet, so the render has to create both.
    const QString folder = dir.filePath(QStringLiteral("new/folder"));
    const QString path = folder + QStringLiteral("/out.mp4");

    const Rendered first = render(plan, path);
    ASSERT_FALSE(first.progress.empty());
    EXPECT_EQ(first.progress.back(), 1.0);
    // 1.0 means finished, so it may come once and only as the last report. The earlier fractions
    // may repeat but not fall.
    EXPECT_EQ(std::count(first.progress.begin(), first.progress.end(), 1.0), 1);
    EXPECT_TRUE(std::is_sorted(first.progress.begin(), first.progress.end()));
    EXPECT_GE(first.progress.front(), 0.0);

    EXPECT_EQ(first.result.url, QUrl::fromLocalFile(path));
    EXPECT_EQ(first.result.bytes, QFileInfo(path).size());
    EXPECT_GT(first.result.bytes, 0);
    EXPECT_DOUBLE_EQ(first.result.durationS, 4.0);
    EXPECT_FALSE(first.result.usedExternalAudio);
    EXPECT_EQ(first.result.renderSize, QSizeF(256, 144));
    EXPECT_GT(first.result.renderSeconds, 0);

    // The index is at the front of the file.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(4096);
    // The media data may begin beyond the 4096 bytes read, and then 4096 stands in for its
    // position. A missing index gives -1, which would pass this comparison, so the next check
    // rules that out.
    EXPECT_LT(head.indexOf("moov"), head.indexOf("mdat") < 0 ? 4096 : head.indexOf("mdat"));
    EXPECT_GE(head.indexOf("moov"), 0);
    f.close();

    // An existing file is replaced; nothing else is left beside it.
    plan.clips = {planClip(clip, {{0, 10}})};
    const Rendered second = render(plan, path);
    // Ten frames instead of a hundred: a smaller size shows that the result describes the new file
    // and not the one it replaced.
    EXPECT_LT(second.result.bytes, first.result.bytes);
    EXPECT_EQ(fx::probe(path).frames, 10);
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("out.mp4")});

    // Without a callback it runs the same.
    EXPECT_NO_THROW(await(MP4Renderer::render(plan, QUrl::fromLocalFile(path), ExportResolution::source)));
}

TEST(MP4Renderer, CancelledOrFailedRenderLeavesTheOldFile)
{
    const fx::CodedClip clip = fx::landscape25();
    ExportPlan plan;
    plan.clips = {planClip(clip, {{0, 100}})};
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.mp4"));
    {
        // The block closes the file at its end, so the text is on disk before a render starts.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's old render");
    }
    // Opens the file again on each call, so every check sees what is on disk at that moment.
    const auto oldContent = [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };

    // Cancelled while ffmpeg encodes: at its first progress report.
    CancellationSource source;
    std::vector<double> progress;
    // The first report cancels the very token the render is using. Since renderFailure catches
    // only the type it is given, coming back from it proves that the render ended as Cancelled.
    const Cancelled cancelled =
        renderFailure<Cancelled>(plan, path, source.token(), &progress, [&] { source.cancel(); });
    EXPECT_EQ(cancelled.userMessage(), QStringLiteral("Render cancelled."));
    EXPECT_EQ(std::count(progress.begin(), progress.end(), 1.0), 0);
    EXPECT_EQ(oldContent(), QByteArray("the user's old render"));
    // The list includes hidden files, so a temporary file left beside the old render would be
    // seen.
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("keep.mp4")});

    // Cancelled before it starts.
    CancellationSource early;
    early.cancel();
    EXPECT_EQ(renderFailure<Cancelled>(plan, path, early.token()).userMessage(), MP4Renderer::cancelledMessage());
    EXPECT_EQ(oldContent(), QByteArray("the user's old render"));

    // Cancelled while groups of clip runs feed the encoder.
    ExportPlan many;
    // Frames 95 to 99, then 90 to 94, and so on: each clip lies before the previous one in the
    // file, which gives twenty separate runs.
    for (qint64 k = 0; k < 20; ++k) many.clips.append(planClip(clip, {{95 - 5 * k, 100 - 5 * k}}));
    CancellationSource chained;
    EXPECT_EQ(renderFailure<Cancelled>(many, path, chained.token(), nullptr, [&] { chained.cancel(); }).userMessage(),
              MP4Renderer::cancelledMessage());
    EXPECT_EQ(oldContent(), QByteArray("the user's old render"));
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("keep.mp4")});

    // A destination that cannot be written: a file stands where its folder should be.
    const Failure failed = renderFailure(plan, path + QStringLiteral("/inside.mp4"));
    // This is not reported as cannotWrite: the user gets the general sentence, and the cause is
    // kept in detail.
    EXPECT_EQ(failed.kind(), Failure::Kind::failed);
    EXPECT_EQ(failed.userMessage(), QStringLiteral("Kavri couldn\u2019t finish the render. Try again."));
    EXPECT_FALSE(failed.detail().isEmpty());
    EXPECT_EQ(oldContent(), QByteArray("the user's old render"));
}

// A folder without room, or one that cannot be written to, is named in the
// sentence; nothing is left in it.
TEST(MP4Renderer, AFullOrReadOnlyDestinationFolderIsNamed)
{
    const fx::CodedClip clip = fx::landscape25();
    ExportPlan plan;
    plan.clips = {planClip(clip, {{0, 100}})};

    // A small file system of its own can be filled up without using up the space other tests need.
    SmallTmpfs full(16 * 1024, SmallTmpfs::Access::writable);
    KAVRI_REQUIRE_MOUNTED(full);
    full.fill();
    const Failure noRoom = renderFailure(plan, full.path() + QStringLiteral("/Talk.mp4"));
    EXPECT_EQ(noRoom.kind(), Failure::Kind::cannotWrite);
    EXPECT_EQ(
        noRoom.userMessage(),
        QStringLiteral("There isn\u2019t enough space in %1. Free up some space and try again.").arg(full.path()));
    // The filler file comes from fill, so it is the one entry that may remain.
    EXPECT_EQ(entries(full.path()), QStringList{QStringLiteral("filler")}) << "no partial file is left";

    SmallTmpfs readOnly(64 * 1024, SmallTmpfs::Access::readOnly);
    KAVRI_REQUIRE_MOUNTED(readOnly);
    // The first folder exists but refuses new files; the second would have to be created first.
    // Both must lead to the same kind of failure.
    for (const QString& target :
         {readOnly.path() + QStringLiteral("/Talk.mp4"), readOnly.path() + QStringLiteral("/New/Talk.mp4")}) {
        SCOPED_TRACE(target.toStdString());
        const Failure refused = renderFailure(plan, target);
        EXPECT_EQ(refused.kind(), Failure::Kind::cannotWrite);
        // The folder named is the target's own, so New appears in the sentence even though it
        // could not be created.
        EXPECT_EQ(refused.userMessage(),
                  QStringLiteral("Kavri can\u2019t write to %1. Choose a folder you can write to and try again.")
                      .arg(QFileInfo(target).absolutePath()));
    }
}

TEST(MP4Renderer, NothingToRender)
{
    const fx::CodedClip clip = fx::landscape25();
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("never/out.mp4"));
    // Two ways to have nothing: a plan without clips, and a clip of which no frame is kept.
    for (const ExportPlan& plan : {ExportPlan{}, [&] {
                                       ExportPlan p;
                                       p.clips = {planClip(clip, {})};
                                       return p;
                                   }()}) {
        const Failure f = renderFailure(plan, path);
        EXPECT_EQ(f.kind(), Failure::Kind::nothingToRender);
        EXPECT_EQ(f.userMessage(), QStringLiteral("Nothing left to render \u2014 every segment is cut."));
    }
    // A plan that is refused must not leave an empty destination folder behind.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("never"))));
}

TEST(MP4Renderer, StretchesWithoutPictureAreBlack)
{
    // A sound-only clip (44.1 kHz) between two camera pieces: black for its
    // length, its sound in place, the camera frames exact on both sides.
    const fx::CodedClip land = fx::landscape25();
    // Filled in field by field, because there is no coded picture to describe.
    ExportPlan::Clip soundOnly;
    soundOnly.clipID = QStringLiteral("sound");
    soundOnly.url = QUrl::fromLocalFile(media::audioOnlyFile());
    soundOnly.media.durationS = 2;
    // Keeps the first 25 of 50 frames on a 25 fps grid, which is one second of the two.
    soundOnly.segments = tiled({100, 2500}, 50, {{0, 25}});
    ExportPlan plan;
    plan.clips = {planClip(land, {{10, 35}}), soundOnly, planClip(land, {{60, 85}})};
    const QTemporaryDir dir;
    const Rendered r = render(plan, dir.filePath(QStringLiteral("black.mp4")));

    const auto codes = fx::readFrameCodes(r.path, land.stored, QRect(QPoint(0, 0), land.stored));
    // Three parts of 25 frames. The test stops here on another count, because the loop indexes all
    // 75.
    ASSERT_EQ(codes.size(), 75u);
    for (size_t i = 0; i < 75; ++i) {
        if (i < 25 || i >= 50) {
            // Output frame 0 is source frame 10, and output frame 50 is source frame 60, so black
            // that runs too long or too short shifts the numbers after it.
            EXPECT_EQ(codes[i].number, i < 25 ? 10 + int(i) : 60 + int(i) - 50) << i;
        } else {
            EXPECT_EQ(codes[i].number, 0) << i;
            // Number 0 alone could also be a clip's first frame; the low level is what shows that
            // the picture is dark.
            EXPECT_LT(codes[i].level, 30) << i;
        }
    }
    // The 440 Hz tone of the sound-only file plays in the middle second only.
    const std::vector<float> out = fx::readSound(r.path);
    // Measures from 1.1 s to 1.9 s, and below from 0.1 s to 0.9 s, staying 0.1 s away from the
    // seams at 1 s and 2 s. The expected tone must have more than ten times the power of the
    // other.
    EXPECT_GT(fx::tonePower(out, 440, 52800, 38400), 10 * fx::tonePower(out, land.toneHz, 52800, 38400));
    EXPECT_GT(fx::tonePower(out, land.toneHz, 4800, 38400), 10 * fx::tonePower(out, 440, 4800, 38400));
}

TEST(MP4Renderer, AMovedOrUnreadableSourceFailsNamingItAndWritesNothing)
{
    const fx::CodedClip land = fx::landscape25();
    const QTemporaryDir dir;
    // Neither this file nor its folder is ever created.
    const QString gone = dir.filePath(QStringLiteral("moved away/Interview.mp4"));
    const QString goneFolder = dir.filePath(QStringLiteral("moved away"));
    const QString broken = dir.filePath(QStringLiteral("Broken.mp4"));
    writeFile(broken, "not a video at all");
    const QString micGone = dir.filePath(QStringLiteral("moved away/Lav.wav"));
    // Works on its own copy of the clip, so the caller's clip keeps its path. The file name is
    // changed along with the address so that the two agree.
    const auto at = [](ExportPlan::Clip clip, const QString& path) {
        clip.url = QUrl::fromLocalFile(path);
        clip.filename = QFileInfo(path).fileName();
        return clip;
    };
    // Without a second argument the plan has no external recording. With one, a real recording is
    // described first and then pointed at the given path.
    const auto planOf = [](QList<ExportPlan::Clip> clips, std::optional<QString> microphone = std::nullopt) {
        ExportPlan plan;
        plan.clips = std::move(clips);
        if (microphone) {
            plan.externalAudio = planRecording(fx::microphone());
            plan.externalAudio->url = QUrl::fromLocalFile(*microphone);
        }
        return plan;
    };
    const double offset = fx::kMicrophoneOffsetOfLandscape25;
    // The paths are compared in order, and the sentence for several files gives the name and
    // folder of the first and only counts the others.
    const struct {
        const char* what;
        ExportPlan plan;
        QStringList unreadable;
        QString sentence;
    } cases[] = {
        {"a clip moved away",
         planOf({planClip(land, {{0, 25}}), at(planClip(land, {{25, 50}}), gone)}),
         {gone},
         QStringLiteral("\u201CInterview.mp4\u201D is missing or can\u2019t be read \u2014 it belongs in %1. Put it "
                        "back and try again.")
             .arg(goneFolder)},
        {"a file that is no video",
         planOf({at(planClip(land, {{0, 25}}), broken)}),
         {broken},
         QStringLiteral("\u201CBroken.mp4\u201D is missing or can\u2019t be read \u2014 it belongs in %1. Put it back "
                        "and try again.")
             .arg(dir.path())},
        {"both",
         planOf({at(planClip(land, {{0, 25}}), gone), at(planClip(land, {{25, 50}}), broken)}),
         {gone, broken},
         QStringLiteral("\u201CInterview.mp4\u201D and 1 other file are missing or can\u2019t be read \u2014 "
                        "\u201CInterview.mp4\u201D belongs in %1. Put them back and try again.")
             .arg(goneFolder)},
        {"the microphone recording the cut plays",
         planOf({planClip(land, {{0, 25}}, offset)}, micGone),
         {micGone},
         QStringLiteral("\u201CLav.wav\u201D is missing or can\u2019t be read \u2014 it belongs in %1. Put it back "
                        "and try again.")
             .arg(goneFolder)},
    };
    const QString target = dir.filePath(QStringLiteral("Talk.mp4"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Failure f = renderFailure(c.plan, target);
        EXPECT_EQ(f.kind(), Failure::Kind::sourceMissing);
        EXPECT_EQ(f.paths(), c.unreadable);
        EXPECT_EQ(f.userMessage(), c.sentence);
        // Broken.mp4 was put there by the test, so a partial or finished Talk.mp4 would show up as
        // a second entry.
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("Broken.mp4")}) << "nothing written";
    }

    // A missing clip the cut keeps nothing of is not needed.
    const Rendered r = render(planOf({planClip(land, {{0, 25}}), at(planClip(land, {}), gone)}), target);
    // Has to come after the loop, because this render succeeds and leaves Talk.mp4 in the folder
    // whose contents the loop checks.
    EXPECT_GT(r.result.bytes, 0);
}

TEST(MP4Renderer, APartialFileLeftByARenderThatNeverEndedGoesWithTheNextRenderIntoItsFolder)
{
    const fx::CodedClip land = fx::landscape25();
    ExportPlan plan;
    plan.clips = {planClip(land, {{0, 25}})};
    const QTemporaryDir dir;
    // Left by a render whose application was killed.
    writeFile(dir.filePath(QStringLiteral(".kavri-0123456789abcdef.part")), "18 MB of an unfinished render");
    // Written by a render still running: it holds its file.
    const QString running = dir.filePath(QStringLiteral(".kavri-fedcba9876543210.part"));
    writeFile(running, "being written");
    // A lock taken with flock belongs to the opened file and ends when that is closed, so holder
    // must live until the folder is checked. Another open of the same file conflicts with it even
    // within one process, which lets the test play the part of a second render.
    const FileDescriptor holder(::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
    // Not ours.
    writeFile(dir.filePath(QStringLiteral(".notes.part")), "x");
    // Begins with the save name instead of the .kavri- prefix, so the clean-up must leave it
    // alone.
    writeFile(dir.filePath(QStringLiteral("Talk.mp4.0123456789ab.part")), "x");

    // This render holds its own file while it runs.
    bool ownHeld = false;
    const QString target = dir.filePath(QStringLiteral("Talk.mp4"));
    await(MP4Renderer::render(plan, QUrl::fromLocalFile(target), ExportResolution::source, [&](double fraction) {
        // Looks only while the render is at work, and stops looking once the lock has been seen.
        if (fraction >= 1.0 || ownHeld) return;
        for (const QString& name : entries(dir.path())) {
            // Skips other files and the one the test itself has locked, which would otherwise
            // count as the render's own.
            if (!name.startsWith(QStringLiteral(".kavri-")) || name.startsWith(QStringLiteral(".kavri-fedcba")))
                continue;
            const FileDescriptor fd(::open(QFile::encodeName(dir.filePath(name)).constData(), O_RDONLY | O_CLOEXEC));
            // A lock that cannot be had without waiting means somebody holds the file. If it is
            // granted instead, it ends when fd goes out of scope in this round of the loop.
            ownHeld = fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
        }
    }));
    EXPECT_TRUE(ownHeld);
    // Of the files that were there before, only the unlocked .kavri- one is gone. The locked one
    // stays although its name has the same form, so the lock decides and not the name.
    EXPECT_EQ(entries(dir.path()),
              (QStringList{QStringLiteral(".kavri-fedcba9876543210.part"), QStringLiteral(".notes.part"),
                           QStringLiteral("Talk.mp4"), QStringLiteral("Talk.mp4.0123456789ab.part")}));
}

// A save name as long as a name may be: the render's own temporary name
// must fit beside it.
TEST(MP4Renderer, ASaveNameOfTheLongestLengthIsWritten)
{
    const fx::CodedClip land = fx::landscape25();
    ExportPlan plan;
    plan.clips = {planClip(land, {{0, 25}})};
    const QTemporaryDir dir;
    // 251 letters and the four characters of .mp4 make 255.
    const QString name = QString(251, QLatin1Char('t')) + QStringLiteral(".mp4");
    // The limit counts bytes of the encoded name, not characters, so the encoded form is measured.
    // A temporary name made by adding to this one would be too long to create.
    ASSERT_EQ(QFile::encodeName(name).size(), 255);
    const Rendered r = render(plan, dir.filePath(name));
    EXPECT_GT(r.result.bytes, 0);
    EXPECT_EQ(entries(dir.path()), QStringList{name});
}
