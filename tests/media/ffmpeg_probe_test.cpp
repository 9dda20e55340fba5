/*
 * Checks how ffprobe's JSON report is condensed into a Probe and how files reach the tools. Some
 * tests run the real tools on fixture files, and one swaps ffprobe for a shell script through
 * BundledFakeTools to control what it prints. Others pass made-up reports straight to
 * probeFromReport, where each fallback between format, video stream and audio stream can be tried
 * alone. The rest cover inputs that must be refused, file names that look like options, and the
 * stored form of the facts. The tools folder and the current directory are shared by the whole
 * process, so the tests that change them put them back through destructors.
 */
#include "media/ffmpeg_runner.h"
#include "media/thumbnails.h"
#include "support/async_test.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/stat.h>

#include <QEventLoop>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

using namespace kavri;
using kavri::test::await;
namespace fx = kavri::test::media;
using Probe = FFmpegRunner::Probe;

namespace {

// A report with one format object and the given streams.
QByteArray report(const char* format, const char* streams)
{
    return QByteArray("{\"format\":") + format + ",\"streams\":[" + streams + "]}";
}

} // namespace

TEST(FFmpegProbe, RealFiles)
{
    const Probe tone = await(FFmpegRunner::probe(fx::toneVideo()));
    EXPECT_NEAR(tone.durationS, fx::kToneVideoSeconds, 0.05);
    EXPECT_EQ(tone.fps, 25.0);
    EXPECT_EQ(tone.width, fx::kVideoWidth);
    EXPECT_EQ(tone.height, fx::kVideoHeight);
    EXPECT_EQ(tone.videoCodec, QStringLiteral("h264"));
    EXPECT_EQ(tone.audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(tone.sampleRate, 48000);
    EXPECT_EQ(tone.channels, 2);
    EXPECT_EQ(tone.sizeBytes, QFileInfo(fx::toneVideo()).size());
    // ffprobe reports the declared count as its own field, and expectedVideoFrames() then uses it
    // without calculating from rate and duration.
    EXPECT_EQ(tone.nbFrames, 100);
    EXPECT_EQ(tone.expectedVideoFrames(), 100);
    EXPECT_FALSE(tone.creationTime);
    EXPECT_FALSE(tone.startTimecode);

    const Probe audio = await(FFmpegRunner::probe(fx::audioOnlyFile()));
    // Without a video stream the numbers fall to 0, while the codec and the frame count are empty,
    // so the codec is what tells whether there is a picture.
    EXPECT_EQ(audio.fps, 0);
    EXPECT_EQ(audio.width, 0);
    EXPECT_EQ(audio.height, 0);
    EXPECT_FALSE(audio.videoCodec);
    EXPECT_FALSE(audio.nbFrames);
    EXPECT_EQ(audio.audioCodec, QStringLiteral("aac"));
    EXPECT_EQ(audio.sampleRate, 44100);
    EXPECT_NEAR(audio.durationS, 2.0, 0.05);

    const Probe video = await(FFmpegRunner::probe(fx::videoOnlyFile()));
    EXPECT_EQ(video.videoCodec, QStringLiteral("h264"));
    EXPECT_FALSE(video.audioCodec);
    EXPECT_FALSE(video.sampleRate);
    EXPECT_FALSE(video.channels);

    const Probe tc = await(FFmpegRunner::probe(fx::timecodeVideo()));
    // Dereferencing an empty optional is undefined, so the test must stop here if no timecode was
    // found.
    ASSERT_TRUE(tc.startTimecode);
    EXPECT_EQ(*tc.startTimecode, *MediaTimecode::parse(QStringLiteral("01:00:00:00"), 25));

    const Probe bwf = await(FFmpegRunner::probe(fx::bwfWav()));
    ASSERT_TRUE(bwf.startTimecode);
    // A time reference counts samples since midnight, so its timescale is the sample rate of the
    // sound and not a frame rate.
    EXPECT_EQ(*bwf.startTimecode, (MediaTimecode{fx::kBwfTimeReference, 48000, MediaTimecode::Source::bwfTimeReference,
                                                 QStringLiteral("01:00:00.000")}));

    const Probe created = await(FFmpegRunner::probe(fx::creationTimeVideo()));
    // The date has to be given in UTC, as QDateTime compares points in time and a local one would
    // shift with the machine's time zone.
    EXPECT_EQ(created.creationTime, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));

    const Probe tiny = await(FFmpegRunner::probe(fx::tinyClip()));
    // A tenth of a second is only a few frames long, so the tolerance has to cover about one of
    // them.
    EXPECT_NEAR(tiny.durationS, 0.1, 0.03);
}

TEST(FFmpegProbe, UnreadableFileFailsWithFfprobesStatusAndOutput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("not-media.mov"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a movie");
    // Closing flushes the text to disk before ffprobe opens the file.
    f.close();
    try {
        await(FFmpegRunner::probe(path));
        FAIL() << "expected a failure";
    } catch (const ProcessRunner::Failure& e) {
        EXPECT_EQ(e.kind(), ProcessRunner::Failure::Kind::failed);
        EXPECT_EQ(e.command(), QStringLiteral("ffprobe"));
        EXPECT_NE(e.status(), 0);
        // The tool's own message names the file, which shows that its error output was kept with
        // the failure.
        EXPECT_TRUE(e.output().contains(QStringLiteral("not-media.mov"))) << e.output().toStdString();
    }
}

// Inputs are local files: a playlist that points ffprobe at the network is
// refused instead of followed.
TEST(FFmpegProbe, RemoteReferencesInAFileAreNotFollowed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.m3u8"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nhttp://127.0.0.1:9/segment.ts\n#EXT-X-ENDLIST\n");
    f.close();
    try {
        await(FFmpegRunner::probe(path));
        FAIL() << "expected a failure";
    } catch (const ProcessRunner::Failure& e) {
        // A failed connection would make ffprobe fail as well. Only the mention of the whitelist
        // shows that the protocol was refused before anything was contacted.
        EXPECT_TRUE(e.output().contains(QStringLiteral("whitelist"))) << e.output().toStdString();
    }
}

namespace {

// Points the tools folder of the resources at a temporary folder holding
// shell scripts, and back when done.
class BundledFakeTools {
public:
    BundledFakeTools()
    {
        // The tools are looked up in an "ffmpeg" folder below the resources, ffprobe included.
        QDir(m_dir.path()).mkpath(QStringLiteral("ffmpeg"));
        BundledTools::setResourcesDirectoryOverride(m_dir.path());
    }
    // Runs before m_dir is destroyed, so the override is gone by the time its folder is deleted.
    ~BundledFakeTools() { BundledTools::setResourcesDirectoryOverride(std::nullopt); }
    // Writes a shell script under the tool's name. It returns void because ASSERT_TRUE can only be
    // used in such a function.
    void add(const QString& name, const QByteArray& script)
    {
        QFile f(m_dir.filePath(QStringLiteral("ffmpeg/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + script);
        // The script has to be complete and no longer open for writing when it is started; Linux
        // refuses to run a file that is still open that way.
        f.close();
        // A new file is not executable by default, and the tool could not be started without this.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST(FFmpegProbe, WarningsOnStandardErrorDoNotSpoilTheReport)
{
    BundledFakeTools tools;
    // Warnings go to standard error before and after the report, so reading both streams as one
    // would break the JSON at either end.
    tools.add(QStringLiteral("ffprobe"), "echo '[mov @ 0x1] stream 1, missing mandatory atoms, broken header' >&2\n"
                                         "echo '{\"format\":{\"duration\":\"2.5\"},\"streams\":[]}'\n"
                                         "echo '[h264 @ 0x2] error while decoding MB 3 4' >&2\n");
    // The script ignores its arguments, so the path only has to get as far as the tool.
    const Probe p = await(FFmpegRunner::probe(QStringLiteral("/footage/a.mov")));
    EXPECT_EQ(p.durationS, 2.5);
}

TEST(FFmpegProbe, FrameRateTexts)
{
    // Either a plain number or exactly one fraction is accepted. 30000/1001 is divided out to
    // about 29.97, and a zero denominator gives 0 instead of infinity. Extra slashes, a missing
    // part or a leading space also give 0, the value that stands for an unknown rate.
    const std::pair<std::optional<QString>, double> cases[] = {
        {std::nullopt, 0},
        {QStringLiteral("30000/1001"), 30000.0 / 1001.0},
        {QStringLiteral("25/1"), 25},
        {QStringLiteral("24"), 24},
        {QStringLiteral("29.97"), 29.97},
        {QStringLiteral("0/0"), 0},
        {QStringLiteral("1/0"), 0},
        {QStringLiteral("a/2"), 0},
        {QStringLiteral("/25"), 0},
        {QStringLiteral("1/2/3"), 0},
        {QStringLiteral(" 25"), 0},
    };
    for (const auto& [text, fps] : cases)
        EXPECT_DOUBLE_EQ(FFmpegRunner::frameRate(text), fps) << text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(FFmpegProbe, DatesWithAndWithoutFractionsAndOffsets)
{
    // One moment that the first three texts write in different ways: 09:08:09 at +02:00 is
    // 07:08:09 in UTC.
    const QDateTime at(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    EXPECT_EQ(FFmpegRunner::date(QStringLiteral("2024-05-06T07:08:09Z")), at);
    EXPECT_EQ(FFmpegRunner::date(QStringLiteral("2024-05-06T07:08:09.000000Z")), at);
    EXPECT_EQ(FFmpegRunner::date(QStringLiteral("2024-05-06T09:08:09+02:00")), at);
    EXPECT_FALSE(FFmpegRunner::date(QStringLiteral("yesterday")));
    EXPECT_FALSE(FFmpegRunner::date(std::nullopt));
}

TEST(FFmpegProbe, ReportsCondensedIntoFacts)
{
    // Each case brings its own check, so it looks only at the facts its report is about.
    struct Case {
        const char* name;
        QByteArray json;
        std::function<void(const Probe&)> check;
    };
    // The stream's duration of 9.5 differs from anything in the format object, which shows where
    // the result was taken from.
    const char* video =
        R"({"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"avg_frame_rate":"25/1","duration":"9.5"})";
    const Case cases[] = {
        {"data stream before the video",
         report(R"({"duration":"10"})",
                R"({"codec_type":"data","codec_name":"bin_data"},)"
                R"({"codec_type":"video","codec_name":"hevc","width":640,"height":360,"avg_frame_rate":"50/1"})"),
         [](const Probe& p) {
             // The first stream is of type data, so picking by position instead of by type would
             // give bin_data and no size.
             EXPECT_EQ(p.videoCodec, QStringLiteral("hevc"));
             EXPECT_EQ(p.width, 640);
             EXPECT_EQ(p.fps, 50);
         }},
        {"unreadable average rate does not fall back",
         report("{}", R"({"codec_type":"video","avg_frame_rate":"0/0","r_frame_rate":"25/1"})"),
         [](const Probe& p) { EXPECT_EQ(p.fps, 0); }},
        {"absent average rate uses the real rate", report("{}", R"({"codec_type":"video","r_frame_rate":"50/1"})"),
         [](const Probe& p) { EXPECT_EQ(p.fps, 50); }},
        {"duration N/A falls back to the video stream", report(R"({"duration":"N/A"})", video),
         [](const Probe& p) { EXPECT_EQ(p.durationS, 9.5); }},
        {"audio duration is never used", report("{}", R"({"codec_type":"audio","duration":"3.0"})"),
         [](const Probe& p) { EXPECT_EQ(p.durationS, 0); }},
        {"decimal sample rate and lettered size",
         report(R"({"size":"12a"})", R"({"codec_type":"audio","sample_rate":"44100.0","channels":2})"),
         [](const Probe& p) {
             // The sample rate must be a whole number, so "44100.0" is dropped, and "12a" is not
             // read as 12. Neither spoils the other facts: the channels are still there.
             EXPECT_FALSE(p.sampleRate);
             EXPECT_EQ(p.sizeBytes, 0);
             EXPECT_EQ(p.channels, 2);
         }},
        {"unparseable format date hides the stream's",
         report(R"({"tags":{"creation_time":"soon"}})",
                R"({"codec_type":"video","tags":{"creation_time":"2024-01-01T00:00:00Z"}})"),
         [](const Probe& p) { EXPECT_FALSE(p.creationTime); }},
        {"format without tags uses the stream's date",
         report("{}", R"({"codec_type":"video","tags":{"creation_time":"2024-01-01T00:00:00.5Z"}})"),
         [](const Probe& p) { EXPECT_EQ(p.creationTime, QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 500), Qt::UTC)); }},
        {"time reference with spaces",
         report(R"({"tags":{"time_reference":"  172800000\t"}})", R"({"codec_type":"audio","sample_rate":"48000"})"),
         [](const Probe& p) {
             // An ASSERT inside the lambda ends only the lambda, which is enough to keep the lines
             // below from reading an empty optional.
             ASSERT_TRUE(p.startTimecode);
             // 172800000 samples at 48000 a second are 3600 s, hence the text 01:00:00.000. The
             // spaces and the tab around the number are ignored.
             EXPECT_EQ(p.startTimecode->value, 172800000);
             EXPECT_EQ(p.startTimecode->timescale, 48000);
             EXPECT_EQ(p.startTimecode->text, QStringLiteral("01:00:00.000"));
         }},
        {"time reference without a sample rate falls to the timecode tags",
         report(
             R"({"tags":{"time_reference":"172800000"}})",
             R"({"codec_type":"video","avg_frame_rate":"25/1","tags":{"timecode":"01:00:00:00"}},{"codec_type":"audio","sample_rate":"0"})"),
         [](const Probe& p) {
             // The time reference comes first when it can be used, but a sample rate of 0 gives it
             // no scale, so the search goes on to the timecode tags.
             ASSERT_TRUE(p.startTimecode);
             EXPECT_EQ(p.startTimecode->source, MediaTimecode::Source::timecodeTrack);
         }},
        {"a zero timecode counts as none",
         report(R"({"tags":{"timecode":"00:00:00:00"}})",
                R"({"codec_type":"video","avg_frame_rate":"25/1","tags":{"timecode":"01:00:00:00"}})"),
         [](const Probe& p) {
             // The format's tag is looked at before the stream's. A timecode of zero there does
             // not end the search, so the stream's hour is found.
             ASSERT_TRUE(p.startTimecode);
             EXPECT_EQ(p.startTimecode->text, QStringLiteral("01:00:00:00"));
         }},
        {"a timecode cannot be read without a frame rate",
         report(R"({"tags":{"timecode":"01:00:00:00"}})", R"({"codec_type":"audio","sample_rate":"48000"})"),
         [](const Probe& p) { EXPECT_FALSE(p.startTimecode); }},
        {"timestamps that start late, the pictures after the sound",
         report(R"({"start_time":"1.458667"})",
                R"({"codec_type":"audio","start_time":"1.458667"},{"codec_type":"video","start_time":"1.480000"})"),
         [](const Probe& p) {
             // The start of the file and the start of its pictures are kept apart; here they
             // differ by 1.48 - 1.458667 = 0.021333 s.
             EXPECT_EQ(p.startS, 1.458667);
             EXPECT_EQ(p.videoStartS, 1.48);
         }},
        {"no start time given", report(R"({"start_time":"N/A"})", R"({"codec_type":"video"})"),
         [](const Probe& p) {
             // An unknown start stays empty, since 0 would claim that the timestamps begin at
             // zero.
             EXPECT_FALSE(p.startS);
             EXPECT_FALSE(p.videoStartS);
         }},
        {"no streams at all", report(R"({"duration":"1.5","size":"2048"})", ""),
         [](const Probe& p) {
             // An empty stream list is a valid report, and the facts of the format object are
             // still used.
             EXPECT_EQ(p.durationS, 1.5);
             EXPECT_EQ(p.sizeBytes, 2048);
             EXPECT_FALSE(p.videoCodec);
             EXPECT_FALSE(p.audioCodec);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(FFmpegRunner::probeFromReport(c.json));
    }
}

TEST(FFmpegProbe, RotationAndCoverArt)
{
    // Width is the stored width, so it does not change with the rotation: the portrait case turns
    // by 90 and keeps 1920.
    struct Case {
        const char* name;
        const char* streams;
        int rotation;
        std::optional<QString> videoCodec;
        qint64 width;
    };
    // The side data counts counter-clockwise and the probe clockwise, so -90 becomes 90 and 90
    // becomes 270, while 180 stays. The older rotate tag is already clockwise and is taken over as
    // it is. An angle such as 45 is treated as no rotation. A video stream marked attached_pic is
    // skipped, and the search goes on to the next video stream.
    const Case cases[] = {
        {"phone portrait", R"({"codec_type":"video","codec_name":"h264","width":1920,"height":1080,
            "side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]},{"codec_type":"audio","codec_name":"aac"})",
         90, QStringLiteral("h264"), 1920},
        {"upside down", R"({"codec_type":"video","codec_name":"h264","width":640,"side_data_list":[{"rotation":180}]})",
         180, QStringLiteral("h264"), 640},
        {"counter-clockwise",
         R"({"codec_type":"video","codec_name":"h264","width":640,"side_data_list":[{"rotation":90}]})", 270,
         QStringLiteral("h264"), 640},
        {"an angle that is no quarter turn",
         R"({"codec_type":"video","codec_name":"h264","width":640,"side_data_list":[{"rotation":45}]})", 0,
         QStringLiteral("h264"), 640},
        {"side data of another kind",
         R"({"codec_type":"video","codec_name":"h264","width":640,"side_data_list":[{"side_data_type":"CPB properties"}]})",
         0, QStringLiteral("h264"), 640},
        {"old rotate tag", R"({"codec_type":"video","codec_name":"h264","width":640,"tags":{"rotate":"90"}})", 90,
         QStringLiteral("h264"), 640},
        {"cover art is no picture",
         R"({"codec_type":"audio","codec_name":"mp3"},{"codec_type":"video","codec_name":"mjpeg",
            "width":300,"height":300,"disposition":{"default":0,"attached_pic":1}})",
         0, std::nullopt, 0},
        {"cover art before the footage",
         R"({"codec_type":"video","codec_name":"png","width":300,"disposition":{"attached_pic":1}},
            {"codec_type":"video","codec_name":"h264","width":1280,"disposition":{"attached_pic":0}})",
         0, QStringLiteral("h264"), 1280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing in the format object is required, so an empty one is enough.
        const Probe p = FFmpegRunner::probeFromReport(report("{}", c.streams));
        EXPECT_EQ(p.rotation, c.rotation);
        EXPECT_EQ(p.videoCodec, c.videoCodec);
        EXPECT_EQ(p.width, c.width);
    }
}

TEST(FFmpegProbe, RealRotatedFileAndCoverArt)
{
    QTemporaryDir dir;
    // A picture stored 160×120 that asks to be shown a quarter turn clockwise.
    const QString turned = dir.filePath(QStringLiteral("turned.mp4"));
    // Copying the stream leaves the pictures as they are and changes only the metadata, so the
    // rotation can come from nowhere else.
    fx::runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                 fx::videoOnlyFile(), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"),
                 QStringLiteral("rotate=-90"), turned});
    const Probe t = await(FFmpegRunner::probe(turned));
    EXPECT_EQ(t.rotation, 90);
    EXPECT_EQ(t.width, fx::kVideoWidth);

    // Sound with cover art: no footage.
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    // Makes one second of tone and a single picture, then marks the picture as attached. ffprobe
    // still lists it as a video stream, so only that mark tells it from footage.
    fx::runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"),
                                           QStringLiteral("-v"),
                                           QStringLiteral("error"),
                                           QStringLiteral("-f"),
                                           QStringLiteral("lavfi"),
                                           QStringLiteral("-i"),
                                           QStringLiteral("sine=d=1"),
                                           QStringLiteral("-f"),
                                           QStringLiteral("lavfi"),
                                           QStringLiteral("-i"),
                                           QStringLiteral("color=s=64x64:d=1"),
                                           QStringLiteral("-frames:v"),
                                           QStringLiteral("1"),
                                           QStringLiteral("-map"),
                                           QStringLiteral("0:a"),
                                           QStringLiteral("-map"),
                                           QStringLiteral("1:v"),
                                           QStringLiteral("-c:v"),
                                           QStringLiteral("mjpeg"),
                                           QStringLiteral("-disposition:v"),
                                           QStringLiteral("attached_pic"),
                                           song});
    const Probe a = await(FFmpegRunner::probe(song));
    EXPECT_FALSE(a.videoCodec);
    EXPECT_EQ(a.width, 0);
    // The sound must still be found, which shows that only the picture was passed over.
    EXPECT_TRUE(a.audioCodec);
}

// A FIFO (or a device) would block ffprobe until someone writes to it.
TEST(FFmpegProbe, AnythingButARegularFileIsRefusedAtOnce)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("clip.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.filePath(QStringLiteral("zero.mov"));
    // The link has the name of a video but leads to a device, so the type has to be checked on its
    // target.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), link));
    // The temporary folder itself is the third case: a folder exists and can be opened, but is no
    // regular file.
    for (const QString& path : {fifo, link, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        try {
            await(FFmpegRunner::probe(path));
            FAIL() << "expected a refusal";
        } catch (const FFmpegRunner::NotAFile& e) {
            // The path comes back as the caller gave it, here the link and not its target.
            EXPECT_EQ(e.path(), path);
            EXPECT_TRUE(e.detail().contains(path));
            EXPECT_FALSE(e.userMessage().contains(path)); // paths are for logs
        }
    }
}

// The sound copies and the project picture refuse a FIFO at once too. The
// guard only keeps a run that waits for a writer after all from hanging the
// test: it cancels it, which fails the expectations.
TEST(FFmpegTools, AFifoIsRefusedByTheSoundCopiesAndThePicture)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("clip.mov"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    CancellationSource guard;
    // The timer can fire only while an event loop runs, which is the case inside await. It is
    // single-shot, as one cancel ends whatever is waiting.
    QTimer guardTimer;
    guardTimer.setSingleShot(true);
    QObject::connect(&guardTimer, &QTimer::timeout, [&guard] { guard.cancel(); });
    guardTimer.start(std::chrono::seconds(30));

    EXPECT_THROW(await(FFmpegRunner::extractWAV(fifo, QStringLiteral("w"), dir.filePath(QStringLiteral("out")),
                                                std::nullopt, std::nullopt, guard.token())),
                 FFmpegRunner::NotAFile);
    EXPECT_THROW(await(FFmpegRunner::extractUploadAudio(fifo, dir.filePath(QStringLiteral("out.m4a")), std::nullopt,
                                                        std::nullopt, guard.token())),
                 FFmpegRunner::NotAFile);
    // A missing picture is not an error for the caller, so the refusal shows as an empty result
    // and not as an exception.
    EXPECT_EQ(await(ThumbnailService::thumbnail(fifo, 10.0, dir.filePath(QStringLiteral("project")), guard.token())),
              std::nullopt);
    // The empty result above does not say why there is no picture. An unfired guard shows that no
    // call had to be cut short after 30 seconds.
    EXPECT_FALSE(guard.isCancelled());
}

TEST(FFmpegProbe, FactsAreKeptWhileTheFileIsUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    // Works on a copy, since the file is replaced further down and the fixture is shared with
    // other tests.
    ASSERT_TRUE(QFile::copy(fx::toneVideo(), path));
    const Probe first = await(FFmpegRunner::probe(path));

    {
        // A tool that would say otherwise is not asked again…
        BundledFakeTools tools;
        tools.add(QStringLiteral("ffprobe"), "echo '{\"format\":{\"duration\":\"99\"},\"streams\":[]}'\n");
        EXPECT_EQ(await(FFmpegRunner::probe(QStringLiteral("/footage/a.mov"))).durationS, 99); // (the fake answers)
    }
    EXPECT_EQ(await(FFmpegRunner::probe(path)), first);

    // …until the file changes: another size and modification time.
    ASSERT_TRUE(QFile::remove(path));
    // QFile::copy does not overwrite, so the old file had to be removed first. The new one keeps
    // the path but has no video stream, which makes stale facts easy to spot.
    ASSERT_TRUE(QFile::copy(fx::audioOnlyFile(), path));
    const Probe second = await(FFmpegRunner::probe(path));
    EXPECT_FALSE(second.videoCodec);
    EXPECT_NE(second, first);
}

// Names that ffmpeg and ffprobe would read as an option or a protocol reach
// them as plain files.
TEST(FFmpegTools, AmbiguousFileNamesAreReadAsFiles)
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // Its destructor also runs when an ASSERT leaves the test early. Being declared after dir, it
    // is destroyed first, so the process has left the temporary folder before that is deleted.
    struct Restore {
        QString path;
        ~Restore() { QDir::setCurrent(path); }
    } restore{previous};

    // The names are relative on purpose, because an absolute path begins with a slash and would
    // hide the problem. The first two look like options, the last like ffmpeg's pipe protocol.
    for (const QString& name : {QStringLiteral("-i"), QStringLiteral("-y.mp4"), QStringLiteral("pipe:0")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::copy(fx::toneVideo(), dir.filePath(name)));
        // The absolute path behind "file:" cannot start with a dash, and the prefix settles the
        // protocol, so the colon in "pipe:0" is just part of the name.
        EXPECT_EQ(FFmpegRunner::toolPath(name), QStringLiteral("file:") + dir.filePath(name));

        const Probe p = await(FFmpegRunner::probe(name));
        EXPECT_EQ(p.width, fx::kVideoWidth);
        const auto integrity = await(FFmpegRunner::checkIntegrity(name, 1.0, p));
        // One second of the sample at 25 frames a second.
        EXPECT_EQ(integrity.decodedFrames, 25);
        const QString wav = await(FFmpegRunner::extractWAV(name, QStringLiteral("w"), QStringLiteral("out")));
        // More than a bare header, so sound was really decoded.
        EXPECT_GT(QFileInfo(wav).size(), 16000);
        EXPECT_TRUE(await(FFmpegRunner::detectSilences(name, -50, 0.5)).empty()); // a steady tone
        // The output names are the same in each round, so they are removed to keep one name from
        // passing on the files of the one before.
        QFile::remove(wav);
        const auto picture = await(ThumbnailService::thumbnail(name, fx::kToneVideoSeconds, QStringLiteral("project")));
        ASSERT_TRUE(picture);
        EXPECT_GT(QFileInfo(*picture).size(), 0);
        QDir(QStringLiteral("project")).removeRecursively();
    }
}

TEST(FFmpegProbe, ReportsOfTheWrongShapeFailToDecode)
{
    // A missing fact is tolerated, but one of the wrong type is not: ffprobe writes the width as a
    // number and the duration as text, and swapping either is an error. Both top-level keys must
    // be present, and text before the JSON is not skipped.
    const QByteArray bad[] = {
        report("{}", R"({"codec_type":"video","width":"1920"})"),
        report(R"({"tags":{"title":5}})", ""),
        report(R"({"duration":2.5})", ""),
        R"({"streams":[]})",
        R"({"format":{}})",
        "[h264 @ 0x1] error\n{}",
    };
    for (const auto& json : bad)
        EXPECT_THROW(FFmpegRunner::probeFromReport(json), json::DecodeError) << json.toStdString();
}

TEST(FFmpegProbe, StoredFormRoundTripsAndNeedsTheFiveFacts)
{
    // The facts left unset here are optional, so the round trip also covers how empty ones are
    // stored and read back.
    Probe p;
    p.durationS = 12.5;
    p.fps = 25;
    p.width = 1920;
    p.height = 1080;
    p.sizeBytes = 1234;
    p.creationTime = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
    p.startTimecode =
        MediaTimecode{48000, 48000, MediaTimecode::Source::bwfTimeReference, QStringLiteral("00:00:01.000")};
    const QByteArray bytes = json::propertyEncoder.encode(p);
    EXPECT_TRUE(bytes.contains("\"sizeBytes\"")) << bytes.toStdString();
    // An empty optional is left out of the stored form and not written as null.
    EXPECT_FALSE(bytes.contains("videoCodec"));
    EXPECT_EQ(json::propertyDecoder.decode<Probe>(bytes), p);
    // Four of the five required facts are there and sizeBytes is not. The zeros do no harm, as a
    // fact has to be present but may be 0.
    EXPECT_THROW(json::propertyDecoder.decode<Probe>(R"({"durationS":1,"fps":0,"width":0,"height":0})"),
                 json::DecodeError);
}
