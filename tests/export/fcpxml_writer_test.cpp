/*
 * Turns small hand-made plans into FCPXML documents and pins down what the writer puts in them.
 * Two tests compare the whole text; most of the others walk the node tree through the spine,
 * resource and attribute helpers, which rely on the fixed nesting of the document. Times are
 * worked out by hand: sequence positions leave out removed material, while anything attached to a
 * spine clip is placed in that clip's source time. Frame counts and fades appear as fractions, so
 * a change in rounding shows up as a changed string.
 */
#include "export/fcpxml_writer.h"

#include "export/fcpxml_test_support.h"

#include <gtest/gtest.h>

namespace kavri {
namespace {

using namespace fcpxml_test;

QString text(const ExportPlan& p) { return FCPXMLWriter::document(p).text(); }

// Ten seconds with the filler from 4 to 5 s removed, which leaves 9 s of sequence in two kept
// clips and one disabled clip for the removed second.
ExportPlan demoPlan()
{
    return plan(
        {clipWithSegments("c1", "/media/A001.mov", media(10), {seg(0, 4), seg(4, 5, CutReason::filler), seg(5, 10)})});
}

// The children of the spine, in order.
const QList<FCPXMLNode>& spineOf(const FCPXMLDocument& d)
{
    // The indices step through library, event, project, sequence and spine, without bounds checks.
    // The result is a reference into the document, so the document must be a named variable that
    // outlives it, not a temporary.
    return d.root.children[1].children[0].children[0].children[0].children[0].children;
}

const QList<FCPXMLNode>& resourcesOf(const FCPXMLDocument& d) { return d.root.children[0].children; }

QString attr(const FCPXMLNode& n, const char* name)
{
    // An absent attribute yields a marker text instead of a null pointer, so a test can assert
    // that something was left out with the same comparison it uses for values.
    const QString* v = n.attribute(QString::fromLatin1(name));
    return v ? *v : QStringLiteral("<none>");
}

TEST(FCPXMLWriterTest, WritesTheDocumentOfAKeptCutWithARemovedFiller)
{
    // The second kept clip has offset 4s but start 5s, because the sequence closes the gap that
    // the source still has. The removed clip inside it uses offset 5s, its parent's source time,
    // not the sequence's 4s, and its marker sits at 4s in its own source time. The fades are 0.03
    // s × 48000 = 1440 samples.
    const QString expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE fcpxml>\n"
        "<fcpxml version=\"1.13\">\n"
        "    <resources>\n"
        "        <format id=\"r1\" name=\"FFVideoFormat1080p25\" frameDuration=\"100/2500s\" width=\"1920\" "
        "height=\"1080\" colorSpace=\"1-1-1 (Rec. 709)\"/>\n"
        "        <asset id=\"r2\" name=\"A001.mov\" start=\"0s\" duration=\"10s\" format=\"r1\" hasVideo=\"1\" "
        "videoSources=\"1\" hasAudio=\"1\" audioSources=\"1\" audioChannels=\"2\" audioRate=\"48000\">\n"
        "            <media-rep kind=\"original-media\" src=\"file:///media/A001.mov\"/>\n"
        "        </asset>\n"
        "    </resources>\n"
        "    <library>\n"
        "        <event name=\"Kavri\">\n"
        "            <project name=\"Demo\">\n"
        "                <sequence format=\"r1\" duration=\"9s\" tcStart=\"0s\" tcFormat=\"NDF\" "
        "audioLayout=\"stereo\" audioRate=\"48k\">\n"
        "                    <spine>\n"
        "                        <asset-clip ref=\"r2\" offset=\"0s\" name=\"A001.mov\" start=\"0s\" duration=\"4s\" "
        "audioRole=\"dialogue\">\n"
        "                            <adjust-volume amount=\"0dB\">\n"
        "                                <param name=\"amount\">\n"
        "                                    <fadeIn type=\"easeIn\" duration=\"1440/48000s\"/>\n"
        "                                    <fadeOut type=\"easeOut\" duration=\"1440/48000s\"/>\n"
        "                                </param>\n"
        "                            </adjust-volume>\n"
        "                        </asset-clip>\n"
        "                        <asset-clip ref=\"r2\" offset=\"4s\" name=\"A001.mov\" start=\"5s\" duration=\"5s\" "
        "audioRole=\"dialogue\">\n"
        "                            <adjust-volume amount=\"0dB\">\n"
        "                                <param name=\"amount\">\n"
        "                                    <fadeIn type=\"easeIn\" duration=\"1440/48000s\"/>\n"
        "                                    <fadeOut type=\"easeOut\" duration=\"1440/48000s\"/>\n"
        "                                </param>\n"
        "                            </adjust-volume>\n"
        "                            <asset-clip ref=\"r2\" lane=\"1\" offset=\"5s\" name=\"A001.mov — removed: "
        "filler\" start=\"4s\" duration=\"1s\" enabled=\"0\" format=\"r1\" audioRole=\"dialogue\">\n"
        "                                <marker start=\"4s\" duration=\"100/2500s\" value=\"Kavri: filler\"/>\n"
        "                            </asset-clip>\n"
        "                        </asset-clip>\n"
        "                    </spine>\n"
        "                </sequence>\n"
        "            </project>\n"
        "        </event>\n"
        "    </library>\n"
        "</fcpxml>\n";
    EXPECT_EQ(text(demoPlan()), expected);
}

TEST(FCPXMLWriterTest, AnEmptyPlanHasOneFormatAndAnEmptySpine)
{
    // Without clips there is no picture size to report, so the format carries neither width nor
    // height and has no named video mode. The sequence still needs a format to refer to, which is
    // why r1 is written all the same.
    EXPECT_EQ(text(plan({})), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE fcpxml>\n"
                              "<fcpxml version=\"1.13\">\n"
                              "    <resources>\n"
                              "        <format id=\"r1\" name=\"FFVideoFormatRateUndefined\" "
                              "frameDuration=\"100/2500s\" colorSpace=\"1-1-1 (Rec. 709)\"/>\n"
                              "    </resources>\n"
                              "    <library>\n"
                              "        <event name=\"Kavri\">\n"
                              "            <project name=\"Demo\">\n"
                              "                <sequence format=\"r1\" duration=\"0s\" tcStart=\"0s\" "
                              "tcFormat=\"NDF\" audioLayout=\"stereo\" audioRate=\"48k\">\n"
                              "                    <spine/>\n"
                              "                </sequence>\n"
                              "            </project>\n"
                              "        </event>\n"
                              "    </library>\n"
                              "</fcpxml>\n");
}

TEST(FCPXMLWriterTest, SharesFormatsAndAssetsInCreationOrder)
{
    ClipMedia second = media(10, 29.97, 1280, 720);
    // With the channel count unknown, the asset below is expected to claim two channels.
    second.audioChannels.reset();
    const FCPXMLDocument d = FCPXMLWriter::document(plan({
        clipWithSegments("c1", "/m/a.mov", media(10), {seg(0, 10)}),
        clipWithSegments("c2", "/m/b.mov", second, {seg(0, 1001.0 * 299 / 30000)}),
        clipWithSegments("c1", "/m/a.mov", media(10), {seg(0, 10)}),
    }));
    const auto& resources = resourcesOf(d);
    // Three clips give two formats and two assets. Ids are handed out from one counter across both
    // kinds, and a format comes before the camera asset that needs it: r1 and r2 for the first
    // file, r3 and r4 for the second.
    ASSERT_EQ(resources.size(), 4);
    EXPECT_EQ(attr(resources[0], "name"), "FFVideoFormat1080p25");
    EXPECT_EQ(attr(resources[1], "id"), "r2");
    EXPECT_EQ(attr(resources[1], "format"), "r1");
    EXPECT_EQ(attr(resources[2], "id"), "r3");
    EXPECT_EQ(attr(resources[2], "name"), "FFVideoFormat720p2997");
    EXPECT_EQ(attr(resources[2], "frameDuration"), "1001/30000s");
    EXPECT_EQ(attr(resources[3], "id"), "r4");
    // Ten seconds hold 299.7 frames at this rate. The asset counts the 299 whole ones, 299 × 1001
    // = 299299, because 300 frames would last 10.01 s and reach past the end of the media.
    EXPECT_EQ(attr(resources[3], "duration"), "299299/30000s");
    EXPECT_EQ(attr(resources[3], "audioChannels"), "2");
    // The third clip reuses the first asset.
    const auto& spine = spineOf(d);
    ASSERT_EQ(spine.size(), 3);
    EXPECT_EQ(attr(spine[2], "ref"), "r2");
}

TEST(FCPXMLWriterTest, ReferencesIntoTimecodedMediaStartAtTheTimecode)
{
    ClipMedia m = media(10);
    // Source time zero of this clip corresponds to one hour, so 3600 s is added to every reference
    // into the file, while offsets in the sequence still count from zero.
    m.startTimecode = MediaTimecode{3600, 1, MediaTimecode::Source::timecodeTrack, QStringLiteral("01:00:00:00")};
    const FCPXMLDocument d = FCPXMLWriter::document(
        plan({clipWithSegments("c1", "/m/a.mov", m, {seg(0, 1.04), seg(1.04, 2, CutReason::noise), seg(2, 10)})}));
    EXPECT_EQ(attr(resourcesOf(d)[1], "start"), "3600/1s");
    const auto& spine = spineOf(d);
    EXPECT_EQ(attr(spine[0], "start"), "3600s");
    // 1.04 s is 26 frames at 25 fps, and a frame is 100/2500 s, which gives 2600/2500. The next
    // clip's offset is the same number, as the removed noise takes up no sequence time.
    EXPECT_EQ(attr(spine[0], "duration"), "2600/2500s");
    EXPECT_EQ(attr(spine[1], "offset"), "2600/2500s");
    EXPECT_EQ(attr(spine[1], "start"), "3602s");
    // Child 0 is the fade, so child 1 is the removed noise. It starts at 3600 + 1.04 = 3601.04 s,
    // and 3601.04 × 2500 = 9002600.
    EXPECT_EQ(attr(spine[1].children[1], "start"), "9002600/2500s");
}

TEST(FCPXMLWriterTest, StacksRemovedClipsOnLanesWhereTheyOverlap)
{
    // c1 ends in a cut and c2 begins with one: both sit at c2's kept clip,
    // on lanes 1 and 2. The cut after the last kept clip sits at its end,
    // on lane 1 again, which has ended by then.
    const FCPXMLDocument d = FCPXMLWriter::document(plan({
        clipWithSegments("c1", "/m/a.mov", media(4), {seg(0, 2), seg(2, 4, CutReason::retake)}),
        clipWithSegments("c2", "/m/b.mov", media(6),
                         {seg(0, 1, CutReason::manual), seg(1, 5), seg(5, 6, CutReason::offScript)}),
    }));
    const auto& spine = spineOf(d);
    ASSERT_EQ(spine.size(), 2);
    // The retake cut from the end of c1 is missing here: a removed clip hangs on the kept clip
    // that follows it, even when that one comes from another file.
    EXPECT_EQ(spine[0].children.size(), 1); // its fade
    const auto& atSecond = spine[1].children;
    ASSERT_EQ(atSecond.size(), 4);
    EXPECT_EQ(atSecond[0].name, "adjust-volume");
    EXPECT_EQ(attr(atSecond[1], "lane"), "1");
    EXPECT_EQ(attr(atSecond[1], "name"), "a.mov — removed: retake");
    // c2's kept clip begins at 1 s of its source, so an offset of 1s places the retake at the very
    // start of that clip. The start of 2s is a position in a.mov instead.
    EXPECT_EQ(attr(atSecond[1], "offset"), "1s");
    EXPECT_EQ(attr(atSecond[1], "start"), "2s");
    // The retake already fills lane 1 from 1 to 3 s, and this cut begins at 1 s as well, so it has
    // to move out to the next lane.
    EXPECT_EQ(attr(atSecond[2], "lane"), "2");
    EXPECT_EQ(attr(atSecond[2], "offset"), "1s");
    EXPECT_EQ(attr(atSecond[2].children[0], "value"), "Kavri: your cut");
    EXPECT_EQ(attr(atSecond[2].children[0], "duration"), "100/2500s");
    EXPECT_EQ(attr(atSecond[3], "lane"), "1");
    EXPECT_EQ(attr(atSecond[3], "offset"), "5s"); // start 1 s + duration 4 s
    EXPECT_EQ(attr(atSecond[3], "name"), "b.mov — removed: off-script");
}

// An external recording without a channel count; the asset written for it is expected to have one
// channel. It is used only for clips that also get an external offset.
ExportPlan::ExternalAudio recording(double durationS)
{
    ExportPlan::ExternalAudio e;
    e.clipID = "mic";
    e.filename = "mic.wav";
    e.url = QUrl::fromLocalFile("/m/mic.wav");
    e.durationS = durationS;
    e.sampleRate = 48000;
    return e;
}

TEST(FCPXMLWriterTest, TheMicrophoneReplacesTheCameraSoundWhereTheRecordingCoversIt)
{
    // Kept 0–2 s lies before the recording starts (offset −1 s); kept 3–5 s
    // is covered; the cut between them rides along before the muted channels.
    ExportPlan p =
        plan({clipWithSegments("c1", "/m/a.mov", media(6),
                               {seg(0, 2), seg(2, 3, CutReason::filler), seg(3, 5), seg(5, 6, CutReason::silence)})},
             recording(30));
    // Recording time is clip time plus this offset. The piece from 0 to 2 s would need the
    // recording from −1 s, which does not exist, while 3 to 5 s maps to 2 to 4 s, well within its
    // 30 s.
    p.clips[0].externalOffsetS = -1.0;
    const FCPXMLDocument synced = FCPXMLWriter::document(p);
    const auto& spine = spineOf(synced);
    ASSERT_EQ(spine.size(), 2);

    // Not covered: the camera is heard.
    EXPECT_EQ(attr(spine[0], "audioRole"), "dialogue");
    EXPECT_EQ(attr(spine[0], "srcEnable"), "<none>");
    EXPECT_EQ(spine[0].children[0].name, "adjust-volume");

    // Covered: picture only, the microphone below it, the removed
    // clips before the silenced camera channels.
    EXPECT_EQ(attr(spine[1], "srcEnable"), "video");
    EXPECT_EQ(attr(spine[1], "audioRole"), "<none>");
    const auto& children = spine[1].children;
    ASSERT_EQ(children.size(), 4);
    EXPECT_EQ(attr(children[0], "lane"), "-1");
    // The offset is the parent's own start in camera time, so sound and picture begin together,
    // while the start is the matching place in the recording, 3 − 1 = 2 s.
    EXPECT_EQ(attr(children[0], "offset"), "3s");
    EXPECT_EQ(attr(children[0], "start"), "2s");
    EXPECT_EQ(attr(children[0], "duration"), "2s");
    EXPECT_EQ(attr(children[0], "name"), "mic.wav");
    EXPECT_EQ(children[0].children[0].name, "adjust-volume");
    // The filler from 2 to 3 s comes first, then the silence from 5 to 6 s. No kept clip follows
    // the silence, so it is attached to this last one.
    EXPECT_EQ(attr(children[1], "enabled"), "0");
    EXPECT_EQ(attr(children[2], "enabled"), "0");
    EXPECT_EQ(children[3].name, "audio-channel-source");
    EXPECT_EQ(attr(children[3], "srcCh"), "1, 2");

    // The recording asset and the rate-undefined format follow the camera.
    const auto& resources = resourcesOf(synced);
    ASSERT_EQ(resources.size(), 4);
    // Here the asset takes its id before its format does, the reverse of the camera files, so the
    // recording is r3 and its format r4.
    EXPECT_EQ(attr(resources[2], "id"), "r3");
    EXPECT_EQ(attr(resources[2], "duration"), "30s");
    EXPECT_EQ(attr(resources[2], "audioChannels"), "1");
    EXPECT_EQ(attr(resources[3], "name"), "FFVideoFormatRateUndefined");
    // Two attributes means an id and a name, with no frame duration, size or colour space, as the
    // recording has no picture.
    EXPECT_EQ(resources[3].attributes.size(), 2);
    EXPECT_EQ(attr(children[0], "format"), "r4");
}

TEST(FCPXMLWriterTest, DamagedNumbersSaturateInsteadOfWrapping)
{
    // Hand-made plans can carry any double; the writer never turns one into
    // a wrapped, negative time. (Stored documents with such numbers are
    // refused when read.)
    const struct Case {
        // Each case spoils one of the three numbers and leaves the others ordinary: a 30 s
        // recording, an offset of 0 and a 6 s clip.
        const char* what;
        double recordingS;
        double offsetS;
        double clipS;
    } cases[] = {
        {"a recording of 1e15 s", 1e15, 0, 6},
        {"an offset of 1e300 s", 30, 1e300, 6},
        {"an offset of -1e300 s", 30, -1e300, 6},
        {"a clip of 1e300 s", 30, 0, 1e300},
    };
    for (const Case& c : cases) {
        ExportPlan p = plan(
            {clipWithSegments("c1", "/m/a.mov", media(c.clipS), {seg(0, 2), seg(2, 3, CutReason::filler), seg(3, 5)})},
            recording(c.recordingS));
        p.clips[0].externalOffsetS = c.offsetS;
        // No time is negative (the microphone's lane -1 is no time).
        const QString t = text(p).remove(QStringLiteral("lane=\"-1\""));
        // A quote followed by a minus opens a negative attribute value, so one search covers
        // offsets, starts and durations alike.
        EXPECT_FALSE(t.contains(QStringLiteral("\"-"))) << c.what << "\n" << t.toStdString();
    }
}

TEST(FCPXMLWriterTest, ARecordingNoKeptClipPlaysLeavesNoAsset)
{
    // The synced clip is cut entirely; the kept clip is not synced.
    ExportPlan p = plan({clipWithSegments("c1", "/m/a.mov", media(4), {seg(0, 4, CutReason::retake)}),
                         clipWithSegments("c2", "/m/b.mov", media(4), {seg(0, 4)})},
                        recording(30));
    // Only the clip that is cut entirely gets an offset. The recording is therefore present in the
    // plan, yet no spine clip refers to it, and neither its asset nor its format may be written.
    p.clips[0].externalOffsetS = 0.5;
    const QString t = text(p);
    EXPECT_FALSE(t.contains("mic.wav"));
    EXPECT_FALSE(t.contains("FFVideoFormatRateUndefined"));
}

TEST(FCPXMLWriterTest, TheSequenceTakesItsSizeFromTheFirstClipThatHasOne)
{
    const ClipMedia sizeless = media(4, 25.0, std::nullopt, std::nullopt);
    const FCPXMLDocument d = FCPXMLWriter::document(plan({
        clipWithSegments("c1", "/m/a.mov", sizeless, {seg(0, 4)}),
        clipWithSegments("c2", "/m/b.mov", media(4, 25.0, 1080, 1920), {seg(0, 4)}),
    }));
    const auto& resources = resourcesOf(d);
    // Taking the size from c2 makes the sequence portrait. Although c1 comes first in the spine,
    // its own format moves to second place.
    EXPECT_EQ(attr(resources[0], "name"), "FFVideoFormat1080x1920p25");
    EXPECT_EQ(attr(resources[0], "width"), "1080");
    // The first clip keeps a format of its own that says what is known.
    EXPECT_EQ(attr(resources[1], "name"), "FFVideoFormatRateUndefined");
    EXPECT_EQ(attr(resources[1], "width"), "<none>");

    const FCPXMLDocument none =
        FCPXMLWriter::document(plan({clipWithSegments("c1", "/m/a.mov", sizeless, {seg(0, 4)})}));
    // With clips but no size among them the sequence falls back to 1920 by 1080, unlike the plan
    // without clips, whose format stays undefined.
    EXPECT_EQ(attr(resourcesOf(none)[0], "name"), "FFVideoFormat1080p25");
}

TEST(FCPXMLWriterTest, NamesFormatsAndRates)
{
    struct Case {
        double fps;
        std::optional<qint64> width, height;
        const char* name;
    };
    // 1920×1080 and 1280×720 shorten to their height, while other sizes spell out both numbers,
    // including the same pixels turned to portrait. Fractional rates are written to two decimals
    // without the point, so 23.976 becomes 2398. A rate outside the known ones, or a missing or
    // zero dimension, gives the undefined name.
    const Case cases[] = {
        {25, 1920, 1080, "FFVideoFormat1080p25"},         {29.97, 3840, 2160, "FFVideoFormat3840x2160p2997"},
        {23.976, 1280, 720, "FFVideoFormat720p2398"},     {24, 1080, 1920, "FFVideoFormat1080x1920p24"},
        {59.94, 1920, 1080, "FFVideoFormat1080p5994"},    {60, 1920, 1080, "FFVideoFormat1080p60"},
        {50, 1920, 1080, "FFVideoFormat1080p50"},         {30, 1920, 1080, "FFVideoFormat1080p30"},
        {12.5, 1920, 1080, "FFVideoFormatRateUndefined"}, {25, std::nullopt, 1080, "FFVideoFormatRateUndefined"},
        {25, 0, 1080, "FFVideoFormatRateUndefined"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FCPXMLWriter::formatName(FCPXMLFrameRate(c.fps), c.width, c.height), c.name) << c.fps;
}

TEST(FCPXMLWriterTest, FadesAndChannels)
{
    EXPECT_EQ(attr(FCPXMLWriter::audioFade(0.03)->children[0].children[0], "duration"), "1440/48000s");
    EXPECT_EQ(attr(FCPXMLWriter::audioFade(0.02)->children[0].children[1], "duration"), "960/48000s");
    // One sample is the shortest fade that is written. 0.4 of a sample rounds to zero, and then
    // there is no fade node at all.
    EXPECT_TRUE(FCPXMLWriter::audioFade(1.0 / 48000));
    EXPECT_FALSE(FCPXMLWriter::audioFade(0.4 / 48000));

    ClipMedia m;
    // An unknown count is treated as stereo, but a count of zero still names channel 1, so the
    // list never comes out empty.
    EXPECT_EQ(FCPXMLWriter::sourceChannels(m), "1, 2");
    m.audioChannels = 6;
    EXPECT_EQ(FCPXMLWriter::sourceChannels(m), "1, 2, 3, 4, 5, 6");
    m.audioChannels = 0;
    EXPECT_EQ(FCPXMLWriter::sourceChannels(m), "1");
}

TEST(FCPXMLWriterTest, ClipsWithoutSoundOrPictureSayNothingAboutIt)
{
    // The last argument turns the sound off. The asset, the kept clip and the removed clip must
    // then all leave out their audio attributes, and the fade goes too.
    ClipMedia silent = media(4, 25.0, 1920, 1080, false);
    const FCPXMLDocument d = FCPXMLWriter::document(
        plan({clipWithSegments("c1", "/m/a.mov", silent, {seg(0, 2), seg(2, 4, CutReason::noise)})}));
    const auto& asset = resourcesOf(d)[1];
    EXPECT_EQ(attr(asset, "hasAudio"), "<none>");
    const auto& spine = spineOf(d);
    EXPECT_EQ(attr(spine[0], "audioRole"), "<none>");
    ASSERT_EQ(spine[0].children.size(), 1); // the removed clip, no fade
    EXPECT_EQ(attr(spine[0].children[0], "audioRole"), "<none>");
}

TEST(FCPXMLWriterTest, SegmentsShorterThanHalfAFrameAreLeftOut)
{
    // A frame lasts 0.04 s here, so the 0.01 s silence is a quarter of a frame and rounds to none.
    // Without this rule it would become a disabled clip of zero length.
    const FCPXMLDocument d = FCPXMLWriter::document(
        plan({clipWithSegments("c1", "/m/a.mov", media(4), {seg(0, 0.01, CutReason::silence), seg(0.01, 4)})}));
    const auto& spine = spineOf(d);
    ASSERT_EQ(spine.size(), 1);
    EXPECT_EQ(spine[0].children.size(), 1); // the fade only
}

} // namespace
} // namespace kavri
